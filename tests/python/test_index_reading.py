"""How `wordmill.Index` reads what it indexes: a folder's files read ahead
of their indexing, the sources of a directory however it is spelled, a file
added line by line without holding it whole, and documents added in bulk;
on real files, a real SQLite file and a real interpreter."""

from __future__ import annotations

import gzip
import os
import pathlib
import sqlite3

import pytest
from test_cli import write
from wordmill import Index
from wordmill.index import file_source

OLD_NS = 1_600_000_000 * 10**9


def stored(database: pathlib.Path) -> list[tuple[str, int | None, str, str | None]]:
    """Every document as (source, line, body, title), in source order."""
    connection = sqlite3.connect(database)
    try:
        return connection.execute(
            "SELECT d.source, d.line, t.c0, t.c1 FROM wordmill_documents AS d "
            "JOIN wordmill_text_content AS t ON t.id = d.id ORDER BY d.source, d.line"
        ).fetchall()
    finally:
        connection.close()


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
        name for name in names if not isinstance(expected[name], str) and results[name].error is None
    ]
    write(top, "b.txt.gz", gzip.compress(b"compressed fog now\n"))
    with Index(walked) as index:
        changed = [result for result in index.add_files([top]) if not result.unchanged]
        assert {result.path for result in changed if result.error is None} == {str(top / "b.txt.gz")}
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
