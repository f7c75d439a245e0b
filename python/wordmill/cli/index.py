"""`wordmill index`: files added to a full-text index in one SQLite file
(`wordmill.Index`), for the search subcommand to look in."""

from __future__ import annotations

import argparse
import os
import sys
import time
from typing import Any

from ..index import (
    NO_INDEX_YET,
    FileResult,
    Index,
    IndexFileError,
    _file_reading,
    _settings_record,
    _shown_setting,
    files_below,
    index_analyzer,
    skipped_on_error,
)
from .analysis_options import (
    add_analysis_arguments,
    analyzer_options,
    make_analyzer,
    typed_options,
)
from .configuration import add_config_argument, command_config
from .input import STDIN_NAME, utf8_argument
from .shared import (
    EXIT_ERROR,
    EXIT_OK,
    CommandError,
    display_path,
    report,
    visible,
    write_lines,
)

# Progress is redrawn at most this often, in seconds.
PROGRESS_INTERVAL = 0.25


def add_parser(subparsers: Any) -> None:
    parser = subparsers.add_parser(
        "index",
        help="add files to a full-text index in an SQLite database",
        description="Add each FILE as one document (each non-blank line with --lines) to the "
        "full-text index in the SQLite file DB, made on first use with the analysis options "
        "given (word parts split, at joiners too, unless --no-split-word-parts) and keeping "
        "them: given again, "
        "each must be the index's. Indexing a file again replaces its documents, unless it is "
        "unchanged. A directory is the truth for the files below it: they are added, changed "
        "ones replaced, and those gone from it removed. Below it, hidden files and those its "
        ".gitignore and .ignore files leave out are not read; - is standard input. A .gz file "
        "is read decompressed, HTML as its visible text; a binary file (a NUL byte near its "
        "start) is skipped and counted. Text that is not UTF-8 is indexed with U+FFFD for its "
        "bad bytes, and a warning. In JSON Lines, a record that is no object or lacks the text "
        "is skipped with a warning naming its line (--strict skips the file). Exit status: 0, "
        "or 2 when a file was skipped for an error or a record was skipped. "
        "Needs APSW (pip install apsw) or a Python whose sqlite3 module can load "
        "extensions.",
    )
    parser.add_argument("database", metavar="DB", help="the SQLite database file")
    parser.add_argument(
        "files", nargs="+", metavar="FILE", help="a text file, a directory, or - for standard input"
    )
    parser.add_argument(
        "--lines",
        action="store_true",
        help="index each non-blank line as a document of its own, numbered as grep -n does",
    )
    parser.add_argument(
        "--glob",
        metavar="PATTERN",
        help="in directories, only the files whose name matches PATTERN (such as '*.txt')",
    )
    parser.add_argument(
        "--exclude",
        metavar="GLOB",
        action="append",
        default=[],
        help="in directories, leave out the paths that GLOB matches, as a line of a .gitignore "
        "file in the directory given reads it ('*.log', 'build/', '/notes'); repeatable",
    )
    parser.add_argument(
        "--hidden",
        action="store_true",
        help="in directories, also the files and directories whose names start with '.'",
    )
    parser.add_argument(
        "--no-ignore",
        dest="ignore_files",
        action="store_false",
        help="in directories, do not follow .gitignore and .ignore files (nor leave out .git)",
    )
    parser.add_argument(
        "--jsonl",
        action="store_true",
        help="each file is JSON Lines: one object a line, a document each",
    )
    parser.add_argument(
        "--text",
        metavar="FIELD",
        default="text",
        help="with --jsonl, the field that holds the text (default: text)",
    )
    parser.add_argument(
        "--id",
        metavar="FIELD",
        help="with --jsonl, the field that names the document (default: the file and line)",
    )
    parser.add_argument(
        "--title",
        metavar="FIELD",
        help="with --jsonl, the field that holds the title, searched with a higher weight; "
        "the other fields are kept with each document",
    )
    parser.add_argument(
        "--strict",
        action="store_true",
        help="with --jsonl, skip the whole file when a record is no object or lacks the text, "
        "instead of that record alone",
    )
    parser.add_argument(
        "--source",
        metavar="NAME",
        type=utf8_argument,
        help=f"the source of standard input's documents (default: {STDIN_NAME}); adding - "
        "again under the same NAME replaces only those",
    )
    parser.add_argument(
        "--strict-utf8",
        action="store_true",
        help="skip a file that is not valid UTF-8 instead of indexing it with U+FFFD",
    )
    parser.add_argument(
        "-q", "--quiet", action="store_true", help="no progress and no warnings on standard error"
    )
    add_config_argument(
        parser,
        "the analysis options the index is made with ([analyzer])",
        "the rest of the file is not used",
    )
    add_analysis_arguments(parser)
    parser.set_defaults(run=run)


def plural(count: int, noun: str) -> str:
    return f"{count} {noun}" if count == 1 else f"{count} {noun}s"


class Progress:
    """Counts of the files done, redrawn on one line of standard error when
    that is a terminal."""

    def __init__(self, quiet: bool) -> None:
        stream = sys.stderr
        self.shown = not quiet and stream is not None and stream.isatty()
        self.quiet = quiet
        self.files = 0
        self.documents = 0
        self.unchanged = 0
        self.removed = 0
        self.skipped = 0
        self.binary = 0
        self.records_skipped = 0
        self.started = time.monotonic()
        self.drawn = 0.0

    def warn(self, line: str) -> None:
        if not self.quiet:
            self.clear()
            report(line)

    def error(self, line: str) -> None:
        self.clear()
        report(line)

    def unreadable(self, path: str, reason: str) -> None:
        self.skipped += 1
        self.error(f"{display_path(path)}: error: cannot read: {reason}; skipped")

    def done(self, result: FileResult) -> None:
        if result.binary:
            self.binary += 1
        elif result.error is not None:
            self.skipped += 1
            self.error(f"{display_path(result.path)}: error: {result.error}; skipped")
        elif result.unchanged:
            self.unchanged += 1
        elif result.removed:
            self.removed += 1
        else:
            self.files += 1
            self.documents += result.documents
            if result.warning is not None:
                self.warn(f"{display_path(result.path)}: warning: {result.warning}")
            self.records_skipped += len(result.skipped_records)
            for reason in result.skipped_records:
                self.warn(f"{display_path(result.path)}: warning: {reason}; skipped")
        now = time.monotonic()
        if self.shown and now - self.drawn >= PROGRESS_INTERVAL:
            self.drawn = now
            rate = self.documents / max(now - self.started, 1e-9)
            sys.stderr.write(
                f"\r{plural(self.files, 'file')}, {plural(self.documents, 'document')}"
                f" ({rate:,.0f}/s), {self.skipped} skipped: {visible(display_path(result.path))}\x1b[K"
            )
            sys.stderr.flush()

    def clear(self) -> None:
        if self.shown and self.drawn:
            sys.stderr.write("\r\x1b[K")
            sys.stderr.flush()
            self.drawn = 0.0


def add_one(index: Index, name: str, args: argparse.Namespace) -> FileResult:
    """One FILE argument that is no directory, read as the options say."""
    if name != "-":
        if args.jsonl:
            return skipped_on_error(
                name,
                lambda: index.add_jsonl(
                    name,
                    text=args.text,
                    id=args.id,
                    title=args.title,
                    strict=args.strict,
                    strict_utf8=args.strict_utf8,
                ),
            )
        return skipped_on_error(
            name, lambda: index.add_file(name, lines=args.lines, strict_utf8=args.strict_utf8)
        )
    source = STDIN_NAME if args.source is None else args.source
    if sys.stdin is None:
        return FileResult(source, error="standard input is closed")
    if args.jsonl:
        return FileResult(source, error="--jsonl reads files, not standard input")
    stdin = sys.stdin.buffer
    return skipped_on_error(
        source,
        lambda: index.add_stream(
            stdin, source=source, lines=args.lines, strict_utf8=args.strict_utf8
        ),
    )


def open_index(args: argparse.Namespace) -> Index:
    # The analysis options matter only for a new index, or to check that
    # they are those of an existing one: those not given are the existing
    # index's own, and each given is checked against the index as typed.
    typed = typed_options(args)
    config = command_config(args)
    try:
        if not typed and config is None:
            return Index(args.database)
        existing = existing_index(args.database)
        if existing is None:
            made = make_analyzer(analyzer_options(args, index_analyzer().options))
            return Index(args.database, analyzer=made)
        try:
            check_options(existing, args, typed)
        except BaseException:
            existing.close()
            raise
        return existing
    except IndexFileError as error:
        raise CommandError(error.message, error.path) from None
    except ValueError as error:
        raise CommandError(str(error)) from None


def existing_index(path: str) -> Index | None:
    """The index at `path`, or None where there is none to open yet (no
    file, or a database that holds nothing)."""
    if not os.path.exists(path):
        return None
    try:
        return Index(path, create=False)
    except IndexFileError as error:
        if error.message == NO_INDEX_YET:
            return None
        raise


def check_options(index: Index, args: argparse.Namespace, typed: dict[str, str]) -> None:
    """Refuses analysis options that differ from those `index` was made
    with, naming the first as the user gave it, with the index's value."""
    stored = index.analyzer.options
    wanted = _settings_record(analyzer_options(args, index.analyzer.options))
    have = _settings_record(stored)
    config = command_config(args)
    for field, value in wanted.items():
        if value == have[field]:
            continue
        # use_default_stop_words is set by the stop words given.
        option = typed.get("stop_words" if field == "use_default_stop_words" else field)
        if option is not None:
            given = f"{option} given"
        else:
            source = (
                f"--config {display_path(args.config)}" if config is not None else "the options"
            )
            given = f"{source} gives {field}={_shown_setting(value)}"
        raise CommandError(
            f"{given}; {display_path(args.database)} was made with "
            f"{field}={_shown_setting(have[field])}"
        )


def run(args: argparse.Namespace) -> int:
    jsonl_only = args.text != "text" or args.id is not None or args.title is not None
    if (jsonl_only or args.strict) and not args.jsonl:
        raise CommandError("--text, --id, --title and --strict go with --jsonl")
    if args.source is not None and "-" not in args.files:
        raise CommandError("--source names the documents of standard input: give - as a FILE")
    if args.source == "":
        raise CommandError("--source: the name is empty")
    index = open_index(args)
    progress = Progress(args.quiet)
    try:
        # On any failure, Ctrl-C included, the block rolls back what is
        # pending and closes the file without committing.
        with index:
            for name in args.files:
                walked = files_below(
                    [name],
                    args.glob,
                    hidden=args.hidden,
                    ignore_files=args.ignore_files,
                    exclude=args.exclude,
                    on_error=progress.unreadable,
                )
                if name != "-" and os.path.isdir(name):
                    index.sync_directory(
                        name,
                        walked,
                        lambda file: add_one(index, file, args),
                        progress.done,
                        reading=_file_reading(
                            args.lines,
                            args.strict_utf8,
                            (args.text, args.id, args.title, args.strict) if args.jsonl else None,
                        ),
                    )
                else:
                    progress.done(add_one(index, name, args))
            index.commit()
            total = len(index)
    except IndexFileError as error:
        raise CommandError(error.message, error.path) from None
    finally:
        progress.clear()
    # Files left as they were, files gone, binary files and records skipped
    # are counted when there are any.
    counts = [
        f"{plural(progress.files, 'file')} indexed",
        plural(progress.documents, "document"),
        *([f"{progress.unchanged} unchanged"] if progress.unchanged else []),
        *([f"{progress.removed} removed"] if progress.removed else []),
        f"{progress.skipped} skipped",
        *([f"{progress.binary} binary skipped"] if progress.binary else []),
        *(
            [f"{plural(progress.records_skipped, 'record')} skipped"]
            if progress.records_skipped
            else []
        ),
    ]
    write_lines([f"{', '.join(counts)}; {total} in {display_path(args.database)}"])
    return EXIT_ERROR if progress.skipped or progress.records_skipped else EXIT_OK
