"""`wordmill index` and `wordmill search`: a real SQLite index through the
installed command, in a scratch directory."""

from __future__ import annotations

import json
import pathlib

import pytest
from test_cli import wordmill, write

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
    assert (run.status, run.stdout) == (0, "1 file indexed, 4 documents; 4 in harbour.db\n")
    return tmp_path


def matches(directory: pathlib.Path, *arguments: str) -> list[str]:
    """The file:line of each match of a --json search, best first."""
    run = wordmill("search", "harbour.db", *arguments, "--json", cwd=directory)
    assert run.status in (0, 1), run.stderr
    record = json.loads(run.stdout)
    return [f"{m['file']}:{m['line']}" for m in record["matches"]]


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
        'expression: (("grei")) NOT (("fog"))',
    ]
    assert run.status == 1


def test_indexing_a_file_again_replaces_its_documents(indexed: pathlib.Path) -> None:
    write(indexed, "notes.txt", "Only one line about ships now.\n")
    run = wordmill("index", "harbour.db", "notes.txt", "--lines", cwd=indexed)
    assert run.stdout == "1 file indexed, 1 documents; 1 in harbour.db\n"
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
    assert (tmp_path / "custom.db.stop").read_text(encoding="utf-8") == "harbour\n"
    # Queries are analyzed with the index's options: "harbour" is a stop word
    # there, and without stemming "harbours" is not "harbour".
    search = wordmill("search", "custom.db", "harbour", cwd=tmp_path)
    assert (search.status, search.stdout) == (1, "no match\n")
    search = wordmill("search", "custom.db", "the", "--json", cwd=tmp_path)
    assert sorted(m["line"] for m in json.loads(search.stdout)["matches"]) == [1, 2, 3, 4]
    other = wordmill("index", "custom.db", "notes.txt", cwd=tmp_path)
    assert other.status == 2
    assert other.stderr == (
        "wordmill: error: custom.db was indexed with other analysis options; "
        "index into a new database or give the same options\n"
    )


@pytest.mark.parametrize(
    ("arguments", "message"),
    [
        (
            ["search", "missing.db", "x"],
            "wordmill: error: no index at missing.db: make one with 'wordmill index'\n",
        ),
        (
            ["index", "new.db", "absent.txt"],
            "absent.txt: error: cannot read file: No such file or directory\n",
        ),
        (
            ["search", "harbour.db", "x", "--rules", "bad.rules"],
            "bad.rules:2: error: invalid rewrite statement: oops\n",
        ),
        (
            ["index", "notes.txt", "notes.txt"],
            None,  # a text file is no database
        ),
    ],
)
def test_errors_are_one_line_and_status_2(
    indexed: pathlib.Path, arguments: list[str], message: str | None
) -> None:
    write(indexed, "bad.rules", "a -> b;\noops;\n")
    run = wordmill(*arguments, cwd=indexed)
    assert run.status == 2
    if message is not None:
        assert run.stderr == message
    else:
        assert run.stderr.startswith("wordmill: error: ")
        assert len(run.stderr.splitlines()) == 1
