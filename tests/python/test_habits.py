"""What Python users take for granted of the package's objects: an analyzer
is a function of a text (scikit-learn's `analyzer=`), bound methods pickle
with pickle, cloudpickle and dill (what Dask and Hugging Face `datasets`
send to workers), tokens are values, and token offsets can be had as str
indices. Also the newcomer's first steps: the README's example prints what
it says, the --config help reads as one sentence, and a missing index tells
a Python caller how Python makes one."""

from __future__ import annotations

import argparse
import copy
import pathlib
import pickle
import re
import time

import _wordmill
import pyarrow as pa
import pytest
import wordmill
import wordmill.query
from conftest import dask_client, render_analyzed
from wordmill import EnglishAnalyzer, Index, IndexFileError, TermExtractor, Token, str_offsets
from wordmill.cli import build_parser

cloudpickle = pytest.importorskip("cloudpickle")
dill = pytest.importorskip("dill")

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
TEXTS = [
    "The dog's bowl sat by the kitchen door, where the running children had left it.",
    "🙂 Dogs chase 𝒳-rays; naïve café owners run getElementById and os.path.join",
    "",
    "THE Dog DOGS Running runs ＡＢＣ 2024",
]
PICKLERS = [pytest.param(module, id=module.__name__) for module in (pickle, cloudpickle, dill)]


# ---------------------------------------------------------------- callable


@pytest.mark.parametrize(
    "analyzer",
    [
        pytest.param(EnglishAnalyzer(), id="package"),
        pytest.param(EnglishAnalyzer(stemming=False, ascii_folding=True), id="package-options"),
        pytest.param(_wordmill.EnglishAnalyzer(), id="extension"),
    ],
)
def test_an_analyzer_called_on_a_text_gives_its_terms(analyzer) -> None:
    for text in TEXTS:
        assert analyzer(text) == analyzer.analyze_terms(text)
        assert analyzer(text.encode()) == analyzer.analyze_terms(text)
    with pytest.raises(TypeError):
        analyzer(7)


def test_tfidf_vectorizer_takes_an_analyzer_and_pickles() -> None:
    text_features = pytest.importorskip("sklearn.feature_extraction.text")
    base = pytest.importorskip("sklearn.base")
    analyzer = EnglishAnalyzer(stop_words=["the", "by"])
    vectorizer = text_features.TfidfVectorizer(analyzer=analyzer)
    matrix = vectorizer.fit_transform(TEXTS)
    assert set(vectorizer.vocabulary_) == {term for text in TEXTS for term in analyzer(text)}
    # The same as handing it the bound method, which scikit-learn took before.
    by_method = text_features.TfidfVectorizer(analyzer=analyzer.analyze_terms).fit(TEXTS)
    assert vectorizer.vocabulary_ == by_method.vocabulary_
    for pickler in (pickle, cloudpickle, dill):
        loaded = pickler.loads(pickler.dumps(vectorizer))
        assert loaded.vocabulary_ == vectorizer.vocabulary_
        assert (loaded.transform(TEXTS) != matrix).nnz == 0
        assert loaded.analyzer.options == analyzer.options
    cloned = base.clone(vectorizer)
    assert cloned.analyzer.options == analyzer.options and cloned.analyzer is not analyzer


# ---------------------------------------------------------------- bound methods


def make_objects() -> dict[str, object]:
    analyzer = EnglishAnalyzer(split_word_parts=True, stop_words=["the"])
    rules = wordmill.query.RewriteLoader().parse("tv -> television; car => automobile;")
    native_analyzer = _wordmill.EnglishAnalyzer()
    parsed = wordmill.query.QueryParser().parse('+car -"big apple"')
    analyzed = wordmill.query.QueryAnalyzer(analyzer, rules=rules).analyze("car tv")
    validation = wordmill.query.RewriteValidator(analyzer).validate(
        wordmill.query.RewriteLoader().parse("a -> a;")
    )
    return {
        "analyzer": analyzer,
        "extractor": TermExtractor(analyzer, min_term_length=3),
        "query-parser": wordmill.query.QueryParser(),
        "query-analyzer": wordmill.query.QueryAnalyzer(analyzer, rules=rules),
        "rewrite-loader": wordmill.query.RewriteLoader(max_load_rules=10),
        "rewrite-validator": wordmill.query.RewriteValidator(analyzer),
        "term-column": analyzer.analyze_terms_arrow(pa.array(TEXTS)),
        "validation-result": validation,
        # Records, whose only method is to_dict.
        "hit": wordmill.Hit("a.txt", 3, 1.5, "[dogs] run", None, {"n": 1}),
        "document": wordmill.Document("a.txt", None, "Title", "dogs run"),
        "parsed-query": parsed,
        "parsed-clause": parsed.clauses[0],
        "analyzed-query": analyzed,
        "analyzed-clause": analyzed.clauses[0],
        "alternative": analyzed.clauses[0].alternatives[0],
        "rewrite-definition": rules[0],
        "located-rewrite": wordmill.query.RewriteLoader().parse_located("a -> b;")[0],
        "validated-rewrite": validation.rewrites[0],
        "validation-issue": validation.issues[0],
        # The extension's own classes, where they pickle at all.
        "extension-analyzer": native_analyzer,
        "extension-extractor": _wordmill.TermExtractor(native_analyzer),
        "extension-query-analyzer": _wordmill.query.QueryAnalyzer(native_analyzer),
        "extension-validation-result": _wordmill.query.RewriteValidator(native_analyzer).validate(
            _wordmill.query.RewriteLoader().parse("a -> a;")
        ),
    }


OBJECTS = make_objects()


def public_methods(obj: object) -> list[str]:
    return sorted(
        name
        for name in dir(type(obj))
        if not name.startswith("_")
        and callable(getattr(obj, name))
        and not isinstance(getattr(obj, name), type)
        and getattr(getattr(obj, name), "__self__", None) is obj
    )


# Calls whose results the methods brought back by each pickler must repeat.
CALLS = [
    ("analyzer", "analyze_terms", ("getElementById of the dogs",)),
    ("analyzer", "analyze", ("🙂 the Dogs",)),
    ("analyzer", "analyze_to_string", ("Running dogs", "|")),
    ("analyzer", "normalize", ("ＡＢＣ Café",)),
    ("analyzer", "analyze_terms_batch", (TEXTS, 1)),
    ("extractor", "extract", ("a big os.path.join",)),
    ("query-parser", "parse", ('+car -"big apple"',)),
    ("query-analyzer", "analyze", ("+car -tv dogs",)),
    ("rewrite-loader", "parse", ("a -> b;",)),
    ("rewrite-validator", "validate", (wordmill.query.RewriteLoader().parse("a -> a;"),)),
    ("term-column", "to_pylist", ()),
    ("extension-analyzer", "analyze_terms", ("Running dogs",)),
    ("extension-extractor", "extract_joined", ("Running dogs", "+")),
    ("validation-result", "to_dict", ()),
    ("extension-query-analyzer", "analyze", ("+car -tv dogs",)),
    ("extension-validation-result", "has_warnings", ()),
]


def comparable(value: object) -> object:
    if isinstance(value, list):
        return [comparable(item) for item in value]
    if isinstance(value, _wordmill.query.ParsedQuery):
        return [(c.occur, c.text, c.quoted) for c in value.clauses]
    if isinstance(value, _wordmill.query.AnalyzedQuery):
        return render_analyzed(value)
    if isinstance(value, _wordmill.query.RewriteDefinition):
        return (value.match, value.rewrite, value.kind)
    return value


def test_every_class_with_methods_is_covered() -> None:
    # Each class of the package with public methods has an object above, so
    # none is left out; Index holds an open database and does not pickle.
    covered = {type(obj) for obj in OBJECTS.values()}
    with_methods = {
        cls
        for module in (wordmill, wordmill.query)
        for cls in (getattr(module, name) for name in module.__all__)
        if isinstance(cls, type)
        and not issubclass(cls, BaseException)
        and cls is not Index
        and any(
            not name.startswith("_") and callable(value) and not isinstance(value, type)
            for klass in cls.__mro__[:-1]
            for name, value in vars(klass).items()
        )
    }
    assert with_methods - covered == set()


@pytest.mark.parametrize("pickler", PICKLERS)
@pytest.mark.parametrize("name", list(OBJECTS))
def test_every_bound_method_pickles(pickler, name: str) -> None:
    obj = OBJECTS[name]
    methods = public_methods(obj)
    assert methods
    for method_name in methods:
        method = getattr(obj, method_name)
        loaded = pickler.loads(pickler.dumps(method))
        assert loaded.__name__ == method_name
        assert type(loaded.__self__) is type(obj) and loaded.__self__ is not obj
    for call_name, method_name, arguments in CALLS:
        if call_name == name:
            method = getattr(obj, method_name)
            loaded = pickler.loads(pickler.dumps(method))
            assert comparable(loaded(*arguments)) == comparable(method(*arguments))


def test_the_unbound_methods_pickle_as_the_class_attribute() -> None:
    for pickler in (pickle, cloudpickle, dill):
        function = _wordmill.EnglishAnalyzer.analyze_terms
        assert pickler.loads(pickler.dumps(function)) is function
        assert function(EnglishAnalyzer(), "Dogs") == ["dog"]
        assert function.__qualname__ == "EnglishAnalyzer.analyze_terms"
        assert "list[str]" in function.__doc__
    with pytest.raises(TypeError, match="incompatible function arguments"):
        _wordmill.EnglishAnalyzer.analyze_terms(_wordmill.query.QueryParser(), "dogs")


def test_dask_bag_maps_a_bound_method_on_worker_processes() -> None:
    pytest.importorskip("dask.distributed")
    dask_bag = pytest.importorskip("dask.bag")
    analyzer = EnglishAnalyzer(stemming=False, stop_words=["dogs"])
    texts = TEXTS * 25
    with dask_client() as client:
        bag = dask_bag.from_sequence(texts, npartitions=4).map(analyzer.analyze_terms)
        assert bag.compute() == [analyzer(text) for text in texts]
        # The bag ran where the analyzer had to be unpickled.
        assert len(client.run(lambda: None)) == 2


def test_datasets_hashes_a_bound_method_by_the_analyzer_options() -> None:
    # Hugging Face datasets caches a map by the hash of the function it is given.
    fingerprint = pytest.importorskip("datasets.fingerprint")
    hashed = fingerprint.Hasher.hash(EnglishAnalyzer().analyze_terms)
    assert fingerprint.Hasher.hash(EnglishAnalyzer().analyze_terms) == hashed
    assert fingerprint.Hasher.hash(EnglishAnalyzer(stemming=False).analyze_terms) != hashed


# ---------------------------------------------------------------- tokens


def test_tokens_are_values() -> None:
    analyzer = EnglishAnalyzer(stem_exclusion_set={"running"})
    tokens = analyzer.analyze("the 🙂 Running dogs")
    again = analyzer.analyze("the 🙂 Running dogs")
    assert tokens == again and tokens[0] is not again[0]
    assert {tokens[0], again[0]} == {tokens[0]}
    assert tokens[0] != tokens[1]
    for token in tokens:
        for made in (copy.copy(token), copy.deepcopy(token), pickle.loads(pickle.dumps(token))):
            assert made == token and hash(made) == hash(token) and made is not token
    with pytest.raises(AttributeError):
        tokens[0].text = "x"  # type: ignore[misc]
    assert tokens[0] != ("running", 5, 12, 1, 2, True)
    assert (tokens[0] == object()) is False


@pytest.mark.parametrize(
    "changed",
    [
        {"text": "dogs"},
        {"start_offset": 1},
        {"end_offset": 4},
        {"position": 1},
        {"position_increment": 2},
        {"keyword": True},
    ],
    ids=lambda changed: next(iter(changed)),
)
def test_each_field_takes_part_in_equality(changed: dict[str, object]) -> None:
    fields: dict[str, object] = {
        "text": "dog",
        "start_offset": 0,
        "end_offset": 3,
        "position": 0,
        "position_increment": 1,
        "keyword": False,
    }
    token = Token(**fields)  # type: ignore[arg-type]
    other = Token(**(fields | changed))  # type: ignore[arg-type]
    assert token != other
    assert len({token, other}) == 2


@pytest.mark.parametrize(
    "text",
    ["The dog's bowl", "🙂 'quoted' \"double\" back\\slash", "the Running dogs", "tab\there"],
)
def test_a_token_repr_makes_an_equal_token(text: str) -> None:
    analyzer = EnglishAnalyzer(stem_exclusion_set={"running"}, stemming=False)
    for token in analyzer.analyze(text):
        shown = repr(token)
        assert shown.startswith(f"Token({token.text!r}, {token.start_offset}, ")
        assert ("keyword=True" in shown) == token.keyword
        assert eval(shown, {"Token": Token}) == token
    assert repr(Token("dog", 4, 9, position=1, position_increment=2)) == (
        "Token('dog', 4, 9, position=1, position_increment=2)"
    )


@pytest.mark.parametrize(
    ("arguments", "error", "message"),
    [
        (("dog", -1, 3), ValueError, "start_offset must be at least 0, not -1"),
        (("dog", 5, 3), ValueError, "end_offset 3 is before start_offset 5"),
        (("dog", "0", 3), TypeError, "start_offset must be an int, not str"),
        (("dog", 0, 3, 1.0), TypeError, "position must be an int, not float"),
        (("dog", 0, 3, 0, True), TypeError, "position_increment must be an int, not bool"),
        (("dog", 0, 2**80), ValueError, f"end_offset is too large: {2**80}"),
    ],
)
def test_bad_token_fields_are_refused(arguments: tuple, error: type, message: str) -> None:
    with pytest.raises(error) as raised:
        Token(*arguments)
    assert str(raised.value) == message


# ---------------------------------------------------------------- str offsets


def utf16_slice(text: str, start: int, end: int) -> str:
    """The text between two UTF-16 offsets, found through an encoding."""
    return text.encode("utf-16-le")[2 * start : 2 * end].decode("utf-16-le")


@pytest.mark.parametrize(
    "text",
    [
        "🙂 Dogs",
        "plain dogs running",
        "🙂🙂🙂 Dogs🙂cats 𝒳yz 𝒳",
        "é́ combining 𓀀 hieroglyph then getElementById 🙂",
        "🙂",
        "",
    ],
)
@pytest.mark.parametrize("split", [False, True], ids=["whole", "word-parts"])
def test_str_offsets_slice_the_token_text(text: str, split: bool) -> None:
    analyzer = EnglishAnalyzer(split_word_parts=split, stop_filter=False)
    tokens = analyzer.analyze(text)
    offsets = str_offsets(text, tokens)
    assert len(offsets) == len(tokens)
    for token, (start, end) in zip(tokens, offsets):
        assert text[start:end] == utf16_slice(text, token.start_offset, token.end_offset)
        assert 0 <= start <= end <= len(text)


def test_str_offsets_differ_from_utf16_beyond_the_bmp() -> None:
    text = "🙂 Dogs"
    [token] = EnglishAnalyzer().analyze(text)
    assert text[token.start_offset : token.end_offset] == "ogs"
    assert str_offsets(text, [token]) == [(2, 6)]
    assert str_offsets(text, iter([token, token])) == [(2, 6), (2, 6)]


@pytest.mark.parametrize(
    ("text", "tokens", "error", "message"),
    [
        (
            "🙂 Dogs",
            [Token("x", 0, 2), Token("dogs", 3, 8)],
            ValueError,
            "token 1 ends at UTF-16 offset 8, beyond the text's 7 UTF-16 code units",
        ),
        ("dogs", [Token("x", 5, 5)], ValueError, "token 0 starts at UTF-16 offset 5, beyond"),
        (
            "a🙂b",
            [Token("x", 0, 2)],
            ValueError,
            "token 0 ends at UTF-16 offset 2, inside the surrogate pair of '🙂'",
        ),
        (b"dogs", [], TypeError, "text must be a str, not bytes"),
    ],
)
def test_str_offsets_refuse_offsets_the_text_cannot_have(
    text: object, tokens: list[Token], error: type, message: str
) -> None:
    with pytest.raises(error) as raised:
        str_offsets(text, tokens)  # type: ignore[arg-type]
    assert str(raised.value).startswith(message)


@pytest.mark.alone
def test_str_offsets_take_linear_time() -> None:
    # Twice the text and twice the tokens: about twice the time, not four times.
    analyzer = EnglishAnalyzer(stop_filter=False)

    def seconds(copies: int) -> float:
        text = "🙂 dogs 𝒳 run, " * copies
        tokens = analyzer.analyze(text)
        best = float("inf")
        for _ in range(5):
            start = time.perf_counter()
            str_offsets(text, tokens)
            best = min(best, time.perf_counter() - start)
        return best

    small, large = seconds(4000), seconds(8000)
    assert large / small < 3.2, (small, large)


# ---------------------------------------------------------------- first steps


def readme_example() -> str:
    readme = (REPOSITORY / "README.md").read_text(encoding="utf-8")
    section = readme[readme.index("## Example") :]
    return section[section.index("```python\n") + len("```python\n") : section.index("```\n")]


def test_the_readme_example_prints_what_its_comments_say(tmp_path, monkeypatch) -> None:
    monkeypatch.chdir(tmp_path)
    names: dict[str, object] = {}
    checked = 0
    for line in readme_example().splitlines():
        code, _, shown = line.partition("  # ")
        if not shown:
            exec(code, names)
            continue
        assert repr(eval(code, names)) == shown, line
        checked += 1
    assert checked >= 2


def config_helps() -> dict[str, str]:
    parser = build_parser()
    [subparsers] = [a for a in parser._actions if isinstance(a, argparse._SubParsersAction)]
    helps = {}
    for name, subparser in subparsers.choices.items():
        for action in subparser._actions:
            if "--config" in action.option_strings:
                helps[name] = action.help
    return helps


def test_every_config_help_reads_as_one_sentence() -> None:
    helps = config_helps()
    assert {"analyze", "terms", "query", "check", "search", "index"} <= set(helps)
    for name, text in helps.items():
        # What is read comes whole before where it is read from.
        read, found, _ = text.partition(" from the TOML configuration FILE")
        assert found and read.startswith("read "), (name, text)
        assert ";" not in read, (name, text)
    assert helps["search"].endswith("the analysis options are always those the index was made with")


def test_a_missing_index_tells_python_how_to_make_one(tmp_path: pathlib.Path) -> None:
    with pytest.raises(IndexFileError) as raised:
        Index(tmp_path / "none.db", create=False)
    assert re.search(r"Index\(path\).*create=True", raised.value.message)
    # What the message says works.
    with Index(tmp_path / "none.db", create=True):
        pass
    Index(tmp_path / "none.db", create=False).close()
