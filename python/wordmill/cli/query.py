"""`wordmill query`: a query parsed and analyzed, clause by clause, with the
alternatives that rewrite rules add."""

from __future__ import annotations

import argparse
import json
import sys
from typing import Any

from ..query import QueryAnalysisOptions, QueryAnalyzer
from .analysis_options import add_analysis_arguments, analyzer_options, make_analyzer
from .configuration import (
    add_config_argument,
    add_rule_arguments,
    command_config,
    command_rules,
    query_switch,
)
from .input import read_stdin, utf8_argument
from .render import query_lines
from .shared import EXIT_OK, write_lines


def add_parser(subparsers: Any) -> None:
    parser = subparsers.add_parser(
        "query",
        help="parse and analyze a query, with rewrite rules",
        description="Parse and analyze a query: each clause with its occur (MUST for '+', "
        "MUST_NOT for '-', SHOULD otherwise), its analyzed terms after canonical "
        "rewrites ('->'), and the alternatives that equivalent ('=>') and expansion "
        "('~>') rules add. Without QUERY, every non-blank line of standard input is "
        "a query.",
    )
    parser.add_argument(
        "query",
        nargs="*",
        metavar="QUERY",
        type=utf8_argument,
        help="the query, several arguments joined by spaces (quote it for the shell)",
    )
    add_rule_arguments(parser)
    parser.add_argument(
        "--dedup",
        dest="deduplicate_alternatives",
        action=argparse.BooleanOptionalAction,
        default=None,
        help="drop alternatives that repeat the clause's terms or one another (default), "
        "or keep them",
    )
    parser.add_argument("--json", action="store_true", help="print one JSON object per query")
    add_config_argument(
        parser, "the analyzer options, rule files and limits, and query options ([query])"
    )
    add_analysis_arguments(parser)
    parser.set_defaults(run=run)


def run(args: argparse.Namespace) -> int:
    options = analyzer_options(args)
    config = command_config(args)
    rules = command_rules(args.rules, config)
    analyzer = make_analyzer(options)
    query_options = QueryAnalysisOptions(
        rewrites=[rule.definition for rule in rules],
        deduplicate_alternatives=query_switch(args, "deduplicate_alternatives", config, True),
        match_adjacent_clauses=query_switch(args, "match_adjacent_clauses", config, False),
    )
    query_analyzer = QueryAnalyzer(analyzer, query_options)
    if args.query:
        queries = [" ".join(args.query)]
    else:
        queries = [line for line in read_stdin().splitlines() if line.strip()]
    for number, text in enumerate(queries):
        analyzed = query_analyzer.analyze(text)
        if args.json:
            sys.stdout.write(json.dumps(analyzed.to_dict(), ensure_ascii=False) + "\n")
        else:
            write_lines(([""] if number else []) + query_lines(analyzed))
    return EXIT_OK
