"""What an index remembers of the files it holds, so that a file or a folder
indexed again is brought in step with what it is now rather than read anew.

Each file added is kept in the files table under its source, with its size,
modification time, the SHA-256 of its bytes, how it was read, and how many
documents it gave. A file whose size and time are those stored is not read
again; one whose bytes hash to the stored digest is not analyzed again.
The records table says which file each JSON Lines record indexed under its
own id came from, so that records gone from the file go from the index.

Nothing here begins or ends a transaction: the index does, and these
statements run inside its own.
"""

from __future__ import annotations

import os
import stat
import time
from collections.abc import Iterable, Iterator, Sequence
from typing import Any, NamedTuple, Protocol

FILES_TABLE = "wordmill_files"
RECORDS_TABLE = "wordmill_records"
# mtime_ns is NULL for a file whose time was too recent to be trusted when
# it was read (see RACY_NS).
FILES_SQL = (
    f"CREATE TABLE {FILES_TABLE} (source TEXT PRIMARY KEY, size INTEGER NOT NULL, "
    "mtime_ns INTEGER, sha256 BLOB NOT NULL, reading TEXT NOT NULL, documents INTEGER NOT NULL)"
)
RECORDS_SQL = f"CREATE TABLE {RECORDS_TABLE} (source TEXT PRIMARY KEY, file TEXT NOT NULL)"
RECORDS_FILE_INDEX_SQL = f"CREATE INDEX {RECORDS_TABLE}_file ON {RECORDS_TABLE} (file)"
# The entries these tables add to the schema an index is checked against,
# as sqlite_master holds them: name: (type, table, SQL).
SCHEMA: dict[str, tuple[str, str, str | None]] = {
    FILES_TABLE: ("table", FILES_TABLE, FILES_SQL),
    f"sqlite_autoindex_{FILES_TABLE}_1": ("index", FILES_TABLE, None),
    RECORDS_TABLE: ("table", RECORDS_TABLE, RECORDS_SQL),
    f"sqlite_autoindex_{RECORDS_TABLE}_1": ("index", RECORDS_TABLE, None),
    f"{RECORDS_TABLE}_file": ("index", RECORDS_TABLE, RECORDS_FILE_INDEX_SQL),
}
STATEMENTS = (FILES_SQL, RECORDS_SQL, RECORDS_FILE_INDEX_SQL)

# A file changed within this long of being read may change again within the
# same tick of the file system's clock, keeping its size and time: its time
# is not trusted, and the next run compares its bytes.
RACY_NS = 2_000_000_000

# The settings key that counts the documents removed (replaced ones
# included) since the full-text table was last optimized.
REMOVED_KEY = "removed since optimize"
# The full-text table is optimized, and the file's free pages given back,
# once the documents removed since the last time reach this share of those
# it holds: FTS5 keeps a removed document's terms until its segments merge,
# so a folder re-indexed after every file changed would otherwise hold two.
OPTIMIZE_SHARE = 0.25
OPTIMIZE_MIN_DOCUMENTS = 64
# Free pages are given back when they are this share of the file.
FREE_SHARE = 0.25


class Connection(Protocol):
    def execute(self, sql: str, parameters: Sequence[object] = ()) -> list[tuple[Any, ...]]: ...

    def executemany(self, sql: str, rows: Iterable[Sequence[object]]) -> None: ...


class Known(NamedTuple):
    """What the index remembers of one file (a tuple: a walk reads one for
    each file below the directory, where a dataclass's making would be a
    tenth of an unchanged folder's time)."""

    size: int
    mtime_ns: int | None
    sha256: bytes
    reading: str
    documents: int

    def same_stat(self, status: os.stat_result, reading: str) -> bool:
        return self.reading == reading and self.same_time(status)

    def same_time(self, status: os.stat_result) -> bool:
        """Whether the file has the size and the trusted time it had."""
        return (
            self.mtime_ns is not None
            and self.size == status.st_size
            and self.mtime_ns == status.st_mtime_ns
        )


def known(connection: Connection, source: str) -> Known | None:
    rows = connection.execute(
        f"SELECT size, mtime_ns, sha256, reading, documents FROM {FILES_TABLE} WHERE source = ?",
        (source,),
    )
    return Known(*rows[0]) if rows else None


def known_below(connection: Connection, directory: str) -> dict[str, Known]:
    """What is remembered of each file below a directory's source."""
    low, high = _below_range(directory)
    rows = connection.execute(
        f"SELECT source, size, mtime_ns, sha256, reading, documents FROM {FILES_TABLE} "
        "WHERE source > ? AND source < ?",
        (low, high),
    )
    return {row[0]: Known(*row[1:]) for row in rows}


def _trusted_time(status: os.stat_result) -> int | None:
    return status.st_mtime_ns if time.time_ns() - status.st_mtime_ns >= RACY_NS else None


def remember(
    connection: Connection,
    source: str,
    status: os.stat_result,
    sha256: bytes,
    reading: str,
    documents: int,
) -> None:
    connection.execute(
        f"INSERT OR REPLACE INTO {FILES_TABLE} VALUES (?, ?, ?, ?, ?, ?)",
        (source, status.st_size, _trusted_time(status), sha256, reading, documents),
    )


def restamp(connection: Connection, source: str, status: os.stat_result) -> None:
    """The new size and time of a file whose bytes are those indexed."""
    connection.execute(
        f"UPDATE {FILES_TABLE} SET size = ?, mtime_ns = ? WHERE source = ?",
        (status.st_size, _trusted_time(status), source),
    )


def owned(connection: Connection, file: str) -> list[str]:
    """The sources of the records the file gave under ids of their own."""
    rows = connection.execute(f"SELECT source FROM {RECORDS_TABLE} WHERE file = ?", (file,))
    return [row[0] for row in rows]


def own(connection: Connection, file: str, sources: Iterable[str], held: bool = True) -> None:
    """The file as the one the sources came from, in place of what it had
    (nothing, when it is not `held` in the files table): a record's id
    taken over by another file belongs to that file now."""
    if held:
        connection.execute(f"DELETE FROM {RECORDS_TABLE} WHERE file = ?", (file,))
    rows = [(source, file) for source in sources if source != file]
    if rows:
        connection.executemany(f"INSERT OR REPLACE INTO {RECORDS_TABLE} VALUES (?, ?)", rows)


def forget(connection: Connection, source: str) -> None:
    """Neither a file nor a record any more (its documents removed apart)."""
    connection.execute(f"DELETE FROM {FILES_TABLE} WHERE source = ?", (source,))
    connection.execute(
        f"DELETE FROM {RECORDS_TABLE} WHERE source = ? OR file = ?", (source, source)
    )


def _below_range(directory: str) -> tuple[str, str]:
    # Sources below a directory's are those that begin with it and a "/":
    # a range of the primary key, "0" being the character after "/".
    prefix = directory if directory.endswith("/") else directory + "/"
    return prefix, prefix[:-1] + "0"


def files_below(connection: Connection, directory: str) -> list[str]:
    """The sources of the files held below a directory's source."""
    low, high = _below_range(directory)
    rows = connection.execute(
        f"SELECT source FROM {FILES_TABLE} WHERE source > ? AND source < ? ORDER BY source",
        (low, high),
    )
    return [row[0] for row in rows]


def sources_below(connection: Connection, table: str, directory: str) -> list[str]:
    """The distinct sources of `table` below a directory's source."""
    low, high = _below_range(directory)
    rows = connection.execute(
        f"SELECT DISTINCT source FROM {table} WHERE source > ? AND source < ? ORDER BY source",
        (low, high),
    )
    return [row[0] for row in rows]


def source_path(source: str) -> str:
    """The file name a file's source was written from: path_text undone."""
    data = bytearray()
    position = 0
    while position < len(source):
        character = source[position]
        if character == "\\" and source.startswith("\\\\", position):
            data += b"\\"
            position += 2
        elif character == "\\" and source.startswith("\\x", position):
            data.append(int(source[position + 2 : position + 4], 16))
            position += 4
        else:
            data += character.encode("utf-8")
            position += 1
    return bytes(data).decode("utf-8", "surrogateescape")


def gone(sources: Iterable[str], seen: set[str], root: str) -> Iterator[str]:
    """The sources of files held below the directory `root` that its walk
    did not meet and that are no longer there to be met: missing, or left
    out by the walk from a directory it could read (a name that no longer
    matches). A file in a directory that could not be listed, or that
    cannot be looked at, may still be there, and keeps its documents."""
    listable: dict[str, bool] = {}

    def can_list(directory: str) -> bool:
        if directory not in listable:
            try:
                with os.scandir(directory):
                    listable[directory] = True
            except OSError:
                listable[directory] = False
        return listable[directory]

    top = os.path.abspath(root)
    for source in sources:
        if source in seen:
            continue
        path = source_path(source)
        try:
            status = os.lstat(path)
        except (FileNotFoundError, NotADirectoryError):
            yield source
            continue
        except OSError:
            continue
        if stat.S_ISDIR(status.st_mode):
            continue
        # Every directory from the root down to the file's was listed.
        directory = os.path.dirname(path)
        chain = []
        while len(directory) >= len(top):
            chain.append(directory)
            if directory == top:
                break
            directory = os.path.dirname(directory)
        if all(can_list(part) for part in chain):
            yield source


def removed_since_optimize(connection: Connection, settings_table: str) -> int:
    rows = connection.execute(f"SELECT value FROM {settings_table} WHERE key = ?", (REMOVED_KEY,))
    try:
        return int(rows[0][0]) if rows else 0
    except (TypeError, ValueError):
        return 0


def store_removed(connection: Connection, settings_table: str, count: int) -> None:
    connection.execute(
        f"INSERT OR REPLACE INTO {settings_table} VALUES (?, ?)", (REMOVED_KEY, str(count))
    )


def _wants_optimize(documents: int, removed: int) -> bool:
    return removed >= max(OPTIMIZE_MIN_DOCUMENTS, OPTIMIZE_SHARE * documents)


def wants_tidy(connection: Connection, documents: int, removed: int) -> bool:
    """Whether `tidy` has work: the full-text table to optimize after
    `removed` documents (since the last time) of the `documents` held, or
    free pages that are a large share of the file."""
    if _wants_optimize(documents, removed):
        return True
    pages = int(connection.execute("PRAGMA page_count")[0][0])
    return _free_pages(connection) >= max(1, FREE_SHARE * pages)


def tidy(
    connection: Connection, settings_table: str, text_table: str, documents: int, removed: int
) -> bool:
    """Optimizes the full-text table when `removed` documents are a large
    enough share of the `documents` held, and gives back the file's free
    pages after that or when they are a large share of it; inside the
    caller's transaction. True when it optimized."""
    optimized = False
    if _wants_optimize(documents, removed):
        connection.execute(f"INSERT INTO {text_table}({text_table}) VALUES ('optimize')")
        store_removed(connection, settings_table, 0)
        optimized = True
    free = _free_pages(connection)
    pages = int(connection.execute("PRAGMA page_count")[0][0])
    if free and (optimized or free >= FREE_SHARE * pages):
        connection.execute("PRAGMA incremental_vacuum")
        # The standard library's sqlite3 steps a statement that gives rows
        # of no columns only once, and each step gives back one page.
        left = _free_pages(connection)
        for _ in range(left if left == free - 1 else 0):
            connection.execute("PRAGMA incremental_vacuum")
    return optimized


def _free_pages(connection: Connection) -> int:
    return int(connection.execute("PRAGMA freelist_count")[0][0])
