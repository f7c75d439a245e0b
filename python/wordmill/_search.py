"""`wordmill search`: the documents of an index made by `wordmill index` that
match a query, analyzed as `wordmill query` analyzes it, best first."""

from __future__ import annotations

import argparse
import json
import os
import sys
from typing import Any

from _wordmill.query import QueryAnalysisOptions, QueryAnalyzer

from . import sqlite as wordmill_sqlite
from ._analyzer_options import make_analyzer
from ._config import add_config_argument, command_config, query_switch, rule_loader, rule_paths
from ._index import TABLE, Database, stored_options
from ._input import utf8_argument
from ._query import query_lines
from ._rules import load_rules
from ._shared import EXIT_OK, EXIT_WARNINGS, CommandError, positive_int, write_lines
from ._table import table

SNIPPET_WORDS = 12


def add_parser(subparsers: Any) -> None:
    parser = subparsers.add_parser(
        "search",
        help="search a full-text index made by 'wordmill index'",
        description="Analyze QUERY as 'wordmill query' does, with the analysis options the "
        "index was made with, and print the matching documents, best first (FTS5's bm25), "
        "each with its file (and line) and a snippet with the matched words in [brackets]. "
        "Exit status: 0 when something matched, 1 when nothing did, 2 on errors.",
    )
    parser.add_argument("database", metavar="DB", help="the SQLite database file")
    parser.add_argument(
        "query",
        nargs="+",
        metavar="QUERY",
        type=utf8_argument,
        help="the query, several arguments joined by spaces (quote it for the shell)",
    )
    parser.add_argument(
        "-r",
        "--rules",
        metavar="FILE",
        action="append",
        default=[],
        help="rewrite rules from FILE, includes followed; may be repeated (given, they "
        "replace the rule files of --config)",
    )
    parser.add_argument(
        "--adjacent",
        dest="match_adjacent_clauses",
        action=argparse.BooleanOptionalAction,
        default=None,
        help="join adjacent bare clauses whose terms together are a rule's match (default: not)",
    )
    parser.add_argument(
        "--limit", metavar="N", type=positive_int, default=10, help="at most N matches (default 10)"
    )
    parser.add_argument(
        "--explain",
        action="store_true",
        help="first print the analyzed query and the FTS5 expression searched for",
    )
    parser.add_argument("--json", action="store_true", help="print one JSON object")
    add_config_argument(
        parser,
        "rule files and limits ([rules]) and query options ([query]); the analysis options "
        "are always those the index was made with",
    )
    parser.set_defaults(run=run)


def shown_file(name: str) -> str:
    relative = os.path.relpath(name)
    return name if relative.startswith("..") else relative


def run(args: argparse.Namespace) -> int:
    if not os.path.exists(args.database):
        raise CommandError(f"no index at {args.database}: make one with 'wordmill index'")
    database = Database(args.database)
    options = stored_options(database)
    if options is None:
        raise CommandError(f"{args.database} holds no wordmill index")
    config = command_config(args)
    loader = rule_loader(config)
    rules = [rule for path in rule_paths(args.rules, config) for rule in load_rules(path, loader)]
    analyzer = make_analyzer(options)
    query_analyzer = QueryAnalyzer(
        analyzer,
        QueryAnalysisOptions(
            rewrites=[rule.definition for rule in rules],
            deduplicate_alternatives=query_switch(args, "deduplicate_alternatives", config, True),
            match_adjacent_clauses=query_switch(args, "match_adjacent_clauses", config, False),
        ),
    )
    query = " ".join(args.query)
    analyzed = query_analyzer.analyze(query)
    expression = wordmill_sqlite.match_expression(analyzed)
    if args.explain and not args.json:
        write_lines([*query_lines(analyzed), f"expression: {shown_expression(expression)}", ""])
    hits: list[tuple[Any, ...]] = []
    if expression is not None:
        hits = database.execute(
            f"SELECT file, line, bm25({TABLE}), "
            f"snippet({TABLE}, 2, '[', ']', '...', {SNIPPET_WORDS}) "
            f"FROM {TABLE} WHERE {TABLE} MATCH ? ORDER BY bm25({TABLE}) LIMIT ?",
            (expression, args.limit),
        )
    if args.json:
        record = {
            "query": query,
            "expression": shown_expression(expression),
            "matches": [
                {"file": shown_file(file), "line": line, "score": score, "snippet": snippet}
                for file, line, score, snippet in hits
            ],
        }
        sys.stdout.write(json.dumps(record, ensure_ascii=False) + "\n")
    else:
        rows = [
            (
                f"{shown_file(file)}:{line}" if line is not None else shown_file(file),
                f"{score:.2f}",
                " ".join(snippet.split()),
            )
            for file, line, score, snippet in hits
        ]
        if rows:
            write_lines(table(("match", "score", "snippet"), rows, (False, True, False)))
        else:
            write_lines(["no match"])
    return EXIT_OK if hits else EXIT_WARNINGS


def shown_expression(expression: str | None) -> str | None:
    # The marker that keeps analyzed terms from being analyzed again is a
    # control character; shown, it would only garble the line.
    if expression is None:
        return None
    return expression.replace(wordmill_sqlite.VERBATIM_MARKER, "")
