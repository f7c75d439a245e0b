"""The module frame: import, submodule, registered names, class conventions."""

from __future__ import annotations

import importlib
import pathlib
import sys

import _wordmill
import pytest
from _wordmill import query

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]


def test_module_is_the_installed_one() -> None:
    location = pathlib.Path(_wordmill.__file__).resolve()
    assert location.parent.name == "site-packages"
    assert not location.is_relative_to(REPOSITORY / "build")


def test_module_documentation() -> None:
    assert _wordmill.__doc__ == "Python bindings for the wordmill English analysis library"
    assert query.__doc__ == "Query parsing and analysis helpers"


def test_submodule_is_entered_in_the_module_table() -> None:
    assert _wordmill.query is sys.modules["_wordmill.query"]
    assert query.__name__ == "_wordmill.query"
    assert query.__file__ == _wordmill.__file__


def test_importing_again_gives_the_same_module_and_classes() -> None:
    module, token = _wordmill, _wordmill.Token
    try:
        del sys.modules["_wordmill"]
        again = importlib.import_module("_wordmill")
        assert again is module
        assert again.Token is token
        assert again.query is query
    finally:
        sys.modules["_wordmill"] = module


# Module dictionaries keep insertion order, which is the registration order.
# Anything registered after these names is outside their fixed order.
def registered_names(module) -> list[str]:
    return [name for name in vars(module) if not name.startswith("__")]


def test_registration_order_of_the_module() -> None:
    expected = [
        "Token",
        "TermCharacterPolicy",
        "ANY",
        "ALPHABETIC",
        "ASCII_ALPHABETIC",
        "Analyzer",
        "EnglishAnalyzerOptions",
        "EnglishAnalyzer",
        "TermExtractionOptions",
        "TermExtractor",
        "query",
        "TermColumn",
    ]
    assert registered_names(_wordmill)[: len(expected)] == expected


def test_registration_order_of_the_submodule() -> None:
    expected = [
        "ClauseOccur",
        "SHOULD",
        "MUST",
        "MUST_NOT",
        "RewriteKind",
        "CANONICAL",
        "EQUIVALENT",
        "EXPANSION",
        "RewriteValidationSeverity",
        "WARNING",
        "ERROR",
        "RewriteValidationCode",
        "EMPTY_MATCH_TERMS",
        "EMPTY_REWRITE_TERMS",
        "NO_OP_CANONICAL_RULE",
        "CONFLICTING_CANONICAL_TARGET",
        "CANONICAL_CYCLE",
        "SHADOWED_CANONICAL_RULE",
        "DUPLICATE_ALTERNATIVE_RULE",
        "SHADOWED_ALTERNATIVE_RULE",
        "ParsedClause",
        "ParsedQuery",
        "RewriteDefinition",
        "QueryAnalysisOptions",
        "AnalyzedAlternative",
        "AnalyzedClause",
        "AnalyzedQuery",
        "ValidatedRewrite",
        "RewriteValidationIssue",
        "RewriteValidationResult",
        "QueryParser",
        "RewriteLoader",
        "RewriteValidator",
        "QueryAnalyzer",
    ]
    assert registered_names(query)[: len(expected)] == expected


PYBIND11_TYPE = type(_wordmill.Token)

CLASSES = [
    pytest.param(module, name, id=f"{module.__name__}.{name}")
    for module in (_wordmill, query)
    for name, value in vars(module).items()
    if isinstance(value, PYBIND11_TYPE)
]


@pytest.mark.parametrize(("module", "name"), CLASSES)
def test_class_conventions(module, name: str) -> None:
    cls = getattr(module, name)
    assert cls.__module__ == module.__name__
    assert cls.__qualname__ == name
    assert "__dict__" not in dir(cls)
    assert hasattr(cls, "_pybind11_conduit_v1_")


@pytest.mark.parametrize("name", ["Analyzer"])
def test_classes_without_constructor(name: str) -> None:
    with pytest.raises(TypeError, match=rf"^_wordmill\.{name}: No constructor defined!$"):
        getattr(_wordmill, name)()


def test_unknown_attributes_cannot_be_set() -> None:
    options = _wordmill.EnglishAnalyzerOptions()
    # The interpreter's own message, which says more from 3.13 on.
    why = " and no __dict__ for setting new attributes" if sys.version_info >= (3, 13) else ""
    with pytest.raises(
        AttributeError,
        match=rf"^'_wordmill\.EnglishAnalyzerOptions' object has no attribute 'x'{why}$",
    ):
        options.x = 1  # type: ignore[attr-defined]


def test_python_subclass_of_the_analyzer_is_accepted(analyzer) -> None:
    class Custom(_wordmill.EnglishAnalyzer):
        pass

    custom = Custom()
    assert custom.analyze_terms("Dogs") == ["dog"]
    assert _wordmill.TermExtractor(custom).extract("Dogs") == ["dog"]
    assert query.RewriteValidator(custom).analyzer is custom
