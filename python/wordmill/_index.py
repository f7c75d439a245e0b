"""`wordmill index`: a full-text index of files in an SQLite database,
through the `wordmill` FTS5 tokenizer, which `wordmill search` searches.

The database holds one FTS5 table, `documents` (file, line, body), and a
table `wordmill_settings` with the analysis options the index was made with,
so that queries are analyzed exactly like the documents. Stop words and
keywords given on the command line are written beside the database (DB.stop
and DB.keep), where the tokenizer reads them whenever the table is opened.
"""

from __future__ import annotations

import argparse
import contextlib
import json
import os
import sqlite3
from collections.abc import Iterator, Sequence
from typing import Any

from _wordmill import EnglishAnalyzerOptions

from . import sqlite as wordmill_sqlite
from ._analyzer_options import add_analysis_arguments, analyzer_options, make_analyzer
from ._config import add_config_argument
from ._input import read_text_file
from ._shared import EXIT_OK, CommandError, write_lines

TABLE = "documents"
SETTINGS = "wordmill_settings"


def add_parser(subparsers: Any) -> None:
    parser = subparsers.add_parser(
        "index",
        help="add files to a full-text index in an SQLite database",
        description="Add each FILE as one document (each non-blank line with --lines) to the "
        "full-text index in the SQLite database DB, made on first use with the analysis "
        "options given; indexing a file again replaces its documents. Needs APSW "
        "(pip install apsw) or a Python whose sqlite3 module can load extensions.",
    )
    parser.add_argument("database", metavar="DB", help="the SQLite database file")
    parser.add_argument("files", nargs="+", metavar="FILE", help="a UTF-8 text file to index")
    parser.add_argument(
        "--lines",
        action="store_true",
        help="index each non-blank line as a document of its own",
    )
    add_config_argument(
        parser, "the analysis options the index is made with ([analyzer]; the rest is not used)"
    )
    add_analysis_arguments(parser)
    parser.set_defaults(run=run)


class Database:
    """One connection to an index database, through APSW when it is
    installed (it can always load extensions), otherwise through the
    standard library's sqlite3 where that can load them."""

    def __init__(self, path: str) -> None:
        self.path = path
        try:
            import apsw
        except ImportError:
            apsw = None  # type: ignore[assignment]
        try:
            if apsw is not None:
                self.connection: Any = apsw.Connection(path)
                self.apsw = True
            else:
                self.connection = sqlite3.connect(path, isolation_level=None)
                self.apsw = False
            wordmill_sqlite.load(self.connection)
        except RuntimeError as error:  # no way to load the extension
            raise CommandError(f"{error}") from None
        except Exception as error:  # noqa: BLE001 (apsw.Error or sqlite3.Error)
            # A file that is no database, or cannot be opened.
            raise CommandError(f"cannot open database {path}: {error}") from None

    def execute(self, sql: str, parameters: Sequence[object] = ()) -> list[tuple[Any, ...]]:
        try:
            return list(self.connection.execute(sql, tuple(parameters)))
        except Exception as error:  # noqa: BLE001 (apsw.Error or sqlite3.Error)
            raise CommandError(f"{self.path}: {error}") from None

    @contextlib.contextmanager
    def transaction(self) -> Iterator[None]:
        self.execute("BEGIN")
        try:
            yield
        except BaseException:
            self.execute("ROLLBACK")
            raise
        self.execute("COMMIT")


def options_record(options: EnglishAnalyzerOptions) -> dict[str, Any]:
    return {
        "unicode_normalization": options.unicode_normalization,
        "english_possessive": options.english_possessive,
        "lowercase": options.lowercase,
        "stop_filter": options.stop_filter,
        "stemming": options.stemming,
        "ascii_folding": options.ascii_folding,
        "use_default_stop_words": options.use_default_stop_words,
        "stop_words": sorted(options.stop_words),
        "stem_exclusion_set": sorted(options.stem_exclusion_set),
    }


def options_from_record(record: dict[str, Any]) -> EnglishAnalyzerOptions:
    options = EnglishAnalyzerOptions()
    for name in (
        "unicode_normalization",
        "english_possessive",
        "lowercase",
        "stop_filter",
        "stemming",
        "ascii_folding",
        "use_default_stop_words",
    ):
        setattr(options, name, bool(record[name]))
    options.stop_words = set(record["stop_words"])
    options.stem_exclusion_set = set(record["stem_exclusion_set"])
    return options


def sql_string(text: str) -> str:
    return "'" + text.replace("'", "''") + "'"


def write_word_file(path: str, words: set[str]) -> None:
    try:
        with open(path, "w", encoding="utf-8") as out:
            out.writelines(word + "\n" for word in sorted(words))
    except OSError as error:
        raise CommandError(f"cannot write {path}: {error.strerror}") from None


def tokenizer_arguments(options: EnglishAnalyzerOptions, database: str) -> str:
    """The `tokenize` value of a table analyzed with `options`; word sets go
    to files beside the database, named absolutely."""
    switches = {
        "normalize": options.unicode_normalization,
        "possessive": options.english_possessive,
        "lowercase": options.lowercase,
        "stop": options.stop_filter,
        "stem": options.stemming,
        "fold": options.ascii_folding,
    }
    words = ["wordmill"] + [name if on else f"no_{name}" for name, on in switches.items()]
    base = os.path.abspath(database)
    if not options.use_default_stop_words:
        write_word_file(base + ".stop", set(options.stop_words))
        words.append("stop_words " + sql_string(base + ".stop"))
    if options.stem_exclusion_set:
        write_word_file(base + ".keep", set(options.stem_exclusion_set))
        words.append("stem_exclusions " + sql_string(base + ".keep"))
    return " ".join(words)


def stored_options(database: Database) -> EnglishAnalyzerOptions | None:
    rows = database.execute(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?", (SETTINGS,)
    )
    if not rows:
        return None
    found = database.execute(f"SELECT value FROM {SETTINGS} WHERE key = 'analysis'")
    if not found:
        return None
    return options_from_record(json.loads(found[0][0]))


def create_index(database: Database, options: EnglishAnalyzerOptions) -> None:
    tokenize = tokenizer_arguments(options, database.path)
    database.execute(f"CREATE TABLE {SETTINGS} (key TEXT PRIMARY KEY, value TEXT)")
    database.execute(
        f"INSERT INTO {SETTINGS} VALUES ('analysis', ?)",
        (json.dumps(options_record(options)),),
    )
    database.execute(
        f"CREATE VIRTUAL TABLE {TABLE} USING fts5(file UNINDEXED, line UNINDEXED, body, "
        f"tokenize = {sql_string(tokenize)})"
    )


def documents_of(path: str, lines: bool) -> Iterator[tuple[int | None, str]]:
    text = read_text_file(path)
    if not lines:
        yield None, text
        return
    for number, line in enumerate(text.splitlines(), start=1):
        if line.strip():
            yield number, line


def run(args: argparse.Namespace) -> int:
    options = analyzer_options(args)
    make_analyzer(options)  # refuses words ICU cannot normalize, before any change
    database = Database(args.database)
    existing = stored_options(database)
    if existing is None:
        create_index(database, options)
    elif options_record(existing) != options_record(options):
        raise CommandError(
            f"{args.database} was indexed with other analysis options; "
            "index into a new database or give the same options"
        )
    total = 0
    for path in args.files:
        documents = list(documents_of(path, args.lines))
        name = os.path.abspath(path)
        with database.transaction():
            # Indexing a file again replaces what it gave before.
            database.execute(f"DELETE FROM {TABLE} WHERE file = ?", (name,))
            for line, body in documents:
                database.execute(
                    f"INSERT INTO {TABLE} (file, line, body) VALUES (?, ?, ?)",
                    (name, line, body),
                )
        total += len(documents)
    count = database.execute(f"SELECT count(*) FROM {TABLE}")[0][0]
    noun = "file" if len(args.files) == 1 else "files"
    write_lines(
        [f"{len(args.files)} {noun} indexed, {total} documents; {count} in {args.database}"]
    )
    return EXIT_OK
