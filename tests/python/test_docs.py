"""Every example of the user documentation runs, so the pages cannot drift
from the tool and the module.

A page is worked through from top to bottom in a fresh directory, in which
its fenced blocks mean:

- ```rules NAME or ```text NAME: a file NAME with the block's lines, for
  the examples below it;
- ```console: commands after "$ ", each followed by the exact output it
  prints (standard output and standard error together), run with the
  installed `wordmill` first on the PATH;
- ```pycon: a doctest, its names shared with the later pycon blocks of the
  page.

Any other fenced block fails the test: a page shows no example that does not
run.
"""

from __future__ import annotations

import doctest
import os
import pathlib
import re
import subprocess
import sys
from dataclasses import dataclass

import pytest

DOCS = pathlib.Path(__file__).resolve().parents[2] / "docs"
# The pages written for users of the tool and the module (architecture.md is
# for the library's developers and shows no runnable examples).
PAGES = ["cli.md", "rules.md", "queries.md", "python.md", "sqlite.md", "search.md"]
BIN = pathlib.Path(sys.executable).parent


@dataclass
class Block:
    line: int  # 1-based line of the opening fence
    info: str
    body: str


def fenced_blocks(text: str) -> list[Block]:
    blocks = []
    lines = text.splitlines(keepends=True)
    index = 0
    while index < len(lines):
        opening = re.fullmatch(r"```(.*)\n?", lines[index])
        if not opening:
            index += 1
            continue
        start = index
        index += 1
        body = []
        while index < len(lines) and not lines[index].startswith("```"):
            body.append(lines[index])
            index += 1
        assert index < len(lines), f"line {start + 1}: the block is not closed"
        blocks.append(Block(start + 1, opening.group(1).strip(), "".join(body)))
        index += 1
    return blocks


def console_steps(block: Block) -> list[tuple[int, str, str]]:
    """(line, command, expected output) of each "$ " command of the block."""
    steps: list[tuple[int, str, str]] = []
    for offset, line in enumerate(block.body.splitlines(keepends=True)):
        if line.startswith("$ "):
            steps.append((block.line + 1 + offset, line[2:].strip(), ""))
        else:
            assert steps, f"line {block.line + 1 + offset}: output before any command"
            number, command, output = steps[-1]
            steps[-1] = (number, command, output + line)
    return steps


def run_command(command: str, cwd: pathlib.Path) -> str:
    environment = dict(os.environ)
    environment["PATH"] = f"{BIN}{os.pathsep}{environment.get('PATH', '')}"
    # argparse wraps help text to the terminal width.
    environment["COLUMNS"] = "80"
    completed = subprocess.run(
        ["bash", "-c", command],
        cwd=cwd,
        env=environment,
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        check=False,
    )
    return completed.stdout.decode("utf-8")


def run_pycon(block: Block, page: str, globs: dict[str, object]) -> None:
    test = doctest.DocTestParser().get_doctest(block.body, globs, page, page, block.line)
    output: list[str] = []
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    runner.run(test, out=output.append, clear_globs=False)
    # The test ran on a copy of the names; later blocks build on them.
    globs.update(test.globs)
    assert runner.failures == 0, "".join(output)


@pytest.mark.parametrize("page", PAGES)
def test_every_example_of_the_page_runs(
    page: str, tmp_path: pathlib.Path, monkeypatch: pytest.MonkeyPatch
) -> None:
    monkeypatch.chdir(tmp_path)
    globs: dict[str, object] = {"__name__": page}
    failures = []
    examples = 0
    for block in fenced_blocks((DOCS / page).read_text(encoding="utf-8")):
        kind, _, name = block.info.partition(" ")
        if kind in ("rules", "text") and name:
            target = tmp_path / name.strip()
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_text(block.body, encoding="utf-8")
        elif kind == "console":
            for line, command, expected in console_steps(block):
                examples += 1
                actual = run_command(command, tmp_path)
                if actual != expected:
                    failures.append(
                        f"{page}:{line}: $ {command}\n--- expected\n{expected}--- actual\n{actual}"
                    )
        elif kind == "pycon":
            examples += 1
            run_pycon(block, page, globs)
        else:
            pytest.fail(f"{page}:{block.line}: a block that is not run: ```{block.info}")
    assert examples > 0
    assert not failures, "\n".join(failures)


# Pages whose sketches use names the page never defines (a corpus, a cluster
# of machines); only their doctests run, in order, as on the pages above.
DOCTEST_PAGES = ["scaling.md"]


@pytest.mark.parametrize("page", DOCTEST_PAGES)
def test_every_doctest_of_the_page_runs(
    page: str, tmp_path: pathlib.Path, monkeypatch: pytest.MonkeyPatch
) -> None:
    monkeypatch.chdir(tmp_path)
    globs: dict[str, object] = {"__name__": page}
    blocks = [
        b for b in fenced_blocks((DOCS / page).read_text(encoding="utf-8")) if b.info == "pycon"
    ]
    assert blocks
    for block in blocks:
        run_pycon(block, page, globs)


def test_the_harness_sees_a_wrong_output(tmp_path: pathlib.Path) -> None:
    block = Block(1, "console", "$ wordmill terms dogs\ncats\n")
    [(line, command, expected)] = console_steps(block)
    assert (line, command, expected) == (2, "wordmill terms dogs", "cats\n")
    assert run_command(command, tmp_path) == "dog\n"


def test_the_harness_sees_a_wrong_doctest() -> None:
    globs: dict[str, object] = {}
    run_pycon(Block(1, "pycon", ">>> answer = 1 + 1\n>>> answer\n2\n"), "page", globs)
    assert globs["answer"] == 2
    with pytest.raises(AssertionError, match=r"(?s)line 6, in page\n.*Expected:\n +3\n +Got:\n +2"):
        run_pycon(Block(5, "pycon", ">>> answer\n3\n"), "page", globs)
