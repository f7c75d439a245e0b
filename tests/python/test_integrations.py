"""Every example of docs/integrations.md runs wherever its tool is installed.

A ```pycon block runs for every tool; a ```pycon NAME block needs the
module NAME and is skipped, with the rest of that tool's blocks, where it
cannot be found. Each tool's blocks run after the shared ones, in a
namespace of their own, so that one tool's examples cannot lean on
another's. ```sh blocks show commands for a cluster and are
not run; any other block fails the test.
"""

from __future__ import annotations

import importlib.util
import os
import pathlib
import sys

import pytest
from test_docs import DOCS, fenced_blocks, run_pycon

PAGE = DOCS / "integrations.md"
BLOCKS = fenced_blocks(PAGE.read_text(encoding="utf-8"))
TOOLS = sorted({b.info.split()[1] for b in BLOCKS if b.info.startswith("pycon ")})
# The engines' tests share a worker of a parallel run with the other tests
# of that engine, so no two sessions or clusters of one engine start at once.
GROUPS = {"pyspark": "spark", "ray": "ray", "dask": "dask"}
ENGINE_NOTICES = [
    "ignore:PySpark does not yet fully support pandas:FutureWarning",
    "ignore::DeprecationWarning:ray",
]


def test_every_block_is_run_or_shown() -> None:
    kinds = {b.info.split()[0] for b in BLOCKS}
    assert kinds <= {"pycon", "sh"}, kinds
    assert {"pandas", "polars", "duckdb", "sklearn", "bm25s", "rank_bm25"} <= set(TOOLS)
    assert {"datasets", "concurrent.futures", "pyspark", "ray", "dask"} <= set(TOOLS)


def tool_params() -> list[object]:
    params = []
    for tool in TOOLS:
        marks = [pytest.mark.filterwarnings(notice) for notice in ENGINE_NOTICES]
        if tool in GROUPS:
            marks.append(pytest.mark.xdist_group(GROUPS[tool]))
        params.append(pytest.param(tool, marks=marks, id=tool))
    return params


@pytest.mark.parametrize("tool", tool_params())
def test_the_tool_examples_run(
    tool: str, tmp_path: pathlib.Path, monkeypatch: pytest.MonkeyPatch
) -> None:
    if importlib.util.find_spec(tool) is None:
        pytest.skip(f"{tool} is not installed")
    monkeypatch.chdir(tmp_path)
    # Spark's Python workers run this interpreter, which has the package.
    monkeypatch.setenv("PYSPARK_PYTHON", sys.executable)
    monkeypatch.setenv("HF_DATASETS_CACHE", os.fspath(tmp_path / "hf"))
    globs: dict[str, object] = {"__name__": "integrations"}
    ran = 0
    for block in BLOCKS:
        words = block.info.split()
        if words[0] != "pycon" or (len(words) > 1 and words[1] != tool):
            continue
        run_pycon(block, "integrations.md", globs)
        ran += 1
    assert ran > 1
