"""The engine helpers are optional: importing the package, or any of its
other modules, loads no engine and none of the data libraries they bring."""

from __future__ import annotations

import json
import subprocess
import sys

import pytest

ENGINE_PACKAGES = {"pyspark", "py4j", "ray", "dask", "distributed", "pandas", "pyarrow"}


def modules_loaded_by(statement: str) -> list[str]:
    program = (
        "import json, sys\n"
        f"{statement}\n"
        "print(json.dumps(sorted({name.split('.')[0] for name in sys.modules})))\n"
    )
    completed = subprocess.run(
        [sys.executable, "-c", program], capture_output=True, text=True, check=True
    )
    return sorted(ENGINE_PACKAGES & set(json.loads(completed.stdout)))


@pytest.mark.parametrize(
    "statement",
    [
        "import wordmill",
        "import wordmill.config, wordmill.index, wordmill.query, wordmill.sqlite, wordmill.cli",
        "from wordmill import *",
    ],
)
def test_the_package_imports_no_engine(statement: str) -> None:
    assert modules_loaded_by(statement) == []


@pytest.mark.parametrize(
    ("module", "engine"),
    [("wordmill.spark", "pyspark"), ("wordmill.ray", "ray"), ("wordmill.dask", "dask")],
)
def test_each_helper_module_loads_its_own_engine_only(module: str, engine: str) -> None:
    pytest.importorskip(engine)
    others = {"pyspark", "ray", "dask"} - {engine}
    loaded = modules_loaded_by(f"import {module}")
    assert engine in loaded
    assert not others & set(loaded)
