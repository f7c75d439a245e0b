"""Bindings of the analysis side: tokens, EnglishAnalyzer and its options."""

from __future__ import annotations

import collections.abc
import gc
import sys

import _wordmill
import pytest
from conftest import no_overload, render_tokens

TEXT_FORMS = [
    pytest.param(lambda s: s, id="str"),
    pytest.param(lambda s: s.encode(), id="bytes"),
    pytest.param(lambda s: bytearray(s.encode()), id="bytearray"),
]


@pytest.mark.parametrize("form", TEXT_FORMS)
@pytest.mark.parametrize(
    ("text", "expected"),
    [
        pytest.param(
            "The dog's bowl", "dog@1[4,9)+2 bowl@2[10,14)+1", id="stop-word-and-possessive"
        ),
        # Offsets count UTF-16 code units: the emoji before "café" takes two.
        pytest.param("\U0001f600 café runs", "café@0[3,7)+1 run@1[8,12)+1", id="utf16-offsets"),
        pytest.param("", "", id="empty"),
        pytest.param("the and of", "", id="only-stop-words"),
    ],
)
def test_analyze(analyzer, form, text: str, expected: str) -> None:
    assert render_tokens(analyzer.analyze(form(text))) == expected


@pytest.mark.parametrize("form", TEXT_FORMS)
@pytest.mark.parametrize(
    ("method", "text", "expected"),
    [
        pytest.param("analyze_terms", "The running dogs", ["run", "dog"], id="terms"),
        pytest.param("analyze_terms", "", [], id="terms-empty"),
        pytest.param("analyze_term", "the Cats sat", "cat", id="term"),
        pytest.param("analyze_term", "", None, id="term-empty"),
        pytest.param("analyze_term", "the of", None, id="term-stop-words"),
        pytest.param("analyze_to_string", "The running dogs", "run dog", id="to-string"),
        pytest.param("analyze_to_string", "", "", id="to-string-empty"),
        pytest.param("normalize", "ＡＢＣ DOG'S", "abc dog's", id="normalize"),
    ],
)
def test_text_methods(analyzer, form, method: str, text: str, expected) -> None:
    assert getattr(analyzer, method)(form(text)) == expected


@pytest.mark.parametrize(
    ("call", "expected"),
    [
        pytest.param(
            lambda a: a.analyze_to_string(text="Dogs ran", separator="|"), "dog|ran", id="keywords"
        ),
        pytest.param(lambda a: a.analyze_to_string("Dogs ran", "|"), "dog|ran", id="positional"),
        pytest.param(
            lambda a: a.analyze_to_string("Dogs ran", separator=""), "dogran", id="empty-separator"
        ),
        pytest.param(
            lambda a: a.analyze_to_string("Dogs ran", " — "), "dog — ran", id="multibyte-separator"
        ),
        pytest.param(
            lambda a: a.analyze_to_string("Dogs ran", b", "), "dog, ran", id="bytes-separator"
        ),
    ],
)
def test_analyze_to_string_parameters(analyzer, call, expected: str) -> None:
    assert call(analyzer) == expected


@pytest.mark.parametrize("method", ["analyze", "analyze_terms", "analyze_term", "normalize"])
def test_single_text_parameter_is_positional_only(analyzer, method: str) -> None:
    with pytest.raises(TypeError, match=no_overload(method)):
        getattr(analyzer, method)(text="dog")


@pytest.mark.parametrize(
    ("call", "function"),
    [
        pytest.param(
            lambda a: a.analyze_to_string("x", sep=" "), "analyze_to_string", id="unknown-keyword"
        ),
        pytest.param(lambda a: a.analyze_to_string(), "analyze_to_string", id="missing-text"),
        pytest.param(lambda a: a.analyze(1), "analyze", id="int-text"),
        pytest.param(lambda a: a.analyze(None), "analyze", id="none-text"),
        pytest.param(lambda a: a.analyze("\ud800"), "analyze", id="lone-surrogate"),
        pytest.param(lambda a: a.analyze("a", "b"), "analyze", id="too-many"),
    ],
)
def test_refused_arguments(analyzer, call, function: str) -> None:
    with pytest.raises(TypeError, match=no_overload(function)):
        call(analyzer)


def test_analysis_methods_need_an_english_analyzer() -> None:
    with pytest.raises(TypeError, match=no_overload("analyze")):
        _wordmill.EnglishAnalyzer.analyze(_wordmill.EnglishAnalyzerOptions(), "dog")


def plain_options() -> _wordmill.EnglishAnalyzerOptions:
    """Options under which normalize passes the text through unchanged."""
    options = _wordmill.EnglishAnalyzerOptions()
    options.unicode_normalization = False
    options.lowercase = False
    return options


@pytest.mark.parametrize(
    ("call", "data"),
    [
        pytest.param(
            lambda: _wordmill.EnglishAnalyzer(plain_options()).normalize(b"ok \xff"),
            b"ok \xff",
            id="normalize-passthrough",
        ),
        pytest.param(
            lambda: _wordmill.EnglishAnalyzer().analyze_to_string("dog cat", b"\xc3"),
            b"dog\xc3cat",
            id="separator",
        ),
        pytest.param(
            lambda: _wordmill.TermExtractor(_wordmill.EnglishAnalyzer()).extract_joined(
                "dog cat", bytearray(b"\xff")
            ),
            b"dog\xffcat",
            id="extract-joined-separator",
        ),
    ],
)
def test_invalid_utf8_result_raises_unicode_decode_error(call, data: bytes) -> None:
    with pytest.raises(UnicodeDecodeError) as raised:
        call()
    assert raised.value.encoding == "utf-8"
    assert raised.value.object == data


def test_invalid_utf8_input_through_icu_becomes_replacement_characters(analyzer) -> None:
    assert analyzer.normalize(b"ok \xff") == "ok \ufffd"


def test_tokens_are_new_read_only_objects_that_outlive_the_analyzer() -> None:
    analyzer = _wordmill.EnglishAnalyzer()
    first = analyzer.analyze("dogs")
    second = analyzer.analyze("dogs")
    assert first[0] is not second[0]
    del analyzer
    gc.collect()
    assert render_tokens(first) == "dog@0[0,4)+1"
    # The interpreter's own message; from 3.13 on it quotes the property's
    # name, which pybind11 leaves empty.
    read_only = "property '' of" if sys.version_info >= (3, 13) else "property of"
    for name in ("text", "start_offset", "end_offset", "position", "position_increment", "keyword"):
        with pytest.raises(AttributeError, match=rf"^{read_only} 'Token' object has no setter$"):
            setattr(first[0], name, getattr(first[0], name))


OPTION_DEFAULTS = {
    "unicode_normalization": True,
    "lowercase": True,
    "english_possessive": True,
    "stop_filter": True,
    "stemming": True,
    "ascii_folding": False,
    "use_default_stop_words": True,
    "stop_words": set(),
    "stem_exclusion_set": set(),
}


def test_option_defaults() -> None:
    options = _wordmill.EnglishAnalyzerOptions()
    assert {name: getattr(options, name) for name in OPTION_DEFAULTS} == OPTION_DEFAULTS


class WordSet(collections.abc.Set):
    """A Set that is neither a set nor a frozenset."""

    def __init__(self, *words: str) -> None:
        self.words = list(words)

    def __contains__(self, word: object) -> bool:
        return word in self.words

    def __iter__(self):
        return iter(self.words)

    def __len__(self) -> int:
        return len(self.words)


@pytest.mark.parametrize("attribute", ["stop_words", "stem_exclusion_set"])
@pytest.mark.parametrize(
    "value",
    [
        pytest.param({"Dog", "cat"}, id="set"),
        pytest.param(frozenset({"Dog", "cat"}), id="frozenset"),
        pytest.param({"Dog": 1, "cat": 2}.keys(), id="dict-keys"),
        pytest.param(WordSet("Dog", "cat"), id="abc-set"),
    ],
)
def test_set_attributes_accept_any_set(attribute: str, value) -> None:
    options = _wordmill.EnglishAnalyzerOptions()
    setattr(options, attribute, value)
    assert getattr(options, attribute) == {"Dog", "cat"}


@pytest.mark.parametrize("attribute", ["stop_words", "stem_exclusion_set"])
@pytest.mark.parametrize(
    "value",
    [
        pytest.param(["dog"], id="list"),
        pytest.param(("dog",), id="tuple"),
        pytest.param("dog", id="str"),
        pytest.param({"dog": 1}, id="dict"),
        pytest.param({1}, id="set-of-int"),
    ],
)
def test_set_attributes_refuse_other_values(attribute: str, value) -> None:
    options = _wordmill.EnglishAnalyzerOptions()
    with pytest.raises(TypeError, match=no_overload("")):
        setattr(options, attribute, value)
    assert getattr(options, attribute) == set()


@pytest.mark.parametrize("attribute", ["stop_words", "stem_exclusion_set"])
def test_set_attributes_are_read_as_copies(attribute: str) -> None:
    options = _wordmill.EnglishAnalyzerOptions()
    getattr(options, attribute).add("dog")
    assert getattr(options, attribute) == set()
    setattr(options, attribute, {"dog"})
    words = getattr(options, attribute)
    words.add("cat")
    assert getattr(options, attribute) == {"dog"}


@pytest.mark.parametrize(
    "change",
    [
        pytest.param(lambda o: setattr(o, "stemming", False), id="flag"),
        pytest.param(lambda o: setattr(o, "stem_exclusion_set", {"running"}), id="set"),
    ],
)
def test_analyzer_copies_its_options(change) -> None:
    options = _wordmill.EnglishAnalyzerOptions()
    analyzer = _wordmill.EnglishAnalyzer(options)
    change(options)
    assert analyzer.analyze_terms("running") == ["run"]
    assert _wordmill.EnglishAnalyzer(options).analyze_terms("running") == ["running"]


def test_constructor_options_are_positional_only() -> None:
    with pytest.raises(TypeError, match=no_overload("__init__", constructor=True)):
        _wordmill.EnglishAnalyzer(options=_wordmill.EnglishAnalyzerOptions())


def test_options_select_the_analysis() -> None:
    options = _wordmill.EnglishAnalyzerOptions()
    options.use_default_stop_words = False
    options.stop_words = {"Dog"}
    options.stem_exclusion_set = {"Running"}
    analyzer = _wordmill.EnglishAnalyzer(options)
    assert render_tokens(analyzer.analyze("the DOG running")) == "the@0[0,3)+1 running@2[8,15)+2!"


def test_default_stop_words_are_a_fresh_set_each_call(analyzer) -> None:
    words = _wordmill.EnglishAnalyzer.default_stop_words()
    assert len(words) == 33 and {"the", "with", "a"} <= words
    words.discard("the")
    assert "the" in _wordmill.EnglishAnalyzer.default_stop_words()
    assert analyzer.analyze_terms("the") == []


def test_terms_made_again_from_call_to_call_equal_the_tokens_texts() -> None:
    # The single calls keep the str of each term they made recently and hand
    # it out again; this holds them against the tokens' texts, made afresh,
    # over more distinct terms than are kept (so that they put each other
    # out), terms at and past the longest kept, and terms outside ASCII.
    import random

    seed = 20270103
    rng = random.Random(seed)
    letters = "abcdefghijklmnopqrstuvwxyzéßçøλσωжыя"
    words = [
        "".join(rng.choice(letters) for _ in range(rng.choice([1, 3, 8, 11, 21, 22, 23, 40])))
        for _ in range(30_000)
    ]
    analyzer = _wordmill.EnglishAnalyzer(plain_options())
    for round_ in range(3):
        rng.shuffle(words)
        for start in range(0, len(words), 500):
            text = " ".join(words[start : start + 500])
            expected = [token.text for token in analyzer.analyze(text)]
            assert analyzer.analyze_terms(text) == expected, (seed, round_, start)
