"""The texts an index stores, compressed: the file against the text it
holds, every kind of text given back whole by `get` and snippets, and
stored bytes damaged in the file refused with a clear error; through the
installed package on a real SQLite file."""

from __future__ import annotations

import pathlib
import random
import sqlite3

import apsw
import pytest
from wordmill import Index, IndexFileError
from wordmill import sqlite as wordmill_sqlite
from wordmill.index import FORMAT_VERSION

SAMPLE = pathlib.Path(__file__).parents[2] / "bench" / "data" / "english_sample.txt"


def pieces(text: str, size: int) -> list[str]:
    """`text` cut at line ends into pieces of about `size` characters."""
    out, piece = [], ""
    for line in text.splitlines(keepends=True):
        piece += line
        if len(piece) >= size:
            out.append(piece)
            piece = ""
    return out + [piece] if piece else out


def checked(path: pathlib.Path) -> int:
    """The texts of the index, after SQLite and FTS5 checked the file and
    the full-text index against the stored texts."""
    connection = apsw.Connection(str(path))
    try:
        wordmill_sqlite.load(connection)
        assert connection.execute("PRAGMA integrity_check").fetchall() == [("ok",)]
        connection.execute("INSERT INTO wordmill_text(wordmill_text) VALUES ('integrity-check')")
        return int(connection.execute("SELECT count(*) FROM wordmill_stored").fetchall()[0][0])
    finally:
        connection.close()


def test_the_stored_texts_of_real_prose_take_under_half_its_bytes(tmp_path: pathlib.Path) -> None:
    text = SAMPLE.read_text(encoding="utf-8")
    texts = pieces(text, 4096)
    path = tmp_path / "sample.db"
    with Index(path) as index:
        index.add_many({"text": piece, "source": f"s{i}"} for i, piece in enumerate(texts))
    connection = sqlite3.connect(path)
    try:
        pages = dict(connection.execute("SELECT name, SUM(pgsize) FROM dbstat GROUP BY name"))
    finally:
        connection.close()
    # The pages of the stored texts, which held them plain at 1.1 times
    # their bytes. (The whole file is under the text only from a few
    # megabytes on, where the tables of a few pages each stop counting:
    # bench/index_size.py.)
    stored, size = pages["wordmill_stored"], len(text.encode())
    assert stored < 0.55 * size, f"{stored} bytes of pages for {size} of text"
    assert "wordmill_text_content" not in pages
    with Index(path) as index:
        for i, piece in enumerate(texts):
            document = index.get(f"s{i}")
            assert document is not None and document.text == piece


def random_text(size: int) -> str:
    """Letters of many scripts at random: text zlib cannot make smaller."""
    rng = random.Random(7)
    letters = [chr(c) for c in (*range(0x61, 0x7B), *range(0x3B1, 0x3C9), *range(0x4E00, 0x4F00))]
    return "".join(rng.choice(letters) if rng.random() > 0.15 else " " for _ in range(size))


TEXTS = {
    "non-ascii": "Größe naïve café — 東京タワー 😀 Ελληνικά русский lighthouse\n" * 40,
    "empty": "",
    "one-word": "lighthouse",
    "large-prose": SAMPLE.read_text(encoding="utf-8") * 12 + " lighthouse",
    "large-random": random_text(400_000) + " lighthouse",
    "title-only": "",
}


@pytest.mark.parametrize("name", TEXTS)
def test_every_text_comes_back_whole_from_get_snippets_and_removal(
    tmp_path: pathlib.Path, name: str
) -> None:
    text = TEXTS[name]
    title = "Lighthouse keeper" if name == "title-only" else None
    path = tmp_path / "texts.db"
    with Index(path) as index:
        index.add(text, source=name, title=title)
        index.add("a neighbour without the word", source="other")
    with Index(path) as index:
        document = index.get(name)
        assert document is not None
        assert (document.text, document.title) == (text, title)
        hits = index.search("lighthouse")
        if text or title:
            assert [hit.source for hit in hits] == [name]
            assert hits[0].title == title
            assert "[lighthouse]" in hits[0].snippet or (not text and hits[0].snippet == "")
        else:
            assert hits == []
    assert checked(path) == 2
    with Index(path) as index:
        assert index.remove(name) == 1
    assert checked(path) == 1
    with Index(path) as index:
        assert index.get(name) is None and index.search("lighthouse") == []
        assert index.search("neighbour")[0].source == "other"


def damaged(blob: bytes, how: str) -> bytes:
    if how == "not-zlib":
        return b"\x00\x01 not a zlib stream" * 4
    if how == "cut-short":
        return blob[: len(blob) // 2]
    if how == "byte-changed":
        middle = len(blob) // 2
        return blob[:middle] + bytes([blob[middle] ^ 0x55]) + blob[middle + 1 :]
    assert how == "bytes-after"
    return blob + b"\x00trailing"


@pytest.mark.parametrize(
    ("how", "reason"),
    [
        ("not-zlib", "incorrect header check"),
        ("cut-short", "its bytes end too soon"),
        ("byte-changed", ".+"),  # whichever of zlib's checks meets it first
        ("bytes-after", "bytes follow its end"),
    ],
)
def test_a_damaged_stored_text_is_refused_as_corrupt_and_the_rest_reads(
    tmp_path: pathlib.Path, how: str, reason: str
) -> None:
    path = tmp_path / "damaged.db"
    with Index(path) as index:
        index.add(SAMPLE.read_text(encoding="utf-8")[:20_000] + " lighthouse", source="hurt")
        index.add("a lighthouse beside it", source="whole")
    connection = sqlite3.connect(path)
    with connection:
        (row, blob) = connection.execute(
            "SELECT s.id, s.body FROM wordmill_stored AS s JOIN wordmill_documents AS d "
            "ON d.id = s.id WHERE d.source = 'hurt'"
        ).fetchall()[0]
        assert isinstance(blob, bytes)  # the text is stored compressed
        connection.execute(
            "UPDATE wordmill_stored SET body = ? WHERE id = ?", (damaged(blob, how), row)
        )
    connection.close()
    before = path.read_bytes()
    message = rf"^{path}: a stored text is corrupt: {reason}$"
    with Index(path) as index:
        with pytest.raises(IndexFileError, match=message):
            index.get("hurt")
        with pytest.raises(IndexFileError, match=message):
            index.search("lighthouse")
        whole = index.get("whole")
        assert whole is not None and whole.text == "a lighthouse beside it"
    assert path.read_bytes() == before


def test_an_index_of_the_format_before_is_named_as_one(tmp_path: pathlib.Path) -> None:
    path = tmp_path / "old.db"
    Index(path).close()
    # The format before kept the texts in the text table; its file has
    # neither the stored table nor the view.
    connection = apsw.Connection(str(path))
    connection.execute("DROP VIEW wordmill_texts")
    connection.execute("DROP TABLE wordmill_stored")
    connection.execute("UPDATE wordmill_settings SET value = '4' WHERE key = 'format'")
    connection.close()
    before = path.read_bytes()
    with pytest.raises(IndexFileError) as raised:
        Index(path)
    assert raised.value.message == (
        f"an index of format 4, which this wordmill (format {FORMAT_VERSION}) does not read; "
        "index the files again into a new database"
    )
    assert path.read_bytes() == before
