"""Texts analyzed ahead of their insertion (wordmill_ahead() in
sqlite/extension.cpp, which Index calls before each batch of rows): a table
filled so holds, byte for byte, what one filled without it holds, whatever
was named, in whatever order, and for whichever analyzer; the surface words
kept for prefixes are the same; and a connection closed, or inherited by a
forked child, with texts still being analyzed neither hangs nor crashes.
Through the installed package, its extension and real SQLite."""

from __future__ import annotations

import gzip
import os
import pathlib
import random
import subprocess
import sys
from collections.abc import Callable, Sequence

import apsw
import pytest
from wordmill import FileResult, Index
from wordmill import sqlite as wsqlite
from wordmill.index import AHEAD_LEAST, TEXT_TABLE, WORDS_TABLE

SAMPLE = pathlib.Path(__file__).resolve().parents[2] / "bench" / "data" / "english_sample.txt"
PARTS = "wordmill split_word_parts"
NO_STEM = "wordmill no_stem"


def sample_texts() -> list[str]:
    """Documents of the committed sample, 300 to 3,000 bytes, and a few that
    reach the tokenizer's corners: word parts, non-ASCII words, NFKC, a word
    longer than a token, a repeated stemmed word."""
    lines = SAMPLE.read_text(encoding="utf-8").splitlines(keepends=True)
    texts, text = [], ""
    sizes = random.Random(7)
    wanted = sizes.randrange(300, 3000)
    for line in lines[:1500]:
        text += line
        if len(text) >= wanted:
            texts.append(text)
            text, wanted = "", sizes.randrange(300, 3000)
    texts += [
        "Call tempfile.mkdtemp() and catch DeprecationWarning in parseHTTPResponse2 " * 3,
        "Café Rouge serves ＢＯＯＫＳ and ﬁles, naïve coöperation, Ünïcödé " * 4,
        "x" * 300 + " runs running runner " * 5,
        "The dog's dogs ran; the DOGS' bowls were running over. " * 3,
    ]
    return texts


def make_table(db: apsw.Connection, name: str, tokenize: str) -> None:
    db.execute(f"CREATE VIRTUAL TABLE {name} USING fts5(body, title, tokenize = '{tokenize}')")


def fill(db: apsw.Connection, name: str, texts: Sequence[str]) -> None:
    with db:
        db.executemany(
            f"INSERT INTO {name}(rowid, body, title) VALUES (?, ?, ?)",
            [(row, text, text[:40] if row % 3 == 0 else None) for row, text in enumerate(texts, 1)],
        )


def name_ahead(db: apsw.Connection, texts: Sequence[str]) -> None:
    for start in range(0, len(texts), 100):
        chunk = list(texts[start : start + 100])
        db.execute(f"SELECT wordmill_ahead({', '.join('?' * len(chunk))})", chunk)


def found_ahead(db: apsw.Connection) -> int:
    return int(db.execute("SELECT wordmill_ahead()").fetchall()[0][0])


def shadow(db: apsw.Connection, name: str) -> dict[str, list[tuple[object, ...]]]:
    """Everything FTS5 keeps of the table: its segments, their index, and
    each row's token counts."""
    return {
        part: db.execute(f"SELECT * FROM {name}_{part} ORDER BY 1, 2").fetchall()
        for part in ("data", "idx", "docsize")
    }


def reversed_halves(texts: list[str]) -> list[str]:
    middle = len(texts) // 2
    return texts[middle:] + texts[:middle]


def every_other(texts: list[str]) -> list[str]:
    return texts[::2]


def with_strangers(texts: list[str]) -> list[str]:
    # Texts never inserted among those that are, and each of those twice.
    named = []
    for number, text in enumerate(texts):
        named += [text, f"a text that is never inserted, number {number} " * 3, text]
    return named


def shuffled(texts: list[str]) -> list[str]:
    named = list(texts)
    random.Random(3).shuffle(named)
    return named


@pytest.mark.parametrize(
    ("naming", "all_found"),
    [
        (list, True),
        (shuffled, False),
        (reversed_halves, False),
        (every_other, False),
        (with_strangers, True),
        (lambda texts: [], False),
    ],
    ids=["in order", "shuffled", "halves swapped", "every other", "strangers", "none"],
)
def test_a_table_filled_with_texts_named_ahead_holds_what_one_filled_without(
    naming: Callable[[list[str]], list[str]], all_found: bool
) -> None:
    texts = sample_texts()
    plain, ahead = apsw.Connection(":memory:"), apsw.Connection(":memory:")
    try:
        for db in (plain, ahead):
            wsqlite.load(db)
            make_table(db, "docs", PARTS)
        fill(plain, "docs", texts)
        name_ahead(ahead, naming(texts))
        fill(ahead, "docs", texts)
        assert shadow(ahead, "docs") == shadow(plain, "docs")
        found = found_ahead(ahead)
        # Each text is found where every one was named in order; the
        # analysis is on other threads, so a shuffled naming finds some.
        assert found == (len(texts) if all_found else found)
        assert found <= len(texts)
    finally:
        plain.close()
        ahead.close()


def test_texts_named_for_another_table_analyzer_are_not_taken() -> None:
    """Texts are named for the analyzer of the table whose tokenizer the
    connection made last; a table of another analyzer analyzes its rows
    itself."""
    texts = sample_texts()[:60]
    plain, ahead = apsw.Connection(":memory:"), apsw.Connection(":memory:")
    try:
        for db in (plain, ahead):
            wsqlite.load(db)
            make_table(db, "docs", PARTS)
        make_table(ahead, "other", NO_STEM)
        fill(plain, "docs", texts)
        name_ahead(ahead, texts)
        fill(ahead, "docs", texts)
        assert shadow(ahead, "docs") == shadow(plain, "docs")
        assert found_ahead(ahead) == 0
        # And for the table made last, they are.
        name_ahead(ahead, texts)
        fill(ahead, "other", texts)
        assert found_ahead(ahead) == len(texts)
    finally:
        plain.close()
        ahead.close()


def folder(path: pathlib.Path, texts: Sequence[str]) -> None:
    path.mkdir(exist_ok=True)
    for number, text in enumerate(texts):
        (path / f"{number:03d}.txt").write_text(text, encoding="utf-8")


def index_contents(path: pathlib.Path) -> tuple[object, ...]:
    db = apsw.Connection(str(path))
    try:
        words = db.execute(f"SELECT * FROM {WORDS_TABLE} ORDER BY word, term").fetchall()
        return words, shadow(db, TEXT_TABLE)
    finally:
        db.close()


def test_an_index_added_to_in_batches_holds_what_one_added_to_one_by_one(
    tmp_path: pathlib.Path, monkeypatch: pytest.MonkeyPatch
) -> None:
    """add_many names its batches ahead, add names none: the two indexes,
    the surface words of prefixes among what they hold, are the same, after
    additions and after replacing half of the documents (whose removal,
    the texts named ahead in one and not in the other, takes their words
    away)."""
    texts = sample_texts()
    records = [{"text": text, "source": f"s{number}"} for number, text in enumerate(texts)]
    changed = [
        {"text": text.upper() if number % 2 else text, "source": f"s{number}"}
        for number, text in enumerate(texts)
    ]
    with Index(tmp_path / "batch.db") as batch, Index(tmp_path / "loop.db") as loop:
        assert batch.add_many(records) == len(records)
        for record in records:
            loop.add(record["text"], source=record["source"])
        batch.commit()
        loop.commit()
        # Every text long enough to be named was found named.
        named = sum(len(text) >= AHEAD_LEAST for text in texts)
        assert found_ahead(batch._connection.raw) == named  # noqa: SLF001
        for index in (batch, loop):
            for record in changed[1::2]:
                index.remove(record["source"])
        batch.add_many(changed[1::2])
        for record in changed[1::2]:
            loop.add(record["text"], source=record["source"])
        batch.commit()
        # The texts removed (of 64 bytes or more, as the extension takes
        # them) and those added in their place.
        named = sum(len(record["text"].encode()) >= 64 for record in records[1::2]) + sum(
            len(record["text"]) >= AHEAD_LEAST for record in changed[1::2]
        )
        assert found_ahead(batch._connection.raw) == named  # noqa: SLF001
        with monkeypatch.context() as patch:
            patch.setattr(Index, "_name_removed", lambda *_: None)
            loop.commit()
        assert found_ahead(loop._connection.raw) == 0  # noqa: SLF001
        for query in ("running", "tempfile", "deprecat*", "cafe", "dog"):
            assert [(hit.source, hit.score) for hit in batch.search(query, limit=50)] == [
                (hit.source, hit.score) for hit in loop.search(query, limit=50)
            ]
    assert index_contents(tmp_path / "batch.db") == index_contents(tmp_path / "loop.db")


CLOSE_WHILE_ANALYZING = """
import os, sys
import apsw
from wordmill import sqlite
db = apsw.Connection(":memory:")
sqlite.load(db)
db.execute("CREATE VIRTUAL TABLE docs USING fts5(body, tokenize = 'wordmill split_word_parts')")
text = open(sys.argv[1], encoding="utf-8").read()[:200_000]
for _ in range(20):
    db.execute("SELECT wordmill_ahead(?, ?, ?)", (text, text + " a", text + " b"))
if sys.argv[2] == "fork":
    child = os.fork()
    if child == 0:
        # The child has none of the threads: closing must not wait for them.
        db.close()
        os._exit(0)
    _, status = os.waitpid(child, 0)
    assert os.waitstatus_to_exitcode(status) == 0, status
db.close()
print("closed")
"""


@pytest.mark.parametrize("how", ["close", "fork"])
def test_a_connection_closed_while_texts_are_analyzed_closes(how: str) -> None:
    result = subprocess.run(
        [sys.executable, "-c", CLOSE_WHILE_ANALYZING, str(SAMPLE), how],
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout == "closed\n"


def folder_contents(path: pathlib.Path) -> tuple[object, ...]:
    db = apsw.Connection(str(path))
    try:
        tables = ("wordmill_documents", "wordmill_stored", "wordmill_files", WORDS_TABLE)
        rows = tuple(
            db.execute(f"SELECT * FROM {table} ORDER BY 1, 2").fetchall() for table in tables
        )
        return rows, shadow(db, TEXT_TABLE)
    finally:
        db.close()


@pytest.mark.parametrize("strict_utf8", [False, True])
def test_new_files_added_together_are_indexed_as_files_added_one_at_a_time(
    tmp_path: pathlib.Path, monkeypatch: pytest.MonkeyPatch, strict_utf8: bool
) -> None:
    """A walk adds new plain files a group at a time: the index and the
    results are those of adding them one at a time, with binary, empty,
    HTML, compressed and badly encoded files among them, and again after
    some files changed, some went and some came."""
    texts = sample_texts()
    folder = tmp_path / "folder"
    folder.mkdir()

    def write(number: int, text: str) -> None:
        (folder / f"{number:03d}.txt").write_text(text, encoding="utf-8")

    for number, text in enumerate(texts):
        write(number, text)
    (folder / "005.txt").write_bytes(b"binary\x00data" * 10)
    (folder / "009.txt").write_bytes(b"")
    (folder / "013.txt").write_bytes(b"caf\xe9 au lait and more words " * 5)
    (folder / "017.html").write_text("<title>Page</title><p>Running dogs</p>", encoding="utf-8")
    (folder / "021.txt.gz").write_bytes(gzip.compress(texts[3].encode()))

    def run(database: pathlib.Path) -> list[FileResult]:
        with Index(database) as index:
            return index.add_files([str(folder)], strict_utf8=strict_utf8)

    together, alone = tmp_path / "together.db", tmp_path / "alone.db"
    first = run(together)
    with monkeypatch.context() as patch:
        patch.setattr(Index, "_new_plain_file", lambda *_: False)
        assert run(alone) == first
    assert folder_contents(together) == folder_contents(alone)
    assert sum(result.documents for result in first) >= len(texts) - 5

    for number in (1, 2, 30):
        write(number, texts[number].upper())
    (folder / "004.txt").unlink()
    for number in range(len(texts), len(texts) + 20):
        write(number, texts[number % len(texts)] + f" file {number}")
    os.utime(folder / "030.txt", ns=(1, 1))  # a time of its own
    again = run(together)
    with monkeypatch.context() as patch:
        patch.setattr(Index, "_new_plain_file", lambda *_: False)
        assert run(alone) == again
    assert folder_contents(together) == folder_contents(alone)
