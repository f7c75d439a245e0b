"""Bindings of the term extractor and its options."""

from __future__ import annotations

import gc
import re
import weakref

import _wordmill
import pytest
from conftest import no_overload


def extraction_options(**fields) -> _wordmill.TermExtractionOptions:
    options = _wordmill.TermExtractionOptions()
    for name, value in fields.items():
        setattr(options, name, value)
    return options


def test_option_defaults() -> None:
    options = _wordmill.TermExtractionOptions()
    assert options.min_term_length == 1
    assert options.keep_numeric_terms is True
    assert options.character_policy == _wordmill.ANY


@pytest.mark.parametrize(
    ("fields", "text", "expected"),
    [
        pytest.param({}, "run run 2024", ["run", "run", "2024"], id="defaults"),
        pytest.param({"min_term_length": 3}, "été ab", ["été"], id="length-in-code-points"),
        pytest.param({"keep_numeric_terms": False}, "2024 mp3 ٢٠٢٤", ["mp3"], id="numeric"),
        pytest.param(
            {"character_policy": _wordmill.ALPHABETIC}, "mp3 café 3d", ["café"], id="alphabetic"
        ),
        pytest.param(
            {"character_policy": _wordmill.ASCII_ALPHABETIC}, "mp3 café cafe", ["cafe"], id="ascii"
        ),
        # A value that is no member behaves like ANY.
        pytest.param(
            {"character_policy": _wordmill.TermCharacterPolicy(7)},
            "mp3 café",
            ["mp3", "café"],
            id="unknown-policy",
        ),
    ],
)
def test_extract(analyzer, fields, text: str, expected: list[str]) -> None:
    extractor = _wordmill.TermExtractor(analyzer, extraction_options(**fields))
    assert extractor.extract(text) == expected
    assert extractor.extract(text.encode()) == expected
    assert extractor.extract_one(text) == (expected[0] if expected else None)
    assert extractor.extract_joined(text) == " ".join(expected)


@pytest.mark.parametrize(
    ("call", "expected"),
    [
        pytest.param(lambda e: e.extract(""), [], id="extract-empty"),
        pytest.param(lambda e: e.extract_one(""), None, id="extract-one-empty"),
        pytest.param(lambda e: e.extract_one("the 2024"), "2024", id="extract-one-skips-stop-word"),
        pytest.param(lambda e: e.extract_joined(""), "", id="joined-empty"),
        pytest.param(
            lambda e: e.extract_joined(text="a b c dog", separator=", "),
            "b, c, dog",
            id="joined-keywords",
        ),
        pytest.param(lambda e: e.extract_joined("dog", "|"), "dog", id="joined-one-term"),
    ],
)
def test_extract_forms(analyzer, call, expected) -> None:
    assert call(_wordmill.TermExtractor(analyzer)) == expected


@pytest.mark.parametrize(
    ("make", "function", "constructor"),
    [
        pytest.param(
            lambda a: _wordmill.TermExtractor(a).extract(text="dog"),
            "extract",
            False,
            id="extract-keyword",
        ),
        pytest.param(
            lambda a: _wordmill.TermExtractor(a).extract_one(text="dog"),
            "extract_one",
            False,
            id="extract-one-keyword",
        ),
        pytest.param(
            lambda a: _wordmill.TermExtractor(analyzer=a, opts=None),
            "__init__",
            True,
            id="unknown-keyword",
        ),
        pytest.param(
            lambda a: _wordmill.TermExtractor(_wordmill.EnglishAnalyzerOptions()),
            "__init__",
            True,
            id="not-an-analyzer",
        ),
        pytest.param(
            lambda a: _wordmill.TermExtractor(a, None), "__init__", True, id="none-options"
        ),
        pytest.param(lambda a: _wordmill.TermExtractor(), "__init__", True, id="no-analyzer"),
    ],
)
def test_refused_arguments(analyzer, make, function: str, constructor: bool) -> None:
    with pytest.raises(TypeError, match=no_overload(function, constructor)):
        make(analyzer)


def test_constructor_accepts_keywords(analyzer) -> None:
    extractor = _wordmill.TermExtractor(
        options=extraction_options(min_term_length=4), analyzer=analyzer
    )
    assert extractor.extract("dog bowl") == ["bowl"]


ZERO_LENGTH = "^" + re.escape("term extractor min_term_length must be greater than zero") + "$"


def test_zero_min_term_length_is_refused(analyzer) -> None:
    with pytest.raises(ValueError, match=ZERO_LENGTH):
        _wordmill.TermExtractor(analyzer, extraction_options(min_term_length=0))


@pytest.mark.parametrize(
    "value",
    [
        pytest.param(-1, id="negative"),
        pytest.param(2**64, id="above-64-bits"),
        pytest.param(1.0, id="float"),
        pytest.param("1", id="str"),
        pytest.param(None, id="none"),
    ],
)
def test_min_term_length_refuses_non_sizes(value) -> None:
    options = _wordmill.TermExtractionOptions()
    with pytest.raises(TypeError, match=no_overload("")):
        options.min_term_length = value
    assert options.min_term_length == 1


class Three:
    def __index__(self) -> int:
        return 3


def test_min_term_length_accepts_index_objects() -> None:
    options = extraction_options(min_term_length=Three())
    assert options.min_term_length == 3
    options.min_term_length = 2**64 - 1
    assert options.min_term_length == 2**64 - 1


@pytest.mark.parametrize("value", [0, 1, None], ids=["zero", "one", "none"])
def test_character_policy_refuses_non_members(value) -> None:
    options = _wordmill.TermExtractionOptions()
    with pytest.raises(TypeError, match=no_overload("")):
        options.character_policy = value
    assert options.character_policy == _wordmill.ANY


def test_character_policy_is_read_as_a_copy() -> None:
    options = _wordmill.TermExtractionOptions()
    before = options.character_policy
    options.character_policy = _wordmill.ASCII_ALPHABETIC
    assert before == _wordmill.ANY
    assert options.character_policy == _wordmill.ASCII_ALPHABETIC


def test_extractor_copies_its_options(analyzer) -> None:
    options = extraction_options(min_term_length=4)
    extractor = _wordmill.TermExtractor(analyzer, options)
    options.min_term_length = 1
    options.character_policy = _wordmill.ASCII_ALPHABETIC
    assert extractor.extract("dog bowl café") == ["bowl", "café"]


def test_default_options_are_not_shared_between_extractors(analyzer) -> None:
    first = _wordmill.TermExtractor(analyzer)
    second = _wordmill.TermExtractor(analyzer)
    assert first.extract("a b dog") == second.extract("a b dog") == ["b", "dog"]


def test_extractor_keeps_its_analyzer_alive() -> None:
    options = _wordmill.EnglishAnalyzerOptions()
    options.stemming = False
    analyzer = _wordmill.EnglishAnalyzer(options)
    watch = weakref.ref(analyzer)
    extractor = _wordmill.TermExtractor(analyzer)
    del analyzer, options
    gc.collect()
    assert watch() is not None
    for _ in range(3):
        assert extractor.extract("Running dogs") == ["running", "dogs"]
        gc.collect()
    del extractor
    gc.collect()
    assert watch() is None


def test_failed_construction_keeps_nothing_alive() -> None:
    analyzer = _wordmill.EnglishAnalyzer()
    watch = weakref.ref(analyzer)
    with pytest.raises(ValueError, match=ZERO_LENGTH):
        _wordmill.TermExtractor(analyzer, extraction_options(min_term_length=0))
    del analyzer
    gc.collect()
    assert watch() is None


@pytest.mark.parametrize(
    ("min_length", "numbers", "policy"),
    [
        (1, True, _wordmill.ANY),
        (3, False, _wordmill.ALPHABETIC),
        (2, True, _wordmill.ASCII_ALPHABETIC),
        (5, False, _wordmill.ANY),
    ],
)
def test_keep_term_is_the_test_extract_applies(min_length, numbers, policy) -> None:
    analyzer = _wordmill.EnglishAnalyzer()
    options = _wordmill.TermExtractionOptions()
    options.min_term_length = min_length
    options.keep_numeric_terms = numbers
    options.character_policy = policy
    extractor = _wordmill.TermExtractor(analyzer, options)
    text = "In 1952, two shelves of paperbacks, 3D maps, ＢＢＣ and a café in Århus: x 42 naïveté"
    terms = analyzer.analyze_terms(text)
    kept = [term for term in terms if extractor.keep_term(term)]
    assert kept == extractor.extract(text)
    # The test does not analyze again: a stemmed term passes as it is.
    assert extractor.keep_term("paperback") == (len("paperback") >= min_length)
