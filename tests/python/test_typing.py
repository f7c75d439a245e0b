"""mypy --strict on programs that use the wordmill package: the examples of
the documentation (the doctests that test_docs.py runs, as one program a
page), a small typed program (typed/program.py, which also runs), and
mistakes that the package's types must reveal."""

from __future__ import annotations

import doctest
import json
import pathlib
import shutil
import subprocess
import sys

import pytest
from test_docs import DOCS, PAGES, fenced_blocks

HERE = pathlib.Path(__file__).resolve().parent
# The pages whose every example runs and that have doctests (scaling.md
# sketches work on a cluster with untyped libraries; only its doctests run).
TYPED_PAGES = [page for page in PAGES if "```pycon" in (DOCS / page).read_text(encoding="utf-8")]


def mypy(tmp_path: pathlib.Path, program: pathlib.Path) -> list[str]:
    # Run outside the repository, so that only the installed package is seen.
    completed = subprocess.run(
        [
            sys.executable,
            "-m",
            "mypy",
            "--strict",
            "--no-error-summary",
            "--hide-error-context",
            "--no-pretty",
            "--config-file",
            "",
            "--cache-dir",
            str(tmp_path / "cache"),
            str(program),
        ],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        check=False,
    )
    assert completed.stderr == ""
    return completed.stdout.splitlines()


def doctest_program(page: str) -> str:
    """The source of every doctest example of the page, in order."""
    parser = doctest.DocTestParser()
    sources = []
    for block in fenced_blocks((DOCS / page).read_text(encoding="utf-8")):
        if block.info == "pycon":
            sources += [example.source for example in parser.get_examples(block.body)]
    return "".join(sources)


def test_pages_with_examples_are_found() -> None:
    assert {"python.md", "sqlite.md"} <= set(TYPED_PAGES)


@pytest.mark.parametrize("page", TYPED_PAGES)
def test_the_documented_examples_pass_mypy_strict(tmp_path: pathlib.Path, page: str) -> None:
    program = tmp_path / "examples.py"
    program.write_text(doctest_program(page))
    assert mypy(tmp_path, program) == []


def test_the_typed_program_passes_mypy_strict_and_runs(tmp_path: pathlib.Path) -> None:
    program = tmp_path / "program.py"
    shutil.copy(HERE / "typed" / "program.py", program)
    assert mypy(tmp_path, program) == []
    completed = subprocess.run(
        [sys.executable, str(program), str(tmp_path)],
        capture_output=True,
        text=True,
        check=False,
    )
    assert completed.returncode == 0, completed.stderr
    assert completed.stderr == (
        f"{tmp_path / 'typo.toml'}:2: rules.file: unknown key (did you mean 'files'?); "
        "expected one of files, max_load_files, max_load_bytes, max_load_rules\n"
    )
    report = json.loads(completed.stdout)
    assert report["terms"] == [["cat", "sat", "mat"], ["running", "miles"]] * 2
    assert report["required"] == ["televis"]
    assert report["query"]["clauses"][1]["alternatives"] == [
        {"kind": "EQUIVALENT", "terms": ["softcov"]}
    ]
    assert [(r["line"], r["kind"]) for r in report["rules"]] == [
        (1, "CANONICAL"),
        (2, "EQUIVALENT"),
    ]
    assert report["issues"] == []
    assert report["configured"]["clauses"][0]["terms"] == ["televis"]


MISUSE = """\
import pathlib

from wordmill import EnglishAnalyzer, TermExtractor, load_config
from wordmill.query import AnalyzedQuery, QueryAnalyzer, RewriteLoader

analyzer = EnglishAnalyzer(stemming="no")
TermExtractor(analyzer, min_term_length="3")
query = QueryAnalyzer(analyzer, rules=RewriteLoader().load_file(pathlib.Path("x"))).analyze("x")
query.clauses[0].terms.append("y")
query.text = "other"
RewriteLoader().load_file(3)
plain: list[str] = AnalyzedQuery().to_dict()
load_config("x.toml").analyzer.stemming
"""


def test_mypy_finds_misuse(tmp_path: pathlib.Path) -> None:
    program = tmp_path / "misuse.py"
    program.write_text(MISUSE)
    errors = [
        (line.split(":")[1], line.rsplit("  ", 1)[1])
        for line in mypy(tmp_path, program)
        if ": error: " in line
    ]
    assert errors == [
        ("6", "[arg-type]"),
        ("7", "[arg-type]"),
        ("9", "[attr-defined]"),
        ("10", "[misc]"),
        ("11", "[arg-type]"),
        ("12", "[assignment]"),
        ("13", "[attr-defined]"),
    ]
