"""`wordmill.Index` when writing fails or is interrupted, when writers take
turns, and when a query is too big: a full tmpfs, a file size limit, real
SIGINTs, writer processes and threads, through the installed package and a
real SQLite."""

from __future__ import annotations

import os
import pathlib
import random
import resource
import signal
import subprocess
import sys
import threading
import time
from collections.abc import Iterator

import apsw
import pytest
from test_cli import WORDMILL, write
from test_search_cli import matching_counts
from wordmill import Index, IndexFileError
from wordmill import sqlite as wordmill_sqlite
from wordmill.index import (
    MAX_QUERY_BYTES,
    MAX_QUERY_PHRASES,
    MAX_QUERY_TERMS,
)

# Words that FTS5 cannot compress into a few pages: a document of them fills
# a small file system quickly.
RANDOM = random.Random(7)
WORDS = ["".join(RANDOM.choices("abcdefghijklmnop", k=7)) for _ in range(20_000)]


def noise(count: int) -> str:
    return " ".join(RANDOM.choices(WORDS, k=count))


@pytest.fixture
def small_disk(tmp_path: pathlib.Path) -> Iterator[pathlib.Path]:
    """A 1 MB tmpfs, mounted for the test."""
    mount = tmp_path / "disk"
    mount.mkdir()
    made = subprocess.run(
        ["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", str(mount)],
        capture_output=True,
        text=True,
        check=False,
    )
    if made.returncode != 0:
        pytest.skip(f"cannot mount a tmpfs here: {made.stderr.strip()}")
    try:
        yield mount
    finally:
        subprocess.run(["umount", "-l", str(mount)], check=False)


def committed(path: pathlib.Path, pending: bool = False) -> tuple[int, int]:
    """The documents and texts another connection sees, after FTS5 checked
    its index (which takes the write lock: not while a transaction is
    `pending`)."""
    connection = apsw.Connection(str(path))
    try:
        wordmill_sqlite.load(connection)
        assert connection.execute("PRAGMA integrity_check").fetchall() == [("ok",)]
        if not pending:
            connection.execute(
                "INSERT INTO wordmill_text(wordmill_text) VALUES ('integrity-check')"
            )
        documents = connection.execute("SELECT count(*) FROM wordmill_documents").fetchall()
        texts = connection.execute("SELECT count(*) FROM wordmill_text").fetchall()
    finally:
        connection.close()
    return documents[0][0], texts[0][0]


def fill(index: Index, prefix: str) -> str:
    """Adds documents until the disk is full; the error's message."""
    for number in range(10_000):
        try:
            index.add(noise(1_500), source=f"{prefix}{number}")
        except IndexFileError as error:
            return error.message
    raise AssertionError("the disk never filled")


@pytest.mark.alone
def test_a_full_disk_rolls_back_to_the_last_commit_and_the_next_add_starts_afresh(
    small_disk: pathlib.Path,
) -> None:
    path = small_disk / "k.db"
    index = Index(path)
    index.add("the harbour lights", source="kept")
    index.commit()
    assert fill(index, "lost") == "database or disk is full"
    # Nothing of the failed transaction is left, and none of what follows
    # commits on its own.
    assert committed(path) == (1, 1)
    assert len(index) == 1
    index.rollback()
    for number in range(3):
        index.add(f"grey fog {number}", source=f"after{number}")
    assert committed(path, pending=True) == (1, 1)
    index.rollback()
    assert len(index) == 1
    # Again, with the ids counted before the failure forgotten.
    assert fill(index, "again") == "database or disk is full"
    index.add("grey fog", source="after")
    index.commit()
    assert committed(path) == (2, 2)
    assert sorted(hit.source for hit in index.search("harbour OR fog", fts=True)) == [
        "after",
        "kept",
    ]
    index.close()


@pytest.mark.alone
def test_the_command_on_a_full_disk_says_so_and_keeps_the_last_commit(
    small_disk: pathlib.Path, tmp_path: pathlib.Path
) -> None:
    write(tmp_path, "first.txt", "the harbour lights\n")
    for number in range(4):
        write(tmp_path, f"docs/{number}.txt", "\n".join(noise(12) for _ in range(3_000)))
    database = small_disk / "k.db"
    first = run_command(["index", str(database), "first.txt", "--lines"], tmp_path)
    assert first.returncode == 0, first.stderr
    full = run_command(["index", str(database), "docs", "--lines"], tmp_path)
    assert (full.returncode, full.stderr) == (2, "disk/k.db: error: database or disk is full\n")
    assert committed(database) == (1, 1)


def run_command(
    arguments: list[str], cwd: pathlib.Path, file_limit: int | None = None
) -> subprocess.CompletedProcess[str]:
    def limited() -> None:
        if file_limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_limit, file_limit))

    return subprocess.run(
        [str(WORDMILL), *arguments],
        cwd=cwd,
        capture_output=True,
        text=True,
        check=False,
        preexec_fn=limited,
    )


LIMITED_CHILD = """
import resource, sys
sys.path.insert(0, {tests!r})
from test_index_transactions import committed, fill
from wordmill import Index
path = {path!r}
index = Index(path)
index.add("the harbour lights", source="kept")
index.commit()
resource.setrlimit(resource.RLIMIT_FSIZE, (600_000, 600_000))
print(fill(index, "lost"))
assert committed(path) == (1, 1), committed(path)
index.rollback()
index.add("grey fog", source="after")
assert committed(path, pending=True) == (1, 1)
index.commit()
assert committed(path) == (2, 2), committed(path)
print(sorted(hit.source for hit in index.search("harbour OR fog", fts=True)))
"""


def test_a_file_size_limit_is_a_full_disk(tmp_path: pathlib.Path) -> None:
    path = tmp_path / "k.db"
    code = LIMITED_CHILD.format(tests=str(pathlib.Path(__file__).parent), path=str(path))
    child = subprocess.run(
        [sys.executable, "-c", code], capture_output=True, text=True, check=False
    )
    assert (child.returncode, child.stderr) == (0, "")
    assert child.stdout == "database or disk is full: File too large\n['after', 'kept']\n"
    # And the command says so.
    for number in range(4):
        write(tmp_path, f"docs/{number}.txt", "\n".join(noise(12) for _ in range(3_000)))
    run = run_command(["index", "f.db", "docs", "--lines"], tmp_path, file_limit=600_000)
    assert (run.returncode, run.stderr) == (
        2,
        "f.db: error: database or disk is full: File too large\n",
    )


def test_sigint_at_random_moments_of_the_command_exits_130_with_a_sound_index(
    tmp_path: pathlib.Path,
) -> None:
    expected = {}
    for number in range(30):
        path = write(tmp_path, f"docs/{number:02d}.txt", "\n".join(noise(10) for _ in range(300)))
        expected[str(path)] = 300
    database = tmp_path / "i.db"
    command = [str(WORDMILL), "index", str(database), "docs", "--lines", "-q"]

    def started() -> subprocess.Popen[str]:
        child = subprocess.Popen(
            command,
            cwd=tmp_path,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
            text=True,
            # The child must not inherit an ignored SIGINT.
            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL),
        )
        # From when the command has begun: the file appears as it opens it.
        while not database.exists() and child.poll() is None:
            time.sleep(0.0005)
        return child

    database.unlink(missing_ok=True)
    child = started()
    began = time.monotonic()
    child.communicate(timeout=60)
    duration = time.monotonic() - began
    random_moments = random.Random(11)
    statuses = []
    for run in range(20):
        database.unlink(missing_ok=True)
        child = started()
        # Half anywhere, half about the end, where it commits and closes.
        low = 0.0 if run % 2 else 0.8
        time.sleep(duration * random_moments.uniform(low, 1.05))
        child.send_signal(signal.SIGINT)
        _, errors = child.communicate(timeout=30)
        statuses.append(child.returncode)
        # Killed by the signal itself only once the interpreter is past
        # the command and is finishing, when the signal's own action
        # is back: the shell reports that as 130 too.
        assert child.returncode in (0, 130, -signal.SIGINT), errors
        assert "Traceback" not in errors, errors
        if made_tables(database):
            counts = matching_counts(database)
            assert all(counts[source] == expected[source] for source in counts)
            if child.returncode == 0:
                assert counts == expected
        else:
            # Stopped before the first commit: the file may hold SQLite's
            # header page (auto_vacuum is set before any table), no more.
            assert child.returncode != 0
    assert 130 in statuses
    # Whatever the last stop left, the next run completes it.
    subprocess.run(command, cwd=tmp_path, check=True, stderr=subprocess.PIPE, timeout=60)
    assert matching_counts(database) == expected


# A real SIGINT, sent by the process to itself at a chosen moment, where a
# random one seldom falls: as a call made in one of the package's functions
# returns ("c_return", the function, the callee), or as a function is
# called ("call", the function, the caller's module). The interpreter
# handles it there, as though it had come just then. The hook says on
# standard error that it sent it, which is all that may be there.
AT_MOMENT = """
import builtins, os, signal, sys
wanted, where, other = sys.argv[1:4]
del sys.argv[1:4]
callees = {"open": builtins.open, "os.close": os.close}
def profile(frame, event, arg):
    if event != wanted or frame.f_code.co_name != where:
        return
    if event == "call":
        here = frame.f_back.f_globals["__name__"] == other
    else:
        here = arg is callees[other] and frame.f_globals["__name__"].startswith("wordmill")
    if here:
        sys.setprofile(None)
        os.write(2, b"SIGINT sent\\n")
        os.kill(os.getpid(), signal.SIGINT)
"""

COMMAND_AT_MOMENT = (
    AT_MOMENT
    + """
from wordmill.cli import program
sys.setprofile(profile)
sys.argv[0] = "wordmill"
raise SystemExit(program())
"""
)


@pytest.mark.parametrize(
    "moment, index, status",
    [
        # A file read for its text: the file object made of the new
        # descriptor, as it is handed back.
        (("c_return", "open_regular_file", "open"), False, 130),
        # The directory's descriptor closed with the index.
        (("c_return", "close", "os.close"), True, 130),
        # As the command has finished and Ctrl-C is being blocked: the
        # outcome stands.
        (("call", "pthread_sigmask", "wordmill.cli"), True, 0),
    ],
)
def test_sigint_at_a_chosen_moment_of_the_command_exits_quietly(
    tmp_path: pathlib.Path, moment: tuple[str, str, str], index: bool, status: int
) -> None:
    expected = {}
    for number in range(3):
        path = write(tmp_path, f"docs/{number}.txt", "\n".join(noise(5) for _ in range(20)))
        expected[str(path)] = 20
    indexing = ["index", "i.db", "docs", "--lines", "-q"]
    arguments = indexing if index else ["terms", "-f", "docs/0.txt"]
    child = subprocess.run(
        [sys.executable, "-c", COMMAND_AT_MOMENT, *moment, *arguments],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        check=False,
        timeout=60,
    )
    # Not a file that "cannot be read", nor a traceback, nor any other error.
    assert (child.returncode, child.stderr) == (status, "SIGINT sent\n")
    if index:
        if status == 0:
            assert matching_counts(tmp_path / "i.db") == expected
        subprocess.run([str(WORDMILL), *indexing], cwd=tmp_path, check=True, timeout=60)
        assert matching_counts(tmp_path / "i.db") == expected


CLOSE_AT_MOMENT = (
    AT_MOMENT
    + """
from wordmill import Index
index = Index(sys.argv[1])
index.add("the harbour lights", source="kept")
index.commit()
sys.setprofile(profile)
try:
    index.close()
except KeyboardInterrupt:
    pass
else:
    raise SystemExit("not interrupted")
# Files opened now take the lowest free descriptors, the ones just closed.
others = [open(sys.argv[1], "rb") for _ in range(8)]
index.close()
print(sorted({len(other.read()) > 0 for other in others}))
"""
)


def test_closing_again_after_a_sigint_in_close_closes_no_other_file(
    tmp_path: pathlib.Path,
) -> None:
    child = subprocess.run(
        [sys.executable, "-c", CLOSE_AT_MOMENT, "c_return", "close", "os.close"]
        + [str(tmp_path / "k.db")],
        capture_output=True,
        text=True,
        check=False,
        timeout=60,
    )
    assert (child.returncode, child.stderr, child.stdout) == (0, "SIGINT sent\n", "[True]\n")


def made_tables(database: pathlib.Path) -> bool:
    if not database.exists() or os.path.getsize(database) == 0:
        return False
    import apsw

    connection = apsw.Connection(str(database))
    try:
        return connection.execute("SELECT count(*) FROM sqlite_schema").fetchone()[0] > 0
    finally:
        connection.close()


# ---------------------------------------------------------------- writers

WRITER = """
import sys, time
from wordmill import Index, IndexFileError
index = Index(sys.argv[1])
files = sys.argv[3:]
end = time.monotonic() + float(sys.argv[2])
commits = errors = 0
while time.monotonic() < end:
    try:
        for name in files:
            index.add_file(name, lines=True)
        index.commit()
        commits += 1
    except IndexFileError as error:
        print(error, file=sys.stderr)
        errors += 1
        index.rollback()
print(commits, errors)
"""


@pytest.fixture
def writer_files(tmp_path: pathlib.Path) -> list[str]:
    # Each transaction takes a few tens of milliseconds.
    return [
        str(write(tmp_path, f"w/{number}.txt", "\n".join(noise(12) for _ in range(40))))
        for number in range(15)
    ]


def check_turns(commits: list[int], errors: list[str]) -> None:
    assert errors == []
    # Each got the lock about as often as the other: a writer that polls
    # for it loses it again and again to one that just committed.
    assert min(commits) >= max(commits) / 4, commits


# Starved writers failed a few times in some thousands of commits: thirty
# seconds of each pair makes thousands.
WRITER_SECONDS = 30.0


def test_two_writer_processes_take_turns_without_a_lock_error(
    tmp_path: pathlib.Path, writer_files: list[str]
) -> None:
    database = tmp_path / "w.db"
    Index(database).close()
    children = [
        subprocess.Popen(
            [sys.executable, "-c", WRITER, str(database), str(WRITER_SECONDS), *writer_files],
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
        )
        for _ in range(2)
    ]
    commits, errors = [], []
    for child in children:
        out, err = child.communicate(timeout=WRITER_SECONDS + 60)
        assert child.returncode == 0, err
        done, failed = map(int, out.split())
        commits.append(done)
        errors.extend(err.splitlines())
        assert failed == len(err.splitlines())
    check_turns(commits, errors)
    assert matching_counts(database) == {name: 40 for name in writer_files}


def test_two_writer_threads_take_turns_without_a_lock_error(
    tmp_path: pathlib.Path, writer_files: list[str]
) -> None:
    database = tmp_path / "w.db"
    Index(database).close()
    commits = [0, 0]
    errors: list[str] = []
    end = time.monotonic() + WRITER_SECONDS

    def writer(number: int) -> None:
        with Index(database) as index:
            while time.monotonic() < end:
                try:
                    for name in writer_files:
                        index.add_file(name, lines=True)
                    index.commit()
                    commits[number] += 1
                except IndexFileError as error:
                    errors.append(str(error))
                    index.rollback()

    threads = [threading.Thread(target=writer, args=(number,)) for number in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    check_turns(commits, errors)


# ---------------------------------------------------------------- queries


@pytest.fixture
def harbour(tmp_path: pathlib.Path) -> Iterator[Index]:
    with Index(tmp_path / "h.db") as index:
        index.add("the harbour lights were grey in the fog", source="a")
        index.add("before harbour\x00after harbour lights", source="nul")
        index.commit()
        yield index


@pytest.mark.parametrize(
    ("query", "fts", "message"),
    [
        pytest.param(
            '"' + "harbour lights " * 100_000 + '"',
            False,
            f"the query is 1500002 bytes long, more than the {MAX_QUERY_BYTES} a search takes",
            id="long-phrase",
        ),
        pytest.param(
            "harbour " * 5_000_000,
            False,
            f"the query is 40000000 bytes long, more than the {MAX_QUERY_BYTES} a search takes",
            id="five-million-clauses",
        ),
        pytest.param(
            '"' + "harbour " * (MAX_QUERY_TERMS + 1) + '"',
            False,
            f"the query has {MAX_QUERY_TERMS + 1} analyzed terms, more than the "
            f"{MAX_QUERY_TERMS} a search takes",
            id="terms",
        ),
        pytest.param(
            # Words without digits, which an index that splits word parts would split off.
            " ".join(
                "w" + "".join(chr(97 + int(d)) for d in str(n))
                for n in range(MAX_QUERY_PHRASES + 1)
            ),
            True,
            f"the query has {MAX_QUERY_PHRASES + 1} phrases and alternatives (an FTS5 query's "
            f"terms each count as one), more than the {MAX_QUERY_PHRASES} a search takes",
            id="fts-phrases",
        ),
        *(
            pytest.param(
                query,
                True,
                "not an FTS5 query: it begins with '*', which FTS5 reads as a special query",
                id=f"fts-special-{name}",
            )
            for name, query in [("star", "*"), ("id", "*id"), ("reads", " * reads")]
        ),
        pytest.param(
            "harbour\0fog", True, "not an FTS5 query: it holds a NUL character", id="fts-nul"
        ),
        pytest.param('"un', True, "not an FTS5 query: unterminated string", id="fts-unterminated"),
        pytest.param(
            "NEAR(a b, x)", True, 'not an FTS5 query: expected integer, got "x"', id="fts-near"
        ),
        pytest.param(
            "\ud800 harbour",
            False,
            "query holds a lone surrogate at index 0, which is not UTF-8 text",
            id="surrogate",
        ),
        pytest.param(
            "harbour \udcff",
            True,
            "query holds a lone surrogate at index 8, which is not UTF-8 text",
            id="fts-surrogate",
        ),
    ],
)
def test_queries_that_are_too_big_or_not_text_are_value_errors(
    harbour: Index, query: str, fts: bool, message: str
) -> None:
    with pytest.raises(ValueError) as raised:
        harbour.search(query, fts=fts)
    assert str(raised.value) == message
    assert [hit.source for hit in harbour.search("fog")] == ["a"]


def test_the_largest_query_taken_is_searched(harbour: Index) -> None:
    phrase = '"' + " ".join(["harbour"] * MAX_QUERY_TERMS) + '"'
    assert harbour.search(phrase) == []
    words = " ".join(["harbour"] * MAX_QUERY_PHRASES)
    assert sorted(hit.source for hit in harbour.search(words, fts=True)) == ["a", "nul"]


def test_a_nul_is_shown_in_the_snippet_with_the_text_after_it(harbour: Index) -> None:
    (hit,) = harbour.search('"after harbour"')
    assert hit.snippet == "before harbour\u2400[after harbour] lights"
    assert [hit.source for hit in harbour.search('"before harbour after"')] == ["nul"]


@pytest.mark.parametrize(
    ("make", "kind", "message"),
    [
        pytest.param(lambda tmp: "", ValueError, "path is empty", id="empty"),
        pytest.param(
            lambda tmp: "/dev/null", IndexFileError, "/dev/null: not a regular file", id="device"
        ),
        pytest.param(
            lambda tmp: str(tmp), IndexFileError, "{tmp}: not a regular file", id="directory"
        ),
        pytest.param(
            lambda tmp: (os.mkfifo(tmp / "fifo"), str(tmp / "fifo"))[1],
            IndexFileError,
            "{tmp}/fifo: not a regular file",
            id="fifo",
        ),
    ],
)
def test_paths_that_can_hold_no_index_are_refused(
    tmp_path: pathlib.Path, make: object, kind: type[Exception], message: str
) -> None:
    path = make(tmp_path)  # type: ignore[operator]
    with pytest.raises(kind) as raised:
        Index(path)
    assert str(raised.value) == message.format(tmp=tmp_path)


@pytest.mark.parametrize(
    ("line", "message"),
    [
        (2**70, f"line must be from 1 to {2**63 - 1}, got {2**70}"),
        (0, f"line must be from 1 to {2**63 - 1}, got 0"),
        (-5, f"line must be from 1 to {2**63 - 1}, got -5"),
    ],
)
def test_a_line_out_of_range_is_a_value_error_and_loses_nothing(
    harbour: Index, line: int, message: str
) -> None:
    harbour.add("pending harbour", source="pending")
    with pytest.raises(ValueError) as raised:
        harbour.add("harbour", source="x", line=line)
    assert str(raised.value) == message
    harbour.add("harbour", source="largest", line=2**63 - 1)
    harbour.commit()
    assert sorted(hit.source for hit in harbour.search("harbour")) == [
        "a",
        "largest",
        "nul",
        "pending",
    ]


# ------------------------------------------------------------ interrupts

SEARCH_CHILD = """
import os, sys, threading, time
from wordmill import Index
threading.Timer(60, lambda: os._exit(3)).start()
index = Index(sys.argv[1])
index.add("seed", source="seed")
rows = [("harbour light ship fog grey keeper tide rope " * 8).strip()] * 20_000
for number, text in enumerate(rows):
    index.add(text, source=str(number))
index.commit()
words = " ".join(f"{word}*" for word in "harbour light ship fog grey keeper tide rope".split())
query = " OR ".join([words] * 16)
print("ready", flush=True)
try:
    while True:
        index.search(query, fts=True, limit=5)
except KeyboardInterrupt:
    print("interrupted", flush=True)
print(index.search("seed")[0].source, len(index), flush=True)
os._exit(0)
"""


@pytest.mark.alone
def test_sigint_stops_a_long_search_and_the_index_stays_usable(tmp_path: pathlib.Path) -> None:
    with subprocess.Popen(
        [sys.executable, "-c", SEARCH_CHILD, str(tmp_path / "s.db")],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL),
    ) as child:
        assert child.stdout is not None and child.stderr is not None
        try:
            assert child.stdout.readline() == "ready\n", child.stderr.read()
            time.sleep(1)
            child.send_signal(signal.SIGINT)
            sent = time.monotonic()
            assert child.stdout.readline() == "interrupted\n", child.stderr.read()
            answered = time.monotonic() - sent
            assert child.stdout.readline() == "seed 20001\n", child.stderr.read()
            assert child.wait(timeout=30) == 0
        finally:
            if child.poll() is None:
                child.kill()
    assert answered < 0.5


def test_a_closed_index_says_so(tmp_path: pathlib.Path) -> None:
    with Index(tmp_path / "c.db") as index:
        index.add("harbour", source="a")
        index.close()
    index.close()
    for call in (
        lambda: index.add("harbour", source="b"),
        lambda: index.search("harbour"),
        lambda: len(index),
    ):
        with pytest.raises(IndexFileError, match=r"c\.db: the index is closed$"):
            call()
    with Index(tmp_path / "c.db") as again:
        assert [hit.source for hit in again.search("harbour")] == ["a"]
