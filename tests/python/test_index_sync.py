"""A file or a directory indexed again: the index brought in step with it,
through `wordmill.Index` and the `wordmill index`, `remove` and `sources`
commands, on real files and a real SQLite file."""

from __future__ import annotations

import os
import pathlib
import random
import sqlite3

import pytest
from test_cli import wordmill, write
from wordmill import Index
from wordmill.index import file_source

# A time long enough ago that the index trusts it (a file changed in the
# last moments may change again within the same tick of the clock).
OLD_NS = 1_600_000_000 * 10**9


def documents(database: pathlib.Path) -> dict[str, list[int]]:
    """The ids of each source's documents: a document analyzed again gets
    a new one."""
    connection = sqlite3.connect(database)
    try:
        rows = connection.execute("SELECT source, id FROM wordmill_documents ORDER BY id")
        held: dict[str, list[int]] = {}
        for source, number in rows:
            held.setdefault(source, []).append(number)
        return held
    finally:
        connection.close()


def found(index: Index, word: str) -> list[str]:
    return sorted(hit.source for hit in index.search(word, limit=100))


def test_a_directory_indexed_again_is_the_truth_for_what_lies_below_it(
    tmp_path: pathlib.Path,
) -> None:
    top = tmp_path / "top"
    write(top, "a.txt", "harbour a")
    write(top, "sub/b.txt", "harbour b")
    write(top, "sub/deep/c.txt", "harbour c")
    write(top, "sub/d.md", "harbour d")
    write(top, "subway/e.txt", "harbour e")  # a name that begins like "sub"
    database = tmp_path / "x.db"
    with Index(database) as index:
        index.add_files([top / "a.txt", top / "sub", top / "subway"])
        index.add("harbour by name", source="notes/1")
    (top / "sub/b.txt").unlink()
    write(top, "sub/deep/c.txt", "harbour c, longer now and with fog")
    write(top, "sub/new.txt", "harbour new")
    with Index(database) as index:
        results = index.add_files([top / "sub"], pattern="*.txt")
        assert {
            (os.path.relpath(result.path, top), result.documents, result.unchanged, result.removed)
            for result in results
        } == {
            ("sub/deep/c.txt", 1, False, False),
            ("sub/new.txt", 1, False, False),
            # Gone, and no longer matching the pattern given.
            ("sub/b.txt", 0, False, True),
            ("sub/d.md", 0, False, True),
        }
        expected = [
            "notes/1",
            *(file_source(top / name) for name in ("a.txt", "sub/deep/c.txt", "sub/new.txt")),
            file_source(top / "subway/e.txt"),
        ]
        assert index.sources() == sorted(expected)
        assert found(index, "harbour") == sorted(expected)
        assert found(index, "fog") == [file_source(top / "sub/deep/c.txt")]
        # The removals were in the transaction of the additions.
        index.rollback()
        assert file_source(top / "sub/b.txt") in index.sources()
    # A directory gone entirely is the truth too, when given.
    with Index(database) as index:
        index.add_files([top / "sub"])
        for path in sorted((top / "sub").rglob("*"), reverse=True):
            path.rmdir() if path.is_dir() else path.unlink()
        assert [result.removed for result in index.add_files([top / "sub"])] == [True] * 3
        assert index.sources() == sorted(
            ["notes/1", file_source(top / "a.txt"), file_source(top / "subway/e.txt")]
        )


# How a file changes between two runs, and whether the second run analyzes
# it again (and with what).
CHANGES = [
    # Same bytes, a new time: the bytes are read and compared, not analyzed.
    ("touched", b"harbour fog", None, False),
    # Other bytes of another size, with the old time put back: replaced.
    ("longer, same time", b"harbour fog and lights", OLD_NS, True),
    # Other bytes of the same size at the same old time: the size and time
    # are all that is looked at, and the file is not read.
    ("same size and time", b"harbour ice", OLD_NS, False),
    # The same, for a file whose time was too recent to trust.
    ("same size, recent time", b"harbour ice", "recent", True),
]


@pytest.mark.parametrize(("change", "data", "mtime", "analyzed"), CHANGES)
def test_a_file_is_read_again_only_when_its_size_or_time_changed(
    tmp_path: pathlib.Path, change: str, data: bytes, mtime: object, analyzed: bool
) -> None:
    path = write(tmp_path, "docs/a.txt", b"harbour fog")
    if mtime != "recent":
        os.utime(path, ns=(OLD_NS, OLD_NS))
    # Another file, so that a document analyzed again has an id of its own.
    os.utime(write(tmp_path, "docs/b.txt", b"other"), ns=(OLD_NS, OLD_NS))
    before = path.stat().st_mtime_ns
    database = tmp_path / "x.db"
    with Index(database) as index:
        index.add_files([tmp_path / "docs"])
    ids = documents(database)
    path.write_bytes(data)
    if mtime is not None:
        os.utime(path, ns=(before, before))
    with Index(database) as index:
        result, other = index.add_files([tmp_path / "docs"])
        assert (result.documents, result.unchanged, other.unchanged) == (1, not analyzed, True)
        assert found(index, data.split()[-1].decode()) == (
            [file_source(path)] if analyzed or data == b"harbour fog" else []
        )
    assert (documents(database) != ids) == analyzed
    # The next run finds it unchanged, and writes nothing.
    size = database.stat().st_size
    with Index(database) as index:
        assert [result.unchanged for result in index.add_files([path])] == [True]
    assert database.stat().st_size == size


def test_a_json_lines_file_is_the_truth_for_its_records(tmp_path: pathlib.Path) -> None:
    folder = tmp_path / "records"
    first = write(
        folder, "a.jsonl", '{"id": "r1", "text": "harbour"}\n{"id": "r2", "text": "fog"}\n'
    )
    second = write(folder, "b.jsonl", '{"id": "r3", "text": "harbour lights"}\n')
    with Index(tmp_path / "x.db") as index:
        index.add_jsonl(first, id="id")
        index.add_jsonl(second, id="id")
        # r2 leaves the first file; r3 moves from the second file to it.
        first.write_text('{"id": "r1", "text": "harbour"}\n{"id": "r3", "text": "ice"}\n')
        index.add_jsonl(first, id="id")
        assert index.sources() == ["r1", "r3"]
        assert found(index, "ice") == ["r3"]
        # The second file, read again, gives r3 back; the first no longer
        # owns it, so the first file's removal leaves it.
        second.write_text('{"id": "r3", "text": "harbour lights again"}\n')
        index.add_jsonl(second, id="id")
        assert index.remove(first) == 1
        assert index.sources() == ["r3"]
        assert found(index, "harbour") == ["r3"]
        # Read in a directory, as the command reads it. (An id two files
        # give is held by the one read last.)
        first.write_text('{"id": "r1", "text": "harbour"}\n')
        index.add_files([folder], jsonl=True, id="id")
        assert index.sources() == ["r1", "r3"]
        first.unlink()
        results = index.add_files([folder], jsonl=True, id="id")
        assert [(result.removed, result.unchanged) for result in results] == [
            (False, True),
            (True, False),
        ]
        assert index.sources() == ["r3"]


# remove(PATH) as a user writes it, from inside the folder.
REMOVALS = [
    ("a.txt", ["notes/1", "sub/b.txt", "sub/deep/c.txt"], 1),
    ("./a.txt", ["notes/1", "sub/b.txt", "sub/deep/c.txt"], 1),
    ("ABSOLUTE/a.txt", ["notes/1", "sub/b.txt", "sub/deep/c.txt"], 1),
    ("sub", ["a.txt", "notes/1"], 2),
    ("./sub/", ["a.txt", "notes/1"], 2),
    ("sub/deep/../b.txt", ["a.txt", "notes/1", "sub/deep/c.txt"], 1),
    ("notes/1", ["a.txt", "sub/b.txt", "sub/deep/c.txt"], 1),
    (".", ["notes/1"], 3),
    ("su", ["a.txt", "notes/1", "sub/b.txt", "sub/deep/c.txt"], 0),
    ("notes", ["a.txt", "notes/1", "sub/b.txt", "sub/deep/c.txt"], 0),
    ("", ["a.txt", "notes/1", "sub/b.txt", "sub/deep/c.txt"], 0),
]


@pytest.mark.parametrize(("path", "left", "removed"), REMOVALS)
def test_remove_takes_a_path_as_a_user_writes_it(
    tmp_path: pathlib.Path,
    monkeypatch: pytest.MonkeyPatch,
    path: str,
    left: list[str],
    removed: int,
) -> None:
    folder = tmp_path / "folder"
    for name in ("a.txt", "sub/b.txt", "sub/deep/c.txt"):
        write(folder, name, "harbour")
    monkeypatch.chdir(folder)
    with Index(tmp_path / "x.db") as index:
        index.add_files(["a.txt", "sub"])
        index.add("harbour", source="notes/1")
        # Whether the file is still there or not.
        (folder / "sub/b.txt").unlink()
        assert index.remove(path.replace("ABSOLUTE", str(folder))) == removed
        prefix = file_source(folder) + "/"
        assert sorted(source.removeprefix(prefix) for source in index.sources()) == left
        # What is removed is forgotten as a file too: added again, it is read.
        if "a.txt" not in left:
            assert not any(result.unchanged for result in index.add_files(["a.txt"]))


def test_the_file_after_every_file_changed_is_near_a_fresh_index(tmp_path: pathlib.Path) -> None:
    words = [f"w{number}" for number in range(3000)]
    generator = random.Random(7)

    def fill(seed: str) -> None:
        for number in range(300):
            text = " ".join(generator.choice(words) for _ in range(300))
            write(tmp_path, f"docs/{number:03d}.txt", f"{seed} {text}\n")

    fill("first")
    kept = tmp_path / "kept.db"
    with Index(kept) as index:
        index.add_files([tmp_path / "docs"])
    size = kept.stat().st_size
    with Index(kept) as index:
        assert all(result.unchanged for result in index.add_files([tmp_path / "docs"]))
    assert kept.stat().st_size == size
    for seed in ("second", "third"):
        fill(seed)
        with Index(kept) as index:
            assert not any(result.unchanged for result in index.add_files([tmp_path / "docs"]))
        fresh = tmp_path / f"{seed}.db"
        with Index(fresh) as index:
            index.add_files([tmp_path / "docs"])
        assert kept.stat().st_size <= 1.15 * fresh.stat().st_size
        with Index(kept) as index:
            assert len(index.search(seed, limit=1000)) == 300
            assert index.search("first") == []


def test_the_commands_keep_a_folder_in_step_and_remove_and_list_sources(
    tmp_path: pathlib.Path,
) -> None:
    write(tmp_path, "a.txt", "harbour a")
    write(tmp_path, "sub/b.txt", "harbour b")
    write(tmp_path, "sub/c.txt", "harbour c")
    run = wordmill("index", "x.db", "a.txt", "sub", cwd=tmp_path)
    assert (run.status, run.stdout) == (0, "3 files indexed, 3 documents, 0 skipped; 3 in x.db\n")
    (tmp_path / "sub/b.txt").unlink()
    run = wordmill("index", "x.db", "sub", cwd=tmp_path)
    assert (run.status, run.stdout, run.stderr) == (
        0,
        "0 files indexed, 0 documents, 1 unchanged, 1 removed, 0 skipped; 2 in x.db\n",
        "",
    )
    search = wordmill("search", "x.db", "harbour", "--json", cwd=tmp_path)
    assert '"sub/b.txt"' not in search.stdout and '"sub/c.txt"' in search.stdout
    echo = wordmill("index", "x.db", "-", cwd=tmp_path, stdin="harbour from stdin")
    assert echo.status == 0
    listed = wordmill("sources", "x.db", cwd=tmp_path)
    assert (listed.status, listed.stdout) == (0, "<stdin>\na.txt\nsub/c.txt\n")
    # What sources lists, remove takes; a PATH that removes nothing is a
    # warning and status 1, and the others are still removed.
    run = wordmill("remove", "x.db", "./a.txt", "nothing/here", "<stdin>", cwd=tmp_path)
    assert (run.status, run.stdout, run.stderr) == (
        1,
        "2 documents removed; 1 in x.db\n",
        "nothing/here: warning: no documents of this source or below this path; nothing removed\n",
    )
    run = wordmill("remove", "x.db", str(tmp_path / "sub"), cwd=tmp_path)
    assert (run.status, run.stdout, run.stderr) == (0, "1 document removed; 0 in x.db\n", "")
    assert wordmill("sources", "x.db", cwd=tmp_path).stdout == ""
    # Neither makes an index where there is none.
    for command in (["sources", "none.db"], ["remove", "none.db", "a.txt"]):
        run = wordmill(*command, cwd=tmp_path)
        assert run.status == 2 and "no index here" in run.stderr, run.stderr
        assert not (tmp_path / "none.db").exists()


def test_documents_removed_in_an_open_transaction_are_gone_from_its_searches(
    tmp_path: pathlib.Path,
) -> None:
    # Texts of removed documents leave the full-text table only before a
    # read or the commit; neither a search nor a new document meets them.
    with Index(tmp_path / "x.db") as index:
        for number in range(3):
            index.add(f"harbour {number}", source=f"s{number}")
        index.commit()
        assert index.remove("s1") + index.remove("s2") == 2
        assert [hit.source for hit in index.search("harbour", limit=1)] == ["s0"]
        assert index.remove("s0") == 1
        # The id of the last document removed is not taken again while its
        # text waits to be removed.
        index.add("harbour again", source="s3")
        assert [hit.source for hit in index.search("harbour")] == ["s3"]
    with Index(tmp_path / "x.db") as index:
        assert [hit.source for hit in index.search("harbour")] == ["s3"]
        assert len(index) == 1


def test_files_the_walk_now_leaves_out_are_removed(tmp_path: pathlib.Path) -> None:
    folder = tmp_path / "folder"
    for name in ("a.txt", "b.txt", "c.txt", "d.log"):
        write(folder, name, f"harbour {name}")
    with Index(tmp_path / "x.db") as index:
        index.add_files([folder])
        # Ignored, excluded, turned binary: no longer text of the folder's.
        write(folder, ".gitignore", "b.txt\n")
        write(folder, "c.txt", b"harbour\0binary")
        results = index.add_files([folder], exclude=["*.log"])
        assert sorted(
            (os.path.basename(result.path), result.binary, result.removed) for result in results
        ) == [
            ("a.txt", False, False),
            ("b.txt", False, True),
            ("c.txt", False, True),
            ("c.txt", True, False),
            ("d.log", False, True),
        ]
        assert index.sources() == [file_source(folder / "a.txt")]


def test_the_command_keeps_json_lines_records_in_step(tmp_path: pathlib.Path) -> None:
    records = write(
        tmp_path, "in/r.jsonl", '{"id": "a", "text": "harbour"}\n{"id": "b", "text": "fog"}\n'
    )
    run = wordmill("index", "x.db", "in", "--jsonl", "--id", "id", cwd=tmp_path)
    assert (run.status, run.stdout) == (0, "1 file indexed, 2 documents, 0 skipped; 2 in x.db\n")
    records.write_text('{"id": "b", "text": "fog again"}\n', encoding="utf-8")
    run = wordmill("index", "x.db", "in", "--jsonl", "--id", "id", cwd=tmp_path)
    assert (run.status, run.stdout) == (0, "1 file indexed, 1 document, 0 skipped; 1 in x.db\n")
    assert wordmill("sources", "x.db", cwd=tmp_path).stdout == "b\n"
    # Removing the file by its path removes the records it gave.
    run = wordmill("remove", "x.db", "in/r.jsonl", cwd=tmp_path)
    assert (run.status, run.stdout) == (0, "1 document removed; 0 in x.db\n")
