"""The `wordmill` command under hostile use: arguments and file names that are
not UTF-8, sources without end, include fan-outs, closed and full output,
huge numbers and huge statements. Whatever it is given, it ends with exit
status 0, 1 or 2 and at most error lines, never a traceback."""

from __future__ import annotations

import json
import os
import pathlib
import random
import subprocess
import sys
from dataclasses import dataclass

import pytest

WORDMILL = pathlib.Path(sys.executable).parent / "wordmill"


@dataclass
class Run:
    status: int
    stdout: bytes
    stderr: str


def wordmill(
    *arguments: str | bytes,
    cwd: pathlib.Path,
    stdin: bytes | int = b"",
    shell_redirect: str = "",
) -> Run:
    """Runs the command; `shell_redirect` (e.g. ">&-") is applied by a shell."""
    command: list[str | bytes] = [str(WORDMILL), *arguments]
    if shell_redirect:
        command = ["/bin/sh", "-c", f'exec "$@" {shell_redirect}', "sh", *command]
    completed = subprocess.run(
        command,
        cwd=cwd,
        input=stdin if isinstance(stdin, bytes) else None,
        stdin=None if isinstance(stdin, bytes) else stdin,
        capture_output=True,
        check=False,
        timeout=60,
    )
    stderr = completed.stderr.decode("utf-8", "backslashreplace")
    assert "Traceback" not in stderr, stderr
    return Run(completed.returncode, completed.stdout, stderr)


def last_line(run: Run) -> str:
    return run.stderr.splitlines()[-1]


# ---------------------------------------------------------------- loads without bound


def write_fan_out(directory: pathlib.Path, levels: int) -> pathlib.Path:
    """f0.rules ... each including the next twice, about 4 KB each: one check
    of f0.rules stands for 2^(levels-1) loads of the last file."""
    for level in range(levels):
        body = "# " + "x" * 4096 + "\n"
        if level + 1 < levels:
            body += f"include f{level + 1}.rules;\n" * 2
        else:
            body += "leaf -> rule;\n"
        (directory / f"f{level}.rules").write_text(body)
    return directory / "f0.rules"


def test_an_include_fan_out_ends_at_the_file_limit(tmp_path: pathlib.Path) -> None:
    write_fan_out(tmp_path, 21)
    run = wordmill("check", "f0.rules", cwd=tmp_path)
    assert run.status == 2
    assert run.stderr == ""
    assert run.stdout.decode().splitlines() == [
        "f19.rules:2: error: rewrite load exceeds the limit of 10000 files read: "
        f"{tmp_path}/f20.rules",
        "1 file checked, 0 rules (1 did not load): 1 error, 0 warnings",
    ]


@pytest.fixture
def special_files(tmp_path: pathlib.Path) -> pathlib.Path:
    """A FIFO with no writer and symbolic links to it and to /dev/zero, rule
    files that include them, and a directory holding a text file beside a
    FIFO and a link to /dev/zero."""
    os.mkfifo(tmp_path / "fifo")
    (tmp_path / "fifo.link").symlink_to(tmp_path / "fifo")
    (tmp_path / "zero.link").symlink_to("/dev/zero")
    (tmp_path / "fifo.rules").write_text('tv -> television;\ninclude "fifo";\n')
    (tmp_path / "zero.rules").write_text('tv -> television;\ninclude "/dev/zero";\n')
    (tmp_path / "dir").mkdir()
    (tmp_path / "dir" / "a.txt").write_text("the television\n")
    os.mkfifo(tmp_path / "dir" / "b.fifo")
    (tmp_path / "dir" / "c.zero").symlink_to("/dev/zero")
    return tmp_path


NOT_REGULAR = "rewrite file is not a regular file: "


# Every subcommand that reads a file, given what would wait for a writer or
# read without end, and the line it refuses it with: before reading a byte
# (/dev/zero read to the limit would say so), and without waiting (a wait
# ends the command at the timeout of `wordmill`, failing the test).
SPECIAL_FILE_CASES = [
    (["check", "fifo.rules"], "stdout", "fifo.rules:2: error: " + NOT_REGULAR + "{root}/fifo"),
    (["check", "zero.rules"], "stdout", "zero.rules:2: error: " + NOT_REGULAR + "/dev/zero"),
    (["check", "fifo.link"], "stdout", "fifo.link: error: " + NOT_REGULAR + "{root}/fifo.link"),
    (["check", "zero.link"], "stdout", "zero.link: error: " + NOT_REGULAR + "{root}/zero.link"),
    (["check", "/dev/zero"], "stdout", "/dev/zero: error: " + NOT_REGULAR + "/dev/zero"),
    # Rule text on a pipe is `check -`; a path to the pipe is no file.
    (["check", "/dev/stdin"], "stdout", "/dev/stdin: error: " + NOT_REGULAR + "/dev/stdin"),
    (
        ["query", "--rules", "fifo.rules", "tv"],
        "stderr",
        "fifo.rules:2: error: " + NOT_REGULAR + "{root}/fifo",
    ),
    (
        ["query", "--rules", "zero.rules", "tv"],
        "stderr",
        "zero.rules:2: error: " + NOT_REGULAR + "/dev/zero",
    ),
    (
        ["search", "db", "--rules", "fifo.rules", "tv"],
        "stderr",
        "fifo.rules:2: error: " + NOT_REGULAR + "{root}/fifo",
    ),
    (["analyze", "--file", "fifo"], "stderr", "fifo: error: cannot read file: not a regular file"),
    (
        ["analyze", "--file", "zero.link"],
        "stderr",
        "zero.link: error: cannot read file: not a regular file",
    ),
    (["analyze", "--config", "fifo", "x"], "stderr", "fifo: error: not a regular file"),
    (
        ["analyze", "--config", "zero.link", "x"],
        "stderr",
        "zero.link: error: not a regular file",
    ),
    (
        ["analyze", "--stop-words", "fifo.link", "x"],
        "stderr",
        "fifo.link: error: word list is not a regular file",
    ),
    (
        ["index", "db", "fifo"],
        "stderr",
        "fifo: error: cannot read file: not a regular file; skipped",
    ),
    (
        ["index", "--jsonl", "db", "zero.link"],
        "stderr",
        "zero.link: error: cannot read file: not a regular file; skipped",
    ),
]


@pytest.mark.skipif(not os.path.exists("/dev/zero"), reason="no /dev/zero")
@pytest.mark.parametrize(
    ("arguments", "stream", "expected"),
    SPECIAL_FILE_CASES,
    ids=[" ".join(arguments) for arguments, _, _ in SPECIAL_FILE_CASES],
)
def test_special_files_are_refused_at_once(
    special_files: pathlib.Path, arguments: list[str], stream: str, expected: str
) -> None:
    if arguments[0] == "search":
        assert wordmill("index", "db", "dir/a.txt", cwd=special_files).status == 0
    # Standard input is a pipe with a writer that never writes: a command
    # that read from it would wait.
    reading, writing = os.pipe()
    try:
        run = wordmill(*arguments, cwd=special_files, stdin=reading)
    finally:
        os.close(reading)
        os.close(writing)
    assert run.status == 2
    lines = (run.stdout.decode() if stream == "stdout" else run.stderr).splitlines()
    expected = expected.format(root=special_files)
    assert lines[0] == expected


def test_index_of_a_directory_skips_what_is_no_regular_file(special_files: pathlib.Path) -> None:
    run = wordmill("index", "db", "dir", cwd=special_files)
    assert (run.status, run.stderr.splitlines(), run.stdout.decode().splitlines()) == (
        2,
        [
            "dir/b.fifo: error: cannot read file: not a regular file; skipped",
            "dir/c.zero: error: cannot read file: not a regular file; skipped",
        ],
        ["1 file indexed, 1 document, 2 skipped; 1 in db"],
    )
    # The write lock was let go: another writer goes on at once.
    (special_files / "dir" / "d.txt").write_text("more text\n")
    assert wordmill("index", "db", "dir/d.txt", cwd=special_files).status == 0
    found = wordmill("search", "db", "television", cwd=special_files)
    assert found.status == 0
    assert "dir/a.txt" in found.stdout.decode()


def test_index_skips_a_jsonl_file_nested_too_deeply(tmp_path: pathlib.Path) -> None:
    (tmp_path / "a.jsonl").write_text('{"text": "first file"}\n')
    depth = 200_000
    (tmp_path / "b.jsonl").write_text('{"text": "fine"}\n' + "[" * depth + "]" * depth + "\n")
    (tmp_path / "c.jsonl").write_text('{"text": "last file"}\n')
    files = ("a.jsonl", "b.jsonl", "c.jsonl")
    run = wordmill("index", "--jsonl", "--strict", "db", *files, cwd=tmp_path)
    assert (run.status, run.stderr.splitlines(), run.stdout.decode().splitlines()) == (
        2,
        ["b.jsonl: error: line 2: not a JSON object: nested too deeply; skipped"],
        ["2 files indexed, 2 documents, 1 skipped; 2 in db"],
    )
    # Without --strict, the deep line alone is skipped.
    run = wordmill("index", "--jsonl", "db", *files, cwd=tmp_path)
    assert (run.status, run.stderr.splitlines(), run.stdout.decode().splitlines()) == (
        2,
        ["b.jsonl: warning: line 2: not a JSON object: nested too deeply; skipped"],
        ["3 files indexed, 3 documents, 0 skipped, 1 record skipped; 3 in db"],
    )


# Files an include may name that are not rules, and what `check` says of
# the first statement of each: never its text.
INCLUDED_NOT_RULES = [
    ("/etc/shadow", "not one line of at most 80 bytes, in an included file"),
    ("/proc/self/environ", "the included file does not read as text"),
    ("secret", "not one line of at most 80 bytes, in an included file"),
    ("binary", "the included file does not read as text"),
]


@pytest.mark.parametrize(("name", "reason"), INCLUDED_NOT_RULES)
def test_check_does_not_print_an_included_file_that_is_not_rules(
    tmp_path: pathlib.Path, name: str, reason: str
) -> None:
    (tmp_path / "secret").write_text("root:$6$c2VjcmV0:19000:0:99999:7:::\ndaemon:*:1:0:::\n")
    (tmp_path / "binary").write_bytes(b"password\x1b[8m hidden")
    if not os.path.isfile(name if name.startswith("/") else tmp_path / name):
        pytest.skip(f"no {name}")
    (tmp_path / "main.rules").write_text(f'tv -> television;\ninclude "{name}";\n')
    for arguments in (["check", "main.rules"], ["check", "--json", "main.rules"]):
        run = wordmill(*arguments, cwd=tmp_path)
        assert run.status == 2
        output = run.stdout.decode()
        shown = name
        if "--json" not in arguments:
            assert output.splitlines()[0] == (
                f"{shown}:1: error: invalid rewrite statement (not quoted: {reason})"
            )
        for secret in ("c2VjcmV0", "hidden", "daemon", "PATH="):
            assert secret not in output


LOWERED_LIMIT = (
    "import sys, wordmill.cli.input as text_input, wordmill.cli as cli; "
    "text_input.MAX_TEXT_BYTES = 1000; raise SystemExit(cli.main(sys.argv[1:]))"
)


@pytest.mark.skipif(not os.path.exists("/dev/zero"), reason="no /dev/zero")
@pytest.mark.parametrize(
    ("arguments", "name"),
    [
        (["analyze", "-f", "-"], "<stdin>"),
        (["terms"], "<stdin>"),
        (["query"], "<stdin>"),
    ],
)
def test_text_without_end_fails_at_the_text_limit(
    tmp_path: pathlib.Path, arguments: list[str], name: str
) -> None:
    # The limit is ICU's, 2^31 - 1 bytes; lowered here so that the test does
    # not read two gigabytes.
    with open("/dev/zero", "rb") as zero:
        completed = subprocess.run(
            [sys.executable, "-c", LOWERED_LIMIT, *arguments],
            cwd=tmp_path,
            stdin=zero,
            capture_output=True,
            check=False,
            timeout=60,
        )
    assert completed.returncode == 2
    assert (
        completed.stderr.decode() == f"{name}: error: text is longer than the limit of 1000 bytes\n"
    )


@pytest.mark.skipif(not os.path.exists("/dev/zero"), reason="no /dev/zero")
@pytest.mark.parametrize("option", ["--stop-words", "--keep-file"])
def test_a_word_file_must_be_a_regular_file(tmp_path: pathlib.Path, option: str) -> None:
    os.mkfifo(tmp_path / "fifo")
    for name in ("/dev/zero", str(tmp_path / "fifo"), str(tmp_path)):
        completed = subprocess.run(
            [sys.executable, "-m", "wordmill", "analyze", option, name, "x"],
            capture_output=True,
            check=False,
            timeout=60,
        )
        assert (completed.returncode, completed.stderr.decode()) == (
            2,
            f"{name}: error: word list is not a regular file\n",
        )


def test_the_text_limit_is_icus() -> None:
    from wordmill.cli import input as _input

    assert _input.MAX_TEXT_BYTES == 2**31 - 1


# ---------------------------------------------------------------- arguments


@pytest.mark.parametrize(
    ("arguments", "argument"),
    [
        (["analyze", b"caf\xe9"], "TEXT"),
        (["explain", b"ok", b"caf\xe9"], "TEXT"),
        (["terms", b"caf\xe9"], "TEXT"),
        (["query", b"caf\xe9"], "QUERY"),
        (["analyze", "--keep", b"caf\xe9", "x"], "--keep"),
        (["check", "--stop-word", b"caf\xe9", "x.rules"], "--stop-word"),
    ],
)
def test_text_arguments_that_are_not_utf8_are_refused(
    tmp_path: pathlib.Path, arguments: list[str | bytes], argument: str
) -> None:
    run = wordmill(*arguments, cwd=tmp_path)
    assert run.status == 2
    assert last_line(run) == (
        f"wordmill {arguments[0]}: error: argument {argument}: "
        "not valid UTF-8 text (byte 0xe9 at offset 3)"
    )


def test_file_names_that_are_not_utf8(tmp_path: pathlib.Path) -> None:
    name = b"name\xff.rules"
    missing = wordmill("check", name, cwd=tmp_path)
    assert missing.status == 2
    assert missing.stdout.decode().splitlines()[0] == (
        f"name\\xff.rules: error: failed to open rewrite file: {tmp_path}/name\\xff.rules"
    )
    # The file is found by its bytes; its rules cannot be named in UTF-8
    # output, so the rule set is refused.
    (tmp_path / os.fsdecode(name)).write_text("tv -> television;\n")
    for arguments in (["check", name], ["query", "--rules", name, "tv"]):
        run = wordmill(*arguments, cwd=tmp_path)
        assert run.status == 2
        error = "name\\xff.rules: error: a rule file's name is not valid UTF-8"
        lines = run.stdout.decode().splitlines() if arguments[0] == "check" else [last_line(run)]
        assert lines[0] == error
    # Word lists are read by their bytes too.
    (tmp_path / os.fsdecode(b"stop\xff.txt")).write_text("television\n")
    run = wordmill(
        "analyze", "--terms", "--stop-words", b"stop\xff.txt", "television set", cwd=tmp_path
    )
    assert (run.status, run.stdout) == (0, b"set\n")


@pytest.mark.parametrize(
    ("value", "status", "error"),
    [
        (
            "99999999999999999999999",
            2,
            "must be at most 18446744073709551615, not '99999999999999999999999'",
        ),
        (
            "18446744073709551616",
            2,
            "must be at most 18446744073709551615, not '18446744073709551616'",
        ),
        ("18446744073709551615", 0, None),
        ("0", 2, "must be a whole number of at least 1, not '0'"),
    ],
)
def test_min_length_out_of_range_names_the_option(
    tmp_path: pathlib.Path, value: str, status: int, error: str | None
) -> None:
    run = wordmill("terms", "--min-length", value, "lighthouse", cwd=tmp_path)
    assert run.status == status
    if error is None:
        assert run.stdout == b""
    else:
        assert last_line(run) == f"wordmill terms: error: argument --min-length: {error}"


# ---------------------------------------------------------------- output


@pytest.mark.parametrize(
    ("redirect", "status", "stderr"),
    [
        (">&-", 2, "wordmill: error: standard output is closed\n"),
        (
            ">/dev/full",
            2,
            "wordmill: error: cannot write standard output: No space left on device\n",
        ),
        ("<&-", 2, "<stdin>: error: standard input is closed\n"),
        (">&- 2>&-", 2, ""),
    ],
)
def test_closed_and_full_streams_end_with_one_error_line(
    tmp_path: pathlib.Path, redirect: str, status: int, stderr: str
) -> None:
    arguments = ["analyze"] if redirect.startswith("<") else ["analyze", "The keeper's logbooks"]
    run = wordmill(*arguments, cwd=tmp_path, shell_redirect=redirect)
    assert (run.status, run.stderr) == (status, stderr)


def test_a_full_output_fails_also_for_long_output(tmp_path: pathlib.Path) -> None:
    run = wordmill("terms", "word " * 20000, cwd=tmp_path, shell_redirect=">/dev/full")
    assert (run.status, run.stderr) == (
        2,
        "wordmill: error: cannot write standard output: No space left on device\n",
    )


# ---------------------------------------------------------------- output that the input controls

# What a document, a rule file or a file name can hold to take over the
# terminal it is printed on, or to break the line of a table: a title set,
# a screen cleared, a C1 control sequence introducer, DEL, a right-to-left
# override, a soft hyphen (both kept inside a word by the tokenizer), an
# isolate, a zero-width space and a line separator.
HOSTILE = "\x1b]0;pwned\x07 \x1b[2J x\x9by \x7f evil\u202egood soft\xadware \u2066\u200b\u2028"
# Those same characters, none of which may reach the output raw.
TAKEN_OVER = ["\x1b", "\x07", "\x9b", "\x7f", "\u202e", "\xad", "\u2066", "\u200b", "\u2028"]
HOSTILE_NAME = "notes\x1b[31m\nred\u202e.txt"


def on_terminal(arguments: list[str], cwd: pathlib.Path) -> tuple[int, str]:
    """Runs the command with standard output and error on a pseudo-terminal:
    its status and what it showed there, line ends made "\\n" again. The
    terminal is read while the command runs, so that it never waits on a
    full one."""
    import pty

    controller, terminal = pty.openpty()
    shown = b""
    try:
        process = subprocess.Popen(
            [str(WORDMILL), *arguments],
            cwd=cwd,
            stdin=subprocess.DEVNULL,
            stdout=terminal,
            stderr=terminal,
        )
        os.close(terminal)
        terminal = -1
        while True:
            try:
                chunk = os.read(controller, 4096)
            except OSError:  # the command's end is closed: all is read
                break
            if not chunk:
                break
            shown += chunk
        status = process.wait(timeout=60)
    finally:
        if terminal >= 0:
            os.close(terminal)
        os.close(controller)
    return status, shown.decode("utf-8").replace("\r\n", "\n")


@pytest.fixture
def hostile(tmp_path: pathlib.Path) -> pathlib.Path:
    """An index of a file named HOSTILE_NAME whose text holds HOSTILE, a rule
    file of that name with HOSTILE in its rules, and a document of it."""
    (tmp_path / HOSTILE_NAME).write_text(f"harbour {HOSTILE} end\n")
    assert wordmill("index", "h.db", HOSTILE_NAME, cwd=tmp_path).status == 0
    (tmp_path / f"{HOSTILE_NAME}.rules").write_text(
        "tv\u202e -> television;\ntv\u202e -> telly\x1b[2J;\n"
    )
    (tmp_path / "hostile.txt").write_text(HOSTILE)
    return tmp_path


SHOWN_NAME = "notes\\x1b[31m\\nred\\u202e.txt"
SHOWN_WORD = "evil\\u202egood"
# (arguments, lines it prints, a piece of them that shows what was hidden).
# Each line is one line: a line break from the input never starts another.
HOSTILE_OUTPUT = [
    (["search", "h.db", "harbour"], 2, f"{SHOWN_NAME}   0.00  [harbour] \\x1b]0;pwned\\x07"),
    (["search", "h.db", "harbour evil\u202egood", "--explain"], 8, f"query: harbour {SHOWN_WORD}"),
    (["analyze", "-f", "hostile.txt"], 8, f"{SHOWN_WORD}  "),
    (["analyze", "--terms", "-f", "hostile.txt"], 7, f"\n{SHOWN_WORD}\nsoft\\u00adwar\n"),
    (["terms", "--count", "-f", "hostile.txt"], 7, f"1\t{SHOWN_WORD}\n"),
    (["explain", "-f", "hostile.txt"], 10, f"{SHOWN_WORD}  {SHOWN_WORD}"),
    (["query", "-f", "x"], 9, "query: \\x1b]0;pwned\\x07 \\x1b[2J x\\u009by"),
    (["check", f"{HOSTILE_NAME}.rules"], 4, "rule 1: tv\\u202e -> telly\\x1b[2J"),
    (["check", "gone\x1b]0;x\x07"], 2, "gone\\x1b]0;x\\x07: error: failed to open"),
    (["analyze", "-f", HOSTILE_NAME + ".missing"], 1, f"{SHOWN_NAME}.missing: error: cannot read"),
    (["index", "n.db", "-q", HOSTILE_NAME + ".missing"], 2, f"{SHOWN_NAME}.missing: error: cannot"),
]


@pytest.mark.parametrize(("arguments", "count", "piece"), HOSTILE_OUTPUT)
def test_output_shows_what_the_input_would_hide_or_act_on_as_escapes(
    hostile: pathlib.Path, arguments: list[str], count: int, piece: str
) -> None:
    if arguments[:2] == ["query", "-f"]:
        arguments = ["query", HOSTILE]
    piped = wordmill(*arguments, cwd=hostile)
    status, shown = on_terminal(arguments, hostile)
    assert piped.status == status
    assert status in (0, 1, 2), shown
    # Also when standard output is no terminal: a pipe often ends at one
    # (less, a log shown later), and grep reads a line as a match.
    for output in (piped.stdout.decode() + piped.stderr, shown):
        assert [char for char in TAKEN_OVER if char in output] == []
        assert len(output.splitlines()) == count, output
        assert piece in output, output
    assert sorted(shown.splitlines()) == sorted((piped.stdout.decode() + piped.stderr).splitlines())


def test_json_output_keeps_the_text_as_it_is(hostile: pathlib.Path) -> None:
    run = wordmill("search", "h.db", "harbour", "--json", cwd=hostile)
    [match] = json.loads(run.stdout)["matches"]
    assert (match["source"], match["snippet"]) == (HOSTILE_NAME, f"[harbour] {HOSTILE} end\n")
    run = wordmill("analyze", "--json", "-f", "hostile.txt", cwd=hostile)
    assert "evil\u202egood" in [json.loads(line)["text"] for line in run.stdout.splitlines()]


def test_progress_on_a_terminal_shows_the_file_name_escaped(tmp_path: pathlib.Path) -> None:
    (tmp_path / HOSTILE_NAME).write_text("harbour\n")
    status, shown = on_terminal(["index", "p.db", HOSTILE_NAME], tmp_path)
    assert status == 0
    # The progress line's own return and erase-to-end are all that the
    # command writes to control the terminal.
    assert f"skipped: {SHOWN_NAME}\x1b[K" in shown
    assert "\x1b" not in shown.replace("\x1b[K", "")


# ---------------------------------------------------------------- error lines


@pytest.mark.parametrize(
    ("content", "error"),
    [
        (
            b"x" * 1_000_000,
            "x.rules:1: error: invalid rewrite statement: " + "x" * 60 + "... (1000000 bytes)",
        ),
        (b"a -> b;\n" + b"y" * 80, "x.rules:2: error: invalid rewrite statement: " + "y" * 80),
        (b"y" * 81, "x.rules:1: error: invalid rewrite statement: " + "y" * 60 + "... (81 bytes)"),
        (b"c\nd;", "x.rules:1: error: invalid rewrite statement: c... (3 bytes)"),
        (
            b"\xc3\xa9" * 40 + b"z",
            "x.rules:1: error: invalid rewrite statement: " + "\xe9" * 30 + "... (81 bytes)",
        ),
    ],
    ids=["a megabyte", "80 bytes", "81 bytes", "two lines", "cut at a character"],
)
def test_quoted_statements_longer_than_a_line_are_shortened(
    tmp_path: pathlib.Path, content: bytes, error: str
) -> None:
    (tmp_path / "x.rules").write_bytes(content)
    for arguments in (["check", "x.rules"], ["query", "--rules", "x.rules", "q"]):
        run = wordmill(*arguments, cwd=tmp_path)
        assert run.status == 2
        line = run.stdout.decode().splitlines()[0] if arguments[0] == "check" else last_line(run)
        assert line == error


def test_over_long_include_paths_are_shortened(tmp_path: pathlib.Path) -> None:
    path = "p" * 5000
    (tmp_path / "x.rules").write_text(f"include {path};")
    run = wordmill("check", "x.rules", cwd=tmp_path)
    full = f"{tmp_path}/{path}"
    assert run.stdout.decode().splitlines()[0] == (
        f"x.rules:1: error: failed to open rewrite file: {full[:60]}... ({len(full)} bytes)"
    )


# ---------------------------------------------------------------- random use

SUBCOMMANDS = ["analyze", "explain", "terms", "query", "check"]
OPTIONS = [
    "--terms",
    "--json",
    "--no-normalize",
    "--no-possessive",
    "--no-lowercase",
    "--no-stop",
    "--no-stem",
    "--fold",
    "--no-numbers",
    "--no-dedup",
    "--adjacent",
    "--strict",
    "-h",
    "--version",
]
VALUED = [
    "-f",
    "--file",
    "--stop-words",
    "--keep-file",
    "--stop-word",
    "--keep",
    "--min-length",
    "--policy",
    "-r",
    "--rules",
]
RULE_PIECES = [
    "a -> b",
    "tv => television",
    "x ~> y z",
    "include other.rules",
    'include "r1.rules"',
    "include",
    "->",
    "  ",
    "# comment\n",
    "\n",
    "the -> a",
    "b -> a",
    "é -> e",
    "\xff",
    "include /dev/null",
    'include "/dev/zero',
    "a->",
    "=>b",
    "a b => c",
]


def odd_values(root: pathlib.Path) -> list[str | bytes]:
    return [
        "",
        "-",
        "0",
        "1",
        "-1",
        "99999999999999999999999",
        "1e3",
        "any",
        "alphabetic",
        b"caf\xe9",
        b"\xff\xfe",
        "caf\u00e9",
        "a" * 300,
        "/dev/null",
        "/",
        str(root),
        "missing.rules",
        "r0.rules",
        "r1.rules",
        "words.txt",
        "The keeper's logbooks",
        '+must -not "a phrase"',
        "\u202e\u0301",
        "--",
        "-x",
    ]


def random_rule_file(rng: random.Random) -> bytes:
    pieces = [rng.choice(RULE_PIECES) for _ in range(rng.randrange(0, 8))]
    text = ";".join(pieces) if rng.random() < 0.8 else "\n".join(pieces)
    return text.encode("utf-8", "surrogateescape") if rng.random() < 0.9 else os.urandom(20)


def random_arguments(rng: random.Random, root: pathlib.Path) -> list[str | bytes]:
    values = odd_values(root)
    arguments: list[str | bytes] = [rng.choice(SUBCOMMANDS)]
    for _ in range(rng.randrange(0, 6)):
        roll = rng.random()
        if roll < 0.3:
            arguments.append(rng.choice(OPTIONS))
        elif roll < 0.6:
            arguments += [rng.choice(VALUED), rng.choice(values)]
        else:
            arguments.append(rng.choice(values))
    return arguments


def test_random_argument_lists_never_end_in_a_traceback(tmp_path: pathlib.Path) -> None:
    seed = int(os.environ.get("WORDMILL_FUZZ_SEED", random.randrange(2**32)))
    print(f"seed {seed} (set WORDMILL_FUZZ_SEED to repeat)")
    rng = random.Random(seed)
    (tmp_path / "words.txt").write_text("the\nkeeper\n# comment\n")
    for _ in range(25):
        for name in ("r0.rules", "r1.rules", "other.rules"):
            (tmp_path / name).write_bytes(random_rule_file(rng))
        arguments = random_arguments(rng, tmp_path)
        stdin = rng.choice([b"", b"the keeper\n", b"caf\xe9\n", b"a -> b"])
        run = wordmill(*arguments, cwd=tmp_path, stdin=stdin)
        assert run.status in (0, 1, 2), (seed, arguments, run.stderr)
