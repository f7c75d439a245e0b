"""`wordmill search`: the documents of an index made by `wordmill index` that
match a query, analyzed as `wordmill query` analyzes it, best first, through
`wordmill.Index`."""

from __future__ import annotations

import argparse
import json
import sys
from typing import Any

from .. import sqlite as wordmill_sqlite
from ..index import NO_INDEX_FILE, Index, IndexFileError
from .configuration import (
    add_config_argument,
    add_rule_arguments,
    command_config,
    command_rules,
    query_switch,
)
from .input import utf8_argument
from .render import query_lines
from .shared import (
    EXIT_OK,
    EXIT_WARNINGS,
    MAX_COUNT,
    CommandError,
    positive_int,
    shown_source,
    write_lines,
)
from .table import table


def add_parser(subparsers: Any) -> None:
    parser = subparsers.add_parser(
        "search",
        help="search a full-text index made by 'wordmill index'",
        description="Analyze QUERY as 'wordmill query' does, with the analysis options the "
        "index was made with, and print the matching documents, best first (FTS5's bm25, "
        "larger is better), each with its file (and line), its title when it has one, and a "
        "snippet with the matched words in [brackets]. A bare word ending in * matches the words its analyzed form "
        "begins; bare words beside +required ones raise the score of documents that have "
        "them. Exit status: 0 when something matched, 1 when nothing did, 2 on errors.",
    )
    parser.add_argument("database", metavar="DB", help="the SQLite database file")
    parser.add_argument(
        "query",
        nargs="+",
        metavar="QUERY",
        type=utf8_argument,
        help="the query, several arguments joined by spaces (quote it for the shell); "
        "a word that begins with - is the query's too, unless it is one of the options "
        "here (after --, every argument is)",
    )
    # "-udp" is a prohibited word of the query, not an unknown option.
    parser.dashed_words = True
    add_rule_arguments(parser)
    parser.add_argument(
        "--limit", metavar="N", type=positive_int, default=10, help="at most N matches (default 10)"
    )
    parser.add_argument(
        "--offset",
        metavar="N",
        type=whole_number,
        default=0,
        help="leave out the N best matches first, for the next page (default 0)",
    )
    parser.add_argument(
        "--explain",
        action="store_true",
        help="first print the analyzed query and the FTS5 expression searched for",
    )
    parser.add_argument("--json", action="store_true", help="print one JSON object")
    parser.add_argument(
        "--fts",
        action="store_true",
        help="QUERY is in FTS5's own syntax (AND, OR, NOT, NEAR, prefix*), its words analyzed "
        "as the documents are; --rules and --adjacent play no part",
    )
    add_config_argument(
        parser,
        "rule files and limits ([rules]) and query options ([query])",
        "the analysis options are always those the index was made with",
    )
    parser.set_defaults(run=run)


def whole_number(value: str) -> int:
    """An argument that counts what is passed over: from 0 to MAX_COUNT."""
    try:
        number = int(value)
    except ValueError:
        number = -1
    if number < 0:
        raise argparse.ArgumentTypeError(f"must be a whole number of at least 0, not {value!r}")
    if number > MAX_COUNT:
        raise argparse.ArgumentTypeError(f"must be at most {MAX_COUNT}, not {value!r}")
    return number


def run(args: argparse.Namespace) -> int:
    try:
        index = Index(args.database, create=False)
    except IndexFileError as error:
        if error.message == NO_INDEX_FILE:
            raise CommandError(
                "no index here: make one with 'wordmill index'", error.path
            ) from None
        raise CommandError(error.message, error.path) from None
    try:
        return search(index, args)
    finally:
        index.close()


def search(index: Index, args: argparse.Namespace) -> int:
    config = command_config(args)
    rules = command_rules(args.rules, config)
    query = " ".join(args.query)
    adjacent = query_switch(args, "match_adjacent_clauses", config, False)
    deduplicate = query_switch(args, "deduplicate_alternatives", config, True)
    try:
        if args.fts:
            expression: str | None = query
        else:
            analyzed, expression = index.explain(
                query, rules=rules, adjacent=adjacent, deduplicate=deduplicate
            )
            if args.explain and not args.json:
                shown = shown_expression(expression)
                prefixes = index.explain_prefixes(
                    query, rules=rules, adjacent=adjacent, deduplicate=deduplicate
                )
                write_lines(
                    [
                        *query_lines(analyzed),
                        *(f"prefix {expansion.note()}" for expansion in prefixes),
                        f"expression: {shown}",
                        "",
                    ]
                )
        hits = index.search(
            query,
            limit=args.limit,
            offset=args.offset,
            fts=args.fts,
            rules=rules,
            adjacent=adjacent,
            deduplicate=deduplicate,
        )
        # Counted only for --json, where an application pages by it.
        total = (
            index.count(
                query, fts=args.fts, rules=rules, adjacent=adjacent, deduplicate=deduplicate
            )
            if args.json
            else None
        )
    except ValueError as error:
        raise CommandError(str(error)) from None
    except IndexFileError as error:
        raise CommandError(error.message, error.path) from None
    if args.json:
        record = {
            "query": query,
            "expression": shown_expression(expression),
            "total": total,
            "matches": [{**hit.to_dict(), "source": shown_source(hit.source)} for hit in hits],
        }
        sys.stdout.write(json.dumps(record, ensure_ascii=False) + "\n")
    else:
        # A title column only where a match has a title.
        titled = any(hit.title is not None for hit in hits)
        rows = [
            (
                f"{shown_source(hit.source)}:{hit.line}"
                if hit.line is not None
                else shown_source(hit.source),
                f"{hit.score:.2f}",
                *([" ".join((hit.title or "").split())] if titled else []),
                " ".join(hit.snippet.split()),
            )
            for hit in hits
        ]
        headers = ("match", "score", *(["title"] if titled else []), "snippet")
        if rows:
            write_lines(table(headers, rows, (False, True, *([False] if titled else []), False)))
        else:
            write_lines(["no match"])
    return EXIT_OK if hits else EXIT_WARNINGS


def shown_expression(expression: str | None) -> str | None:
    # The marker that keeps analyzed terms from being analyzed again is a
    # control character; shown, it would only garble the line.
    if expression is None:
        return None
    return expression.replace(wordmill_sqlite.VERBATIM_MARKER, "")
