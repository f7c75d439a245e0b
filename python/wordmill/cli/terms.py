"""`wordmill terms`: the index terms of a text, as a TermExtractor keeps them,
or with --count how often each occurs."""

from __future__ import annotations

import argparse
import json
import sys
from typing import Any

from .. import (
    EnglishAnalyzer,
    TermCharacterPolicy,
    TermExtractionOptions,
    TermExtractor,
)
from .analysis_options import add_analysis_arguments, analyzer_options, make_analyzer
from .configuration import add_config_argument, command_config
from .input import add_text_arguments, input_text
from .shared import EXIT_OK, positive_int, write_fields, write_lines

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
        "that pass the length, number and character tests. With --count, print each "
        "term once with how often it occurs: the count, a tab and the term, most "
        "frequent first, terms of the same count in code point order.",
    )
    add_text_arguments(parser, several_files=True)
    parser.add_argument(
        "--min-length",
        type=positive_int,
        default=None,
        metavar="N",
        help="drop terms shorter than N characters (code points; default 1)",
    )
    parser.add_argument(
        "--numbers",
        dest="keep_numeric_terms",
        action=argparse.BooleanOptionalAction,
        default=None,
        help="keep terms made only of digits (default) or drop them",
    )
    parser.add_argument(
        "--policy",
        choices=list(POLICIES),
        default=None,
        help="keep any term (default), only terms of letters, or only of ASCII letters",
    )
    parser.add_argument(
        "-c", "--count", action="store_true", help="print each term once, with its count"
    )
    parser.add_argument(
        "--json",
        action="store_true",
        help="print a JSON list (with --count, a JSON object of the counts, in that order)",
    )
    add_config_argument(parser, "the analyzer ([analyzer]) and extraction ([extraction]) options")
    add_analysis_arguments(parser)
    parser.set_defaults(run=run)


def extraction_options(args: argparse.Namespace) -> TermExtractionOptions:
    """The [extraction] options of --config (or the defaults), with those
    given on the command line in their place."""
    config = command_config(args)
    extraction = TermExtractionOptions()
    if config is not None:
        made = config.extraction_options
        extraction.min_term_length = made.min_term_length
        extraction.keep_numeric_terms = made.keep_numeric_terms
        extraction.character_policy = made.character_policy
    if args.min_length is not None:
        extraction.min_term_length = args.min_length
    if args.keep_numeric_terms is not None:
        extraction.keep_numeric_terms = args.keep_numeric_terms
    if args.policy is not None:
        extraction.character_policy = POLICIES[args.policy]
    return extraction


def term_counts(
    text: str, analyzer: EnglishAnalyzer, extractor: TermExtractor
) -> list[tuple[str, int]]:
    """(term, count) of each term the extractor keeps, most frequent first,
    ties in code point order."""
    # No term spans a line feed (words always break there), so the lines
    # are counted apart, which lets count_terms_batch spread them over the
    # cores; the counts are those of the whole text.
    counts = analyzer.count_terms_batch(text.split("\n"))
    kept = [(term, count) for term, count in counts.items() if extractor.keep_term(term)]
    kept.sort(key=lambda item: (-item[1], item[0]))
    return kept


def run(args: argparse.Namespace) -> int:
    options = analyzer_options(args)
    extraction = extraction_options(args)
    text = input_text(args.text, args.file, several_files=True)
    analyzer = make_analyzer(options)
    extractor = TermExtractor(analyzer, extraction)
    if args.count:
        counts = term_counts(text, analyzer, extractor)
        if args.json:
            sys.stdout.write(json.dumps(dict(counts), ensure_ascii=False) + "\n")
        else:
            write_fields((str(count), term) for term, count in counts)
        return EXIT_OK
    terms = extractor.extract(text)
    if args.json:
        sys.stdout.write(json.dumps(terms, ensure_ascii=False) + "\n")
    else:
        write_lines(terms)
    return EXIT_OK
