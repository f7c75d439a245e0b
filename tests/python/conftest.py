"""Shared fixtures and helpers for the tests of the installed _wordmill module.

The tests run against the module that `pip install .` put into the
environment, never against a build tree (test_module.py checks this).
"""

from __future__ import annotations

import contextlib
import os
import pathlib
import re
from collections.abc import Iterator
from typing import Any

import _wordmill
import pytest
from _wordmill import query

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"


def pytest_report_header() -> str:
    return f"_wordmill: {_wordmill.__file__}"


def pytest_configure(config: pytest.Config) -> None:
    # The tests of one engine share its session or cluster, so a parallel run
    # keeps them in one worker with pytest-xdist's xdist_group; without the
    # plugin the marker is only a label, which --strict-markers must know.
    if not config.pluginmanager.hasplugin("xdist"):
        config.addinivalue_line(
            "markers", "xdist_group(name): tests that a parallel run keeps in one worker"
        )


@pytest.hookimpl(optionalhook=True)
def pytest_xdist_auto_num_workers(config: pytest.Config) -> int | None:
    """`-n auto` starts a worker for each CPU this process may run on (so
    `taskset -c 0-1` gives two), not for each core of the machine, as pytest-xdist
    counts when psutil is installed. PYTEST_XDIST_AUTO_NUM_WORKERS still rules."""
    if os.environ.get("PYTEST_XDIST_AUTO_NUM_WORKERS"):
        return None
    return len(os.sched_getaffinity(0))


def engine_texts(count: int) -> list[str | None]:
    """`count` texts for the engine helpers: the lines of the example
    catalogue, each made its own by a number and, in turn, by a possessive,
    accents, a character beyond the BMP or upper case; every 97th is None
    and every 89th empty, so that null lists and empty ones are both seen."""
    lines = [
        line.strip()
        for line in (EXAMPLES / "catalogue.txt").read_text(encoding="utf-8").splitlines()
        if line.strip()
    ]
    extras = ["", " the reader's copy", " café Søren", " 🙂 dogs", " RUNNING UPPER"]
    texts: list[str | None] = []
    for index in range(count):
        if index % 97 == 5:
            texts.append(None)
        elif index % 89 == 7:
            texts.append("")
        else:
            texts.append(f"{lines[index % len(lines)]} {index}{extras[index % len(extras)]}")
    return texts


@contextlib.contextmanager
def dask_client() -> Iterator[Any]:
    """A Dask client of a local cluster of two worker processes, one thread
    each, where an analyzer must travel by pickle; its dashboard on a free
    port, so that tests on parallel workers do not collide."""
    import distributed

    with (
        distributed.LocalCluster(
            n_workers=2,
            threads_per_worker=1,
            processes=True,
            host="127.0.0.1",
            dashboard_address=":0",
        ) as cluster,
        distributed.Client(cluster) as client,
    ):
        yield client


@pytest.fixture
def analyzer() -> _wordmill.EnglishAnalyzer:
    return _wordmill.EnglishAnalyzer()


def no_overload(function: str, constructor: bool = False) -> str:
    """A pattern for the first line of pybind11's TypeError when no overload fits."""
    kind = "constructor" if constructor else "function"
    return "^" + re.escape(
        f"{function}(): incompatible {kind} arguments."
        " The following argument types are supported:\n"
    )


def render_tokens(tokens: list[_wordmill.Token]) -> str:
    """Tokens as `text@position[start,end)+increment`, with a trailing `!` on
    a keyword token, separated by spaces: `dog@1[4,9)+2 running@2[10,17)+1!`,
    as the C++ tests write them."""
    return " ".join(
        f"{t.text}@{t.position}"
        f"[{t.start_offset},{t.end_offset})+{t.position_increment}{'!' if t.keyword else ''}"
        for t in tokens
    )


def render_parsed(parsed: query.ParsedQuery) -> str:
    """Clauses as `OCCUR:text`, quoted texts between double quotes, separated by
    spaces: `MUST:foo SHOULD:"new york"`."""
    return " ".join(
        f'{c.occur.name}:"{c.text}"' if c.quoted else f"{c.occur.name}:{c.text}"
        for c in parsed.clauses
    )


def render_analyzed(analyzed: query.AnalyzedQuery) -> str:
    """Clauses as `OCCUR:text=terms`, terms joined with `+`, followed by each
    alternative as ` KIND:terms` in brackets: `SHOULD:car=car[EQUIVALENT:automobile]`;
    clauses separated by ` | `."""
    clauses = []
    for c in analyzed.clauses:
        alternatives = " ".join(f"{a.kind.name}:{'+'.join(a.terms)}" for a in c.alternatives)
        text = f'"{c.text}"' if c.quoted else c.text
        clauses.append(f"{c.occur.name}:{text}={'+'.join(c.terms)}[{alternatives}]")
    return " | ".join(clauses)


def render_issues(result: query.RewriteValidationResult) -> list[str]:
    """Issues as `SEVERITY CODE [indices] message`."""
    return [f"{i.severity.name} {i.code.name} {i.rule_indices} {i.message}" for i in result.issues]
