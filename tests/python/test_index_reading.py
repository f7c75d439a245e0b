"""How `wordmill.Index` reads what it indexes: a folder's files read ahead
of their indexing, the sources of a directory however it is spelled, a file
added line by line without holding it whole, and documents added in bulk;
on real files, a real SQLite file and a real interpreter."""

from __future__ import annotations

import gzip
import os
import pathlib
import sqlite3
import zlib

import pytest
from test_cli import write
from wordmill import Document, Index
from wordmill.index import file_source

OLD_NS = 1_600_000_000 * 10**9


def stored(database: pathlib.Path) -> list[tuple[str, int | None, str, str | None]]:
    """Every document as (source, line, body, title), in source order."""
    connection = sqlite3.connect(database)
    try:
        rows = connection.execute(
            "SELECT d.source, d.line, t.body, t.title FROM wordmill_documents AS d "
            "JOIN wordmill_stored AS t ON t.id = d.id ORDER BY d.source, d.line"
        ).fetchall()
    finally:
        connection.close()
    # A body is stored compressed where that makes it smaller.
    return [
        (source, line, zlib.decompress(body).decode() if isinstance(body, bytes) else body, title)
        for source, line, body, title in rows
    ]


def hostile_folder(top: pathlib.Path) -> None:
    """Files the thread reads ahead (compressed, HTML), among them those
    whose reading fails at each of its steps, beside plain ones."""
    write(top, "a.txt", "plain harbour text")
    write(top, "b.txt.gz", gzip.compress(b"compressed harbour text\n" * 50))
    write(top, "c.html", "<title>Tides</title><p>harbour &amp; <script>x()</script>pier</p>")
    write(top, "d.html.gz", gzip.compress(b"<p>zipped page of the harbour</p>"))
    write(top, "e.gz", b"\x1f\x8bnot really gzip")
    write(top, "f.html", b"<p>\0binary page</p>")
    write(top, "g.txt.gz", gzip.compress(b"\xff\xfebad bytes harbour"))
    write(top, "h.htm", "")
    os.mkfifo(top / "i.gz")  # no regular file: refused without being opened
    write(top, "sub/j.xhtml", "<html><body><p>deep harbour</p></body></html>")
    for path in top.rglob("*"):
        if path.is_file():
            os.utime(path, ns=(OLD_NS, OLD_NS))


def test_a_folder_read_ahead_gives_what_each_file_added_alone_gives(
    tmp_path: pathlib.Path,
) -> None:
    top = tmp_path / "top"
    hostile_folder(top)
    names = sorted(str(path) for path in top.rglob("*") if not path.is_dir())
    alone = tmp_path / "alone.db"
    with Index(alone) as index:
        expected = {}
        for name in names:
            try:
                expected[name] = index.add_file(name)
            except (OSError, ValueError) as error:
                expected[name] = type(error).__name__
    walked = tmp_path / "walked.db"
    with Index(walked) as index:
        results = {result.path: result for result in index.add_files([top])}
    assert set(results) == set(names)
    for name in names:
        result = results[name]
        if isinstance(expected[name], str):
            assert result.error is not None, name
        else:
            assert result == expected[name], name
    assert stored(walked) == stored(alone)
    # Again, every file read ahead is unchanged; then one changed is read anew.
    with Index(walked) as index:
        again = index.add_files([top])
    assert [result.path for result in again if result.unchanged] == [
        name
        for name in names
        if not isinstance(expected[name], str) and results[name].error is None
    ]
    write(top, "b.txt.gz", gzip.compress(b"compressed fog now\n"))
    with Index(walked) as index:
        changed = [result for result in index.add_files([top]) if not result.unchanged]
        assert {result.path for result in changed if result.error is None} == {
            str(top / "b.txt.gz")
        }
        assert [hit.source for hit in index.search("fog")] == [file_source(top / "b.txt.gz")]


@pytest.mark.parametrize(
    "spelling",
    ["top", "top/", "./top", "./top//", "top/../top", "TOPABS", "TOPABS/", "sub/../top"],
)
def test_a_directory_gives_its_files_the_sources_of_their_absolute_paths(
    tmp_path: pathlib.Path, monkeypatch: pytest.MonkeyPatch, spelling: str
) -> None:
    top = tmp_path / "top"
    (tmp_path / "sub").mkdir()
    names = ["a.txt", "back\\slash.txt", "deep/b.txt", os.fsdecode(b"bad-\xff-utf8.txt")]
    for name in names:
        write(top, name, f"harbour {len(name)}")
    monkeypatch.chdir(tmp_path)
    given = spelling.replace("TOPABS", str(top))
    database = tmp_path / "x.db"
    with Index(database) as index:
        index.add_files([given])
        assert index.sources() == sorted(file_source(top / name) for name in names)
    # Indexed again under another spelling, every file is the one held.
    with Index(database) as index:
        results = index.add_files([str(top)])
    assert all(result.unchanged for result in results)
    assert len(results) == len(names)


# ------------------------------------------------------------ line by line

LINE_CASES = [
    b"",
    b"\n\n\n",
    b"one\ntwo\r\nthree",
    b"one\ntwo\n",
    b"  \n\t\nlast without end",
    b"x" * 40 + b"\n" + b"y" * 25,  # lines longer than a piece
    b"caf\xc3\xa9\nbad \xff byte\nsplit \xe2\x82",  # bad bytes, one cut at the end
    b"\xe2\x82\xac" * 9 + b"\n\xe2\x82\xac",  # a character across pieces
    b"\r\n\r\nafter blank\r",
]


def expected_lines(data: bytes) -> list[tuple[int, str]]:
    text = data.decode("utf-8", "replace")
    kept = []
    for number, line in enumerate(text.split("\n"), start=1):
        line = line.removesuffix("\r")
        if line.strip():
            kept.append((number, line))
    return kept


@pytest.mark.parametrize("data", LINE_CASES)
def test_a_file_read_line_by_line_in_pieces_gives_the_lines_of_its_whole_text(
    tmp_path: pathlib.Path, monkeypatch: pytest.MonkeyPatch, data: bytes
) -> None:
    import wordmill._reading as reading_module

    # Pieces and batches of a few bytes and lines: every cut falls somewhere.
    monkeypatch.setattr(reading_module, "LINES_PIECE", 7)
    monkeypatch.setattr(reading_module, "LINES_BATCH", 2)
    path = write(tmp_path, "notes.txt", data)
    database = tmp_path / "x.db"
    with Index(database) as index:
        result = index.add_file(path, lines=True)
        with path.open("rb") as stream:
            from_stream = index.add_stream(stream, source="stdin", lines=True)
    lines = expected_lines(data)
    by_source: dict[str, list[tuple[int, str]]] = {}
    for source, line, body, _ in stored(database):
        by_source.setdefault(source, []).append((line, body))
    assert by_source.get(file_source(path), []) == lines
    assert by_source.get("stdin", []) == lines
    assert result.documents == from_stream.documents == len(lines)
    try:
        data.decode("utf-8")
        assert result.warning is None
    except UnicodeDecodeError as error:
        line = data.count(b"\n", 0, error.start) + 1
        problem = f"byte 0x{data[error.start]:02x} at offset {error.start}, line {line}"
        assert result.warning == from_stream.warning
        assert (
            result.warning == f"not valid UTF-8 text ({problem}); its bad bytes were read as U+FFFD"
        )
        with pytest.raises(ValueError, match=rf"^not valid UTF-8 text \({problem}\)$"):
            with Index(database) as index:
                index.add_file(path, lines=True, strict_utf8=True)


def test_a_file_refused_halfway_through_its_lines_leaves_the_transaction_as_it_was(
    tmp_path: pathlib.Path, monkeypatch: pytest.MonkeyPatch
) -> None:
    import wordmill._reading as reading_module

    monkeypatch.setattr(reading_module, "LINES_PIECE", 16)
    monkeypatch.setattr(reading_module, "LINES_BATCH", 2)
    good = write(tmp_path, "good.txt", "deprecated harbour\n")
    # The bad byte comes batches after the first lines went in.
    bad = write(tmp_path, "bad.txt", b"deprecation notice\n" * 20 + b"bad \xff\n")
    binary = write(tmp_path, "binary.txt", b"text then\n\0nul")
    database = tmp_path / "x.db"
    with Index(database) as index:
        index.add("kept deprecating", source="notes")
        index.add_file(good, lines=True)
        with pytest.raises(ValueError, match="not valid UTF-8"):
            index.add_file(bad, lines=True, strict_utf8=True)
        with pytest.raises(ValueError, match="NUL"):
            index.add_file(binary, lines=True)
        assert len(index) == 2
        # The words of the refused file went with it: no prefix finds them.
        assert sorted(hit.source for hit in index.search("deprecat*")) == [
            file_source(good),
            "notes",
        ]
    with Index(database) as index:
        assert index.sources() == sorted([file_source(good), "notes"])
        assert sorted(hit.source for hit in index.search("deprecat*")) == [
            file_source(good),
            "notes",
        ]
        # Added again, unchanged; then read whole, its lines are all there.
        assert index.add_file(good, lines=True).unchanged
        assert index.add_file(bad, lines=True).documents == 21


MEMORY_RUN = """
import sys, tracemalloc
from wordmill import Document, Index
tracemalloc.start()
with Index(sys.argv[2]) as index:
    if sys.argv[3] == "file":
        result = index.add_file(sys.argv[1], lines=True)
    else:
        with open(sys.argv[1], "rb") as stream:
            result = index.add_stream(stream, source="stdin", lines=True)
print(result.documents, tracemalloc.get_traced_memory()[1])
"""


@pytest.mark.parametrize("reader", ["file", "stream"])
def test_a_big_file_line_by_line_is_never_held_whole(tmp_path: pathlib.Path, reader: str) -> None:
    import subprocess
    import sys

    # 16 MB of short lines: read whole, their text alone would be as much,
    # and the lines as Python objects several times that.
    line = b"the harbour ships anchored at the pier\n"
    path = tmp_path / "big.txt"
    path.write_bytes(line * (16_000_000 // len(line)))
    output = subprocess.run(
        [sys.executable, "-c", MEMORY_RUN, str(path), str(tmp_path / "x.db"), reader],
        capture_output=True,
        text=True,
        check=True,
    ).stdout.split()
    assert int(output[0]) == 16_000_000 // len(line)
    assert int(output[1]) < 16_000_000 // 2, f"peak of {int(output[1]) / 1e6:.1f} MB"


# ------------------------------------------------------------------ in bulk


def test_add_many_adds_what_a_loop_of_add_adds(
    tmp_path: pathlib.Path, monkeypatch: pytest.MonkeyPatch
) -> None:
    import wordmill.index as index_module

    monkeypatch.setattr(index_module, "MANY_BATCH", 3)  # batches end within the documents
    documents = [
        ("harbour one", {"source": "a"}),
        ("harbour two", {"source": "a", "line": 2, "title": "Second", "fields": {"n": 2}}),
        ("harbour three\0with a NUL", {"source": "b", "title": ""}),
        ("harbour four", {"source": "c", "fields": {"tags": ["x", "y"]}}),
        ("deprecated harbour five", {"source": "c", "line": 5}),
    ]
    looped, bulk = tmp_path / "looped.db", tmp_path / "bulk.db"
    with Index(looped) as index:
        for text, keywords in documents:
            index.add(text, **keywords)  # type: ignore[arg-type]
    with Index(bulk) as index:
        mixed: list[object] = [{"text": text, **keywords} for text, keywords in documents[:3]]
        mixed.append(Document("c", None, None, "harbour four", {"tags": ["x", "y"]}))
        mixed.append({"text": "deprecated harbour five", "line": 5})
        assert index.add_many(iter(mixed), source="c") == 5
        assert [hit.source for hit in index.search("deprecat*")] == ["c"]
        assert index.get("a", 2) == Document("a", 2, "Second", "harbour two", {"n": 2})
    assert stored(bulk) == stored(looped)
    with Index(bulk) as index:
        assert index.add_many(["plain one", "plain two"], source="d") == 2
        assert [(document.line, document.text) for document in [index.get("d")]] == [
            (None, "plain one")
        ]


BAD_DOCUMENTS = [
    (["no source"], None, ValueError, "has no source"),
    (
        [{"text": "x", "source": "a", "colour": 1}],
        None,
        ValueError,
        "does not take: \\['colour'\\]",
    ),
    ([{"source": "a"}], None, ValueError, "has no 'text'"),
    ([b"bytes"], "a", TypeError, "not bytes"),
    ([{"text": 3}], "a", TypeError, "text must be a str, not int"),
    ([{"text": "x", "line": 0}], "a", ValueError, "line must be from 1"),
    ([{"text": "x", "fields": {1: 2}}], "a", TypeError, "only JSON values"),
    (["lone \ud800"], "a", ValueError, "lone surrogate"),
]


@pytest.mark.parametrize(("documents", "source", "error", "message"), BAD_DOCUMENTS)
def test_add_many_refuses_a_bad_document_keeping_those_before_it(
    tmp_path: pathlib.Path, documents: list[object], source: str | None, error: type, message: str
) -> None:
    with Index(tmp_path / "x.db") as index:
        kept = {"text": "kept before", "source": "first"}
        with pytest.raises(error, match=message):
            index.add_many([kept, *documents, "never read"], source=source)
        assert [(hit.source, hit.snippet) for hit in index.search("kept")] == [
            ("first", "[kept] before")
        ]
        assert len(index) == 1


JSONL = (
    '\ufeff{"text": "first harbour", "id": "a", "tag": 1}\n'
    "\n"
    '{"text": "second harbour", "id": "b", "title": "Two"}\n'
    "not json\n"
    '{"text": "third, same id as the first", "id": "a"}\r\n'
    '{"id": "c"}\n'
    '{"text": "caf\u00e9 harbour", "id": "d"}'
)


@pytest.mark.parametrize("piece", [1, 5, 64, 1 << 20])
def test_json_lines_read_in_pieces_give_the_records_of_the_whole_file(
    tmp_path: pathlib.Path, monkeypatch: pytest.MonkeyPatch, piece: int
) -> None:
    import wordmill._reading as reading_module

    monkeypatch.setattr(reading_module, "LINES_PIECE", piece)
    monkeypatch.setattr(reading_module, "LINES_BATCH", 2)
    path = write(tmp_path, "records.jsonl", JSONL)
    database = tmp_path / "x.db"
    with Index(database) as index:
        result = index.add_jsonl(path, id="id", title="title")
        assert result.documents == 4
        assert result.skipped_records == (
            "line 4: not a JSON object: Expecting value: line 1 column 1 (char 0)",
            "line 6: no text field 'text'",
        )
        assert index.get("b") == Document("b", None, "Two", "second harbour", {})
        assert index.get("a") == Document("a", None, None, "first harbour", {"tag": 1})
    assert [row[0] for row in stored(database)] == ["a", "a", "b", "d"]
    # With strict, the refused line takes the whole file, written or not.
    write(tmp_path, "records.jsonl", JSONL.replace('"id": "d"', '"id": "e"'))
    with Index(database) as index:
        with pytest.raises(ValueError, match="^line 4: not a JSON object"):
            index.add_jsonl(path, id="id", title="title", strict=True)
        assert index.sources() == ["a", "b", "d"]
    # Records gone from the file go from the index.
    write(tmp_path, "records.jsonl", '{"text": "only one now", "id": "b"}\n')
    with Index(database) as index:
        assert index.add_jsonl(path, id="id").documents == 1
        assert index.sources() == ["b"]


def test_a_folder_read_another_way_is_read_again_though_unchanged(tmp_path: pathlib.Path) -> None:
    top = tmp_path / "top"
    write(top, "notes.txt", "first harbour line\nsecond harbour line\n")
    write(top, "records.jsonl", '{"text": "a record of the harbour", "id": "r1"}\n')
    for path in top.iterdir():
        os.utime(path, ns=(OLD_NS, OLD_NS))
    database = tmp_path / "x.db"
    ways: list[dict[str, object]] = [
        {},
        {},
        {"lines": True},
        {"lines": True},
        {"lines": True, "strict_utf8": True},
        {"jsonl": True, "pattern": "*.jsonl"},
        {"jsonl": True, "pattern": "*.jsonl", "id": "id"},
        {"jsonl": True, "pattern": "*.jsonl", "id": "id"},
    ]
    seen = []
    for way in ways:
        with Index(database) as index:
            results = index.add_files([top], **way)  # type: ignore[arg-type]
            seen.append(
                sorted(
                    (pathlib.Path(result.path).name, result.documents, result.unchanged)
                    for result in results
                    if not result.removed
                )
            )
    assert seen == [
        [("notes.txt", 1, False), ("records.jsonl", 1, False)],
        [("notes.txt", 1, True), ("records.jsonl", 1, True)],
        [("notes.txt", 2, False), ("records.jsonl", 1, False)],
        [("notes.txt", 2, True), ("records.jsonl", 1, True)],
        [("notes.txt", 2, False), ("records.jsonl", 1, False)],
        [("records.jsonl", 1, False)],
        [("records.jsonl", 1, False)],
        [("records.jsonl", 1, True)],
    ]
