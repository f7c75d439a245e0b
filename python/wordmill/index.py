"""Full-text search in one SQLite file, analyzed by the English analyzer.

    from wordmill import EnglishAnalyzer, Index

    with Index("docs.db", analyzer=EnglishAnalyzer()) as index:
        index.add("The ship's chandlery opened in 1952.", source="history/1")
        index.add_file("notes.txt", lines=True)
        hits = index.search("chandler*", limit=10)

The file holds everything the index needs: its analysis settings, stop
words and stem exclusions included, so it can be copied or moved and stays
searchable. Queries are analyzed with exactly the settings the documents
were, so the two sides cannot drift apart.

Writes go into one transaction that commits at `commit()`, when the `with`
block ends without an exception, at `close()`, and on its own after each
file once enough has gathered, never in the middle of one; a process killed
at any moment leaves the index as it was after its last commit. A database
that this package did not make is refused and left untouched.
"""

from __future__ import annotations

import concurrent.futures
import contextlib
import errno
import fcntl
import functools
import itertools
import json
import math
import os
import re
import sqlite3
import stat
import struct
import time
import zlib
from collections import deque
from collections.abc import Callable, Iterable, Iterator, Mapping, Sequence
from dataclasses import asdict, dataclass, field
from types import TracebackType
from typing import IO, Any, Concatenate, ParamSpec, TypeVar, cast

import _wordmill
from _wordmill.query import ClauseOccur

from . import _reading, _sync
from . import sqlite as _sqlite
from ._analysis import (
    _ENGLISH_FIELDS,
    ANALYZER_OPTIONS,
    EnglishAnalyzer,
    EnglishAnalyzerOptions,
    _from_state,
)
from ._extract import (
    HTML_SUFFIXES,
    XHTML_SUFFIXES,
    BinaryFile,
    Extracted,
    decode_utf8,
    extract,
)
from ._native import open_regular_descriptor, read_bounded, state_of
from ._walk import walk_files
from .query import AnalyzedClause, AnalyzedQuery, QueryAnalysisOptions, QueryAnalyzer

__all__ = [
    "MAX_PREFIX_TERMS",
    "MAX_QUERY_BYTES",
    "MAX_QUERY_CLAUSES",
    "MAX_QUERY_PHRASES",
    "MAX_QUERY_TERMS",
    "TITLE_WEIGHT",
    "Document",
    "FileResult",
    "Hit",
    "Index",
    "IndexFileError",
    "PrefixExpansion",
    "file_source",
]


def __dir__() -> list[str]:
    # What dir() and tab completion offer: the public names not what
    # the module imports for its own use.
    return sorted(__all__)


# "wmIx" in the database header marks a file as an index of this package.
APPLICATION_ID = 0x776D4978
# 2: the table of surface words; 3: the tables of files and of their
# records, and documents with a title (a second column of the text table)
# and fields; 5: the texts stored compressed, in a table of their own that
# the text table reads as its content.
FORMAT_VERSION = 5
SETTINGS_TABLE = "wordmill_settings"
DOCUMENTS_TABLE = "wordmill_documents"
TEXT_TABLE = "wordmill_text"
WORDS_TABLE = "wordmill_words"
STORED_TABLE = "wordmill_stored"
TEXTS_VIEW = "wordmill_texts"
# Every table of the schema, FTS5's shadow tables included, has this prefix.
TABLE_PREFIX = "wordmill_"
_SETTINGS_SQL = f"CREATE TABLE {SETTINGS_TABLE} (key TEXT PRIMARY KEY, value TEXT NOT NULL)"
_DOCUMENTS_SQL = (
    f"CREATE TABLE {DOCUMENTS_TABLE} "
    "(id INTEGER PRIMARY KEY, source TEXT NOT NULL, line INTEGER, fields TEXT)"
)
# The documents' texts as stored: a body is zlib's format of its UTF-8 (a
# blob), or the text itself where that is no smaller, as a short one is; a
# title is kept as it is. The text table holds no copy: it reads its
# content through the view, whose wordmill_unzip() (sqlite/extension.cpp)
# gives each body back whole, for snippets, `get` and FTS5's removal of a
# row (which tokenizes the text it removes). A row is removed from the text
# table before its stored text, so that FTS5 reads what it indexed.
_STORED_SQL = f"CREATE TABLE {STORED_TABLE} (id INTEGER PRIMARY KEY, body NOT NULL, title TEXT)"
_TEXTS_SQL = (
    f"CREATE VIEW {TEXTS_VIEW} AS SELECT id, wordmill_unzip(body) AS body, title "
    f"FROM {STORED_TABLE}"
)
# Compressing at zlib's level 1 stores the text in about 0.4 of its bytes at
# a small part of the indexing time (bench/README.md); higher levels gain a
# few percent of the file for several times the cost.
ZLIB_LEVEL = 1
# The texts added wait, up to about this many characters (a row counted as
# its text and 100 more, for the objects that hold it), to be compressed
# together on a thread of their own (PACKING batches of them may
# wait) while FTS5 takes them and the next ones.
PACK_CHARS = 1 << 18
PACKING = 2
# One thread: zlib lets the interpreter go around every text it compresses,
# and two threads taking it back by turns from the adding thread cost more
# than they compress on texts of a line (2.7 times the thread switches, a
# fifth more time, bench/index_lines.py).
PACK_THREADS = 1
_SOURCE_INDEX_SQL = f"CREATE INDEX {DOCUMENTS_TABLE}_source ON {DOCUMENTS_TABLE} (source)"
# The documents' words as written (normalized as the analyzer normalizes a
# text), each with a term it gave and how often: what a prefix of a word
# typed expands to. A word that is its own term is not held, since the terms
# of the text table answer for it. The extension keeps the counts
# (wordmill_words() in sqlite/extension.cpp) as FTS5 tokenizes documents.
_WORDS_SQL = (
    f"CREATE TABLE {WORDS_TABLE} (word TEXT NOT NULL, term TEXT NOT NULL, "
    "occurrences INTEGER NOT NULL, PRIMARY KEY (word, term)) WITHOUT ROWID"
)
# The whole schema of an index as sqlite_master holds it, name: (type, table,
# SQL), but for the text table's statement, which holds the tokenizer
# arguments. The shadow tables are those FTS5 makes for a table of two columns
# with content of its own kept elsewhere; a schema can hold nothing else, since
# triggers, views and defaults would run SQL of whoever made the file inside
# the index's own statements (the one view is checked for exactly its SQL).
_SCHEMA: dict[str, tuple[str, str, str | None]] = {
    SETTINGS_TABLE: ("table", SETTINGS_TABLE, _SETTINGS_SQL),
    f"sqlite_autoindex_{SETTINGS_TABLE}_1": ("index", SETTINGS_TABLE, None),
    DOCUMENTS_TABLE: ("table", DOCUMENTS_TABLE, _DOCUMENTS_SQL),
    f"{DOCUMENTS_TABLE}_source": ("index", DOCUMENTS_TABLE, _SOURCE_INDEX_SQL),
    WORDS_TABLE: ("table", WORDS_TABLE, _WORDS_SQL),
    STORED_TABLE: ("table", STORED_TABLE, _STORED_SQL),
    TEXTS_VIEW: ("view", TEXTS_VIEW, _TEXTS_SQL),
    **_sync.SCHEMA,
    **{
        f"{TEXT_TABLE}_{shadow}": (
            "table",
            f"{TEXT_TABLE}_{shadow}",
            f"CREATE TABLE '{TEXT_TABLE}_{shadow}'{columns}",
        )
        for shadow, columns in (
            ("data", "(id INTEGER PRIMARY KEY, block BLOB)"),
            ("idx", "(segid, term, pgno, PRIMARY KEY(segid, term)) WITHOUT ROWID"),
            ("docsize", "(id INTEGER PRIMARY KEY, sz BLOB)"),
            ("config", "(k PRIMARY KEY, v) WITHOUT ROWID"),
        )
    },
}
# What ANALYZE adds, SQLite's own statistics, which only steer query plans.
_STATISTICS = {
    "sqlite_stat1": ("table", "sqlite_stat1", "CREATE TABLE sqlite_stat1(tbl,idx,stat)"),
    "sqlite_stat4": (
        "table",
        "sqlite_stat4",
        "CREATE TABLE sqlite_stat4(tbl,idx,neq,nlt,ndlt,sample)",
    ),
}
# What FTS5 says when a table's tokenizer cannot be made: the first time,
# and each time after on the same connection.
_TOKENIZER_FAILURES = ("error in tokenizer constructor", "fts5 tokenizer error")
# A MATCH that makes the text table's tokenizer, which FTS5 makes only when
# it first tokenizes, and looks up nothing: a marked string with no term.
_TOKENIZER_PROBE = f"SELECT rowid FROM {TEXT_TABLE} WHERE {TEXT_TABLE} MATCH '\"\x01\"'"

# A longer query is refused before it is analyzed. Clauses cost little by
# themselves (one without terms, a stop word, adds nothing to look up), so
# the bound is loose enough for a pasted line of text; what a search costs
# is bounded by the analyzed size below.
MAX_QUERY_CLAUSES = 1024
# And its size: in bytes before it is parsed, and in analyzed terms, those
# of every phrase and alternative together.
MAX_QUERY_BYTES = 16 << 10
MAX_QUERY_TERMS = 1024
# And in phrases, alternatives and the words typed beside a rule's target
# included: FTS5 scores every document matched with every phrase, inside
# one step of SQLite's, where Ctrl-C cannot stop it. Measured with
# bench/search_caps.py on 50,000 documents, the time grows in step with the
# phrases: at 128, 0.15 s for the corpus's 128 most frequent words (which
# match nearly every document) on documents of 300 bytes, 0.03 s for words
# of middling frequency, as a pasted line mostly has; 0.67 s and 0.07 s on
# documents of 2,000 bytes. An FTS5 query's terms count as phrases, since
# each can be one.
MAX_QUERY_PHRASES = 128
# The terms a search's prefixes expand to, together: those of the most
# frequent words. Each is a phrase of its own, which MAX_QUERY_PHRASES does
# not count, so that one short prefix is not refused.
MAX_PREFIX_TERMS = 256
# What gathers before additions commit on their own, checked between files.
BATCH_DOCUMENTS = 20_000
BATCH_BYTES = 32 << 20
BUSY_TIMEOUT_MS = 5_000
# The pages a connection keeps in memory once it has searched, at most, in
# KiB: SQLite's default of 2 MiB holds too few of a search's pages (its
# hits' stored texts and rows, FTS5's leaves), which it then reads again from
# the file: a fifth of a one-word search's time on 54,000 paragraphs
# (bench/search_latency.py). A connection that only adds keeps the default,
# which doubled what indexing a file line by line held in memory.
PAGE_CACHE_KIB = 32 << 10
# Texts are analyzed with ICU, which counts a text with a signed 32-bit int
# (the bound is _reading's, which reads them).
MAX_FILE_BYTES = _reading.MAX_FILE_BYTES
SNIPPET_WORDS = 12
# How much a term in a document's title counts against one in its body, in
# bm25's column weights: a title says what the whole document is about.
TITLE_WEIGHT = 4.0
# The ranking of every search: bm25 over (body, title) with those weights,
# kept as the text table's rank.
_WEIGHTS = f"1.0, {TITLE_WEIGHT}"
_RANKING = f"bm25({_WEIGHTS})"
# What wordmill_top gives: the number of phrases and of documents (then
# each phrase's, and the number of hits), and for each hit its rowid, score
# and the phrases it holds, a bit each (_top_hit).
_TOP_COUNTS = struct.Struct("=qq")
# Then, when it made them, the page's snippets: each its size and UTF-8.
_SNIPPET_SIZE = struct.Struct("=q")
# What a page's snippets cost, in rows of a phrase read: a lookup of one
# hit, and each row read in a pass over the page's range (measured with
# bench/search_latency.py).
_LOOKUP_ROWS = 400
_RANGE_ROW_COST = 3.0
# A phrase of an expression made here: quoted terms joined by "+", and a
# prefix's "*".
_PHRASE = re.compile(r'"(?:[^"]|"")*"(?: \+ "(?:[^"]|"")*")*(?: \*)?')


class IndexFileError(Exception):
    """The file cannot be used as an index: not a database, not one this
    package made, corrupt settings, locked by another process, or it
    cannot be opened. `path` names the file."""

    def __init__(self, path: str, message: str) -> None:
        super().__init__(f"{path}: {message}")
        self.path = path
        self.message = message


@dataclass(frozen=True)
class Hit:
    """One matching document, best first in a search's result.

    source: what the document was added under (a file's absolute path)
    line: its line number for a file added line by line, else None
    score: bm25 relevance, larger is better
    snippet: the text of the body around the matches, each match in
        [brackets] (the start of the body when only the title matched)
    title: the document's title, else None
    fields: the document's fields, as JSON gives them back ({} for none)
    """

    source: str
    line: int | None
    score: float
    snippet: str
    title: str | None = None
    # A dict cannot be hashed: left out of the hash, kept in equality.
    fields: dict[str, Any] = field(default_factory=dict, hash=False)

    def to_dict(self) -> dict[str, Any]:
        """The fields as a dict, as `wordmill search --json` prints a match."""
        return asdict(self)


def _unchanged_result(path: str, documents: int) -> FileResult:
    """FileResult(path, documents, unchanged=True), without its __init__,
    which costs a tenth of an unchanged file's time (see _made_hit)."""
    result = _new_object(FileResult)
    result.__dict__.update(_UNCHANGED, path=path, documents=documents)
    return result


@functools.lru_cache(maxsize=64)
def _top_hit(phrases: int) -> struct.Struct:
    """A hit of wordmill_top's for an expression of `phrases` phrases."""
    return struct.Struct(f"=qd{(phrases + 7) // 8}s")


def _made_hit(
    source: str,
    line: int | None,
    rank: float,
    snippet: str,
    title: str | None,
    fields: str | None,
    path: str,
) -> Hit:
    """The Hit of a match's stored row (its FTS5 rank, its fields as the
    stored JSON or None), made without running Hit's __init__, which sets
    each field through object.__setattr__ (it is frozen): for a page of hits
    that is a twentieth of a plain search."""
    hit = _new_object(Hit)
    hit.__dict__.update(
        source=source,
        line=line,
        score=_score(rank),
        snippet=snippet,
        title=title,
        fields={} if fields is None else _fields_of(fields, path),
    )
    return hit


_new_object = object.__new__


@dataclass(frozen=True)
class Document:
    """One stored document, as `Index.get` gives it back.

    source, line: what it was added under, as in a Hit
    title: its title, else None
    text: its text as stored (a NUL is stored as U+2400)
    fields: its fields ({} for none)
    """

    source: str
    line: int | None
    title: str | None
    text: str
    fields: dict[str, Any] = field(default_factory=dict, hash=False)

    def to_dict(self) -> dict[str, Any]:
        """The record as a dict."""
        return asdict(self)


@dataclass(frozen=True)
class FileResult:
    """What adding one file gave.

    path: the file as named
    documents: the documents added from it (0 when it was skipped)
    warning: a note on text that was not valid UTF-8 and was read with
        U+FFFD in place of its bad bytes, else None
    error: why the file was skipped, with nothing of it written, else None
    unchanged: the file is as it was when last indexed (its size and time,
        or else its bytes), and was left as it was; `documents` counts
        those it holds
    removed: the file is gone from a directory indexed again, and its
        documents with it (path is where it was)
    binary: whether it was skipped for being binary (a NUL byte near its
        start), which `error` then says too
    skipped_records: for JSON Lines, why each record that was skipped was,
        naming its line ("line 3: not a JSON object"), the others indexed
    """

    path: str
    documents: int = 0
    warning: str | None = None
    error: str | None = None
    unchanged: bool = False
    removed: bool = False
    binary: bool = False
    skipped_records: tuple[str, ...] = ()


_UNCHANGED = {
    name: value
    for name, value in asdict(FileResult("", unchanged=True)).items()
    if name not in ("path", "documents")
}


# ------------------------------------------------------------ connection


def _apsw_connection(path: str) -> Any:
    try:
        import apsw
    except ImportError:
        raise IndexFileError(
            path,
            "this Python's sqlite3 module cannot load extensions; "
            "install APSW (pip install apsw) for the index",
        ) from None
    return apsw.Connection(path)


def _error_text(error: BaseException) -> str:
    # APSW prefixes its messages with the error class ("BusyError: ...").
    text = str(error)
    head, colon, rest = text.partition(": ")
    if colon and head.endswith("Error") and " " not in head:
        return rest
    return text


def _file_problem(path: str, error: BaseException) -> IndexFileError:
    """An SQLite failure on opening or reading the file, in words."""
    text = _error_text(error)
    lowered = text.lower()
    if "not a database" in lowered:
        return IndexFileError(path, "not an SQLite database")
    if "locked" in lowered or "busy" in lowered:
        return IndexFileError(
            path,
            f"the database is locked by another connection (waited {BUSY_TIMEOUT_MS // 1000} s)",
        )
    if "a stored text is corrupt" in lowered:
        return IndexFileError(path, text.removeprefix("wordmill: "))
    if "malformed" in lowered or "corrupt" in lowered:
        return IndexFileError(path, "the database is corrupt")
    if "unable to open" in lowered or "cantopen" in lowered:
        return IndexFileError(path, "cannot open the database file")
    if "no such table" in lowered:
        # Opening found the whole schema: the file was cut or changed since.
        return IndexFileError(path, f"not a whole wordmill index: {text}")
    return IndexFileError(path, text)


def _statement_problem(path: str, error: BaseException, system_errno: int = 0) -> BaseException:
    # sqlite3 swallows the KeyboardInterrupt that the progress handler
    # raised and reports the statement interrupted instead.
    if _error_text(error) == "interrupted":
        return KeyboardInterrupt()
    if system_errno == errno.EFBIG:
        # A file over the size this process may write (ulimit -f), which
        # SQLite calls an I/O error when no byte of a write went in.
        return IndexFileError(path, f"database or disk is full: {os.strerror(system_errno)}")
    return _file_problem(path, error)


def _check_fts_query(query: str) -> None:
    # FTS5 reads an expression only up to a NUL, so the rest would go
    # unsearched without a word; and one that opens with "*" is one of its
    # special queries (*id, *reads), which ask about the table rather than
    # search it and which ranking cannot follow.
    if "\0" in query:
        raise ValueError("not an FTS5 query: it holds a NUL character")
    if query.lstrip().startswith("*"):
        raise ValueError(
            "not an FTS5 query: it begins with '*', which FTS5 reads as a special query"
        )


class _Connection:
    """One connection, through the standard library's sqlite3 where that can
    load extensions, otherwise through APSW (which always can). Both are
    used in autocommit mode: transactions are begun and ended here."""

    def __init__(self, path: str) -> None:
        self.path = path
        self.closed = False
        self.searched = False
        try:
            if hasattr(sqlite3.Connection, "enable_load_extension"):
                self.raw: Any = sqlite3.connect(path, isolation_level=None, check_same_thread=False)
                self.execute(f"PRAGMA busy_timeout = {BUSY_TIMEOUT_MS}")
                self.raw.set_progress_handler(_keep_going, PROGRESS_STEPS)
            else:
                self.raw = _apsw_connection(path)
                self.raw.setbusyhandler(_BusyWait())
                self.raw.setprogresshandler(_keep_going, PROGRESS_STEPS)
        except IndexFileError:
            raise
        except Exception as error:  # noqa: BLE001 (apsw.Error or sqlite3.Error)
            raise _file_problem(path, error) from None

    @property
    def in_transaction(self) -> bool:
        # SQLite's own word: it ends a transaction by itself on some errors
        # (a full disk, a file over the size limit), which no flag kept
        # here would learn of.
        return not self.closed and bool(self.raw.in_transaction)

    def load_extension(self) -> None:
        try:
            _sqlite.load(self.raw)
        except RuntimeError as error:  # this sqlite3 module cannot load extensions
            raise IndexFileError(self.path, str(error)) from None
        except Exception as error:  # noqa: BLE001 (apsw.Error or sqlite3.Error)
            raise _file_problem(self.path, error) from None

    def for_searching(self) -> None:
        """Keeps the pages a search reads (see PAGE_CACHE_KIB)."""
        if not self.searched:
            self.execute(f"PRAGMA cache_size = {-PAGE_CACHE_KIB}")
            self.searched = True

    def execute(self, sql: str, parameters: Sequence[object] = ()) -> list[tuple[Any, ...]]:
        self.check_open()
        try:
            return list(self.raw.execute(sql, tuple(parameters)))
        except Exception as error:  # noqa: BLE001 (apsw.Error or sqlite3.Error)
            raise self.problem(error) from None

    def executemany(self, sql: str, rows: Iterable[Sequence[object]]) -> None:
        self.check_open()
        try:
            cursor = self.raw.executemany(sql, rows)
            if cursor is not None:  # APSW runs the statements as they are read
                for _ in cursor:
                    pass
        except Exception as error:  # noqa: BLE001
            raise self.problem(error) from None

    def problem(self, error: BaseException) -> BaseException:
        """What a failed statement raises."""
        # The last error of the operating system's is this one's only for an I/O error.
        failed = getattr(self.raw, "system_errno", 0) if _result_code(error) == SQLITE_IOERR else 0
        problem = _statement_problem(self.path, error, failed)
        if not isinstance(problem, IndexFileError) or not any(
            text in problem.message for text in _TOKENIZER_FAILURES
        ):
            return problem
        # FTS5 says no more when a table's tokenizer cannot be made; the
        # extension keeps the reason of its last failure, and forgets it once
        # a tokenizer is made.
        try:
            reason = list(self.raw.execute("SELECT wordmill_error()"))[0][0]
        except Exception:  # noqa: BLE001 (apsw.Error or sqlite3.Error)
            return problem
        if not isinstance(reason, str):
            return problem
        return IndexFileError(
            self.path,
            f"the tokenizer of table {TEXT_TABLE} cannot be made: "
            f"{reason.removeprefix('wordmill: ')}",
        )

    def check_open(self) -> None:
        if self.closed:
            raise IndexFileError(self.path, "the index is closed")

    def close(self) -> None:
        self.closed = True
        self.raw.close()


# SQLite calls the progress handler every this many virtual machine steps:
# often enough that a long search stops within a few milliseconds of Ctrl-C.
PROGRESS_STEPS = 1_000


def _keep_going() -> bool:
    # Being Python, this is where a pending SIGINT raises KeyboardInterrupt,
    # which stops the statement (APSW passes it on; sqlite3 reports the
    # statement interrupted, which _file_problem turns back into it).
    return False


class _BusyWait:
    """APSW's busy handler: tries again every few milliseconds until
    BUSY_TIMEOUT_MS have passed. SQLite's own waits grow to 100 ms, and a
    writer that looks that seldom keeps missing the moment between the
    transactions of another that writes in a loop."""

    def __init__(self) -> None:
        self.started = 0.0

    def __call__(self, count: int) -> bool:
        now = time.monotonic()
        if count == 0:
            self.started = now
        if now - self.started >= BUSY_TIMEOUT_MS / 1000:
            return False
        time.sleep(BUSY_POLL_SECONDS)
        return True


BUSY_POLL_SECONDS = 0.002


# -------------------------------------------------------------- settings


# What Index(path, create=False) says of a database with nothing in it yet.
NO_INDEX_YET = "holds no wordmill index"
# What it says where there is no file; the command says it its own way.
NO_INDEX_FILE = (
    "no index here: make one with Index(path) (create=True, the default)"
    " or the command 'wordmill index'"
)


def _settings_record(options: _wordmill.EnglishAnalyzerOptions) -> dict[str, Any]:
    """The analysis settings as messages show and compare them: every field
    of the library's table, word sets sorted, mappings in word order, and no
    stop words where the built-in ones are used (they are then unused)."""
    record: dict[str, Any] = {}
    for option in ANALYZER_OPTIONS:
        value = getattr(options, option.name)
        if option.kind == "words":
            value = sorted(value)
        elif option.kind == "mapping":
            value = dict(sorted(value.items()))
        record[option.name] = value
    if options.use_default_stop_words:
        record["stop_words"] = []
    return record


def _analyzer_options(analyzer: _wordmill.EnglishAnalyzer) -> EnglishAnalyzerOptions:
    # The extension's analyzers have no `options`; both pickle them.
    return _from_state(EnglishAnalyzerOptions, state_of(analyzer))


def index_analyzer() -> EnglishAnalyzer:
    """The analyzer of an index made without one: EnglishAnalyzer's defaults
    with word parts split, at joiners too. Text that people search holds
    identifiers, paths and dotted names (`tempfile.mkdtemp()`,
    `os.path.join`), addresses (`jloup@gzip.org`) and words run together
    with an apostrophe (`gzip'd`), which are one token to the word-break
    rules and would be found only whole."""
    return EnglishAnalyzer(split_word_parts=True, split_at_joiners=True)


def _difference(stored: dict[str, Any], given: dict[str, Any]) -> str:
    """The first setting in which two records differ, in words."""
    for name in _ENGLISH_FIELDS:
        if stored[name] == given[name]:
            continue
        return (
            f"{name}={_shown_setting(stored[name])}, "
            f"the analyzer given has {name}={_shown_setting(given[name])}"
        )
    return "the same settings"


def _shown_setting(value: object, most: int = 5) -> str:
    """A setting as messages show it: a word list as a set, the first
    `most` words of a longer one and their count."""
    if isinstance(value, dict):
        shown = ", ".join(f"{word!r}: {value[word]!r}" for word in list(value)[:most])
        more = f", ... ({len(value)} entries)" if len(value) > most else ""
        return "{" + shown + more + "}"
    if not isinstance(value, list):
        return str(value)
    words = ", ".join(repr(word) for word in value[:most])
    more = f", ... ({len(value)} words)" if len(value) > most else ""
    return "{" + words + more + "}"


def _create_statement(tokenize: str) -> str:
    return (
        f"CREATE VIRTUAL TABLE {TEXT_TABLE} USING fts5(body, title, "
        f"content = '{TEXTS_VIEW}', content_rowid = 'id', "
        f"tokenize = '{tokenize.replace(chr(39), chr(39) * 2)}')"
    )


def _shortened(text: str, size: int = 80) -> str:
    # Word lists make long arguments; the head shows which they are.
    return repr(text) if len(text) <= size else repr(text[:size]) + "..."


def _tokenize_of(statement: str | None) -> str | None:
    """The tokenizer arguments of a statement `_create_statement` makes; None
    for any other statement."""
    head = _create_statement("").removesuffix("')")
    if statement is None or not statement.startswith(head) or not statement.endswith("')"):
        return None
    tokenize = statement[len(head) : -2].replace("''", "'")
    return tokenize if _create_statement(tokenize) == statement else None


# -------------------------------------------------------------- input


@dataclass(frozen=True)
class _Decoded:
    text: str
    # Where the first byte that is not UTF-8 is, as "byte 0x.. at offset N"
    # with the line it is on; None for well-formed text.
    problem: str | None
    problem_line: int = 0


def _decode(data: bytes) -> _Decoded:
    # Python's replacement of bad bytes is the analyzer's own reading of
    # them, so the stored text is the text that was analyzed.
    return _Decoded(*decode_utf8(data))


def _read_stream(stream: IO[bytes]) -> bytes:
    return read_bounded(stream, MAX_FILE_BYTES)


def _checked_text(value: str, what: str) -> str:
    # SQLite holds UTF-8, which a str with a lone surrogate has none of
    # (and an ASCII one, which Python knows without a look, never holds).
    if value.isascii():
        return value
    try:
        value.encode("utf-8")
    except UnicodeEncodeError as error:
        raise ValueError(
            f"{what} holds a lone surrogate at index {error.start}, which is not UTF-8 text"
        ) from None
    return value


def _check_line(line: object) -> None:
    if line is not None and (isinstance(line, bool) or not isinstance(line, int)):
        raise TypeError(f"line must be an int or None, not {type(line).__name__}")
    if line is not None and not 1 <= line <= MAX_LINE:
        raise ValueError(f"line must be from 1 to {MAX_LINE}, got {line}")


def path_text(path: str) -> str:
    """A file name as UTF-8 text that tells every name apart: a backslash is
    written as two, and each byte that is not part of UTF-8 (which Python
    reads into a file name as a lone surrogate) as \\xNN. A UTF-8 name
    without backslashes stays as it is. A str with a surrogate that stands
    for no byte is a ValueError."""
    if path.isascii() and "\\" not in path:
        return path  # most names, and each file of a folder asks
    try:
        data = path.encode("utf-8", "surrogateescape")
    except UnicodeEncodeError as error:
        surrogate = path[error.start]
        raise ValueError(
            f"{path!r} is no file name: it holds a lone surrogate ({surrogate!r}) "
            "that stands for no byte"
        ) from None
    # A backslash is never part of a longer UTF-8 sequence, so doubling it
    # first leaves the decoding of the other bytes as it was.
    return data.replace(b"\\", b"\\\\").decode("utf-8", "backslashreplace")


def file_source(path: str | os.PathLike[str]) -> str:
    """The source of a file's documents: its absolute path as path_text
    writes it (SQLite holds UTF-8 text only, and two files never share a
    source)."""
    return path_text(os.path.abspath(os.fspath(path)))


def numbered_lines(text: str) -> Iterator[tuple[int, str]]:
    """The non-blank lines of a text with their numbers, counted as `grep -n`
    counts them: only "\\n" ends a line, and a "\\r" before it is dropped."""
    for number, line in enumerate(text.split("\n"), start=1):
        if line.endswith("\r"):
            line = line[:-1]
        if line.strip():
            yield number, line


def _json_record(
    line: str,
    number: int,
    whole: str,
    text: str,
    id: str | None,  # noqa: A002 (add_jsonl's name for it)
    title: str | None,
    used: set[str],
) -> tuple[str, int | None, str, str | None, str | None]:
    """One JSON Lines record as (source, line, text, title, fields) to
    insert; ValueError naming the line for one that cannot be a document."""
    try:
        record = json.loads(line, parse_constant=_refuse_constant)
    except ValueError as error:
        raise ValueError(f"line {number}: not a JSON object: {error}") from None
    except RecursionError:
        # Arrays or objects nested past the interpreter's recursion limit:
        # the line is refused like any other that is no object, rather
        # than ending the whole run.
        raise ValueError(f"line {number}: not a JSON object: nested too deeply") from None
    if not isinstance(record, dict):
        raise ValueError(f"line {number}: not a JSON object")
    body = record.get(text)
    if not isinstance(body, str):
        raise ValueError(f"line {number}: no text field {text!r}")
    _checked_text(body, f"line {number}: field {text!r}")
    record_title = None
    if title is not None:
        value = record.get(title)
        if value is not None and not isinstance(value, str):
            raise ValueError(f"line {number}: title field {title!r} is not a string")
        if value is not None:
            record_title = _checked_title(_checked_text(value, f"line {number}: field {title!r}"))
    fields = _fields_text(
        {key: value for key, value in record.items() if key not in used},
        f"line {number}: the fields",
    )
    if id is None:
        return (whole, number, body, record_title, fields)
    key = record.get(id)
    if isinstance(key, bool) or not isinstance(key, (str, int)):
        raise ValueError(f"line {number}: no id field {id!r} (a string or a number)")
    return (
        _checked_text(str(key), f"line {number}: field {id!r}"),
        None,
        body,
        record_title,
        fields,
    )


def _utf8_message(decoded: _Decoded) -> str:
    return f"not valid UTF-8 text ({decoded.problem}, line {decoded.problem_line})"


def _warning(decoded: _Decoded) -> str | None:
    if decoded.problem is None:
        return None
    return _utf8_message(decoded) + "; its bad bytes were read as U+FFFD"


# A document of a file: its source, line number (or None), text, title
# (checked by _checked_title) and fields (JSON text, from _fields_text).
_Record = tuple[str, int | None, str, str | None, str | None]
# What a file's reading gives: its documents, a warning on its text, and why
# each record that was skipped was.
_Reading = tuple[list[_Record], str | None, tuple[str, ...]]


# ---------------------------------------------------------------- queries


def _prefix_phrase(terms: Sequence[str]) -> str:
    return _sqlite._phrase(terms) + " *"


@dataclass(frozen=True)
class PrefixExpansion:
    """What a prefix clause of a search looks for.

    clause: the clause as typed (`deprecat*`)
    leading: the analyzed terms of the words before the last, which the
        match must hold just before it (`tempfile.mkd*` with word parts)
    prefix: the last word as typed, normalized as the index normalizes
        text (None when the analyzer drops or cuts the word's end, and
        the prefix is of the analyzed form instead)
    terms: the terms of the index's words that start with `prefix` and are
        not their own term, the most frequent first; the index's terms that
        start with it are matched too, by FTS5's own prefix
    available: how many such terms the index holds; more than `terms`
        holds when the expansion was bounded (MAX_PREFIX_TERMS a search)
    """

    clause: str
    leading: tuple[str, ...]
    prefix: str | None
    terms: tuple[str, ...]
    available: int

    @property
    def bounded(self) -> bool:
        return self.available > len(self.terms)

    def note(self) -> str:
        """The expansion in words, as `wordmill search --explain` shows it."""
        if self.prefix is None:
            return f"{self.clause}: the prefix of its analyzed form"
        shown = ", ".join(self.terms) if self.terms else "none"
        note = f"{self.clause}: terms starting {self.prefix!r} and the terms of words that do ({shown})"
        if self.bounded:
            note += f"; the {len(self.terms)} most frequent of {self.available}"
        return note

    def expression(self) -> str | None:
        if self.prefix is None:
            return "(" + _prefix_phrase(self.leading) + ")" if self.leading else None
        phrases = [_prefix_phrase([*self.leading, self.prefix])]
        phrases.extend(_sqlite._phrase([*self.leading, term]) for term in self.terms)
        return "(" + " OR ".join(phrases) + ")"


def _utf16_slice(text: str, start: int, end: int | None = None) -> str:
    # Token offsets count UTF-16 units.
    data = text.encode("utf-16-le", "surrogatepass")
    piece = data[2 * start :] if end is None else data[2 * start : 2 * end]
    return piece.decode("utf-16-le", "surrogatepass")


def _upper_bound(prefix: str) -> str | None:
    """The least text above every text that starts with `prefix` (SQLite
    compares UTF-8 bytes, so in code point order); None when there is none."""
    characters = list(prefix)
    while characters:
        code = ord(characters.pop()) + 1
        if code == 0xD800:
            code = 0xE000  # no text holds a surrogate
        if code <= 0x10FFFF:
            return "".join(characters) + chr(code)
    return None


def _search_expression(
    query: AnalyzedQuery,
    prefixes: dict[int, str | None],
    widened: dict[int, list[str]] | None = None,
) -> str | None:
    """The FTS5 expression of a search: that of `sqlite.match_expression`,
    with the clauses at `prefixes` matching their prefix expression (None:
    nothing), the others, with `widened`, the expressions _widened_clause
    made of them, and SHOULD clauses beside MUST ones adding to the score of
    documents that have them without widening the match."""
    groups: dict[ClauseOccur, list[str]] = {
        ClauseOccur.MUST: [],
        ClauseOccur.SHOULD: [],
        ClauseOccur.MUST_NOT: [],
    }
    for number, clause in enumerate(query.clauses):
        if number in prefixes:
            prefix = prefixes[number]
            if prefix is not None:
                groups[clause.occur].append(prefix)
        elif widened is not None:
            groups[clause.occur].extend(widened.get(number, []))
        elif clause.terms:
            groups[clause.occur].append(_sqlite._clause_expression(clause))
    must, should, must_not = (
        groups[ClauseOccur.MUST],
        groups[ClauseOccur.SHOULD],
        groups[ClauseOccur.MUST_NOT],
    )
    if must:
        positive = " AND ".join(must)
        if should:
            # bm25 sums over every phrase of the expression, matched or not;
            # "OR" with a required clause is true wherever the required ones
            # are, so the SHOULD phrases score without narrowing the match.
            positive = f"{positive} AND ({' OR '.join([*should, must[0]])})"
    elif should:
        positive = " OR ".join(should)
    else:
        return None
    if not must_not:
        return positive
    return f"({positive}) NOT ({' OR '.join(must_not)})"


@dataclass(frozen=True)
class _Own:
    """One clause as typed, before rules: its analyzed terms, and whether it
    asks for the prefix of the last."""

    terms: tuple[str, ...]
    prefix: bool = False

    def phrase(self) -> str:
        return _prefix_phrase(self.terms) if self.prefix else _sqlite._phrase(self.terms)


def _widened_clause(clause: AnalyzedClause, own: Sequence[_Own], counts: list[int]) -> list[str]:
    """The expressions a clause adds to its group, their terms and phrases
    added to `counts`. The documents were indexed without rules, so a
    clause matches what its rules give (the canonical target, the
    alternatives) or the words it was typed with (`own`: one clause, or the
    run that match_adjacent_clauses joined). A prohibited clause excludes
    only the words typed: excluding the target or an alternative too would
    drop documents that the same search without rules finds, and rules
    only ever widen what a search finds."""
    if (
        clause.occur == ClauseOccur.SHOULD
        and not clause.alternatives
        and len(own) == 1
        and not own[0].prefix
        and own[0].terms
        and own[0].terms == clause.terms
    ):
        # A bare word or phrase that no rule changed, most clauses: what the
        # rest gives it, the one phrase, without the dicts.
        counts[0] += len(clause.terms)
        counts[1] += 1
        return ["(" + _sqlite._phrase(clause.terms) + ")"]
    typed = {part.phrase(): part for part in own if part.terms}
    if clause.occur == ClauseOccur.MUST_NOT and own:
        for part in typed.values():
            counts[0] += len(part.terms)
            counts[1] += 1
        return ["(" + phrase + ")" for phrase in typed]
    phrases: dict[str, int] = {}
    for terms in (clause.terms, *(alternative.terms for alternative in clause.alternatives)):
        # An alternative without terms would match everything; it is left out.
        if terms:
            phrases.setdefault(_sqlite._phrase(terms), len(terms))
    if clause.occur == ClauseOccur.MUST_NOT:  # no words typed known: the clause as analyzed
        pass
    elif clause.occur == ClauseOccur.SHOULD or len(typed) == 1:
        # Any one of a joined run of bare words matched without the rules.
        for phrase, part in typed.items():
            phrases.setdefault(phrase, len(part.terms))
    elif typed:
        # Every one of a joined run of required words.
        phrases["(" + " AND ".join(typed) + ")"] = sum(len(part.terms) for part in typed.values())
        counts[1] += len(typed) - 1
    counts[0] += sum(phrases.values())
    counts[1] += len(phrases)
    return ["(" + " OR ".join(phrases) + ")"] if phrases else []


def _own_clauses(parsed: Any, analyzed: AnalyzedQuery, analyzer: Any) -> list[list[_Own]]:
    """For each analyzed clause, the parsed clauses it was made of, analyzed
    without rules: one, or a run of them that match_adjacent_clauses joined
    (whose text is theirs joined by single spaces)."""
    clauses = parsed.clauses
    made: list[list[_Own]] = []
    position = 0
    for clause in analyzed.clauses:
        if position >= len(clauses):  # never, as the analyzer joins runs
            made.append([])
            continue
        end = position + 1
        text = clauses[position].text
        while text != clause.text and end < len(clauses):
            text += " " + clauses[end].text
            end += 1
        run = clauses[position:end]
        made.append(
            [
                _Own(tuple(analyzer.analyze_terms(part.text)))
                if not _prefix_clause(part)
                else _Own(tuple(analyzer.analyze_terms(part.text.rstrip("*"))), True)
                for part in run
            ]
        )
        position = end
    return made


def _checked_query(query: object) -> None:
    if not isinstance(query, str):
        raise TypeError(f"query must be a str, not {type(query).__name__}")
    _checked_text(query, "query")
    # Refused before it is parsed, which takes time of its own.
    size = len(query.encode("utf-8"))
    if size > MAX_QUERY_BYTES:
        raise ValueError(
            f"the query is {size} bytes long, more than the {MAX_QUERY_BYTES} a search takes"
        )


def _check_size(terms: int, phrases: int) -> None:
    # FTS5 matches a long phrase in time that grows with the square of its
    # length, and holds the database's read lock all the while.
    if terms > MAX_QUERY_TERMS:
        raise ValueError(
            f"the query has {terms} analyzed terms, more than the {MAX_QUERY_TERMS} a search takes"
        )
    if phrases > MAX_QUERY_PHRASES:
        raise ValueError(
            f"the query has {phrases} phrases and alternatives (an FTS5 query's terms each "
            f"count as one), more than the {MAX_QUERY_PHRASES} a search takes"
        )


SQLITE_ERROR = 1
SQLITE_IOERR = 10


def _result_code(error: BaseException) -> int | None:
    # APSW's `result`, sqlite3's `sqlite_errorcode`: the primary code.
    code = getattr(error, "result", getattr(error, "sqlite_errorcode", None))
    return code & 0xFF if isinstance(code, int) else None


def _prefix_clause(clause: AnalyzedClause) -> bool:
    return not clause.quoted and clause.text.endswith("*") and clause.text.strip("*") != ""


def _stored_body(text: str) -> str:
    # FTS5's snippet() ends its text at a NUL, so a NUL is stored as the
    # symbol for one, which the analyzer reads as it reads a NUL: as no
    # part of a word (both are "Other" to word breaking, and no token).
    return text.replace("\x00", NUL_SHOWN_AS)


_Stored = tuple[int, str | bytes, str | None]
_packer: concurrent.futures.ThreadPoolExecutor | None = None


def _packed(rows: list[tuple[int, str, str | None]]) -> list[_Stored]:
    return [(row, _compressed(body), title) for row, body, title in rows]


def _pack(rows: list[tuple[int, str, str | None]]) -> concurrent.futures.Future[list[_Stored]]:
    global _packer
    if _packer is None:
        _packer = concurrent.futures.ThreadPoolExecutor(
            PACK_THREADS, thread_name_prefix="wordmill-pack"
        )
    return _packer.submit(_packed, rows)


def _compressed(body: str) -> str | bytes:
    """A stored body (one _stored_body made) as the stored table holds it."""
    data = body.encode()
    packed = zlib.compress(data, ZLIB_LEVEL)
    return packed if len(packed) < len(data) else body


NUL_SHOWN_AS = "\u2400"


def _lowered(message: str) -> str:
    return message[:1].lower() + message[1:]


def _refuse_constant(name: str) -> Any:
    # Python's json reads NaN and Infinity, which are no JSON.
    raise ValueError(f"{name} is no JSON value")


def _fields_text(fields: object, what: str = "fields") -> str | None:
    """The fields as the JSON text they are stored as, None for none. What
    no JSON text gives back equal (a key that is not a str, a tuple, NaN, a
    set) is refused: TypeError for a value of a type JSON has none of,
    ValueError for one it cannot hold."""
    if fields is None:
        return None
    if not isinstance(fields, dict):
        raise TypeError(f"{what} must be a dict, not {type(fields).__name__}")
    if not fields:
        return None
    try:
        text = json.dumps(fields, ensure_ascii=False, allow_nan=False, separators=(",", ":"))
    except TypeError as error:
        raise TypeError(f"{what} are not JSON: {_lowered(str(error))}") from None
    except ValueError as error:  # NaN, a dict or list that holds itself
        raise ValueError(f"{what} are not JSON: {_lowered(str(error))}") from None
    except RecursionError:
        raise ValueError(f"{what} are nested too deeply") from None
    # json writes a key of another type (an int, None) as a str, and a
    # tuple as a list; what reads back is then not what was given.
    try:
        same = json.loads(text) == fields
    except RecursionError:
        raise ValueError(f"{what} are nested too deeply") from None
    if not same:
        raise TypeError(
            f"{what} must hold only JSON values (dicts with str keys, lists, str, int, "
            "float, bool, None)"
        )
    return _checked_text(text, what)


def _fields_of(text: object, path: str) -> dict[str, Any]:
    """Stored fields read back; a value no index of this package writes is
    a corrupt file."""
    if text is None:
        return {}
    try:
        if not isinstance(text, str):
            raise ValueError
        fields = json.loads(text, parse_constant=_refuse_constant)
    except (ValueError, RecursionError):
        fields = None
    if not isinstance(fields, dict):
        raise IndexFileError(path, f"the fields of a document are corrupt: {_shortened(str(text))}")
    return fields


def _checked_title(title: object) -> str | None:
    """A title as stored: None for none (an empty one is none), a NUL as
    in the body."""
    if title is None:
        return None
    if not isinstance(title, str):
        raise TypeError(f"title must be a str or None, not {type(title).__name__}")
    return _stored_body(_checked_text(title, "title")) or None


# ------------------------------------------------------------------ index

# SQLite's integers are signed 64-bit.
MAX_LINE = 2**63 - 1

_Parameters = ParamSpec("_Parameters")
_Result = TypeVar("_Result")


def _one_write(
    method: Callable[Concatenate[Index, _Parameters], _Result],
) -> Callable[Concatenate[Index, _Parameters], _Result]:
    """An addition or removal, whole or not at all: one that fails after it
    began writing (a full disk, Ctrl-C) rolls back the transaction, since
    SQLite may have rolled back part or all of it already, and what was
    pending would otherwise be committed with part of this one."""

    @functools.wraps(method)
    def write(self: Index, /, *args: _Parameters.args, **kwargs: _Parameters.kwargs) -> _Result:
        if self._unfinished:
            # An earlier one stopped halfway, and its rollback did too.
            self._rollback()
        try:
            return method(self, *args, **kwargs)
        except BaseException:
            if self._unfinished:
                self._abandon()
            raise

    return write


def _check_path(path: str) -> None:
    if path == "":
        # SQLite would make a temporary database, gone at close.
        raise ValueError("path is empty")
    try:
        mode = os.stat(path).st_mode
    except FileNotFoundError:
        return
    except OSError as error:
        raise IndexFileError(path, f"cannot open the database file: {error.strerror}") from None
    if not stat.S_ISREG(mode):
        raise IndexFileError(path, "not a regular file")


class _Turnstile:
    """Whose turn it is to take the write lock, among this package's writers
    of the databases in one directory: a writer waiting for the lock holds
    an flock on the directory, and one that has just committed waits for it
    before it begins again, so that it cannot take the lock back at once,
    again and again, from a writer that polls for it. Where the directory
    cannot be locked, writers only poll."""

    def __init__(self, path: str) -> None:
        # The directory the file is in, whatever link it was named by.
        self.directory = os.path.dirname(os.path.realpath(path))
        self.descriptor: int | None = None
        self.opened = False
        self.held = False

    def __enter__(self) -> None:
        if not self.opened:
            self.opened = True
            with contextlib.suppress(OSError):
                self.descriptor = os.open(self.directory, os.O_RDONLY | os.O_CLOEXEC)
        if self.descriptor is None:
            return
        # Held only while waiting for the write lock; a writer of another
        # database here, held up longer, is not waited for past this.
        deadline = time.monotonic() + TURN_WAIT_SECONDS
        while True:
            try:
                fcntl.flock(self.descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
                self.held = True
                return
            except BlockingIOError:
                if time.monotonic() >= deadline:
                    return
                time.sleep(BUSY_POLL_SECONDS / 2)
            except OSError:  # a file system without flock
                return

    def __exit__(self, *exception: object) -> None:
        if self.held and self.descriptor is not None:
            self.held = False
            with contextlib.suppress(OSError):
                fcntl.flock(self.descriptor, fcntl.LOCK_UN)

    def close(self) -> None:
        # Forgotten before it is closed: a Ctrl-C as the close returns must
        # not leave it to be closed again, by then perhaps another file's.
        descriptor, self.descriptor = self.descriptor, None
        if descriptor is not None:
            os.close(descriptor)


TURN_WAIT_SECONDS = 0.25


class Index:
    """A full-text index in the SQLite file at `path`.

    Index(path, analyzer=None, create=True): opens the index at `path`, or
    makes a new one there when the file is missing or an empty database
    (`create=False` refuses that). A new index is analyzed by `analyzer`
    (default: EnglishAnalyzer(split_word_parts=True, split_at_joiners=True),
    so that `tempfile.mkdtemp()` is found by `tempfile` and by `mkdtemp`,
    `jloup@gzip.org` and `gzip'd` by `gzip`); an
    existing one by the settings stored in
    it, and an `analyzer` whose settings differ is a ValueError naming the
    difference. Raises IndexFileError for a file that is no index of this
    package, and ValueError for stop words or exclusions that can never be
    tokens (holding whitespace).

    Sources name what documents came from: `add_file` gives each file's
    documents its absolute path, and adding a file again replaces them.
    """

    def __init__(
        self,
        path: str | os.PathLike[str],
        analyzer: _wordmill.EnglishAnalyzer | None = None,
        *,
        create: bool = True,
    ) -> None:
        if analyzer is not None and not isinstance(analyzer, _wordmill.EnglishAnalyzer):
            raise TypeError(f"analyzer must be an EnglishAnalyzer, not {type(analyzer).__name__}")
        try:
            name: object = os.fspath(path)
        except TypeError:
            name = None
        if not isinstance(name, str):
            raise TypeError(f"path must be a str or os.PathLike[str], not {type(path).__name__}")
        self.path = name
        _check_path(self.path)
        existed = os.path.exists(self.path)
        if not create and not existed:
            raise IndexFileError(self.path, NO_INDEX_FILE)
        if analyzer is not None:
            # Words that can never be tokens are refused before the file is touched.
            _sqlite.tokenizer_arguments(_analyzer_options(analyzer))
        self._connection = _Connection(self.path)
        self._turnstile = _Turnstile(self.path)
        self._pending_documents = 0
        self._pending_bytes = 0
        # Documents removed in the transaction, replaced ones included, and
        # whether some were committed since the last look at whether the
        # full-text table wants optimizing (see _tidy).
        self._removed_documents = 0
        self._tidy_due = False
        # The ids of documents removed in the transaction whose text is not
        # yet (see _remove_texts).
        self._deferred: list[int] = []
        # Stored texts not yet written (see _hold): what waits to be
        # compressed, its size, and what is being compressed, in order.
        self._held: list[tuple[int, str, str | None]] = []
        self._held_chars = 0
        self._packing: deque[concurrent.futures.Future[list[_Stored]]] = deque()
        # While a directory is walked: what is known of the files below it,
        # each taken out as its file is added; and the name and source of
        # the last file added.
        self._known_below: dict[str, _sync.Known] | None = None
        # Why each record of the JSON Lines file read now was skipped.
        self._skipped: list[str] = []
        # The name and source of the file the walk adds now,
        # and the stat taken of it when it is known.
        self._given_source: tuple[str, str | None, os.stat_result | None] | None = None
        # Counts the transactions begun or ended, and the one known_below
        # was read in: once it has ended, another process may have written.
        self._generation = 0
        self._known_generation = -1
        # What was read ahead of the files of a walk, by name, each taken
        # out as its file is added.
        self._ahead: dict[str, _reading.Read] = {}
        # The id of the next document; known only under the write lock.
        self._next_id: int | None = None
        # An addition or removal has begun writing and not reached its end:
        # the transaction holds part of it, and must not be committed.
        self._unfinished = False
        self._query_cache: tuple[tuple[Any, ...], QueryAnalyzer] | None = None
        # The analyzer without its stop filter, which finds a prefix's last word.
        self._words_analyzer: EnglishAnalyzer | None = None
        # Surface words were recorded in this transaction and not yet written,
        # and what the extension records ("add", "remove" or "off").
        self._words_recorded = False
        self._words_mode = "off"
        try:
            self._analyzer = self._open(analyzer, create)
        except BaseException:
            self._close()
            # A failure leaves no empty file behind where there was none.
            with contextlib.suppress(OSError):
                if not existed and os.path.getsize(self.path) == 0:
                    os.unlink(self.path)
            raise

    # -- opening

    def _schema(self) -> dict[str, tuple[str, str, str | None]]:
        rows = self._connection.execute("SELECT type, name, tbl_name, sql FROM sqlite_master")
        return {name: (kind, table, sql) for kind, name, table, sql in rows}

    def _open(self, analyzer: _wordmill.EnglishAnalyzer | None, create: bool) -> EnglishAnalyzer:
        # Only reads until the file is known to be ours or empty: the
        # extension is not even loaded into a foreign database.
        application_id = self._connection.execute("PRAGMA application_id")[0][0]
        schema = self._schema()
        if application_id != APPLICATION_ID:
            if schema or application_id != 0:
                raise IndexFileError(self.path, self._foreign(schema))
            if not create:
                raise IndexFileError(self.path, NO_INDEX_YET)
        self._connection.load_extension()
        # The index holds its word lists inline: a file that a schema names
        # is one that whoever made the file chose, and is never read.
        self._connection.execute("SELECT wordmill_read_no_files()")
        if application_id != APPLICATION_ID:
            return self._create(analyzer)
        stored = self._stored_settings(schema)
        if analyzer is not None:
            given = _settings_record(_analyzer_options(analyzer))
            if given != _settings_record(stored):
                raise ValueError(
                    f"{self.path} was indexed with {_difference(_settings_record(stored), given)}"
                )
        return EnglishAnalyzer(stored)

    @staticmethod
    def _foreign(schema: dict[str, tuple[str, str, str | None]]) -> str:
        return "an SQLite database that wordmill did not make; give a new file for the index"

    def _check_schema(self, schema: dict[str, tuple[str, str, str | None]]) -> None:
        """Refuses a schema that is not exactly the one `_create` makes (the
        text table's tokenizer arguments aside)."""
        for name, (kind, _, _) in _SCHEMA.items():
            if name not in schema:
                raise IndexFileError(
                    self.path, f"not a whole wordmill index: {kind} {name} is missing"
                )
        if TEXT_TABLE not in schema:
            raise IndexFileError(
                self.path, f"not a whole wordmill index: table {TEXT_TABLE} is missing"
            )
        # A schema made writable can hold any value in any column: what is
        # shown of it is quoted, and long statements shortened.
        for name, entry in sorted(schema.items(), key=lambda item: repr(item[0])):
            expected = _SCHEMA.get(name) or _STATISTICS.get(name)
            if name == TEXT_TABLE:
                expected = ("table", TEXT_TABLE, entry[2])
            if expected is None:
                kind = entry[0] if entry[0] in ("table", "index", "view", "trigger") else "object"
                raise IndexFileError(
                    self.path, f"the index holds {kind} {name!r}, which wordmill never makes"
                )
            if entry != expected:
                raise IndexFileError(
                    self.path,
                    f"{expected[0]} {name} is not the one wordmill makes: "
                    f"{_shortened(str(entry[2]), 160)}",
                )

    def _check_format(self, format_version: object) -> None:
        if format_version == str(FORMAT_VERSION):
            return
        if isinstance(format_version, str) and format_version.isdigit():
            raise IndexFileError(
                self.path,
                f"an index of format {format_version}, which this wordmill (format "
                f"{FORMAT_VERSION}) does not read; index the files again into a new database",
            )
        raise IndexFileError(
            self.path,
            f"the index settings are corrupt: format {format_version!r} is not {FORMAT_VERSION}",
        )

    def _stored_settings(
        self, schema: dict[str, tuple[str, str, str | None]]
    ) -> _wordmill.EnglishAnalyzerOptions:
        def corrupt(detail: str) -> IndexFileError:
            return IndexFileError(self.path, f"the index settings are corrupt: {detail}")

        # A file of another format is named as one before any difference of
        # its schema is: its settings table is the same in every format.
        if schema.get(SETTINGS_TABLE) == _SCHEMA[SETTINGS_TABLE]:
            formats = self._connection.execute(
                f"SELECT value FROM {SETTINGS_TABLE} WHERE key = 'format'"
            )
            self._check_format(formats[0][0] if formats else None)
        self._check_schema(schema)
        table_tokenize = _tokenize_of(schema[TEXT_TABLE][2])
        if table_tokenize is None:
            raise corrupt(f"table {TEXT_TABLE} is not the one wordmill makes")
        tokenizer = table_tokenize.split(" ", 1)[0]
        if tokenizer != "wordmill":
            raise corrupt(f"table {TEXT_TABLE} is analyzed by {tokenizer!r}, not by wordmill")
        # FTS5's own settings only tune how it stores the table, but for the
        # ranking that searches are ordered and scored by, which FTS5 runs
        # as SQL: it must be the one the index was made with.
        ranks = self._connection.execute(f"SELECT v FROM {TEXT_TABLE}_config WHERE k = 'rank'")
        if ranks != [(_RANKING,)]:
            ranked = _shortened(str(ranks[0][0])) if ranks else "FTS5's default"
            raise corrupt(f"table {TEXT_TABLE} is ranked by {ranked}, not by {_RANKING}")
        rows = dict(self._connection.execute(f"SELECT key, value FROM {SETTINGS_TABLE}"))
        self._check_format(rows.get("format"))
        # The settings are the tokenizer arguments the text table was made
        # with, stored once: the queries are analyzed from them by the same
        # reader the table's tokenizer reads them with.
        tokenize = rows.get("tokenize")
        if not isinstance(tokenize, str):
            raise corrupt("the tokenizer arguments are missing")
        # Made now, so that a table whose arguments name a file, or one the
        # extension does not know, is refused with the extension's reason.
        self._connection.execute(_TOKENIZER_PROBE)
        if tokenize != table_tokenize:
            raise corrupt(f"table {TEXT_TABLE} is not made with the stored tokenizer arguments")
        # Read by the reader the table's tokenizer reads it with, so that the
        # queries are analyzed as the documents were, whatever its spelling;
        # an option the text does not name (one newer than the index) is at
        # its default, which is how the table analyzes.
        try:
            return _wordmill.options_from_tokenizer_text(tokenize)
        except (TypeError, ValueError) as error:
            raise corrupt(str(error)) from None

    def _create(self, analyzer: _wordmill.EnglishAnalyzer | None) -> EnglishAnalyzer:
        options = _analyzer_options(analyzer if analyzer is not None else index_analyzer())
        tokenize = _sqlite.tokenizer_arguments(options)  # refuses words that can never be tokens
        made = EnglishAnalyzer(options)
        # Pages freed by removals can be given back to the file system
        # (see _sync.tidy); set before the first table, outside a transaction.
        # Pages of 8 KiB: a stored text of a 5 KB document is about 2 KB,
        # two of which do not fit a page of 4 KiB, which was then left half
        # empty (bench/index_size.py: the file 0.97 of the text, now 0.84).
        self._connection.execute("PRAGMA page_size = 8192")
        self._connection.execute("PRAGMA auto_vacuum = INCREMENTAL")
        self._begin()
        try:
            # Looked at again under the write lock: another process may have
            # made something here since.
            if self._connection.execute("PRAGMA application_id")[0][0] != 0 or self._schema():
                raise IndexFileError(self.path, "another process is making a database here")
            self._connection.execute(f"PRAGMA application_id = {APPLICATION_ID}")
            self._connection.execute(_SETTINGS_SQL)
            self._connection.executemany(
                f"INSERT INTO {SETTINGS_TABLE} VALUES (?, ?)",
                [
                    ("format", str(FORMAT_VERSION)),
                    ("tokenize", tokenize),
                ],
            )
            self._connection.execute(_DOCUMENTS_SQL)
            self._connection.execute(_SOURCE_INDEX_SQL)
            self._connection.execute(_WORDS_SQL)
            self._connection.execute(_STORED_SQL)
            self._connection.execute(_TEXTS_SQL)
            for statement in _sync.STATEMENTS:
                self._connection.execute(statement)
            self._connection.execute(_create_statement(tokenize))
            # Kept in the table, so that its rank is the weighted one in any
            # query of it, and FTS5 reads the weights once, not per search.
            self._connection.execute(
                f"INSERT INTO {TEXT_TABLE} ({TEXT_TABLE}, rank) VALUES ('rank', ?)", (_RANKING,)
            )
            self._commit()
        except BaseException:
            self._rollback()
            raise
        return made

    # -- transactions

    def _begin(self) -> None:
        if self._connection.in_transaction:
            return
        # Whatever ended the last transaction (a commit, a rollback, or
        # SQLite itself on a full disk), nothing counted for it holds now.
        self._forget_transaction()
        with self._turnstile:
            # IMMEDIATE takes the write lock now, so that a busy database
            # waits here rather than failing halfway through a batch.
            self._connection.execute("BEGIN IMMEDIATE")

    def _forget_transaction(self) -> None:
        if self._words_recorded and not self._connection.closed:
            # What was recorded belongs to a transaction that has ended; when
            # this fails, the next transaction tries again as it begins.
            with contextlib.suppress(Exception):
                self._connection.execute("SELECT wordmill_words('drop')")
                self._words_recorded = False
                self._words_mode = "off"
        self._next_id = None
        self._generation += 1
        self._pending_documents = 0
        self._pending_bytes = 0
        self._removed_documents = 0
        self._deferred = []
        self._held, self._held_chars = [], 0
        self._packing.clear()
        self._unfinished = False

    def _hold(self, rows: list[tuple[int, str, str | None]]) -> None:
        """Keeps texts added to the text table for the stored table, which
        FTS5 reads only for snippets, `get` and removals: they are
        compressed a batch at a time on another thread, and written once
        compressed or before anything reads them (_store_held)."""
        self._held.extend(rows)
        self._held_chars += sum(len(body) + 100 for _, body, _ in rows)
        if self._held_chars >= PACK_CHARS:
            # A thread that falls behind (on a loaded machine) holds back the
            # adding, not the memory: at most PACKING batches of earlier
            # additions wait at once.
            while len(self._packing) >= PACKING:
                self._write_stored(self._packing[0].result())
                self._packing.popleft()
            # The rows of a large addition in batches of about PACK_CHARS,
            # compressed side by side; what is left waits for more.
            batch: list[tuple[int, str, str | None]] = []
            size = 0
            for row in self._held:
                batch.append(row)
                size += len(row[1]) + 100
                if size >= PACK_CHARS:
                    self._packing.append(_pack(batch))
                    batch, size = [], 0
            self._held, self._held_chars = batch, size
        while self._packing and self._packing[0].done():
            self._write_stored(self._packing[0].result())
            self._packing.popleft()

    def _write_stored(self, rows: list[_Stored]) -> None:
        self._connection.executemany(
            f"INSERT INTO {STORED_TABLE} (id, body, title) VALUES (?, ?, ?)", rows
        )

    def _store_held(self) -> None:
        """Writes every stored text held: before a read of the texts, a
        removal, a savepoint and a commit."""
        while self._packing:
            self._write_stored(self._packing[0].result())
            self._packing.popleft()
        if self._held:
            self._write_stored(_packed(self._held))
            self._held, self._held_chars = [], 0

    def _commit(self) -> None:
        if self._unfinished:
            # Part of an addition or removal that stopped halfway (Ctrl-C
            # between its statements) is never made permanent.
            self._rollback()
            return
        if not self._connection.in_transaction:
            self._forget_transaction()
            return
        try:
            self._remove_texts()
            if self._removed_documents:
                _sync.store_removed(
                    self._connection,
                    SETTINGS_TABLE,
                    self._removed_documents
                    + _sync.removed_since_optimize(self._connection, SETTINGS_TABLE),
                )
                self._removed_documents = 0
                self._tidy_due = True
            self._write_words()
            self._connection.execute("COMMIT")
        except BaseException:
            # A commit that fails (a full disk, a reader that held on) may
            # leave the transaction open: the index stays as it was.
            self._abandon()
            raise
        finally:
            self._forget_transaction()

    def _write_words(self) -> None:
        """Adds the surface words recorded in this transaction to the table."""
        if self._words_recorded:
            self._connection.execute("SELECT wordmill_words('write')")
            self._words_recorded = False
            self._words_mode = "off"

    def _recording_words(self, command: str, sql: str, rows: Iterable[Sequence[object]]) -> None:
        # The extension counts the words of each document FTS5 tokenizes,
        # which it does when a row goes in and, to take its terms out, when
        # one is deleted. Recording stays on until the transaction's words
        # are written or dropped: no statement of a transaction but these
        # tokenizes documents, and a call a file would cost time.
        self._words_recorded = True
        if self._words_mode != command:
            self._connection.execute(f"SELECT wordmill_words('{command}')")
            self._words_mode = command
        self._connection.executemany(sql, rows)

    def _rollback(self) -> None:
        self._forget_transaction()
        if self._connection.in_transaction:
            self._connection.execute("ROLLBACK")

    def _abandon(self) -> None:
        """Rolls back after a failure, which is what the caller hears of:
        a rollback that fails too leaves the transaction marked unfinished,
        so that it is rolled back, not committed, the next time."""
        try:
            self._rollback()
        except Exception:  # noqa: BLE001 (the first failure is the one to report)
            self._unfinished = self._connection.in_transaction

    def _batch_done(self) -> None:
        self._unfinished = False
        if self._pending_documents >= BATCH_DOCUMENTS or self._pending_bytes >= BATCH_BYTES:
            self._commit()

    def _tidy(self) -> None:
        """Before a commit asked for: once many documents have been removed
        or replaced, the full-text table is optimized and the file's free
        pages given back, in the same transaction."""
        if self._unfinished or not (self._removed_documents or self._tidy_due):
            return
        self._tidy_due = False
        removed = self._removed_documents + _sync.removed_since_optimize(
            self._connection, SETTINGS_TABLE
        )
        if removed == 0 or not _sync.wants_tidy(self._connection, len(self), removed):
            return
        self._begin()
        self._remove_texts()
        self._unfinished = True
        if _sync.tidy(self._connection, SETTINGS_TABLE, TEXT_TABLE, len(self), removed):
            self._removed_documents = 0
        self._unfinished = False

    def commit(self) -> None:
        """Makes every addition and removal so far permanent. One that
        failed, as a full disk makes it fail, has already rolled back
        everything since the last commit."""
        self._tidy_then_commit()

    def _tidy_then_commit(self) -> None:
        try:
            self._tidy()
        except BaseException:
            self._abandon()
            raise
        self._commit()

    def rollback(self) -> None:
        """Drops the additions and removals since the last commit."""
        self._rollback()

    def close(self) -> None:
        """Commits what is pending and closes the file."""
        try:
            self._tidy_then_commit()
        finally:
            self._close()

    def _close(self) -> None:
        try:
            self._connection.close()
        finally:
            self._turnstile.close()

    def __enter__(self) -> Index:
        return self

    def __exit__(
        self,
        kind: type[BaseException] | None,
        error: BaseException | None,
        traceback: TracebackType | None,
    ) -> None:
        if kind is not None:
            try:
                self._abandon()
            finally:
                self._close()
            return
        self.close()

    # -- what it holds

    @property
    def analyzer(self) -> EnglishAnalyzer:
        """The analyzer of the index's documents and queries."""
        return self._analyzer

    def __len__(self) -> int:
        return int(self._connection.execute(f"SELECT count(*) FROM {DOCUMENTS_TABLE}")[0][0])

    def __repr__(self) -> str:
        return f"Index({self.path!r})"

    def sources(self) -> list[str]:
        """Every source the index holds documents of, sorted."""
        rows = self._connection.execute(
            f"SELECT DISTINCT source FROM {DOCUMENTS_TABLE} ORDER BY source"
        )
        return [row[0] for row in rows]

    # -- additions

    def _insert(
        self,
        source: str,
        documents: Sequence[tuple[int | None, str]],
        title: str | None = None,
        fields: str | None = None,
    ) -> None:
        """Adds the documents, each with `title` (checked by _checked_title)
        and `fields` (JSON text, from _fields_text)."""
        self._begin()
        self._unfinished = True
        first = self._first_id()
        ids = range(first, first + len(documents))
        self._connection.executemany(
            f"INSERT INTO {DOCUMENTS_TABLE} (id, source, line, fields) VALUES (?, ?, ?, ?)",
            [(row, source, line, fields) for row, (line, _) in zip(ids, documents)],
        )
        rows = [(row, _stored_body(body), title) for row, (_, body) in zip(ids, documents)]
        self._name_ahead(rows)
        # Held first, so that their compression runs while FTS5 takes them.
        self._hold(rows)
        self._recording_words(
            "add", f"INSERT INTO {TEXT_TABLE} (rowid, body, title) VALUES (?, ?, ?)", rows
        )
        # Counted once the rows are in: a failure above rolls back.
        self._next_id = first + len(documents)
        self._pending_documents += len(documents)
        extra = len(title or "") + len(fields or "")
        self._pending_bytes += sum(len(body) + extra for _, body in documents)

    def _name_ahead(self, rows: Sequence[tuple[int, str, str | None]]) -> None:
        """Names the bodies of rows about to go into the text table, in their
        order, so that the extension analyzes them on threads of its own while
        FTS5 stores the terms of those before (wordmill_ahead() in
        sqlite/extension.cpp). A lone row would only wait for its own, and
        a short text costs about as much to name as to analyze."""
        if len(rows) >= 2:
            bodies = [body for _, body, _ in rows if len(body) >= AHEAD_LEAST]
            if len(bodies) >= 2:
                self._name_texts(bodies)

    def _name_removed(self, rows: Sequence[int]) -> None:
        """Names the texts of rows about to be removed from the text table,
        as FTS5 reads them (through the view), in their order."""
        if len(rows) >= 2:
            self._connection.execute(_removed_ahead_statement(len(rows)), rows)

    def _name_texts(self, bodies: Sequence[str]) -> None:
        for start in range(0, len(bodies), AHEAD_TEXTS):
            chunk = bodies[start : start + AHEAD_TEXTS]
            self._connection.execute(_ahead_statement(len(chunk)), chunk)

    def _first_id(self) -> int:
        """The id of the next document added (in a transaction begun)."""
        if self._next_id is None:
            self._next_id = int(
                self._connection.execute(f"SELECT coalesce(max(id), 0) + 1 FROM {DOCUMENTS_TABLE}")[
                    0
                ][0]
            )
            # A row whose text waits to be removed keeps its id.
            self._next_id = max(self._next_id, max(self._deferred, default=0) + 1)
        return self._next_id

    def _insert_records(self, records: Sequence[_Record], named: bool = False) -> None:
        """Adds documents each of its own source, title and fields, in one
        statement a table (see _insert); `named` when their texts were
        named ahead already."""
        if not records:
            return
        self._begin()
        self._unfinished = True
        first = self._first_id()
        ids = range(first, first + len(records))
        self._connection.executemany(
            f"INSERT INTO {DOCUMENTS_TABLE} (id, source, line, fields) VALUES (?, ?, ?, ?)",
            [(row, record[0], record[1], record[4]) for row, record in zip(ids, records)],
        )
        rows = [(row, _stored_body(record[2]), record[3]) for row, record in zip(ids, records)]
        if not named:
            self._name_ahead(rows)
        self._hold(rows)
        self._recording_words(
            "add", f"INSERT INTO {TEXT_TABLE} (rowid, body, title) VALUES (?, ?, ?)", rows
        )
        self._next_id = first + len(records)
        self._pending_documents += len(records)
        self._pending_bytes += sum(
            len(record[2]) + len(record[3] or "") + len(record[4] or "") for record in records
        )

    def _remove(self, source: str) -> int:
        self._begin()
        self._unfinished = True
        rows = self._connection.execute(
            f"SELECT id FROM {DOCUMENTS_TABLE} WHERE source = ?", (source,)
        )
        if rows:
            self._connection.execute(f"DELETE FROM {DOCUMENTS_TABLE} WHERE source = ?", (source,))
            self._deferred.extend(row[0] for row in rows)
            self._removed_documents += len(rows)
        return len(rows)

    def _remove_texts(self) -> None:
        """Removes the texts of the documents removed in the transaction.
        FTS5 writes what it gathers out to a segment of its own each time a
        row is written with a lower rowid than the last, so a text removed
        between additions (a changed file) would make a segment for every
        file: the texts are removed together, lowest first, before anything
        reads the table and before the commit."""
        self._store_held()
        if not self._deferred:
            return
        rows = sorted(self._deferred)
        self._unfinished = True
        # FTS5 analyzes the text of each row it removes, to find its terms:
        # named ahead, a chunk at a time, they are analyzed on other threads.
        for start in range(0, len(rows), REMOVED_AHEAD):
            chunk = rows[start : start + REMOVED_AHEAD]
            self._name_removed(chunk)
            self._recording_words(
                "remove", f"DELETE FROM {TEXT_TABLE} WHERE rowid = ?", [(row,) for row in chunk]
            )
        self._connection.executemany(
            f"DELETE FROM {STORED_TABLE} WHERE id = ?", [(row,) for row in rows]
        )
        self._deferred = []
        self._unfinished = False

    @_one_write
    def add(
        self,
        text: str,
        *,
        source: str,
        line: int | None = None,
        title: str | None = None,
        fields: dict[str, Any] | None = None,
    ) -> None:
        """Adds one document under `source` (beside any it already has).
        `line` is a line number, from 1 to MAX_LINE, or None. `title` is
        searched with the body, its terms weighing TITLE_WEIGHT times as
        much; an empty one is none. `fields` is a dict of JSON values, kept
        as JSON text and given back with the document, never searched."""
        if not isinstance(text, str):
            raise TypeError(f"text must be a str, not {type(text).__name__}")
        if not isinstance(source, str):
            raise TypeError(f"source must be a str, not {type(source).__name__}")
        _check_line(line)
        stored_title = _checked_title(title)
        stored_fields = _fields_text(fields)
        self._insert(
            _checked_text(source, "source"),
            [(line, _checked_text(text, "text"))],
            stored_title,
            stored_fields,
        )
        self._batch_done()

    def add_many(self, documents: Iterable[Any], *, source: str | None = None) -> int:
        """Adds each of `documents` as `add` adds one, in batches of one
        statement a table, and returns how many were added. Each is a str
        (a text under `source`, which must then be given), a mapping with
        "text" and any of "source" (else `source`), "line", "title" and
        "fields", or a Document (as `get` gives one). The iterable is read
        a batch at a time, never whole. A document refused (TypeError,
        ValueError) stops the call there: those before it are added, as a
        loop of `add` would have added them."""
        if source is not None and not isinstance(source, str):
            raise TypeError(f"source must be a str, not {type(source).__name__}")
        default = None if source is None else _checked_text(source, "source")
        added = 0
        batch: list[_Record] = []
        size = 0
        for document in documents:
            try:
                record = _many_record(document, default)
            except (TypeError, ValueError):
                # What came before a refused document is added all the same.
                if batch:
                    self._add_records(batch)
                raise
            batch.append(record)
            size += len(record[2])
            if len(batch) >= MANY_BATCH or size >= MANY_BATCH_BYTES:
                self._add_records(batch)
                added += len(batch)
                batch, size = [], 0
        if batch:
            self._add_records(batch)
            added += len(batch)
        return added

    @_one_write
    def _add_records(self, records: list[_Record]) -> None:
        self._insert_records(records)
        self._batch_done()

    def get(self, source: str, line: int | None = None) -> Document | None:
        """The document stored under `source` and `line` (None for one added
        without a line, as a Hit names it), or None when there is none. Of
        several added under both alike, the first added."""
        if not isinstance(source, str):
            raise TypeError(f"source must be a str, not {type(source).__name__}")
        _check_line(line)
        self._store_held()
        rows = self._connection.execute(
            f"SELECT d.source, d.line, t.title, t.body, d.fields FROM {DOCUMENTS_TABLE} AS d "
            f"JOIN {TEXT_TABLE} AS t ON t.rowid = d.id "
            "WHERE d.source = ? AND d.line IS ? ORDER BY d.id LIMIT 1",
            (_checked_text(source, "source"), line),
        )
        if not rows:
            return None
        found, number, title, body, fields = rows[0]
        return Document(found, number, title, body, _fields_of(fields, self.path))

    @_one_write
    def remove(self, source: str | os.PathLike[str]) -> int:
        """Removes the documents of `source` and returns how many there
        were. `source` is a source's name, as documents were added under
        it, or else a path as a user writes it (relative, absolute, "./x"):
        the file's documents, or those of everything below a directory,
        whether or not it is still there."""
        name = os.fspath(source) if isinstance(source, os.PathLike) else source
        if not isinstance(name, str):
            raise TypeError(f"source must be a str, not {type(source).__name__}")
        removed = self._forget_file(_checked_text(name, "source"))
        if removed == 0:
            try:
                whole: str | None = file_source(name)
            except ValueError:
                whole = None
            if whole is not None and name != "":
                removed = self._forget_file(whole)
                below = {
                    *_sync.files_below(self._connection, whole),
                    *_sync.sources_below(self._connection, DOCUMENTS_TABLE, whole),
                }
                for held in sorted(below):
                    removed += self._forget_file(held)
        self._batch_done()
        return removed

    def add_stream(
        self,
        stream: IO[bytes],
        *,
        source: str,
        lines: bool = False,
        strict_utf8: bool = False,
        title: str | None = None,
    ) -> FileResult:
        """The bytes of a binary stream as the documents of `source`, in
        place of those it had: one document, or each non-blank line one
        with its number, each with `title` (as `add` takes it). Text that
        is not valid UTF-8 is read with U+FFFD in place of each bad byte,
        as the analyzer reads it, and noted in the result's warning; with
        `strict_utf8` it is refused instead (ValueError), before anything
        is written."""
        if not isinstance(source, str):
            raise TypeError(f"source must be a str, not {type(source).__name__}")
        if lines:
            return self._add_stream_lines(
                stream, _checked_text(source, "source"), strict_utf8, _checked_title(title)
            )
        return self._add_data(
            _decode(_read_stream(stream)),
            _checked_text(source, "source"),
            lines,
            strict_utf8,
            title,
        )

    @_one_write
    def _add_stream_lines(
        self, stream: IO[bytes], source: str, strict_utf8: bool, title: str | None
    ) -> FileResult:
        """The stream's lines as the documents of `source`, read and
        inserted a batch at a time (see _add_lines)."""
        reader = _reading.LineReader(stream.read, strict_utf8)
        batches = reader.batches()
        first = next(batches, [])
        count = 0
        with self._savepoint():
            self._remove(source)
            for batch in itertools.chain([first], batches):
                if batch:
                    self._insert(source, batch, title)
                    count += len(batch)
        self._batch_done()
        return FileResult(source, count, reader.warning())

    @_one_write
    def _add_data(
        self,
        decoded: _Decoded,
        source: str,
        lines: bool,
        strict_utf8: bool,
        title: str | None = None,
    ) -> FileResult:
        stored_title = _checked_title(title)
        if decoded.problem is not None and strict_utf8:
            raise ValueError(_utf8_message(decoded))
        if lines:
            documents: list[tuple[int | None, str]] = list(numbered_lines(decoded.text))
        else:
            documents = [(None, decoded.text)]
        self._remove(source)
        self._insert(source, documents, stored_title)
        self._batch_done()
        warning = None
        if decoded.problem is not None:
            warning = _utf8_message(decoded) + "; its bad bytes were read as U+FFFD"
        return FileResult(source, len(documents), warning)

    def add_file(
        self,
        path: str | os.PathLike[str],
        *,
        lines: bool = False,
        strict_utf8: bool = False,
    ) -> FileResult:
        """The file's text as the documents of its absolute path, in place
        of those it had (see add_stream). A name ending in ".gz" is read
        decompressed, within the same bound on what comes out; HTML and XHTML
        (".html", ".htm", ".xhtml") as their visible text. A file whose size
        and time are those it had when last added is not read again, and one
        whose bytes are those it had is not analyzed again: its result is
        `unchanged`. Raises OSError when it cannot be read, or at once,
        before reading, when it is no regular file (a FIFO, a device, or a
        symbolic link to one), and ValueError for text it refuses:
        BinaryFile, a ValueError, for a file with a NUL byte near its
        start."""
        name = os.fspath(path)

        def documents(source: str, data: bytes, extracted: Extracted | None) -> _Reading:
            if extracted is None:
                extracted = extract(name, data, max_bytes=MAX_FILE_BYTES)
            decoded = _Decoded(extracted.text, extracted.problem, extracted.problem_line)
            if decoded.problem is not None and strict_utf8:
                raise ValueError(_utf8_message(decoded))
            title = _checked_title(extracted.title)
            if lines:
                found: list[_Record] = [
                    (source, number, line, title, None)
                    for number, line in numbered_lines(decoded.text)
                ]
            else:
                found = [(source, None, decoded.text, title, None)]
            return found, _warning(decoded), ()

        reading = _file_reading(lines, strict_utf8)
        # Plain text line by line is never held whole; a page's text, or a
        # compressed file's, is made whole before its lines are.
        plain = lines and not name.lower().endswith(_WHOLE_SUFFIXES)
        return self._add_tracked(name, reading, documents, strict_utf8 if plain else None)

    def add_jsonl(
        self,
        path: str | os.PathLike[str],
        *,
        text: str = "text",
        id: str | None = None,  # noqa: A002 (the name users give it)
        title: str | None = None,
        strict: bool = False,
        strict_utf8: bool = False,
    ) -> FileResult:
        """The JSON Lines file's objects as documents: each object's `text`
        field is the document, its `title` field (when named, and the
        object has it) the title, and its other fields, but `id`, its
        fields; its source is the object's `id` field, or else the file's
        absolute path with the object's line. Each source met is replaced,
        and those the file gave before and no longer has are removed: the
        file is the truth for its records. A file that is unchanged is left
        as it is, as add_file leaves it. A line that is no JSON object, or
        lacks the text (or holds a bad id or title), is skipped and named in
        the result's skipped_records, the others indexed; with `strict` it
        is a ValueError naming the line instead, and nothing of the file is
        written."""
        name = os.fspath(path)

        def documents(whole: str, data: bytes, _: Extracted | None) -> _Reading:
            decoded = _decode(data)
            if decoded.problem is not None and strict_utf8:
                raise ValueError(_utf8_message(decoded))
            used = {field_name for field_name in (text, title, id) if field_name is not None}
            records: list[_Record] = []
            skipped: list[str] = []
            # A byte order mark, which some editors write first, is no JSON.
            for number, line in numbered_lines(decoded.text.removeprefix("\ufeff")):
                try:
                    records.append(_json_record(line, number, whole, text, id, title, used))
                except ValueError as error:
                    if strict:
                        raise
                    skipped.append(str(error))
            return records, _warning(decoded), tuple(skipped)

        used = {field_name for field_name in (text, title, id) if field_name is not None}

        def records_of(whole: str, lines: list[tuple[int | None, str]]) -> list[_Record]:
            records: list[_Record] = []
            for number, line in lines:
                if number == 1:
                    # A byte order mark, which some editors write first, is no JSON.
                    line = line.removeprefix("\ufeff")
                    if not line.strip():
                        continue
                assert number is not None
                try:
                    records.append(_json_record(line, number, whole, text, id, title, used))
                except ValueError as error:
                    if strict:
                        raise
                    self._skipped.append(str(error))
            return records

        return self._add_tracked(
            name,
            _file_reading(False, strict_utf8, (text, id, title, strict)),
            documents,
            strict_utf8,
            records_of,
        )

    @_one_write
    def _add_tracked(
        self,
        name: str,
        reading: str,
        documents: Callable[[str, bytes, Extracted | None], _Reading],
        lines_of: bool | None = None,
        records_of: Callable[[str, list[tuple[int | None, str]]], list[_Record]] | None = None,
    ) -> FileResult:
        """The file `name` as the documents that `documents` makes of its
        source and bytes (and its text as extract() gives it, when that was
        read ahead), unless it is as it was when last added the same way
        (`reading`); or, with `lines_of` (its value strict_utf8), as its
        lines, or the records `records_of` makes of its source and a batch
        of them, read and inserted a batch at a time (see _add_lines)."""
        given = self._given_source
        if given is None or given[0] != name:
            given = None
        whole = given[1] if given is not None and given[1] else file_source(name)
        if self._known_below is not None and whole in self._known_below:
            known: _sync.Known | None = self._known_below.pop(whole)
        elif self._known_below is not None and self._known_complete():
            # Read in this transaction, under the write lock: a file it
            # does not hold is held nowhere.
            known = None
        else:
            known = _sync.known(self._connection, whole)
        read = self._ahead.pop(name, None) if self._ahead else None
        if read is not None and (read.known is not known or not read.complete):
            read = None  # read again, as nothing had been
        status = given[2] if given is not None else None
        if read is not None and read.status is not None:
            status = read.status
        if known is not None:
            if status is None:
                status = os.stat(name)
            if known.same_stat(status, reading):
                return _unchanged_result(name, known.documents)
        if lines_of is not None:
            return self._add_lines(
                name,
                whole,
                known,
                reading,
                lines_of,
                None if records_of is None else functools.partial(records_of, whole),
            )
        if read is not None and read.data is not None and read.opened is not None:
            status, data, digest = read.opened, read.data, read.digest
        else:
            read = None
            # Only a regular file: a FIFO would hold the open, and with it
            # the index's write lock, until a writer came.
            status, data = _reading.read_regular(name)
            # A new file's digest waits for its text: a binary file, held
            # nowhere and so read again on every run, is never hashed.
            digest = _reading.sha256(data).digest() if known is not None else None
        if known is not None and known.reading == reading and known.sha256 == digest:
            self._begin()
            self._unfinished = True
            _sync.restamp(self._connection, whole, status)
            self._batch_done()
            return FileResult(name, known.documents, unchanged=True)
        if read is not None and read.refused is not None:
            raise read.refused
        extracted = read.extracted if read is not None else None
        records, warning, skipped = documents(whole, data, extracted)
        if digest is None:
            digest = _reading.sha256(data).digest()
        del data, read
        self._replace_file(whole, records, known is not None)
        _sync.remember(self._connection, whole, status, digest, reading, len(records))
        self._batch_done()
        return FileResult(name, len(records), warning, skipped_records=skipped)

    def _add_lines(
        self,
        name: str,
        whole: str,
        known: _sync.Known | None,
        reading: str,
        strict_utf8: bool,
        records_of: Callable[[list[tuple[int | None, str]]], list[_Record]] | None = None,
    ) -> FileResult:
        """The file `name` (of source `whole`) as its lines, in place of the
        documents it gave, read in pieces and inserted a batch at a time
        inside a savepoint, so that a file refused halfway (bad UTF-8 with
        `strict_utf8`, too long, unreadable, a record refused) leaves the
        transaction as it was. Each line is a document of the file, or
        with `records_of`, which makes records of a batch of lines (and is
        then a JSON Lines reading, its skipped records in
        `self._skipped`), what that gives; a plain file with a NUL near its
        start is binary. A file read as it was last (`known`) is hashed
        first, and not analyzed when its bytes are the same."""
        descriptor, status = open_regular_descriptor(name)
        try:

            def read(size: int) -> bytes:
                return os.read(descriptor, size)

            if known is not None and known.reading == reading:
                digest = _reading.sha256()
                total = 0
                while piece := read(_reading.LINES_PIECE):
                    total += len(piece)
                    if total > MAX_FILE_BYTES:
                        raise ValueError(f"text is longer than the limit of {MAX_FILE_BYTES} bytes")
                    digest.update(piece)
                if digest.digest() == known.sha256:
                    self._begin()
                    self._unfinished = True
                    _sync.restamp(self._connection, whole, status)
                    self._batch_done()
                    return FileResult(name, known.documents, unchanged=True)
                os.lseek(descriptor, 0, os.SEEK_SET)
            digest = _reading.sha256()
            reader = _reading.LineReader(read, strict_utf8, digest, probe=records_of is None)
            self._skipped = []

            def records() -> Iterator[list[_Record]]:
                for batch in reader.batches():
                    if records_of is None:
                        yield [(whole, number, line, None, None) for number, line in batch]
                    else:
                        yield records_of(batch)

            made = records()
            # The first batch is read before anything is written: a binary
            # file, or one refused at once, costs no savepoint.
            first = next(made, [])
            count = 0
            # Each source the file gives is removed before its first record
            # goes in, and what it gave before and gives no more at its end.
            new: dict[str, None] = {}
            with self._savepoint():
                for batch in itertools.chain([first], made):
                    for record in batch:
                        if record[0] not in new:
                            new[record[0]] = None
                            self._remove(record[0])
                    self._insert_records(batch)
                    count += len(batch)
                old = {whole, *_sync.owned(self._connection, whole)} if known else {whole}
                for source in sorted(old.difference(new)):
                    self._remove(source)
                _sync.own(self._connection, whole, list(new), known is not None)
                _sync.remember(self._connection, whole, status, digest.digest(), reading, count)
        finally:
            os.close(descriptor)
        self._batch_done()
        return FileResult(name, count, reader.warning(), skipped_records=tuple(self._skipped))

    @contextlib.contextmanager
    def _savepoint(self) -> Iterator[None]:
        """A part of the transaction undone alone when it fails: the words
        recorded before it are written first (what the extension records
        since cannot be taken back otherwise), and what is counted here of
        the transaction is put back as it was."""
        self._begin()
        self._unfinished = True
        self._write_words()
        self._store_held()
        counted = (
            self._next_id,
            self._pending_documents,
            self._pending_bytes,
            self._removed_documents,
            len(self._deferred),
        )
        self._connection.execute("SAVEPOINT wordmill_part")
        try:
            yield
        except BaseException:
            # Left unfinished, for the whole transaction to be rolled back,
            # unless the part is undone (SQLite rolls back the whole itself
            # on some failures, a full disk among them).
            try:
                self._connection.execute("ROLLBACK TO wordmill_part")
                self._connection.execute("RELEASE wordmill_part")
                undone = True
            except Exception:  # noqa: BLE001 (the failure to report is the first)
                undone = False
            if not undone:
                raise
            if self._words_recorded:
                self._connection.execute("SELECT wordmill_words('drop')")
                self._words_recorded = False
                self._words_mode = "off"
            (
                self._next_id,
                self._pending_documents,
                self._pending_bytes,
                self._removed_documents,
                kept,
            ) = counted
            del self._deferred[kept:]
            # What is held was added in the part.
            self._held, self._held_chars = [], 0
            self._packing.clear()
            self._unfinished = False
            raise
        self._store_held()
        self._connection.execute("RELEASE wordmill_part")

    def _replace_file(self, whole: str, records: Sequence[_Record], held: bool = True) -> None:
        """The documents of the file whose source is `whole`, in place of
        every one it gave before: under its own source, and under the ids
        of its records. A file not `held` in the files table owns no
        records, which spares looking them up."""
        new = list(dict.fromkeys(record[0] for record in records))
        old = {whole, *_sync.owned(self._connection, whole)} if held else {whole}
        for source in [*new, *sorted(old.difference(new))]:
            self._remove(source)
        self._insert_records(records)
        _sync.own(self._connection, whole, new, held)

    def _known_complete(self) -> bool:
        return self._known_generation == self._generation and self._connection.in_transaction

    def _forget_file(self, source: str) -> int:
        """Removes the documents of `source`, and of the records a file of
        that source gave, and what is kept of it as a file."""
        removed = 0
        for owned in [source, *_sync.owned(self._connection, source)]:
            removed += self._remove(owned)
        _sync.forget(self._connection, source)
        return removed

    def _new_plain_file(self, name: str, whole: str | None, read: _reading.Read | None) -> bool:
        """Whether add_file (of a walk, not line by line) would add the file
        `name` read so as a new file of one document, with no title and
        nothing to refuse: what _add_new_files adds together."""
        return (
            whole is not None
            and read is not None
            and self._known_below is not None
            and whole not in self._known_below
            and self._known_complete()
            and read.known is None
            and read.complete
            and read.data is not None
            and read.opened is not None
            and read.digest is not None
            and read.refused is None
            and read.extracted is not None
            and read.extracted.title is None
        )

    @_one_write
    def _add_new_files(
        self, group: Sequence[tuple[str, str, _reading.Read]], reading: str
    ) -> list[FileResult]:
        """The files of `group` (name, source, what was read of it), each of
        which _new_plain_file allows, added as add_file adds each in turn,
        with a statement a table for them all; their results. Their texts
        were named ahead as they were read."""
        strict = reading.endswith(" strict")
        records: list[_Record] = []
        results = []
        for name, whole, read in group:
            assert read.extracted is not None
            extracted = read.extracted
            decoded = _Decoded(extracted.text, extracted.problem, extracted.problem_line)
            assert decoded.problem is None or not strict  # add_file refuses it: not grouped
            records.append((whole, None, decoded.text, None, None))
            results.append(FileResult(name, 1, _warning(decoded)))
        for _, whole, _ in group:
            self._remove(whole)
        self._insert_records(records, named=True)
        for _, whole, read in group:
            assert read.opened is not None and read.digest is not None
            _sync.remember(self._connection, whole, read.opened, read.digest, reading, 1)
        self._batch_done()
        return results

    def add_files(
        self,
        paths: Iterable[str | os.PathLike[str]],
        *,
        lines: bool = False,
        pattern: str | None = None,
        strict_utf8: bool = False,
        on_file: Callable[[FileResult], None] | None = None,
        hidden: bool = False,
        ignore_files: bool = True,
        exclude: Iterable[str] = (),
        jsonl: bool = False,
        text: str = "text",
        id: str | None = None,  # noqa: A002 (the name users give it)
    ) -> list[FileResult]:
        """add_file (add_jsonl with `jsonl`, `text` and `id`) for each file
        named, and for each file below each directory named, as
        `files_below` walks them (`pattern`, `hidden`, `ignore_files`,
        `exclude`). A directory is the truth for what lies below it: the
        files indexed from below it before that are gone, or that the walk
        now leaves out (binary ones too), are removed once its walk is done
        (a result each, `removed`), and unchanged files are not read again.
        A file that cannot be read or is refused is skipped, its result
        saying why (binary files with `binary` set), keeping what it had but
        for a binary one, and the others go on. `on_file` is called with
        each result as it is made."""
        results: list[FileResult] = []

        def add(name: str) -> FileResult:
            if jsonl:
                return self.add_jsonl(name, text=text, id=id, strict_utf8=strict_utf8)
            return self.add_file(name, lines=lines, strict_utf8=strict_utf8)

        def done(result: FileResult) -> None:
            results.append(result)
            if on_file is not None:
                on_file(result)

        for path in paths:
            name = os.fspath(path)
            if os.path.isdir(name):
                walked = files_below(
                    [name], pattern, hidden=hidden, ignore_files=ignore_files, exclude=exclude
                )
                reading = _file_reading(
                    lines, strict_utf8, (text, id, None, False) if jsonl else None
                )
                self.sync_directory(name, walked, add, done, reading=reading)
            else:
                done(skipped_on_error(name, functools.partial(add, name)))
        return results

    def sync_directory(
        self,
        directory: str,
        files: Iterable[str],
        add: Callable[[str], FileResult],
        done: Callable[[FileResult], None],
        *,
        reading: str | None = None,
    ) -> None:
        """Each of `files`, the walk of `directory` (files_below of it),
        added by `add`, its result (or why it was skipped) given to `done`;
        then the files held from below the directory that the walk no
        longer meets, or that were skipped as binary, removed, each result
        given to `done`. The removals wait for the walk's end, in the
        transaction of its last additions, so that an index stopped at any
        point never lacks a file that is still there. `reading`, when
        given, says how `add` reads each file, as _file_reading writes it:
        a file held as read so whose size and time are as they were is not
        given to `add` at all, and its result is `unchanged` (without it,
        `add` is taken to read as add_file does). The files whose text takes
        work to get (compressed, HTML) and large ones are read ahead of
        their indexing, in a thread, as add_file reads them (line by line,
        a plain file is read a batch at a time instead, and a JSON Lines
        file is never read ahead)."""
        kind = "text" if reading is None else reading.split(" ")[0]
        if kind.startswith("["):
            kind = "jsonl"
        seen: set[str] = set()
        try:
            root = file_source(directory)
        except ValueError:  # a name no source is made of
            self._known_below = None
        else:
            # What is known of the files below, read at once rather than
            # file by file (an unchanged folder costs little more), under
            # the write lock, so that what it lacks is known to be new
            # until the transaction ends.
            self._begin()
            self._known_below = _sync.known_below(self._connection, root)
            self._known_generation = self._generation
        source_of = _source_below(directory)
        # Its entries are taken out as their files are added; a copy keeps them.
        known_below = None if self._known_below is None else dict(self._known_below)
        reader: _reading.ReadAhead | None = None
        # Each file the walk gave and its source, stat (of a known file) and
        # whether it is read ahead (None: it is as it was, and not added).
        waiting: deque[tuple[str, str | None, os.stat_result | None, bool | None]] = deque()
        # Whole files of text are read before their turn and their texts named
        # to the extension, which analyzes them on threads of its own while
        # the files before them go in: small plain ones here (the bytes of
        # those waiting bounded), the others by the reader. `named` counts
        # the files at the head of `waiting` that need no naming or were named.
        read_here: dict[str, _reading.Read] = {}
        held_here = 0
        named = 0
        unnamed: list[str] = []
        # New plain files of one document each are added a group at a time,
        # a statement a table for the group (see _add_new_files).
        grouping = reading in ("text", "text strict")
        strict = reading == "text strict"
        group: list[tuple[str, str, _reading.Read]] = []

        def joins(
            name: str, whole: str | None, status: os.stat_result | None, ahead: bool | None
        ) -> bool:
            if not grouping or ahead is not False:
                return False
            read = read_here.get(name)
            if not self._new_plain_file(name, whole, read):
                return False
            assert read is not None and read.extracted is not None
            return not strict or read.extracted.problem is None

        def add_group() -> None:
            assert reading is not None
            results = self._add_new_files(group, reading)
            for (_, whole, _), result in zip(group, results):
                done(result)
                seen.add(whole)
            group.clear()

        walk = iter(files)
        walked = False
        try:
            while True:
                while len(waiting) < _reading.READ_AHEAD_FILES:
                    following = next(walk, None)
                    if following is None:
                        walked = True
                        break
                    whole = source_of(following)
                    known = known_below.get(whole) if known_below and whole is not None else None
                    status = None
                    if known is not None:
                        # A file as it was is not read: nothing to read ahead.
                        try:
                            status = os.stat(following)
                        except OSError:  # add says why
                            pass
                    # Given no size, only what takes work to read is read
                    # ahead: line by line, a plain file is read in batches.
                    same = status is not None and known is not None and known.same_time(status)
                    if (
                        same
                        and not waiting
                        and not group
                        and known is not None
                        and known.reading == reading
                    ):
                        # Added as it was, with nothing before it waiting:
                        # its result goes out now, the way most of an
                        # unchanged folder's files go, without a queue.
                        assert whole is not None
                        done(_unchanged_result(following, known.documents))
                        seen.add(whole)
                        continue
                    ahead = (
                        kind != "jsonl"
                        and not same
                        and _reading.worth_reading_ahead(
                            following, None if kind == "lines" else known
                        )
                    )
                    if ahead:
                        if reader is None:
                            reader = _reading.ReadAhead(text=True)
                        reader.want(following, known)
                    if same and known is not None and known.reading == reading:
                        # Added as it was: add would find it so too.
                        ahead = None
                    elif (
                        kind == "text"
                        and not ahead
                        and not same
                        and held_here < _reading.READ_AHEAD_BYTES
                    ):
                        read = _reading.read_file(following, known, text=True)
                        read_here[following] = read
                        held_here += read.size
                    waiting.append((following, whole, status, ahead))
                if not waiting:
                    break
                if group and (len(group) >= GROUP_FILES or not joins(*waiting[0])):
                    # Before the result of any other file, or of a full group.
                    add_group()
                if kind == "text":
                    named = _texts_to_name(waiting, named, reader, read_here, unnamed)
                    if unnamed and (len(unnamed) >= AHEAD_FILES or walked):
                        self._name_texts(unnamed)
                        unnamed.clear()
                name, whole, status, ahead = waiting.popleft()
                named = max(named - 1, 0)
                if joins(name, whole, status, ahead):
                    assert whole is not None
                    read = read_here.pop(name)
                    held_here -= read.size
                    group.append((name, whole, read))
                    continue
                if ahead is None:
                    assert known_below is not None and whole is not None
                    result = _unchanged_result(name, known_below[whole].documents)
                    done(result)
                    seen.add(whole)
                    continue
                if reader is not None and ahead:
                    self._ahead[name] = reader.take(name)
                elif name in read_here:
                    self._ahead[name] = read_here.pop(name)
                    held_here -= self._ahead[name].size
                self._given_source = (name, whole, status)
                try:
                    result = add(name)
                except (OSError, ValueError) as error:
                    result = _skipped(name, error)
                finally:
                    if self._ahead:
                        self._ahead.clear()
                    self._given_source = None
                done(result)
                # A binary file's text is not eligible: what it gave before goes.
                if not result.binary and whole is not None:
                    seen.add(whole)
            if group:
                add_group()
        finally:
            if reader is not None:
                reader.close()
            self._known_below = None
        # What the files table held below the directory as the walk began,
        # when no other process can have written since.
        held = sorted(known_below) if known_below is not None and self._known_complete() else None
        for result in self._remove_gone(directory, seen, held):
            done(result)

    @_one_write
    def _remove_gone(
        self, directory: str, seen: set[str], held: list[str] | None = None
    ) -> list[FileResult]:
        """Removes the files held below `directory` (`held`, when what the
        files table holds below it is known) that are gone."""
        try:
            root = file_source(directory)
        except ValueError:
            return []
        top = os.path.abspath(directory)
        results = []
        if held is None:
            held = _sync.files_below(self._connection, root)
        for source in list(_sync.gone(held, seen, top)):
            self._forget_file(source)
            where = os.path.join(directory, os.path.relpath(_sync.source_path(source), top))
            results.append(FileResult(where, removed=True))
        self._batch_done()
        return results

    # -- search

    def query_analyzer(
        self,
        rules: Iterable[Any] = (),
        *,
        adjacent: bool = False,
        deduplicate: bool = True,
    ) -> QueryAnalyzer:
        """A query analyzer with the index's analyzer and the given rewrite
        rules (RewriteDefinition records, in priority order)."""
        rewrites = [getattr(rule, "definition", rule) for rule in rules]
        key = (tuple(rewrites), adjacent, deduplicate)
        if self._query_cache is not None and self._query_cache[0] == key:
            return self._query_cache[1]
        made = QueryAnalyzer(
            self._analyzer,
            QueryAnalysisOptions(
                rewrites=rewrites,
                deduplicate_alternatives=deduplicate,
                match_adjacent_clauses=adjacent,
            ),
        )
        self._query_cache = (key, made)
        return made

    def explain(
        self,
        query: str,
        *,
        rules: Iterable[Any] = (),
        adjacent: bool = False,
        deduplicate: bool = True,
    ) -> tuple[AnalyzedQuery, str | None]:
        """The analyzed query and the FTS5 expression that `search` looks
        for (None when nothing positive is left of it). A trailing "*" on a
        bare word asks for every word that starts with it as typed
        (normalized as the index normalizes text), at most MAX_PREFIX_TERMS
        terms of such words in a search, the most frequent first (see
        `explain_prefixes`)."""
        analyzed, expression, _ = self._explained(
            query, rules=rules, adjacent=adjacent, deduplicate=deduplicate
        )
        return analyzed, expression

    def explain_prefixes(
        self,
        query: str,
        *,
        rules: Iterable[Any] = (),
        adjacent: bool = False,
        deduplicate: bool = True,
    ) -> list[PrefixExpansion]:
        """What each prefix clause of the query looks for, in order."""
        return self._explained(query, rules=rules, adjacent=adjacent, deduplicate=deduplicate)[2]

    def _explained(
        self,
        query: str,
        *,
        rules: Iterable[Any],
        adjacent: bool,
        deduplicate: bool,
    ) -> tuple[AnalyzedQuery, str | None, list[PrefixExpansion]]:
        _checked_query(query)
        analyzer = self.query_analyzer(rules, adjacent=adjacent, deduplicate=deduplicate)
        parsed = analyzer.parse(query)
        if len(parsed.clauses) > MAX_QUERY_CLAUSES:
            raise ValueError(
                f"the query has {len(parsed.clauses)} clauses, more than the "
                f"{MAX_QUERY_CLAUSES} a search takes"
            )
        analyzed = analyzer.analyze(parsed)
        own = _own_clauses(parsed, analyzed, self._analyzer)
        # A joined run is no prefix clause: its own words keep theirs.
        typed = {
            number: self._typed_prefix(clause.text.rstrip("*"))
            for number, clause in enumerate(analyzed.clauses)
            if _prefix_clause(clause) and len(own[number]) == 1
        }
        # Checked before the words are looked up, on what was typed and
        # what the rules give.
        size = [0, 0]
        widened = {
            number: _widened_clause(clause, own[number], size)
            for number, clause in enumerate(analyzed.clauses)
            if number not in typed
        }
        for leading, _ in typed.values():
            size[0] += len(leading) + 1
            size[1] += 1
        _check_size(*size)
        expansions = []
        budget = MAX_PREFIX_TERMS
        prefixes: dict[int, str | None] = {}
        for number, (leading, prefix) in typed.items():
            terms, available = self._prefix_terms(prefix, budget)
            budget -= len(terms)
            expansion = PrefixExpansion(
                analyzed.clauses[number].text, tuple(leading), prefix, tuple(terms), available
            )
            expansions.append(expansion)
            prefixes[number] = expansion.expression()
        return analyzed, _search_expression(analyzed, prefixes, widened), expansions

    def _typed_prefix(self, text: str) -> tuple[list[str], str | None]:
        """The analyzed terms before a prefix's last word, and that word as
        typed and normalized; None in its place when the text does not end
        in a word (but in punctuation, say), whose prefix is then that of
        its last analyzed term, as FTS5's own."""
        if self._words_analyzer is None:
            # Stop words too start words (the*: then, theory).
            self._words_analyzer = EnglishAnalyzer(self._analyzer.options, stop_filter=False)
        tokens = self._words_analyzer.analyze(text)
        end = len(text.encode("utf-16-le", "surrogatepass")) // 2
        if not tokens or tokens[-1].end_offset != end:
            return self._analyzer.analyze_terms(text), None
        start = tokens[-1].start_offset
        word = self._analyzer.normalize(_utf16_slice(text, start))
        if not word:
            return self._analyzer.analyze_terms(text), None
        # The terms before it as the whole text gives them, not as the text
        # before it would alone: a word part of a joined token (foo:1bar's
        # bar) leaves a piece (foo:1) that alone is tokenized otherwise.
        leading = [
            token.text for token in self._analyzer.analyze(text) if token.end_offset <= start
        ]
        return leading, word

    def _prefix_terms(self, prefix: str | None, budget: int) -> tuple[list[str], int]:
        """The most frequent `budget` terms of the words starting with
        `prefix` that are not their own term, and how many there are."""
        if prefix is None:
            return [], 0
        if self._words_recorded and self._connection.in_transaction:
            # The words of documents added in this transaction.
            self._write_words()
        upper = _upper_bound(prefix)
        bounds = "word >= ?" + ("" if upper is None else " AND word < ?")
        parameters = [prefix] if upper is None else [prefix, upper]
        rows = self._connection.execute(
            f"SELECT term, sum(occurrences) AS n FROM {WORDS_TABLE} WHERE {bounds} "
            "GROUP BY term ORDER BY n DESC, term LIMIT ?",
            [*parameters, budget],
        )
        available = len(rows)
        if available == budget:
            available = int(
                self._connection.execute(
                    f"SELECT count(DISTINCT term) FROM {WORDS_TABLE} WHERE {bounds}", parameters
                )[0][0]
            )
        return [term for term, _ in rows], available

    def search(
        self,
        query: str,
        *,
        limit: int = 10,
        offset: int = 0,
        rules: Iterable[Any] = (),
        adjacent: bool = False,
        deduplicate: bool = True,
        fts: bool = False,
    ) -> list[Hit]:
        """The documents that match `query`, best first, at most `limit`
        of them after the first `offset` (for the next page of a result,
        `offset` grows by `limit`; `count` gives how many there are).

        The query takes the query syntax (bare words, "+" and "-",
        "quoted phrases"), a trailing "*" on a bare word for a prefix, and
        rewrite `rules`, which only widen what is found: a clause matches
        its canonical target, its alternatives or the words typed, and a
        "-" clause excludes only the words typed. A bare word beside
        required ones only adds to the score. With `fts`, the query is
        FTS5's own syntax (AND, OR, NOT, NEAR, prefixes), its words
        analyzed like the documents. A title is searched with the body,
        its terms weighing TITLE_WEIGHT times as much in the score."""
        if isinstance(limit, bool) or not isinstance(limit, int):
            raise TypeError(f"limit must be an int, not {type(limit).__name__}")
        if limit < 1:
            raise ValueError(f"limit must be at least 1, got {limit}")
        if isinstance(offset, bool) or not isinstance(offset, int):
            raise TypeError(f"offset must be an int, not {type(offset).__name__}")
        if offset < 0:
            raise ValueError(f"offset must be at least 0, got {offset}")
        expression, any_of = self._expression(query, rules, adjacent, deduplicate, fts)
        if expression is None:
            return []
        return self._matches(expression, limit, offset, fts, pruned=any_of)

    def count(
        self,
        query: str,
        *,
        rules: Iterable[Any] = (),
        adjacent: bool = False,
        deduplicate: bool = True,
        fts: bool = False,
    ) -> int:
        """How many documents match `query`, as `search` reads it: the
        length of its whole result, every page together."""
        expression, _ = self._expression(query, rules, adjacent, deduplicate, fts)
        if expression is None:
            return 0
        sql = f"SELECT count(*) FROM {TEXT_TABLE} WHERE {TEXT_TABLE} MATCH ?"
        return int(self._query_rows(sql, (expression,), fts)[0][0])

    def _expression(
        self, query: str, rules: Iterable[Any], adjacent: bool, deduplicate: bool, fts: bool
    ) -> tuple[str | None, bool]:
        """The FTS5 expression `search` and `count` look for, and whether it
        is phrases joined by OR alone (every clause a bare word or phrase
        beside no required or excluded one), which `_top_hits` takes."""
        if not fts:
            analyzed, expression = self.explain(
                query, rules=rules, adjacent=adjacent, deduplicate=deduplicate
            )
            any_of = all(clause.occur == ClauseOccur.SHOULD for clause in analyzed.clauses)
            return expression, any_of
        _checked_query(query)
        _check_fts_query(query)
        # FTS5 analyzes each word of it as one term; operators count
        # too, which errs on the side of a smaller bound.
        terms = len(self._analyzer.analyze_terms(query))
        _check_size(terms, terms)
        return query, False

    def _matches(
        self, expression: str, limit: int, offset: int, fts: bool, *, pruned: bool = False
    ) -> list[Hit]:
        """A page of the hits of `expression`. The plain way scores every
        match with bm25 and sorts them; `pruned`, for an expression of
        phrases joined by OR, takes the same page, in the same order with
        the same scores, by `_top_hits`, which scores only the matches that
        can still reach it."""
        self._store_held()
        self._connection.for_searching()
        if pruned:
            page, matched, documents, snippets = self._top_hits(
                expression, limit, offset, snippets=True
            )
            if snippets is None:
                return self._page_hits(expression, page, matched, documents)
            return self._snippet_hits(page, snippets)
        # The fields are read, and parsed, for the page's hits alone (what
        # the inner query selects is made for every match before sorting).
        sql = (
            f"SELECT d.source, d.line, -m.rank, m.snippet, m.title, d.fields FROM "
            f"(SELECT rowid, rank, title, "
            f"snippet({TEXT_TABLE}, 0, '[', ']', '...', {SNIPPET_WORDS}) AS snippet "
            f"FROM {TEXT_TABLE} WHERE {TEXT_TABLE} MATCH ? "
            f"ORDER BY rank, rowid LIMIT ? OFFSET ?) AS m "
            f"JOIN {DOCUMENTS_TABLE} AS d ON d.id = m.rowid ORDER BY m.rank, m.rowid"
        )
        rows = self._query_rows(sql, (expression, min(limit, 2**62), min(offset, 2**62)), fts)
        path = self.path
        return [
            _made_hit(source, line, score, snippet, title, fields, path)
            for source, line, score, snippet, title, fields in rows
        ]

    def _top_hits(
        self, expression: str, limit: int, offset: int, *, snippets: bool = False
    ) -> tuple[list[tuple[int, float, int]], list[int], int, list[str] | None]:
        """A page of the hits of an expression of phrases joined by OR, best
        first, as `_matches` orders them (see wordmill_top in
        sqlite/extension.cpp): each one's rowid, score, and the phrases it
        holds, phrase i (in the order of the text) in bit i; how many
        documents each phrase matches, and how many there are; with
        `snippets`, each hit's snippet as FTS5's snippet() makes it, made
        from its body and the phrases' terms, when wordmill_top could (else
        None, as without)."""
        wanted = min(offset + limit, 2**62)
        sql = (
            f"SELECT wordmill_top({TEXT_TABLE}, ?, ?, ?, ?, ?, {_WEIGHTS}) FROM {TEXT_TABLE} "
            f"WHERE {TEXT_TABLE} MATCH ? LIMIT 1"
        )
        # The phrases' texts name what the connection keeps of their scored
        # matches from search to search, and give the snippets' terms.
        phrases = "\n".join(_PHRASE.findall(expression))
        first = min(offset, 2**62) if snippets else None
        parameters = (TEXT_TABLE, wanted, phrases, first, TEXTS_VIEW, expression)
        rows = self._query_rows(sql, parameters, False)
        if not rows:
            return [], [], 0, None
        found = memoryview(rows[0][0])
        count, documents = _TOP_COUNTS.unpack_from(found)
        head = _TOP_COUNTS.size + 8 * count + 8
        counts = found[_TOP_COUNTS.size : head].cast("q")
        matched, hits = list(counts[:-1]), counts[-1]
        hit = _top_hit(count)
        end = head + hits * hit.size
        start = min(head + offset * hit.size, end)
        page = [
            (rowid, score, int.from_bytes(held, "little"))
            for rowid, score, held in hit.iter_unpack(
                found[start : min(end, start + limit * hit.size)]
            )
        ]
        if not snippets or end == len(found) or not page:
            return page, matched, documents, None
        made = []
        for _ in page:
            (length,) = _SNIPPET_SIZE.unpack_from(found, end)
            end += _SNIPPET_SIZE.size
            made.append(str(found[end : end + length], "utf-8"))
            end += length
        return page, matched, documents, made

    def _snippet_hits(
        self, page: Sequence[tuple[int, float, int]], snippets: list[str]
    ) -> list[Hit]:
        """The hits of a page whose snippets wordmill_top made, with their
        sources, titles and fields."""
        rowids = [rowid for rowid, _, _ in page]
        sql = (
            f"SELECT d.id, d.source, d.line, t.title, d.fields FROM {DOCUMENTS_TABLE} AS d "
            f"JOIN {TEXTS_VIEW} AS t ON t.id = d.id WHERE d.id IN ({', '.join('?' * len(rowids))})"
        )
        rows = {row[0]: row[1:] for row in self._query_rows(sql, tuple(rowids), False)}
        path = self.path
        hits = []
        for (rowid, score, _), snippet in zip(page, snippets, strict=True):
            source, line, title, fields = rows[rowid]
            hits.append(_made_hit(source, line, score, snippet, title, fields, path))
        return hits

    def _page_hits(
        self,
        expression: str,
        page: Sequence[tuple[int, float, int]],
        matched: Sequence[int],
        documents: int,
        by_range: bool | None = None,
    ) -> list[Hit]:
        """The hits of a page of rowids and scores, with their snippets,
        titles and documents. A snippet is made of the instances of the
        phrases in the document, in their order, which a match of any
        phrases that hold those of the document gives as the whole
        expression's does. FTS5 finds a row of a phrase by reading the
        phrase's list of rows up to it, so the page is read in one pass over
        the rows between its first and last hit of the phrases they hold, or
        (`by_range` False) hit by hit, a match of the phrases each holds,
        whichever reads fewer rows (None: that one)."""
        if not page:
            return []
        self._store_held()
        phrases = _PHRASE.findall(expression)
        if len(phrases) != len(matched):  # never, for the expressions made here
            phrases, page = [expression], [(rowid, score, 1) for rowid, score, _ in page]
            matched = [0]

        def own(held: int) -> str:
            return " OR ".join(phrase for bit, phrase in enumerate(phrases) if held >> bit & 1)

        held = 0
        for _, _, bits in page:
            held |= bits
        rowids = [rowid for rowid, _, _ in page]
        low, high = min(rowids), max(rowids)
        if by_range is None:
            # Rowids run from 1 to about the number of documents; a lookup
            # costs about as much as reading a few hundred rows.
            last = max(documents, high)
            bits = range(len(phrases))
            in_range = sum(matched[bit] for bit in bits if held >> bit & 1) * (high - low) / last
            lookups = sum(
                _LOOKUP_ROWS
                + sum(matched[bit] for bit in bits if bits_of >> bit & 1) * rowid / last
                for rowid, _, bits_of in page
            )
            by_range = in_range * _RANGE_ROW_COST < lookups
        select = (
            f"SELECT m.rowid, d.source, d.line, m.title, "
            f"snippet({TEXT_TABLE}, 0, '[', ']', '...', {SNIPPET_WORDS}), d.fields "
            f"FROM {TEXT_TABLE} AS m JOIN {DOCUMENTS_TABLE} AS d ON d.id = m.rowid "
            f"WHERE {TEXT_TABLE} MATCH ? "
        )
        rows: dict[int, tuple[Any, ...]] = {}
        if by_range:
            sql = (
                select + "AND m.rowid BETWEEN ? AND ? "
                # "+": looked at for each match, not handed to FTS5 as lookups.
                f"AND +m.rowid IN ({', '.join('?' * len(rowids))})"
            )
            for row in self._query_rows(sql, (own(held), low, high, *rowids), False):
                rows[row[0]] = row[1:]
        else:
            for rowid, _, bits_of in page:
                for row in self._query_rows(
                    select + "AND m.rowid = ?", (own(bits_of), rowid), False
                ):
                    rows[row[0]] = row[1:]
        path = self.path
        hits = []
        for rowid, score, _ in page:
            source, line, title, snippet, fields = rows[rowid]
            hits.append(_made_hit(source, line, score, snippet, title, fields, path))
        return hits

    def _query_rows(
        self, sql: str, parameters: tuple[object, ...], fts: bool
    ) -> list[tuple[Any, ...]]:
        self._connection.check_open()
        if self._deferred and not self._unfinished:
            self._remove_texts()
        try:
            return list(self._connection.raw.execute(sql, parameters))
        except Exception as error:  # noqa: BLE001 (apsw.Error or sqlite3.Error)
            text = _error_text(error)
            if (
                fts
                and _result_code(error) == SQLITE_ERROR
                and not any(failure in text for failure in _TOKENIZER_FAILURES)
            ):
                # The generic error is FTS5's word on the query; the file's
                # troubles (busy, corrupt, I/O, a tokenizer that cannot be
                # made) have codes or words of their own.
                raise ValueError(f"not an FTS5 query: {text}") from None
            raise self._connection.problem(error) from None


def _source_below(directory: str) -> Callable[[str], str | None]:
    """What gives file_source of a name below `directory` as the walk
    joins them (None for a name no source is made of): for a name that is
    the directory, a separator and plain components, the directory's own
    source and the rest, without making the whole path absolute again."""
    try:
        root = file_source(directory)
    except ValueError:
        root = None
    prefix = directory if directory.endswith(os.sep) else directory + os.sep
    joint = root if root is None or root.endswith(os.sep) else root + os.sep

    def source_of(name: str) -> str | None:
        if joint is not None and name.startswith(prefix):
            rest = name[len(prefix) :]
            framed = os.sep + rest + os.sep
            if rest and "//" not in framed and "/./" not in framed and "/../" not in framed:
                try:
                    return joint + path_text(rest)
                except ValueError:
                    return None
        try:
            return file_source(name)
        except ValueError:
            return None

    return source_of


def _file_reading(
    lines: bool, strict_utf8: bool, jsonl: tuple[str, str | None, str | None, bool] | None = None
) -> str:
    """How a file is read, as the files table keeps it: add_file's `lines`
    and `strict_utf8`, or add_jsonl's (text, id, title, strict) and
    `strict_utf8`. A file kept as read another way is read again."""
    if jsonl is not None:
        return json.dumps(["jsonl", *jsonl, strict_utf8])
    return ("lines" if lines else "text") + (" strict" if strict_utf8 else "")


# Files whose lines are those of a text made whole first.
_WHOLE_SUFFIXES = (".gz", *HTML_SUFFIXES, *XHTML_SUFFIXES)
# Texts named to the extension in one call: SQLite takes at most 127
# arguments of a function.
AHEAD_TEXTS = 100


# Shorter texts are not named: lines of a few words went in 5% slower so.
AHEAD_LEAST = 256
# Texts of files a walk reads before their turn, named together.
AHEAD_FILES = 32
# New plain files of a walk added together (see Index._add_new_files).
GROUP_FILES = 16


@functools.cache
def _ahead_statement(count: int) -> str:
    return f"SELECT wordmill_ahead({', '.join('?' * count)})"


# Rows removed together, their texts named first.
REMOVED_AHEAD = 256


@functools.cache
def _removed_ahead_statement(count: int) -> str:
    return (
        f"SELECT wordmill_ahead(body) FROM {TEXTS_VIEW} "
        f"WHERE id IN ({', '.join('?' * count)}) ORDER BY id"
    )


def _texts_to_name(
    waiting: deque[tuple[str, str | None, os.stat_result | None, bool | None]],
    named: int,
    reader: _reading.ReadAhead | None,
    read_here: dict[str, _reading.Read],
    unnamed: list[str],
) -> int:
    """Adds to `unnamed` the bodies of the files of `waiting` after the first
    `named` whose texts are read, in their order, up to the first one still
    being read; the count of files so passed, `named` included. The bodies
    go in as add_file inserts them, so that the extension finds them."""
    while named < len(waiting):
        name, _, _, ahead = waiting[named]
        read: _reading.Read | None = None
        if ahead:
            assert reader is not None
            read = reader.ready(name)
            if read is None:
                break
        elif ahead is not None:
            read = read_here.get(name)
        if read is not None and read.extracted is not None:
            unnamed.append(_stored_body(read.extracted.text))
        named += 1
    return named


# What add_many gathers before it inserts: documents, and bytes of text.
MANY_BATCH = 1024
MANY_BATCH_BYTES = 8 << 20


def _many_record(document: object, source: str | None) -> _Record:
    """One document of add_many as (source, line, text, title, fields)."""
    if isinstance(document, str):
        text: object = document
        line: object = None
        title: object = None
        fields: object = None
    elif isinstance(document, Document):
        text, line, title, fields = document.text, document.line, document.title, document.fields
        source = document.source
    elif isinstance(document, Mapping):
        unknown = set(document) - {"text", "source", "line", "title", "fields"}
        if unknown:
            raise ValueError(f"a document has keys add_many does not take: {sorted(unknown)}")
        if "text" not in document:
            raise ValueError("a document has no 'text'")
        text = document["text"]
        source = document.get("source", source)
        line, title, fields = document.get("line"), document.get("title"), document.get("fields")
    else:
        raise TypeError(
            f"a document must be a str, a mapping or a Document, not {type(document).__name__}"
        )
    if source is None:
        raise ValueError("a document has no source: give one in it, or source= to add_many")
    if not isinstance(source, str):
        raise TypeError(f"source must be a str, not {type(source).__name__}")
    if not isinstance(text, str):
        raise TypeError(f"text must be a str, not {type(text).__name__}")
    _check_line(line)
    return (
        _checked_text(source, "source"),
        cast("int | None", line),
        _checked_text(text, "text"),
        _checked_title(title),
        _fields_text(fields),
    )


def skipped_on_error(name: str, add: Callable[[], FileResult]) -> FileResult:
    """What `add` gives for the file `name`, or, when it cannot read the file
    (OSError) or refuses its text (ValueError), the result of a skipped file
    saying why; nothing of a skipped file is written."""
    try:
        return add()
    except (OSError, ValueError) as error:
        return _skipped(name, error)


def _skipped(name: str, error: OSError | ValueError) -> FileResult:
    """The result of the file `name` skipped for `error` (see skipped_on_error)."""
    if isinstance(error, BinaryFile):
        return FileResult(name, error=str(error), binary=True)
    if isinstance(error, OSError):
        return FileResult(name, error=f"cannot read file: {error.strerror or error}")
    return FileResult(name, error=str(error))


def _score(value: float) -> float:
    # bm25 gives -0.0 for a match no phrase of the query scores in.
    return 0.0 if value == 0 or math.isnan(value) else float(value)


# What add_files and the index command read of the paths they are given:
# each path that is no directory, and below each directory the files a
# user's own tools would look at (walk_files says which). What is no regular
# file is given too, for add_file to refuse at once and its result to say so.
files_below = walk_files
