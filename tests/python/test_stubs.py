"""The installed type stubs (the stub-only package _wordmill-stubs) against the
installed module: mypy's stubtest for names, kinds and attributes, a comparison
with pybind11's own signatures for parameters (which stubtest cannot read from
pybind11 functions), and mypy on a small program."""

from __future__ import annotations

import ast
import importlib.util
import pathlib
import re
import subprocess
import sys

import _wordmill
import pytest
from _wordmill import query

HERE = pathlib.Path(__file__).resolve().parent
STUBS = pathlib.Path(importlib.util.find_spec("_wordmill").origin).parent / "_wordmill-stubs"


def run(tmp_path: pathlib.Path, *arguments: str) -> subprocess.CompletedProcess[str]:
    # Run outside the repository so that only the installed files are seen.
    return subprocess.run(
        [sys.executable, "-m", *arguments],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        check=False,
    )


def test_stubs_are_installed_beside_the_module() -> None:
    assert sorted(p.name for p in STUBS.iterdir()) == ["__init__.pyi", "query.pyi"]


def test_stubtest(tmp_path: pathlib.Path) -> None:
    # Naming the package also checks its submodule _wordmill.query.
    completed = run(
        tmp_path,
        "mypy.stubtest",
        "_wordmill",
        "--allowlist",
        str(HERE / "stubtest_allowlist.txt"),
    )
    assert completed.returncode == 0, completed.stdout + completed.stderr
    assert completed.stdout.strip().splitlines()[-1] == "Success: no issues found in 2 modules"


def split_top_level(text: str) -> list[str]:
    """`text` split at commas outside brackets and quotes."""
    parts, depth, quote, current = [], 0, "", ""
    for char in text:
        if quote:
            quote = "" if char == quote else quote
        elif char in "'\"":
            quote = char
        elif char in "([{":
            depth += 1
        elif char in ")]}":
            depth -= 1
        elif char == "," and depth == 0:
            parts.append(current.strip())
            current = ""
            continue
        current += char
    if current.strip():
        parts.append(current.strip())
    return parts


def normalized_default(text: str | None) -> str | None:
    return None if text is None else ast.dump(ast.parse(text, mode="eval"))


def runtime_signatures(function, name: str) -> list[list[tuple[str, str | None]]]:
    """(parameter, default) lists of every overload, from pybind11's docstring."""
    signatures = []
    for line in function.__doc__.splitlines():
        match = re.fullmatch(rf"(?:\d+\. )?{re.escape(name)}\((.*)\) -> .*", line)
        if not match or match.group(1) == "*args, **kwargs":
            continue
        parameters = []
        for part in split_top_level(match.group(1)):
            parameter, _, default = part.partition(" = ")
            parameters.append((parameter.split(":")[0], normalized_default(default or None)))
        signatures.append(parameters)
    return signatures


def stub_signature(node: ast.FunctionDef) -> list[tuple[str, str | None]]:
    """(parameter, default) of a stub function; positional-only parameters must
    be the ones pybind11 names argN, so they are renamed to match."""
    arguments = node.args
    positional = arguments.posonlyargs + arguments.args
    defaults = [None] * (len(positional) - len(arguments.defaults)) + arguments.defaults
    parameters = []
    for index, (argument, default) in enumerate(zip(positional, defaults)):
        name = argument.arg
        if argument in arguments.posonlyargs and name != "self":
            assert re.fullmatch(r"arg\d+", name), f"{node.name}: {name} is positional-only"
        else:
            assert not re.fullmatch(r"arg\d+", name), f"{node.name}: {name} must be positional-only"
        parameters.append((name, None if default is None else ast.dump(ast.Expression(default))))
        assert index == 0 or name != "self"
    return parameters


def is_property(node: ast.FunctionDef) -> bool:
    return any(
        (isinstance(d, ast.Name) and d.id == "property")
        or (isinstance(d, ast.Attribute) and d.attr == "setter")
        for d in node.decorator_list
    )


def stub_functions() -> list:
    cases = []
    for module, path in ((_wordmill, STUBS / "__init__.pyi"), (query, STUBS / "query.pyi")):
        for cls in ast.parse(path.read_text()).body:
            if not isinstance(cls, ast.ClassDef) or cls.name.startswith("_"):
                continue
            if any(
                isinstance(item, ast.AnnAssign) and "ClassVar" in ast.unparse(item.annotation)
                for item in cls.body
            ):
                continue  # enums: pybind11's own members, checked by stubtest
            overloads: dict[str, list[ast.FunctionDef]] = {}
            for item in cls.body:
                if isinstance(item, ast.FunctionDef) and not is_property(item):
                    overloads.setdefault(item.name, []).append(item)
            for name, nodes in overloads.items():
                cases.append(
                    pytest.param(getattr(module, cls.name), name, nodes, id=f"{cls.name}.{name}")
                )
    return cases


@pytest.mark.parametrize(("cls", "name", "nodes"), stub_functions())
def test_stub_parameters_match_the_runtime(cls, name: str, nodes: list[ast.FunctionDef]) -> None:
    expected = runtime_signatures(getattr(cls, name), name)
    stub = [stub_signature(node) for node in nodes]
    assert stub == expected


USAGE = """\
import pathlib

import _wordmill
import _wordmill.query
from _wordmill import query


def terms(text: str | bytes) -> list[str]:
    analyzer = _wordmill.EnglishAnalyzer()
    options = _wordmill.TermExtractionOptions()
    options.min_term_length = 2
    options.character_policy = _wordmill.ALPHABETIC
    extractor = _wordmill.TermExtractor(analyzer, options=options)
    first: str | None = extractor.extract_one(text)
    tokens: list[_wordmill.Token] = analyzer.analyze(text)
    stop_words: set[str] = _wordmill.EnglishAnalyzer.default_stop_words()
    english = _wordmill.EnglishAnalyzerOptions()
    english.stop_words = frozenset(stop_words)
    return extractor.extract(text) + [first or "", tokens[0].text]


def rules(path: pathlib.Path) -> bool:
    definitions = query.RewriteLoader().load_file(str(path))
    options = _wordmill.query.QueryAnalysisOptions(rewrites=definitions)
    analyzer = _wordmill.EnglishAnalyzer()
    analyzed = query.QueryAnalyzer(analyzer, options).analyze('+"new york"')
    alternatives: list[query.AnalyzedAlternative] = analyzed.clauses[0].alternatives
    result = query.RewriteValidator(analyzer).validate(definitions)
    issue = query.RewriteValidationIssue(code=query.CANONICAL_CYCLE)
    return result.has_errors() and bool(alternatives) and issue.severity == query.WARNING
"""

MISUSE = """\
import pathlib

import _wordmill
from _wordmill import query

analyzer = _wordmill.EnglishAnalyzer()
analyzer.analyze(text="x")
query.RewriteLoader().load_file(pathlib.Path("x"))
query.ParsedClause(occur=1)
_wordmill.TermExtractor(options=_wordmill.TermExtractionOptions())
token: _wordmill.Token = analyzer.analyze_terms("x")[0]
"""


def mypy(tmp_path: pathlib.Path, source: str) -> list[str]:
    program = tmp_path / "program.py"
    program.write_text(source)
    completed = run(
        tmp_path,
        "mypy",
        "--strict",
        "--no-error-summary",
        "--hide-error-context",
        "--no-pretty",
        "--cache-dir",
        str(tmp_path / "cache"),
        "--config-file",
        "",
        program.name,
    )
    assert completed.stderr == ""
    return completed.stdout.splitlines()


def test_mypy_accepts_correct_use(tmp_path: pathlib.Path) -> None:
    assert mypy(tmp_path, USAGE) == []


def test_mypy_finds_misuse(tmp_path: pathlib.Path) -> None:
    errors = [
        (line.split(":")[1], line.rsplit("  ", 1)[1])
        for line in mypy(tmp_path, MISUSE)
        if ": error: " in line
    ]
    assert errors == [
        ("7", "[call-arg]"),
        ("8", "[arg-type]"),
        ("9", "[call-overload]"),
        ("10", "[call-arg]"),
        ("11", "[assignment]"),
    ]
