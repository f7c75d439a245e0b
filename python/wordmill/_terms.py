"""`wordmill terms`: the index terms of a text, as a TermExtractor keeps them."""

from __future__ import annotations

import argparse
import json
import sys
from typing import Any

from _wordmill import TermCharacterPolicy, TermExtractionOptions, TermExtractor

from ._analyzer_options import add_analysis_arguments, analyzer_options, make_analyzer
from ._input import add_text_arguments, input_text
from ._shared import EXIT_OK, positive_int, write_lines

POLICIES = {
    "any": TermCharacterPolicy.ANY,
    "alphabetic": TermCharacterPolicy.ALPHABETIC,
    "ascii-alphabetic": TermCharacterPolicy.ASCII_ALPHABETIC,
}


def add_parser(subparsers: Any) -> None:
    parser = subparsers.add_parser(
        "terms",
        help="the index terms of a text",
        description="Print the index terms of a text, one per line: the analyzed terms "
        "that pass the length, number and character tests.",
    )
    add_text_arguments(parser)
    parser.add_argument(
        "--min-length",
        type=positive_int,
        default=1,
        metavar="N",
        help="drop terms shorter than N characters (code points; default 1)",
    )
    parser.add_argument("--no-numbers", action="store_true", help="drop terms made only of digits")
    parser.add_argument(
        "--policy",
        choices=list(POLICIES),
        default="any",
        help="keep any term (default), only terms of letters, or only of ASCII letters",
    )
    parser.add_argument("--json", action="store_true", help="print a JSON list")
    add_analysis_arguments(parser)
    parser.set_defaults(run=run)


def run(args: argparse.Namespace) -> int:
    options = analyzer_options(args)
    text = input_text(args.text, args.file)
    extraction = TermExtractionOptions()
    extraction.min_term_length = args.min_length
    extraction.keep_numeric_terms = not args.no_numbers
    extraction.character_policy = POLICIES[args.policy]
    terms = TermExtractor(make_analyzer(options), extraction).extract(text)
    if args.json:
        sys.stdout.write(json.dumps(terms, ensure_ascii=False) + "\n")
    else:
        write_lines(terms)
    return EXIT_OK
