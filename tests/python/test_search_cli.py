"""`wordmill index` and `wordmill search`: a real SQLite index through the
installed command, in a scratch directory."""

from __future__ import annotations

import contextlib
import gzip
import json
import os
import pathlib
import signal
import sqlite3
import subprocess
import time

import pytest
from test_cli import WORDMILL, wordmill, write
from test_index import foreign_database

LINES = (
    "The harbour lights were grey in the fog.\n"
    "Colour photographs of the old harbour hang in the hall.\n"
    "A TV crew filmed the lighthouse keeper's logbooks.\n"
    "The reading room opens at nine.\n"
)
RULES = "gray -> grey;\ntelevision => tv;\nship log ~> logbook;\n"


@pytest.fixture
def indexed(tmp_path: pathlib.Path) -> pathlib.Path:
    write(tmp_path, "notes.txt", LINES)
    write(tmp_path, "harbour.rules", RULES)
    run = wordmill("index", "harbour.db", "notes.txt", "--lines", cwd=tmp_path)
    assert (run.status, run.stdout, run.stderr) == (
        0,
        "1 file indexed, 4 documents, 0 skipped; 4 in harbour.db\n",
        "",
    )
    return tmp_path


def matches(directory: pathlib.Path, *arguments: str, db: str = "harbour.db") -> list[str]:
    """The source:line of each match of a --json search, best first."""
    run = wordmill("search", db, *arguments, "--json", cwd=directory)
    assert run.status in (0, 1), run.stderr
    record = json.loads(run.stdout)
    return [f"{m['source']}:{m['line']}" for m in record["matches"]]


@pytest.mark.parametrize(
    ("arguments", "expected"),
    [
        # Documents are analyzed like queries: stems and possessives.
        (["harbours"], ["notes.txt:1", "notes.txt:2"]),
        (["keepers", "logbook"], ["notes.txt:3"]),
        (['"keeper logbooks"'], ["notes.txt:3"]),
        # A required clause decides alone; a prohibited one removes.
        (["+fog", "harbour"], ["notes.txt:1"]),
        # (A query that holds "-" goes as one argument, as options start with it.)
        (["harbour -colour"], ["notes.txt:1"]),
        # A quoted phrase needs its words together and in order.
        (['"old harbour"'], ["notes.txt:2"]),
        (['"harbour old"'], []),
        # Nothing positive is left of a stop word alone.
        (["the"], []),
        (["gray"], []),
        (["television"], []),
        (['"ship log"'], []),
        # With the rules: a canonical rewrite, an equivalent and an expansion.
        (["gray", "--rules", "harbour.rules"], ["notes.txt:1"]),
        (["television", "--rules", "harbour.rules"], ["notes.txt:3"]),
        (['"ship log"', "--rules", "harbour.rules"], ["notes.txt:3"]),
    ],
)
def test_search_finds_what_the_query_asks_for(
    indexed: pathlib.Path, arguments: list[str], expected: list[str]
) -> None:
    assert sorted(matches(indexed, *arguments)) == sorted(expected)


def test_search_prints_ranked_matches_with_snippets(indexed: pathlib.Path) -> None:
    run = wordmill("search", "harbour.db", "grey", "harbour", "--limit", "1", cwd=indexed)
    assert run.status == 0
    lines = run.stdout.splitlines()
    assert lines[0].split() == ["match", "score", "snippet"]
    assert len(lines) == 2
    assert lines[1].startswith("notes.txt:1 ")
    assert lines[1].endswith("The [harbour] lights were [grey] in the fog.")
    nothing = wordmill("search", "harbour.db", "zebra", cwd=indexed)
    assert (nothing.status, nothing.stdout) == (1, "no match\n")


def test_explain_shows_the_query_and_its_expression(indexed: pathlib.Path) -> None:
    run = wordmill(
        "search", "harbour.db", "+gray -fog", "--rules", "harbour.rules", "--explain", cwd=indexed
    )
    assert run.stdout.splitlines()[:5] == [
        "query: +gray -fog",
        "  occur     clause  terms",
        "  MUST      gray    grei",
        "  MUST_NOT  fog     fog",
        # The documents were indexed without the rules: "gray" finds itself too.
        'expression: (("grei" OR "grai")) NOT (("fog"))',
    ]
    assert run.status == 1


def test_indexing_a_file_again_replaces_its_documents(indexed: pathlib.Path) -> None:
    write(indexed, "notes.txt", "Only one line about ships now.\n")
    run = wordmill("index", "harbour.db", "notes.txt", "--lines", cwd=indexed)
    assert run.stdout == "1 file indexed, 1 document, 0 skipped; 1 in harbour.db\n"
    assert matches(indexed, "harbour") == []
    assert matches(indexed, "ships") == ["notes.txt:1"]
    # Without --lines a file is one document.
    write(indexed, "whole.txt", LINES)
    wordmill("index", "harbour.db", "whole.txt", cwd=indexed)
    assert matches(indexed, "harbour") == ["whole.txt:None"]


def test_the_index_keeps_its_analysis_options(tmp_path: pathlib.Path) -> None:
    write(tmp_path, "notes.txt", LINES)
    run = wordmill(
        "index",
        "custom.db",
        "notes.txt",
        "--lines",
        "--stop-word",
        "harbour",
        "--no-stem",
        cwd=tmp_path,
    )
    assert run.status == 0
    # Everything the index needs is inside the database.
    assert sorted(path.name for path in tmp_path.iterdir()) == ["custom.db", "notes.txt"]
    # Queries are analyzed with the index's options: "harbour" is a stop word
    # there, and without stemming "harbours" is not "harbour".
    search = wordmill("search", "custom.db", "harbour", cwd=tmp_path)
    assert (search.status, search.stdout) == (1, "no match\n")
    search = wordmill("search", "custom.db", "the", "--json", cwd=tmp_path)
    assert sorted(m["line"] for m in json.loads(search.stdout)["matches"]) == [1, 2, 3, 4]
    # Without analysis options an existing index keeps its own; other
    # options are refused, naming the difference.
    again = wordmill("index", "custom.db", "notes.txt", "--lines", cwd=tmp_path)
    assert again.status == 0
    other = wordmill("index", "custom.db", "notes.txt", "--stem", cwd=tmp_path)
    assert other.status == 2
    assert other.stderr == "wordmill: error: --stem given; custom.db was made with stemming=False\n"


# One identifier, path or word a line, and the part words each should be
# found by when its index splits word parts and unifies apostrophes.
PART_LINES = [
    ("fix_memory_leak_in_attr_copy_action", ["fix", "memory", "leak", "attr", "copy", "action"]),
    ("os.path.join", ["os", "path", "join"]),
    ("bzlib.c", ["bzlib", "c"]),
    ("getElementById", ["get", "element", "id"]),
    ("HTTPServer", ["http", "server"]),
    ("utf8 X11", ["utf", "8", "x", "11"]),
    ("ΣΟΦΙΑλόγος", ["ΣΟΦΙ", "αλόγος"]),
    ("abc\u0661\u0662", ["abc", "\u0661\u0662"]),
    ("don\u2019t", ["don't"]),
]


@pytest.mark.parametrize("on", [True, False], ids=["on", "off"])
def test_part_words_find_their_lines_when_the_index_splits(
    tmp_path: pathlib.Path, on: bool
) -> None:
    write(tmp_path, "code.txt", "".join(line + "\n" for line, _ in PART_LINES))
    switches = ["--split-word-parts", "--unify-apostrophes"] if on else ["--no-split-word-parts"]
    run = wordmill("index", "code.db", "code.txt", "--lines", *switches, cwd=tmp_path)
    assert run.status == 0, run.stderr
    for number, (line, parts) in enumerate(PART_LINES, start=1):
        # A whole token is found either way: as a phrase of its parts when on.
        assert matches(tmp_path, line, db="code.db") == [f"code.txt:{number}"], line
        for part in parts:
            expected = [f"code.txt:{number}"] if on else []
            assert matches(tmp_path, part, db="code.db") == expected, (line, part)
    with contextlib.closing(sqlite3.connect(tmp_path / "code.db")) as connection:
        settings = dict(connection.execute("SELECT key, value FROM wordmill_settings"))
    head = "wordmill normalize lowercase possessive stop stem no_fold default_stop_words "
    if on:
        assert settings["tokenize"] == (
            head + "split_word_parts split_at_joiners unify_apostrophes stemmer porter"
        )
    else:
        assert settings["tokenize"] == (
            head + "no_split_word_parts no_split_at_joiners no_unify_apostrophes stemmer porter"
        )
    # The settings are kept once: the tokenizer arguments and the format.
    assert set(settings) == {"format", "tokenize"}


@pytest.mark.parametrize(
    ("arguments", "message"),
    [
        (
            ["search", "missing.db", "x"],
            "missing.db: error: no index here: make one with 'wordmill index'\n",
        ),
        (
            ["index", "new.db", "absent.txt"],
            "absent.txt: error: cannot read file: No such file or directory; skipped\n",
        ),
        (
            ["search", "harbour.db", "x", "--rules", "bad.rules"],
            "bad.rules:2: error: invalid rewrite statement: oops\n",
        ),
        (
            ["index", "notes.txt", "notes.txt"],
            "notes.txt: error: not an SQLite database\n",
        ),
    ],
)
def test_errors_are_one_line_and_status_2(
    indexed: pathlib.Path, arguments: list[str], message: str
) -> None:
    write(indexed, "bad.rules", "a -> b;\noops;\n")
    run = wordmill(*arguments, cwd=indexed)
    assert run.status == 2
    assert run.stderr == message


# ------------------------------------------------- what users run into


def test_an_application_database_is_refused_and_left_byte_for_byte(
    tmp_path: pathlib.Path,
) -> None:
    write(tmp_path, "notes.txt", LINES)
    foreign_database(tmp_path / "app.db")
    before = (tmp_path / "app.db").read_bytes()
    for _ in range(2):
        run = wordmill("index", "app.db", "notes.txt", cwd=tmp_path)
        assert (run.status, run.stdout) == (2, "")
        assert run.stderr == (
            "app.db: error: an SQLite database that wordmill did not make; "
            "give a new file for the index\n"
        )
        assert (tmp_path / "app.db").read_bytes() == before
    search = wordmill("search", "app.db", "harbour", cwd=tmp_path)
    assert search.status == 2
    assert (tmp_path / "app.db").read_bytes() == before


def test_a_moved_index_is_found_again(tmp_path: pathlib.Path) -> None:
    write(tmp_path, "made/notes.txt", LINES)
    write(tmp_path, "made/stop.txt", "# our words\nharbour\n")
    run = wordmill(
        "index",
        "made/notes.db",
        "made/notes.txt",
        "--lines",
        "--stop-words",
        "made/stop.txt",
        "--keep",
        "logbooks",
        cwd=tmp_path,
    )
    assert run.status == 0, run.stderr
    (tmp_path / "moved").mkdir()
    (tmp_path / "made" / "notes.db").rename(tmp_path / "moved" / "index.db")
    for name in ("notes.txt", "stop.txt"):
        (tmp_path / "made" / name).unlink()
    (tmp_path / "made").rmdir()
    search = wordmill("search", "moved/index.db", "logbooks", "--json", cwd=tmp_path)
    assert [m["line"] for m in json.loads(search.stdout)["matches"]] == [3]
    assert wordmill("search", "moved/index.db", "logbook", cwd=tmp_path).status == 1
    assert wordmill("search", "moved/index.db", "harbour", cwd=tmp_path).status == 1


@pytest.mark.parametrize(
    ("arguments", "status", "stderr"),
    [
        # Words given on the command line are trimmed like the lines of a
        # word file, so a keyword with a stray blank is the keyword.
        pytest.param(["--keep", " running"], 0, "", id="keep-trimmed"),
        pytest.param(
            ["--stop-word", "dogs\ncats"],
            2,
            "wordmill: error: --stop-word: 'dogs\\ncats' holds whitespace and can never "
            "match a token\n",
            id="stop-word-inner-newline",
        ),
    ],
)
def test_words_given_on_the_command_line(
    tmp_path: pathlib.Path, arguments: list[str], status: int, stderr: str
) -> None:
    write(tmp_path, "notes.txt", "She kept running.\nHe runs.\n")
    run = wordmill("index", "w.db", "notes.txt", "--lines", *arguments, cwd=tmp_path)
    assert (run.status, run.stderr) == (status, stderr)
    if status == 0:
        assert matches(tmp_path, "running", db="w.db") == ["notes.txt:1"]
    else:
        assert not (tmp_path / "w.db").exists()


@pytest.mark.alone
@pytest.mark.skipif(not os.path.exists("/dev/zero"), reason="no /dev/zero")
@pytest.mark.parametrize("kind", ["device", "fifo"])
def test_a_word_file_that_never_ends_is_refused_at_once(tmp_path: pathlib.Path, kind: str) -> None:
    write(tmp_path, "notes.txt", LINES)
    if kind == "fifo":
        os.mkfifo(tmp_path / "words")
        name = str(tmp_path / "words")
        shown = "words"
    else:
        name = shown = "/dev/zero"
    started = time.monotonic()
    run = wordmill("index", "w.db", "notes.txt", "--stop-words", name, cwd=tmp_path)
    assert time.monotonic() - started < 5  # the interpreter's start included
    assert run.status == 2
    assert run.stderr == f"{shown}: error: word list is not a regular file\n"
    # Nor through a tokenizer argument, as a hostile schema could give it.
    import apsw
    from wordmill import sqlite as wordmill_sqlite

    connection = apsw.Connection(":memory:")
    wordmill_sqlite.load(connection)
    with pytest.raises(apsw.Error):
        connection.execute(
            f"CREATE VIRTUAL TABLE t USING fts5(body, tokenize = 'wordmill stop_words ''{name}''')"
        )
    message = connection.execute("SELECT wordmill_error()").fetchall()[0][0]
    assert message == f"wordmill: word list is not a regular file: {name}"


def test_text_that_is_not_utf8_is_indexed_with_a_warning_or_skipped(
    tmp_path: pathlib.Path,
) -> None:
    write(tmp_path, "latin1.txt", "Caf\xe9 by the harbour\n".encode("latin-1"))
    write(tmp_path, "good.txt", "harbour lights\n")
    run = wordmill("index", "a.db", "latin1.txt", "good.txt", cwd=tmp_path)
    assert (run.status, run.stdout) == (0, "2 files indexed, 2 documents, 0 skipped; 2 in a.db\n")
    assert run.stderr == (
        "latin1.txt: warning: not valid UTF-8 text (byte 0xe9 at offset 3, line 1); "
        "its bad bytes were read as U+FFFD\n"
    )
    assert sorted(matches(tmp_path, "harbour", db="a.db")) == ["good.txt:None", "latin1.txt:None"]
    strict = wordmill("index", "b.db", "latin1.txt", "good.txt", "--strict-utf8", cwd=tmp_path)
    assert (strict.status, strict.stdout) == (
        2,
        "1 file indexed, 1 document, 1 skipped; 1 in b.db\n",
    )
    assert strict.stderr == (
        "latin1.txt: error: not valid UTF-8 text (byte 0xe9 at offset 3, line 1); skipped\n"
    )
    quiet = wordmill("index", "c.db", "latin1.txt", "--quiet", cwd=tmp_path)
    assert (quiet.status, quiet.stderr) == (0, "")


# Names (bytes) of files in one directory: a byte that is not UTF-8 beside
# the name that spells it as an escape, a line break beside a backslash and
# n, and a byte 0x9b beside the C1 control U+009B. Each: its word, its
# source below the directory (as --json gives it), and how the text output
# shows it.
LOOKALIKE_NAMES = [
    (b"caf\xe9.txt", "anchor", "caf\\xe9.txt", "caf\\xe9.txt"),
    (b"caf\\xe9.txt", "beacon", "caf\\\\xe9.txt", "caf\\\\xe9.txt"),
    (b"a\nb.txt", "compass", "a\nb.txt", "a\\nb.txt"),
    (b"a\\nb.txt", "dolphin", "a\\\\nb.txt", "a\\\\nb.txt"),
    (b"c1\x9b.txt", "estuary", "c1\\x9b.txt", "c1\\x9b.txt"),
    (b"c1\xc2\x9b.txt", "ferry", "c1\x9b.txt", "c1\\u009b.txt"),
]


def test_file_names_that_look_alike_are_sources_apart(tmp_path: pathlib.Path) -> None:
    for name, word, _, _ in LOOKALIKE_NAMES:
        write(tmp_path, os.fsdecode(b"dir/" + name), f"caf\xe9 {word} harbour\n".encode("latin-1"))
    run = wordmill("index", "n.db", "dir", cwd=tmp_path)
    assert (run.status, run.stdout) == (0, "6 files indexed, 6 documents, 0 skipped; 6 in n.db\n")
    warning = ": warning: not valid UTF-8 text (byte 0xe9 at offset 3, line 1); its bad bytes"
    assert sorted(line.partition(warning)[0] for line in run.stderr.splitlines()) == sorted(
        f"dir/{shown}" for _, _, _, shown in LOOKALIKE_NAMES
    )
    for _, word, source, shown in LOOKALIKE_NAMES:
        assert matches(tmp_path, word, db="n.db") == [f"dir/{source}:None"]
        text = wordmill("search", "n.db", word, cwd=tmp_path)
        assert text.stdout.splitlines()[1].startswith(f"dir/{shown}  ")
    # Elsewhere the sources are shown whole, as they are stored.
    (tmp_path / "elsewhere").mkdir()
    found = matches(tmp_path / "elsewhere", LOOKALIKE_NAMES[0][1], db="../n.db")
    assert found == [f"{tmp_path}/dir/{LOOKALIKE_NAMES[0][2]}:None"]


def test_a_locked_database_waits_then_says_so(indexed: pathlib.Path) -> None:
    holder = sqlite3.connect(indexed / "harbour.db", isolation_level=None)
    holder.execute("BEGIN EXCLUSIVE")
    try:
        run = wordmill("search", "harbour.db", "harbour", cwd=indexed)
        assert (run.status, run.stdout) == (2, "")
        assert run.stderr == (
            "harbour.db: error: the database is locked by another connection (waited 5 s)\n"
        )
    finally:
        holder.execute("ROLLBACK")
        holder.close()
    assert wordmill("search", "harbour.db", "harbour", cwd=indexed).status == 0


def test_corrupt_settings_are_reported(indexed: pathlib.Path) -> None:
    connection = sqlite3.connect(indexed / "harbour.db")
    connection.execute("UPDATE wordmill_settings SET value = 'x' WHERE key = 'format'")
    connection.commit()
    connection.close()
    for arguments in (["search", "harbour.db", "harbour"], ["index", "harbour.db", "notes.txt"]):
        run = wordmill(*arguments, cwd=indexed)
        assert (run.status, run.stderr) == (
            2,
            "harbour.db: error: the index settings are corrupt: format 'x' is not 5\n",
        )


def test_search_takes_prefixes_boosts_and_fts_syntax(tmp_path: pathlib.Path) -> None:
    write(
        tmp_path,
        "notes.txt",
        "The old call is deprecated.\n"
        "A DeprecationWarning is raised.\n"
        "A security fix for a buffer overflow.\n"
        "Security notes for the release.\n",
    )
    wordmill("index", "n.db", "notes.txt", "--lines", "--no-split-word-parts", cwd=tmp_path)
    # The prefix is of the words as written, though "deprecated" is indexed
    # as "deprec" and "DeprecationWarning" as "deprecationwarn".
    assert sorted(matches(tmp_path, "deprecat*", db="n.db")) == ["notes.txt:1", "notes.txt:2"]
    assert sorted(matches(tmp_path, "Deprec*", db="n.db")) == ["notes.txt:1", "notes.txt:2"]
    explained = wordmill("search", "n.db", "deprecat*", "--explain", cwd=tmp_path)
    assert (
        "prefix deprecat*: terms starting 'deprecat' and the terms of words that do "
        "(deprec, deprecationwarn)\n" in explained.stdout
    )
    # FTS5's own prefix stays that of the analyzed form.
    fts_prefix = wordmill("search", "n.db", "--fts", "deprecat*", "--json", cwd=tmp_path)
    assert [m["line"] for m in json.loads(fts_prefix.stdout)["matches"]] == [2]
    boosted = wordmill("search", "n.db", "+security overflow", "--json", cwd=tmp_path)
    found = json.loads(boosted.stdout)["matches"]
    assert [m["line"] for m in found] == [3, 4]
    assert found[0]["score"] > found[1]["score"] > 0
    fts = wordmill("search", "n.db", "--fts", "security NOT overflowing", "--json", cwd=tmp_path)
    assert [m["line"] for m in json.loads(fts.stdout)["matches"]] == [4]
    bad = wordmill("search", "n.db", "--fts", "security AND (", cwd=tmp_path)
    assert (bad.status, bad.stderr) == (
        2,
        'wordmill: error: not an FTS5 query: fts5: syntax error near ""\n',
    )
    many = wordmill("search", "n.db", " ".join(["the"] * 1025), cwd=tmp_path)
    assert (many.status, many.stderr) == (
        2,
        "wordmill: error: the query has 1025 clauses, more than the 1024 a search takes\n",
    )


def test_directories_standard_input_and_json_lines(tmp_path: pathlib.Path) -> None:
    write(tmp_path, "docs/a.txt", "harbour one\n")
    write(tmp_path, "docs/sub/b.txt", "harbour two\n")
    write(tmp_path, "docs/sub/c.md", "harbour three\n")
    run = wordmill("index", "d.db", "docs", "--glob", "*.txt", cwd=tmp_path)
    assert run.stdout == "2 files indexed, 2 documents, 0 skipped; 2 in d.db\n"
    run = wordmill("index", "d.db", "-", "--lines", cwd=tmp_path, stdin="\nharbour four\n")
    assert run.stdout == "1 file indexed, 1 document, 0 skipped; 3 in d.db\n"
    write(
        tmp_path,
        "records.jsonl",
        '{"key": "r1", "content": "harbour five"}\n{"key": "r2", "content": "lights"}\n',
    )
    run = wordmill(
        "index",
        "d.db",
        "records.jsonl",
        "--jsonl",
        "--text",
        "content",
        "--id",
        "key",
        cwd=tmp_path,
    )
    assert run.stdout == "1 file indexed, 2 documents, 0 skipped; 5 in d.db\n"
    assert sorted(matches(tmp_path, "harbour", db="d.db")) == [
        "<stdin>:2",
        "docs/a.txt:None",
        "docs/sub/b.txt:None",
        "r1:None",
    ]
    write(tmp_path, "broken.jsonl", '{"key": "r3", "content": "fine"}\n{"key": "r4"}\n')
    run = wordmill(
        "index",
        "d.db",
        "broken.jsonl",
        "--jsonl",
        "--strict",
        "--text",
        "content",
        "--id",
        "key",
        cwd=tmp_path,
    )
    assert (run.status, run.stderr) == (
        2,
        "broken.jsonl: error: line 2: no text field 'content'; skipped\n",
    )
    assert run.stdout == "0 files indexed, 0 documents, 1 skipped; 5 in d.db\n"


def test_progress_is_shown_on_a_terminal_only(tmp_path: pathlib.Path) -> None:
    import pty

    write(tmp_path, "notes.txt", LINES)
    controller, terminal = pty.openpty()
    try:
        completed = subprocess.run(
            [str(WORDMILL), "index", "p.db", "notes.txt"],
            cwd=tmp_path,
            stdout=subprocess.PIPE,
            stderr=terminal,
            check=False,
        )
        os.close(terminal)
        terminal = -1
        shown = b""
        with contextlib.suppress(OSError):
            while chunk := os.read(controller, 4096):
                shown += chunk
    finally:
        if terminal >= 0:
            os.close(terminal)
        os.close(controller)
    assert completed.returncode == 0
    assert b"1 file, 1 document" in shown
    assert shown.endswith(b"\r\x1b[K")
    quiet = wordmill("index", "q.db", "notes.txt", cwd=tmp_path)
    assert quiet.stderr == ""


def matching_counts(database: pathlib.Path) -> dict[str, int]:
    """The documents of each source in the index, after SQLite and FTS5 have
    checked the file and the full-text index against its documents."""
    import apsw
    from wordmill import sqlite as wordmill_sqlite

    connection = apsw.Connection(str(database))
    try:
        wordmill_sqlite.load(connection)
        assert connection.execute("PRAGMA integrity_check").fetchall() == [("ok",)]
        connection.execute("INSERT INTO wordmill_text(wordmill_text) VALUES ('integrity-check')")
        rows = connection.execute(
            "SELECT source, count(*) FROM wordmill_documents GROUP BY source"
        ).fetchall()
        (texts,) = connection.execute("SELECT count(*) FROM wordmill_text").fetchone()
    finally:
        connection.close()
    counts = dict(rows)
    assert texts == sum(counts.values())
    return counts


def killed_at(command: list[str], cwd: pathlib.Path, seconds: float) -> None:
    process = subprocess.Popen(command, cwd=cwd, stdout=subprocess.DEVNULL)
    time.sleep(seconds)
    process.send_signal(signal.SIGKILL)
    process.wait()


def test_a_killed_index_run_leaves_whole_files_and_the_next_run_completes(
    tmp_path: pathlib.Path,
) -> None:
    # Enough lines for several batches of additions.
    files = 240
    lines_per_file = 500
    expected = {}
    for number in range(files):
        body = "".join(
            f"harbour line {number} {line} with lights and logbooks\n"
            for line in range(lines_per_file)
        )
        path = write(tmp_path, f"docs/{number:03d}.txt", body)
        expected[str(path)] = lines_per_file
    database = tmp_path / "k.db"
    command = [str(WORDMILL), "index", "k.db", str(tmp_path / "docs"), "--lines", "-q"]
    started = time.monotonic()
    subprocess.run(command, check=True, capture_output=True, cwd=tmp_path)
    whole_run = time.monotonic() - started
    half = [str(tmp_path / "docs" / f"{number:03d}.txt") for number in range(0, files, 2)]

    def check_after_kill() -> None:
        search = wordmill("search", "k.db", "harbour", cwd=tmp_path)
        if search.status == 2:
            # Killed before the index was made: there is none yet.
            assert "holds no wordmill index" in search.stderr, search.stderr
            return
        assert search.status in (0, 1)
        counts = matching_counts(database)
        # Every file is there whole or not at all, and none twice.
        assert all(counts[source] == expected[source] for source in counts)

    fractions = (0.1, 0.3, 0.45, 0.6, 0.75, 0.9)
    # While a new index is made and filled...
    for fraction in fractions:
        database.unlink(missing_ok=True)
        killed_at(command, tmp_path, whole_run * fraction)
        if database.exists():
            check_after_kill()
    # ...and while an existing one, holding half the files, is added to.
    for fraction in fractions:
        database.unlink()
        subprocess.run(
            [*command[:3], *half, "--lines"], check=True, capture_output=True, cwd=tmp_path
        )
        killed_at(command, tmp_path, whole_run * fraction)
        check_after_kill()
        assert set(half) <= set(matching_counts(database))
    finished = subprocess.run(command, cwd=tmp_path, capture_output=True, text=True, check=False)
    assert finished.returncode == 0, finished.stderr
    assert matching_counts(database) == expected
    assert finished.stdout.endswith(f"; {files * lines_per_file} in k.db\n")
    assert matches(tmp_path, '"line 7 3 with"', db="k.db") == ["docs/007.txt:4"]


def test_a_run_killed_while_it_synchronises_a_folder_leaves_each_file_before_or_after(
    tmp_path: pathlib.Path,
) -> None:
    # A folder indexed, then changed: a third of its files rewritten with
    # fewer lines, a third removed, as many new ones added. The run that
    # brings the index in step is killed at moments through it.
    files = 150
    before_lines, after_lines = 500, 300

    def body(number: int, lines: int) -> str:
        return "".join(f"harbour {number} {line} lights\n" for line in range(lines))

    docs = tmp_path / "docs"
    for number in range(files):
        write(docs, f"{number:03d}.txt", body(number, before_lines))
    database = tmp_path / "k.db"
    command = [str(WORDMILL), "index", "k.db", "docs", "--lines", "-q"]
    subprocess.run(command, check=True, capture_output=True, cwd=tmp_path)
    (tmp_path / "before.db").write_bytes(database.read_bytes())
    before = {str(docs / f"{number:03d}.txt"): before_lines for number in range(files)}
    after = {}
    for number in range(files + files // 3):
        path = docs / f"{number:03d}.txt"
        if number % 3 == 0 and number < files:
            write(docs, path.name, body(number, after_lines))
            after[str(path)] = after_lines
        elif number % 3 == 1 and number < files:
            path.unlink()
        else:
            if number >= files:
                write(docs, path.name, body(number, after_lines))
            after[str(path)] = before_lines if number < files else after_lines
    started = time.monotonic()
    subprocess.run(command, check=True, capture_output=True, cwd=tmp_path)
    whole_run = time.monotonic() - started
    assert matching_counts(database) == after
    for fraction in (0.1, 0.3, 0.5, 0.7, 0.85, 0.95):
        database.write_bytes((tmp_path / "before.db").read_bytes())
        killed_at(command, tmp_path, whole_run * fraction)
        counts = matching_counts(database)
        # Each file is there as it was before the run or as it is now...
        assert all(counts[source] in (before.get(source), after.get(source)) for source in counts)
        # ...and none that is still there was lost.
        assert {source for source in before if source in after} <= set(counts)
        finished = wordmill("index", "k.db", "docs", "--lines", cwd=tmp_path)
        assert finished.status == 0, finished.stderr
        assert matching_counts(database) == after


# A folder as users keep one: a repository's store, ignore files, hidden
# names, a binary, compressed text and a page of HTML; each file says
# "harbour" once, so the sources found are the files indexed.
FOLDER = {
    "docs/a.txt": b"harbour lights\n",
    "docs/.git/config": b"[core] harbour\n",
    "docs/.hidden.txt": b"harbour hidden\n",
    "docs/.gitignore": b"build/\n*.log\n!keep.log\n",
    "docs/build/out.txt": b"harbour built\n",
    "docs/run.log": b"harbour log\n",
    "docs/keep.log": b"harbour kept\n",
    "docs/sub/.ignore": b"draft.md\n",
    "docs/sub/draft.md": b"harbour draft\n",
    "docs/sub/notes.md": b"harbour notes\n",
    "docs/tmp/scratch.txt": b"harbour scratch\n",
    "docs/logo.png": b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR harbour",
    "docs/z.txt.gz": gzip.compress(b"harbour zipped\n"),
    "docs/page.html": b"<html><head><title>Harbour Page</title><style>p.class { }</style>"
    b"</head><body><p class='x'>harbour &amp; sea</p><script>var href;</script></body></html>",
}


@pytest.mark.parametrize(
    ("options", "found", "closing"),
    [
        (
            [],
            ["a.txt", "keep.log", "page.html", "sub/notes.md", "tmp/scratch.txt", "z.txt.gz"],
            "6 files indexed, 6 documents, 0 skipped, 1 binary skipped; 6 in f.db",
        ),
        (
            ["--exclude", "tmp/", "--exclude", "*.gz"],
            ["a.txt", "keep.log", "page.html", "sub/notes.md"],
            "4 files indexed, 4 documents, 0 skipped, 1 binary skipped; 4 in f.db",
        ),
        (
            ["--hidden", "--no-ignore"],
            [
                ".git/config",
                ".hidden.txt",
                "a.txt",
                "build/out.txt",
                "keep.log",
                "page.html",
                "run.log",
                "sub/draft.md",
                "sub/notes.md",
                "tmp/scratch.txt",
                "z.txt.gz",
            ],
            "13 files indexed, 13 documents, 0 skipped, 1 binary skipped; 13 in f.db",
        ),
    ],
    ids=["default", "exclude", "hidden-no-ignore"],
)
def test_a_folder_brings_in_only_its_text(
    tmp_path: pathlib.Path, options: list[str], found: list[str], closing: str
) -> None:
    for name, content in FOLDER.items():
        write(tmp_path, name, content)
    run = wordmill("index", "f.db", "docs", *options, cwd=tmp_path)
    assert (run.status, run.stdout, run.stderr) == (0, closing + "\n", "")
    assert sorted(matches(tmp_path, "harbour", "--limit", "50", db="f.db")) == [
        f"docs/{name}:None" for name in found
    ]
    # Of the page, only what a reader sees: no markup, style or script.
    assert matches(tmp_path, "class OR href OR var OR html", "--fts", db="f.db") == []
    assert matches(tmp_path, '"harbour sea"', db="f.db") == ["docs/page.html:None"]


def test_a_file_given_by_name_that_is_binary_or_no_whole_gzip_is_skipped(
    tmp_path: pathlib.Path,
) -> None:
    # (A gzip bomb is refused by what comes out of it, as any file is by its
    # size: test_extract makes one.)
    write(tmp_path, "logo.png", FOLDER["docs/logo.png"])
    write(tmp_path, "cut.txt.gz", gzip.compress(b"harbour cut short\n" * 100)[:-12])
    write(tmp_path, "a.txt", "harbour\n")
    run = wordmill("index", "b.db", "a.txt", "logo.png", "cut.txt.gz", cwd=tmp_path)
    assert (run.status, run.stdout) == (
        2,
        "1 file indexed, 1 document, 1 skipped, 1 binary skipped; 1 in b.db\n",
    )
    assert run.stderr.startswith("cut.txt.gz: error: a gzip file cut short")
    assert run.stderr.endswith("; skipped\n")
    assert matches(tmp_path, "harbour", db="b.db") == ["a.txt:None"]
