"""`wordmill remove`: documents taken out of a full-text index, named by
their source or by the path of the files they came from."""

from __future__ import annotations

import argparse
from typing import Any

from ..index import Index, IndexFileError
from .shared import EXIT_OK, EXIT_WARNINGS, CommandError, display_path, report, write_lines


def add_parser(subparsers: Any) -> None:
    parser = subparsers.add_parser(
        "remove",
        help="remove documents from a full-text index",
        description="Remove from the index in DB the documents of each PATH: a source's name "
        "as `wordmill sources` lists it, or a path as you would write it (relative, absolute, "
        "./x), whether or not the file is still there; a directory removes everything below "
        "it. Exit status: 0, 1 when a PATH removed nothing (with a warning), 2 on an error.",
    )
    parser.add_argument("database", metavar="DB", help="the index's SQLite database file")
    parser.add_argument("paths", nargs="+", metavar="PATH", help="a source, a file or a directory")
    parser.set_defaults(run=run)


def run(args: argparse.Namespace) -> int:
    try:
        index = Index(args.database, create=False)
    except IndexFileError as error:
        raise CommandError(error.message, error.path) from None
    removed = 0
    missed = False
    try:
        # One transaction: every PATH is removed at the commit, or, on a
        # failure (Ctrl-C included), none.
        with index:
            for path in args.paths:
                count = index.remove(path)
                if count == 0:
                    missed = True
                    report(
                        f"{display_path(path)}: warning: no documents of this source or "
                        "below this path; nothing removed"
                    )
                removed += count
            index.commit()
            total = len(index)
    except IndexFileError as error:
        raise CommandError(error.message, error.path) from None
    except ValueError as error:
        raise CommandError(str(error)) from None
    noun = "document" if removed == 1 else "documents"
    write_lines([f"{removed} {noun} removed; {total} in {display_path(args.database)}"])
    return EXIT_WARNINGS if missed else EXIT_OK
