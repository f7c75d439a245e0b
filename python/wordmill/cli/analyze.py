"""`wordmill analyze`: the tokens of a text with offsets, positions,
increments and keyword marks."""

from __future__ import annotations

import argparse
import json
import sys
from typing import Any

from .. import Token
from .analysis_options import add_analysis_arguments, analyzer_options, make_analyzer
from .configuration import add_config_argument
from .input import add_text_arguments, input_text
from .shared import EXIT_OK, write_lines
from .table import table


def add_parser(subparsers: Any) -> None:
    parser = subparsers.add_parser(
        "analyze",
        help="tokens of a text with offsets, positions and increments",
        description="Analyze a text and print its tokens: term, start and end offset "
        "(UTF-16 code units), position, position increment and keyword mark.",
    )
    add_text_arguments(parser)
    output = parser.add_mutually_exclusive_group()
    output.add_argument("--terms", action="store_true", help="print only the terms, one per line")
    output.add_argument(
        "--json",
        action="store_true",
        help="print one JSON object per token, one per line",
    )
    add_config_argument(parser, "the analyzer options ([analyzer])")
    add_analysis_arguments(parser)
    parser.set_defaults(run=run)


def token_record(token: Token) -> dict[str, Any]:
    return {
        "text": token.text,
        "start_offset": token.start_offset,
        "end_offset": token.end_offset,
        "position": token.position,
        "position_increment": token.position_increment,
        "keyword": token.keyword,
    }


def run(args: argparse.Namespace) -> int:
    options = analyzer_options(args)
    text = input_text(args.text, args.file)
    tokens = make_analyzer(options).analyze(text)
    if args.terms:
        write_lines(token.text for token in tokens)
    elif args.json:
        # JSON escapes what it must itself; `visible` would make it invalid.
        for token in tokens:
            sys.stdout.write(json.dumps(token_record(token), ensure_ascii=False) + "\n")
    else:
        rows = [
            [
                token.text,
                str(token.start_offset),
                str(token.end_offset),
                str(token.position),
                str(token.position_increment),
                "yes" if token.keyword else "",
            ]
            for token in tokens
        ]
        headers = ["term", "start", "end", "position", "increment", "keyword"]
        write_lines(table(headers, rows, [False, True, True, True, True, False]))
    return EXIT_OK
