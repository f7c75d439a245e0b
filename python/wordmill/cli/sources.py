"""`wordmill sources`: what a full-text index holds documents of."""

from __future__ import annotations

import argparse
from typing import Any

from ..index import Index, IndexFileError
from .shared import EXIT_OK, CommandError, shown_source, write_lines


def add_parser(subparsers: Any) -> None:
    parser = subparsers.add_parser(
        "sources",
        help="list the sources a full-text index holds",
        description="List, one a line and sorted as shown, each source the index in DB holds documents "
        "of: a file as a path (relative to the working directory when the file lies below "
        "it, as search shows it), any other source by its name.",
    )
    parser.add_argument("database", metavar="DB", help="the index's SQLite database file")
    parser.set_defaults(run=run)


def run(args: argparse.Namespace) -> int:
    try:
        with Index(args.database, create=False) as index:
            sources = index.sources()
    except IndexFileError as error:
        raise CommandError(error.message, error.path) from None
    write_lines(sorted(shown_source(source) for source in sources))
    return EXIT_OK
