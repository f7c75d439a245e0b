"""The `wordmill` package over the extension: classes that take keyword
arguments and path objects, name an argument out of range, carry their
documentation and pickle as themselves; immutable query, rule and validation
records made from the extension's, equal to them field by field."""

from __future__ import annotations

import ast
import copy
import dataclasses
import gc
import importlib.util
import inspect
import json
import os
import pathlib
import pickle
import pydoc
import re
import subprocess
import sys
from collections.abc import Callable
from typing import Any

import _wordmill
import pyarrow
import pytest
import wordmill
import wordmill.query
from _wordmill import query as native
from wordmill import ALPHABETIC, ASCII_ALPHABETIC, EnglishAnalyzer, TermExtractor
from wordmill.query import (
    EQUIVALENT,
    EXPANSION,
    MUST,
    AnalyzedAlternative,
    AnalyzedClause,
    AnalyzedQuery,
    LocatedRewrite,
    ParsedClause,
    ParsedQuery,
    QueryAnalysisOptions,
    QueryAnalyzer,
    QueryParser,
    RewriteDefinition,
    RewriteLoader,
    RewriteValidationIssue,
    RewriteValidationResult,
    RewriteValidator,
    ValidatedRewrite,
)

STUBS = pathlib.Path(importlib.util.find_spec("_wordmill").origin).parent / "_wordmill-stubs"
RULES = "tv -> television;\npaperback => softcover;\naudiobook ~> book on cd;\n"

# The package's classes, each with the extension's class it builds on (None
# for the package's own).
SERVICE_CLASSES = [
    (wordmill.EnglishAnalyzerOptions, _wordmill.EnglishAnalyzerOptions),
    (wordmill.EnglishAnalyzer, _wordmill.EnglishAnalyzer),
    (wordmill.TermExtractionOptions, _wordmill.TermExtractionOptions),
    (wordmill.TermExtractor, _wordmill.TermExtractor),
    (QueryParser, native.QueryParser),
    (QueryAnalysisOptions, native.QueryAnalysisOptions),
    (QueryAnalyzer, native.QueryAnalyzer),
    (RewriteLoader, native.RewriteLoader),
    (RewriteValidator, native.RewriteValidator),
]
RECORD_CLASSES = [
    ParsedClause,
    ParsedQuery,
    RewriteDefinition,
    LocatedRewrite,
    AnalyzedAlternative,
    AnalyzedClause,
    AnalyzedQuery,
    ValidatedRewrite,
    RewriteValidationIssue,
    RewriteValidationResult,
]
OTHER_PUBLIC = [
    wordmill.Config,
    wordmill.ConfigError,
    wordmill.Index,
    wordmill.IndexFileError,
    wordmill.Hit,
    wordmill.Document,
    wordmill.FileResult,
    wordmill.query.RewriteLoadFailure,
    wordmill.query.RewriteJoin,
    wordmill.query.RewriteInspection,
]


def class_id(cls: type) -> str:
    return cls.__name__


@pytest.fixture
def rules_file(tmp_path: pathlib.Path) -> pathlib.Path:
    path = tmp_path / "shop.rules"
    path.write_text(RULES, encoding="utf-8")
    return path


# ---------------------------------------------------------------- documentation


def stub_docstrings() -> dict[tuple[str, str], str]:
    """(class, method) -> docstring of every method in the extension's stubs."""
    docs = {}
    for path in sorted(STUBS.glob("*.pyi")):
        for node in ast.parse(path.read_text()).body:
            if isinstance(node, ast.ClassDef):
                for item in node.body:
                    if isinstance(item, ast.FunctionDef) and ast.get_docstring(item):
                        docs.setdefault((node.name, item.name), ast.get_docstring(item))
    return docs


def public_methods(cls: type) -> list[str]:
    return sorted(
        name
        for name in dir(cls)
        if not name.startswith("_") and callable(inspect.getattr_static(cls, name))
    )


def defined_by(cls: type, name: str) -> tuple[str, str]:
    """Who defines the method `name` of `cls` (the package, the extension or
    Python itself) and its docstring."""
    for klass in cls.__mro__:
        if name in vars(klass):
            origin = klass.__module__.partition(".")[0]
            return origin, inspect.getdoc(vars(klass)[name]) or ""
    raise AssertionError(f"{cls.__name__}.{name} not found")


@pytest.mark.parametrize(
    "cls", [c for c, _ in SERVICE_CLASSES] + RECORD_CLASSES + OTHER_PUBLIC, ids=class_id
)
def test_help_describes_the_class_and_each_method(cls: type) -> None:
    assert cls.__module__ in ("wordmill", "wordmill.query")
    doc = inspect.getdoc(cls)
    assert doc and len(doc.split()) >= 5
    rendered = pydoc.render_doc(cls, renderer=pydoc.plaintext)
    assert doc.splitlines()[0] in rendered
    stubs = stub_docstrings()
    constructors = ["__init__"] if cls in dict(SERVICE_CLASSES) else []
    for name in public_methods(cls) + constructors:
        origin, method_doc = defined_by(cls, name)
        if origin == "wordmill":
            # Not pybind11's signature line, which every bound function has.
            assert method_doc and not re.match(rf"{name}\(self: _wordmill", method_doc), name
        elif origin == "_wordmill":
            # Inherited from the extension: the class docstring describes it
            # in the words of the extension's stubs.
            described = re.search(rf"^{name}\(.*?\): (.*)$", doc, re.MULTILINE)
            assert described, f"{cls.__name__}.{name} is not described"
            native = next(c for c in cls.__mro__ if c.__module__.startswith("_wordmill"))
            assert described.group(1) == stubs[(native.__name__, name)]
        else:
            assert origin == "builtins", name  # ConfigError.add_note and the like


def test_every_public_class_is_covered() -> None:
    seen = {c for c, _ in SERVICE_CLASSES} | set(RECORD_CLASSES) | set(OTHER_PUBLIC)
    for module in (wordmill, wordmill.query):
        for name in module.__all__:
            value = getattr(module, name)
            if isinstance(value, type) and value.__module__.startswith("wordmill"):
                assert value in seen, name


# ---------------------------------------------------------------- classes


@pytest.mark.parametrize(("cls", "base"), SERVICE_CLASSES, ids=lambda c: c.__name__)
def test_the_classes_are_subclasses_without_instance_dict(cls: type, base: type) -> None:
    assert issubclass(cls, base) and cls is not base
    assert "__dict__" not in dir(cls)


def test_the_per_text_calls_are_the_extension_functions() -> None:
    # Inherited, not wrapped: the very objects of the extension's classes.
    for cls, base, names in (
        (
            EnglishAnalyzer,
            _wordmill.EnglishAnalyzer,
            [
                "analyze",
                "analyze_terms",
                "analyze_term",
                "analyze_to_string",
                "normalize",
            ],
        ),
        (
            TermExtractor,
            _wordmill.TermExtractor,
            ["extract", "extract_one", "extract_joined"],
        ),
    ):
        for name in names:
            assert inspect.getattr_static(cls, name) is vars(base)[name], name


def run(argv: list[str], cwd: pathlib.Path) -> str:
    command = pathlib.Path(sys.executable).parent / "wordmill"
    completed = subprocess.run(
        [str(command), *argv], cwd=cwd, capture_output=True, text=True, check=False
    )
    return completed.stdout


# Keyword construction against the options record the extension takes, as
# (what is made, the call on it, what the call gives).
KEYWORD_CASES = [
    pytest.param(
        lambda: EnglishAnalyzer(stemming=False, stop_words=["the", "dogs"]),
        lambda a: a.analyze_terms("The running dogs and cats"),
        ["running", "and", "cats"],
        id="analyzer-stop-words",
    ),
    pytest.param(
        lambda: EnglishAnalyzer(ascii_folding=True, stem_exclusion_set={"running"}),
        lambda a: a.analyze_terms("Running to the café"),
        ["running", "cafe"],
        id="analyzer-folding-exclusions",
    ),
    pytest.param(
        lambda: EnglishAnalyzer(use_default_stop_words=False),
        lambda a: a.analyze_terms("the dog"),
        ["the", "dog"],
        id="analyzer-no-stop-words",
    ),
    pytest.param(
        lambda: EnglishAnalyzer(wordmill.EnglishAnalyzerOptions(lowercase=False), stemming=False),
        lambda a: a.analyze_terms("Running Dogs"),
        ["Running", "Dogs"],
        id="analyzer-options-and-keywords",
    ),
    pytest.param(
        lambda: TermExtractor(EnglishAnalyzer(), min_term_length=4, character_policy=ALPHABETIC),
        lambda e: e.extract("In 1952, two shelves of paperbacks and 3D maps"),
        ["shelv", "paperback"],
        id="extractor",
    ),
    pytest.param(
        lambda: TermExtractor(EnglishAnalyzer(), keep_numeric_terms=False),
        lambda e: e.extract("route 66 north"),
        ["rout", "north"],
        id="extractor-numeric",
    ),
    pytest.param(
        lambda: TermExtractor(
            EnglishAnalyzer(),
            wordmill.TermExtractionOptions(character_policy=ASCII_ALPHABETIC),
            min_term_length=2,
        ),
        lambda e: e.extract("a café au lait"),
        ["au", "lait"],
        id="extractor-options-and-keywords",
    ),
    pytest.param(
        lambda: QueryAnalyzer(
            EnglishAnalyzer(), rules=RewriteLoader().parse("north face => jacket")
        ),
        lambda q: q.analyze("north face").to_dict()["clauses"][1]["alternatives"],
        [],
        id="query-analyzer-bare-clauses",
    ),
    pytest.param(
        lambda: QueryAnalyzer(
            EnglishAnalyzer(),
            rules=RewriteLoader().parse("north face => jacket"),
            match_adjacent_clauses=True,
        ),
        lambda q: q.analyze("north face").to_dict()["clauses"][0]["alternatives"],
        [{"kind": "EQUIVALENT", "terms": ["jacket"]}],
        id="query-analyzer-adjacent",
    ),
    pytest.param(
        lambda: QueryAnalyzer(
            EnglishAnalyzer(),
            rules=RewriteLoader().parse("car => car; car => auto"),
            deduplicate_alternatives=False,
        ),
        lambda q: [a.terms for a in q.analyze("car").clauses[0].alternatives],
        [("car",), ("auto",)],
        id="query-analyzer-no-dedup",
    ),
    pytest.param(
        lambda: QueryAnalyzer(
            EnglishAnalyzer(),
            QueryAnalysisOptions(RewriteLoader().parse("car => auto; car => auto")),
            deduplicate_alternatives=False,
        ),
        lambda q: (len(q.options.rewrites), q.options.deduplicate_alternatives),
        (2, False),
        id="query-analyzer-options-and-keywords",
    ),
    pytest.param(
        lambda: RewriteLoader(max_load_files=3, max_load_bytes=100, max_load_rules=7),
        lambda r: (r.max_load_files, r.max_load_bytes, r.max_load_rules),
        (3, 100, 7),
        id="loader-limits",
    ),
]


@pytest.mark.parametrize(("make", "call", "expected"), KEYWORD_CASES)
def test_keyword_construction(
    make: Callable[[], Any], call: Callable[[Any], Any], expected: object
) -> None:
    assert call(make()) == expected


# (keywords, the same options set field by field on the extension's record)
ENGLISH_OPTIONS = [
    ({}, {}),
    ({"stemming": False, "lowercase": False}, {"stemming": False, "lowercase": False}),
    (
        {"stop_words": ["x", "y"]},
        {"use_default_stop_words": False, "stop_words": {"x", "y"}},
    ),
    ({"use_default_stop_words": False}, {"use_default_stop_words": False}),
    (
        {
            "unicode_normalization": False,
            "english_possessive": False,
            "stop_filter": False,
            "ascii_folding": True,
            "stem_exclusion_set": frozenset({"running"}),
        },
        {
            "unicode_normalization": False,
            "english_possessive": False,
            "stop_filter": False,
            "ascii_folding": True,
            "stem_exclusion_set": {"running"},
        },
    ),
]


@pytest.mark.parametrize(("keywords", "fields"), ENGLISH_OPTIONS)
def test_the_options_of_analyzers_are_those_given(
    keywords: dict[str, Any], fields: dict[str, Any]
) -> None:
    expected = _wordmill.EnglishAnalyzerOptions()
    for name, value in fields.items():
        setattr(expected, name, value)
    made = wordmill.EnglishAnalyzerOptions(**keywords)
    assert made == expected
    analyzer = EnglishAnalyzer(**keywords)
    assert analyzer.options == expected
    assert EnglishAnalyzer(expected).options == expected
    assert type(analyzer.options) is wordmill.EnglishAnalyzerOptions
    # The options copy: changing them leaves the analyzer as it was.
    options = analyzer.options
    options.stemming = not options.stemming
    assert analyzer.options == expected
    # The analyzer the extension makes from the same options.
    text = "The Running dogs' bowls at the café"
    assert analyzer.analyze_terms(text) == _wordmill.EnglishAnalyzer(expected).analyze_terms(text)


def test_options_records_show_and_compare_their_fields() -> None:
    options = wordmill.EnglishAnalyzerOptions(stemming=False, stop_words=["b", "a"])
    assert repr(options) == (
        "EnglishAnalyzerOptions(stemming=False, use_default_stop_words=False, "
        "stop_words={'a', 'b'})"
    )
    assert repr(wordmill.TermExtractionOptions()) == "TermExtractionOptions()"
    assert repr(wordmill.TermExtractionOptions(min_term_length=2, character_policy=ALPHABETIC)) == (
        "TermExtractionOptions(min_term_length=2, character_policy=TermCharacterPolicy.ALPHABETIC)"
    )
    assert options != wordmill.EnglishAnalyzerOptions(stemming=False)
    assert wordmill.TermExtractionOptions() == _wordmill.TermExtractionOptions()
    assert wordmill.TermExtractionOptions() != wordmill.TermExtractionOptions(min_term_length=2)
    assert QueryAnalysisOptions([RewriteDefinition("a", "b")]) == native.QueryAnalysisOptions(
        [native.RewriteDefinition("a", "b")]
    )
    assert QueryAnalysisOptions() != QueryAnalysisOptions(match_adjacent_clauses=True)
    analyzer = EnglishAnalyzer(stemming=False)
    assert repr(analyzer) == "EnglishAnalyzer(stemming=False)"
    assert repr(TermExtractor(analyzer, min_term_length=3)) == (
        "TermExtractor(EnglishAnalyzer(stemming=False), min_term_length=3)"
    )


def test_service_objects_give_back_their_analyzer_and_options() -> None:
    analyzer = EnglishAnalyzer()
    extractor = TermExtractor(analyzer, min_term_length=2)
    assert extractor.analyzer is analyzer
    assert extractor.options == wordmill.TermExtractionOptions(min_term_length=2)
    assert type(extractor.options) is wordmill.TermExtractionOptions
    rules = RewriteLoader().parse(RULES)
    queries = QueryAnalyzer(analyzer, rules=rules, match_adjacent_clauses=True)
    assert queries.analyzer is analyzer
    assert queries.options.rewrites == rules
    assert queries.options.match_adjacent_clauses is True
    assert RewriteValidator(analyzer).analyzer is analyzer
    # An object keeps the analyzer it was given alive, as the extension's do.
    made = [
        TermExtractor(EnglishAnalyzer(stemming=False)),
        QueryAnalyzer(EnglishAnalyzer(stemming=False)),
        RewriteValidator(EnglishAnalyzer(stemming=False)),
    ]
    gc.collect()
    for value in made:
        assert value.analyzer.analyze_terms("running dogs") == ["running", "dogs"]
    # The extension's analyzer works under the package's classes too.
    plain = _wordmill.EnglishAnalyzer()
    assert TermExtractor(plain).analyzer is plain


def test_package_and_extension_objects_mix() -> None:
    analyzer = EnglishAnalyzer()
    texts = ["The lighthouse keeper's logbooks", "3D maps", "", "café au lait"]
    reference = _wordmill.EnglishAnalyzer()
    assert [_wordmill.TermExtractor(analyzer).extract(t) for t in texts] == [
        _wordmill.TermExtractor(reference).extract(t) for t in texts
    ]
    rules = native.RewriteLoader().parse(RULES)
    native_query = native.QueryAnalyzer(analyzer, native.QueryAnalysisOptions(rules))
    assert native_query.analyze("tv").clauses[0].terms == ["televis"]
    assert native.RewriteValidator(analyzer).validate(rules).issues == []
    # Batch and Arrow calls, which the package checks before handing on.
    assert analyzer.analyze_terms_batch(texts, threads=2) == [
        reference.analyze_terms(t) for t in texts
    ]
    column = pyarrow.array(texts)
    assert analyzer.analyze_terms_arrow(column).to_pylist() == [
        reference.analyze_terms(t) for t in texts
    ]
    extractor = TermExtractor(analyzer, min_term_length=3)
    assert extractor.extract_batch(texts) == [extractor.extract(t) for t in texts]
    assert extractor.extract_arrow(column, threads=1).to_pylist() == [
        extractor.extract(t) for t in texts
    ]
    queries = QueryAnalyzer(analyzer, rules=rules)
    assert queries.analyze_batch(["tv", "+paperbacks"], threads=2) == [
        queries.analyze("tv"),
        queries.analyze("+paperbacks"),
    ]


def new_objects() -> list[Any]:
    analyzer = EnglishAnalyzer(stemming=False, stop_words={"x"})
    rules = RewriteLoader().parse(RULES)
    return [
        wordmill.EnglishAnalyzerOptions(ascii_folding=True),
        analyzer,
        wordmill.TermExtractionOptions(min_term_length=2),
        TermExtractor(analyzer, min_term_length=3),
        QueryParser(),
        QueryAnalysisOptions(rules, match_adjacent_clauses=True),
        QueryAnalyzer(analyzer, rules=rules, deduplicate_alternatives=False),
        RewriteLoader(max_load_files=4, max_load_bytes=5, max_load_rules=6),
        RewriteValidator(analyzer),
    ]


def behaviour(value: Any) -> object:
    """What an object does, to compare an object with its unpickled copy."""
    text = "Running the x TV's paperbacks to 3 cafés"
    if isinstance(value, _wordmill.EnglishAnalyzer):
        return value.analyze_terms(text), value.options
    if isinstance(value, _wordmill.TermExtractor):
        return value.extract(text), value.options, behaviour(value.analyzer)
    if isinstance(value, native.QueryParser):
        return value.parse(text)
    if isinstance(value, native.QueryAnalyzer):
        return value.analyze(text), value.options, behaviour(value.analyzer)
    if isinstance(value, native.RewriteLoader):
        return value.max_load_files, value.max_load_bytes, value.max_load_rules
    if isinstance(value, native.RewriteValidator):
        return value.validate(RewriteLoader().parse("tv -> a; tv -> b")), behaviour(value.analyzer)
    return value  # options records compare by their fields


@pytest.mark.parametrize("protocol", range(2, pickle.HIGHEST_PROTOCOL + 1))
def test_objects_pickle_as_themselves(protocol: int) -> None:
    for value in new_objects():
        copy = pickle.loads(pickle.dumps(value, protocol))
        assert type(copy) is type(value)
        assert behaviour(copy) == behaviour(value)


def test_objects_pickle_with_the_old_protocols(tmp_path: pathlib.Path) -> None:
    # Protocols 0 and 1 abort the interpreter on the extension's own objects,
    # so they run in a process of their own.
    program = """
import pickle, sys
sys.path.insert(0, sys.argv[1])
from test_package import behaviour, new_objects
for protocol in (0, 1):
    for value in new_objects():
        copy = pickle.loads(pickle.dumps(value, protocol))
        assert type(copy) is type(value) and behaviour(copy) == behaviour(value), value
print("ok")
"""
    completed = subprocess.run(
        [sys.executable, "-c", program, str(pathlib.Path(__file__).parent)],
        capture_output=True,
        text=True,
        check=False,
        cwd=tmp_path,
    )
    assert (completed.returncode, completed.stdout, completed.stderr) == (0, "ok\n", "")


def test_an_extractor_and_its_analyzer_stay_shared_through_pickle() -> None:
    analyzer = EnglishAnalyzer(stemming=False)
    extractors = [TermExtractor(analyzer), TermExtractor(analyzer, min_term_length=2)]
    copies = pickle.loads(pickle.dumps(extractors))
    assert copies[0].analyzer is copies[1].analyzer
    assert type(copies[0].analyzer) is EnglishAnalyzer


# ---------------------------------------------------------------- paths


def test_paths_of_every_kind(rules_file: pathlib.Path, tmp_path: pathlib.Path) -> None:
    loader = RewriteLoader()
    expected = loader.load_file(str(rules_file))
    for path in (
        rules_file,
        str(rules_file),
        bytes(rules_file),
        os.fsencode(rules_file),
    ):
        assert loader.load_file(path) == expected
        assert [r.definition for r in loader.load_file_located(path)] == expected

    class Located:
        def __fspath__(self) -> str:
            return str(rules_file)

    assert loader.load_file(Located()) == expected
    # A file name that is not UTF-8, as os.fsdecode gives it.
    odd = tmp_path / os.fsdecode(b"r\xffles")
    odd.write_text(RULES, encoding="utf-8")
    assert loader.load_file(odd) == expected
    # Its rules cannot name it in a str field: a located error at the file.
    with pytest.raises(UnicodeDecodeError) as raised:
        loader.load_file_located(odd)
    assert isinstance(raised.value, native.RewriteRuleError)
    assert (str(raised.value), raised.value.file, raised.value.line) == (
        "a rule file's name is not valid UTF-8",
        str(odd),
        0,
    )
    (tmp_path / "binary.rules").write_bytes(b"a -> b;\nc \xff -> d;\n")
    with pytest.raises(
        native.RewriteRuleError, match="^rule text is not valid UTF-8$"
    ) as text_error:
        loader.load_file_located(tmp_path / "binary.rules")
    assert (text_error.value.file, text_error.value.line) == (str(tmp_path / "binary.rules"), 2)


def test_relative_paths_and_includes(
    tmp_path: pathlib.Path, monkeypatch: pytest.MonkeyPatch
) -> None:
    (tmp_path / "sub").mkdir()
    (tmp_path / "sub" / "more.rules").write_text("sci-fi -> science fiction;\n")
    (tmp_path / "top.rules").write_text("tv -> television;\ninclude sub/more.rules;\n")
    monkeypatch.chdir(tmp_path)
    located = RewriteLoader().load_file_located(pathlib.Path("top.rules"))
    assert [(r.file, r.line, r.definition.match) for r in located] == [
        (str(tmp_path / "top.rules"), 1, "tv"),
        (str(tmp_path / "sub" / "more.rules"), 1, "sci-fi"),
    ]


# ---------------------------------------------------------------- errors


ERRORS = [
    (
        lambda: EnglishAnalyzer(stop_words=5),
        TypeError,
        "stop_words must be a collection of str, not int",
    ),
    (
        lambda: EnglishAnalyzer().analyze_terms_batch(5),
        TypeError,
        "texts must be an iterable of texts, not int",
    ),
    (
        lambda: EnglishAnalyzer().count_terms_batch(None),
        TypeError,
        "texts must be an iterable of texts, not NoneType",
    ),
    (
        lambda: TermExtractor(EnglishAnalyzer()).extract_batch(3),
        TypeError,
        "texts must be an iterable of texts, not int",
    ),
    (
        lambda: QueryAnalyzer(EnglishAnalyzer()).analyze_batch(None),
        TypeError,
        "queries must be an iterable of texts, not NoneType",
    ),
    (
        lambda: RewriteLoader().load_file(1),
        TypeError,
        "path must be a str, bytes or os.PathLike, not int",
    ),
    (
        lambda: RewriteLoader().load_file_reporting(None),
        TypeError,
        "path must be a str, bytes or os.PathLike, not NoneType",
    ),
    (
        lambda: RewriteLoader().inspect_file(None),
        TypeError,
        "path must be a str, bytes or os.PathLike, not NoneType",
    ),
    (
        lambda: RewriteValidator(EnglishAnalyzer()).validate(1),
        TypeError,
        "rules must be a sequence of rules, not int",
    ),
    (
        lambda: wordmill.load_config(1),
        TypeError,
        "path must be a str, bytes or os.PathLike, not int",
    ),
    (
        lambda: wordmill.Index(1),
        TypeError,
        "path must be a str or os.PathLike[str], not int",
    ),
    (
        lambda: TermExtractor(EnglishAnalyzer(), min_term_length=-1),
        ValueError,
        "min_term_length must be at least 1, got -1",
    ),
    (
        lambda: TermExtractor(EnglishAnalyzer(), min_term_length=0),
        ValueError,
        "min_term_length must be at least 1, got 0",
    ),
    (
        lambda: wordmill.TermExtractionOptions(min_term_length=0),
        ValueError,
        "min_term_length must be at least 1, got 0",
    ),
    (
        lambda: TermExtractor(EnglishAnalyzer(), min_term_length=2**64),
        ValueError,
        "min_term_length must be at most 18446744073709551615, got 18446744073709551616",
    ),
    (
        lambda: TermExtractor(EnglishAnalyzer(), min_term_length=2.0),
        TypeError,
        "min_term_length must be an int, not float",
    ),
    (
        lambda: TermExtractor(EnglishAnalyzer(), min_term_length=True),
        TypeError,
        "min_term_length must be an int, not bool",
    ),
    (
        lambda: TermExtractor(EnglishAnalyzer(), character_policy=1),
        TypeError,
        "character_policy must be a TermCharacterPolicy or its name, not int",
    ),
    (
        lambda: TermExtractor(EnglishAnalyzer(), character_policy="letters"),
        ValueError,
        "character_policy must be one of ANY, ALPHABETIC, ASCII_ALPHABETIC, got 'letters'",
    ),
    (
        lambda: TermExtractor("analyzer"),
        TypeError,
        "analyzer must be an Analyzer, not str",
    ),
    (
        lambda: TermExtractor(EnglishAnalyzer(), {"min_term_length": 2}),
        TypeError,
        "options must be a TermExtractionOptions, not dict",
    ),
    (
        lambda: EnglishAnalyzer().analyze_terms_batch(["a"], threads=-1),
        ValueError,
        "threads must be at least 0, got -1",
    ),
    (
        lambda: EnglishAnalyzer().analyze_terms_arrow(pyarrow.array(["a"]), threads=-2),
        ValueError,
        "threads must be at least 0, got -2",
    ),
    (
        lambda: TermExtractor(EnglishAnalyzer()).extract_batch(["a"], threads=-1),
        ValueError,
        "threads must be at least 0, got -1",
    ),
    (
        lambda: TermExtractor(EnglishAnalyzer()).extract_arrow(pyarrow.array(["a"]), -1),
        ValueError,
        "threads must be at least 0, got -1",
    ),
    (
        lambda: QueryAnalyzer(EnglishAnalyzer()).analyze_batch(["a"], threads=-3),
        ValueError,
        "threads must be at least 0, got -3",
    ),
    (
        lambda: EnglishAnalyzer(stemming=1),
        TypeError,
        "stemming must be a bool, not int",
    ),
    (
        lambda: EnglishAnalyzer(stop_words="the"),
        TypeError,
        "stop_words must be a collection of str, not a single str",
    ),
    (
        lambda: EnglishAnalyzer(stop_words=[b"the"]),
        TypeError,
        "stop_words must hold str, not bytes",
    ),
    (
        lambda: EnglishAnalyzer(use_default_stop_words=True, stop_words=["a"]),
        ValueError,
        "stop words are not used when use_default_stop_words is true",
    ),
    (
        lambda: EnglishAnalyzer({}),
        TypeError,
        "options must be an EnglishAnalyzerOptions, not dict",
    ),
    (
        lambda: RewriteLoader(max_load_files=-1),
        ValueError,
        "max_load_files must be at least 0, got -1",
    ),
    (
        lambda: RewriteLoader(max_load_rules=2**64),
        ValueError,
        "max_load_rules must be at most 18446744073709551615, got 18446744073709551616",
    ),
    (
        lambda: setattr(RewriteLoader(), "max_load_bytes", -5),
        ValueError,
        "max_load_bytes must be at least 0, got -5",
    ),
    (
        lambda: QueryAnalyzer(EnglishAnalyzer(), rules=["tv -> television"]),
        TypeError,
        "a rule must be a RewriteDefinition or LocatedRewrite, not str",
    ),
    (
        lambda: QueryAnalyzer(EnglishAnalyzer(), rules="tv -> television"),
        TypeError,
        "rules must be a sequence of rules, not a single str",
    ),
    (
        lambda: QueryAnalyzer(EnglishAnalyzer(), match_adjacent_clauses="yes"),
        TypeError,
        "match_adjacent_clauses must be a bool, not str",
    ),
    (
        lambda: RewriteValidator(EnglishAnalyzer()).validate([1]),
        TypeError,
        "a rule must be a RewriteDefinition or LocatedRewrite, not int",
    ),
    (
        lambda: RewriteDefinition("a", "b", 1),
        TypeError,
        "RewriteDefinition.kind must be a RewriteKind or its name, not int",
    ),
    (
        lambda: RewriteDefinition("a", "b", "synonym"),
        ValueError,
        "RewriteDefinition.kind must be one of CANONICAL, EQUIVALENT, EXPANSION, got 'synonym'",
    ),
    (
        lambda: AnalyzedClause(terms="abc"),
        TypeError,
        "AnalyzedClause.terms must be a tuple, not str",
    ),
    (
        lambda: AnalyzedClause(terms=[1]),
        TypeError,
        "AnalyzedClause.terms[0] must be a str, not int",
    ),
    (
        lambda: ParsedQuery(clauses=[AnalyzedClause()]),
        TypeError,
        "ParsedQuery.clauses must be a tuple of ParsedClause, not AnalyzedClause",
    ),
    (
        lambda: RewriteValidationIssue(rule_indices=(-1,)),
        ValueError,
        "RewriteValidationIssue.rule_indices[0] must be at least 0, got -1",
    ),
    (
        lambda: LocatedRewrite(native.RewriteDefinition()),
        TypeError,
        "LocatedRewrite.definition must be a RewriteDefinition, not _wordmill.query.RewriteDefinition",
    ),
]


@pytest.mark.parametrize(
    ("make", "expected"),
    [
        (lambda: RewriteDefinition("a", "b", "canonical").kind, native.CANONICAL),
        (lambda: RewriteDefinition("a", "b", "Expansion").kind, native.EXPANSION),
        (lambda: RewriteDefinition("a", "b", native.EQUIVALENT).kind, native.EQUIVALENT),
        (lambda: AnalyzedClause(occur="must-not").occur, native.MUST_NOT),
        (lambda: ParsedClause(occur="SHOULD").occur, native.SHOULD),
        (
            lambda: RewriteValidationIssue(severity="warning").severity,
            native.RewriteValidationSeverity.WARNING,
        ),
        (
            lambda: TermExtractor(EnglishAnalyzer(), character_policy="Ascii-Alphabetic").options,
            ASCII_ALPHABETIC,
        ),
    ],
)
def test_enumerations_are_taken_by_member_or_by_name_in_any_case(make, expected) -> None:
    made = make()
    if isinstance(made, _wordmill.TermExtractionOptions):
        made = made.character_policy
    assert made is expected or made == expected
    assert type(made) is type(expected)


@pytest.mark.parametrize(("call", "error", "message"), ERRORS)
def test_errors_name_the_argument(call: Callable[[], object], error: type, message: str) -> None:
    with pytest.raises(error) as raised:
        call()
    assert type(raised.value) is error
    assert str(raised.value) == message


def test_load_errors_are_the_extension_errors(tmp_path: pathlib.Path) -> None:
    (tmp_path / "broken.rules").write_text("tv -> television;\ninclude missing.rules;\n")
    with pytest.raises(native.RewriteFileError) as raised:
        RewriteLoader().load_file_located(tmp_path / "broken.rules")
    assert (raised.value.file, raised.value.line) == (str(tmp_path / "broken.rules"), 2)
    with pytest.raises(native.RewriteRuleError, match=r"^invalid rewrite statement: d$"):
        RewriteLoader().parse_located("a -> b;\nd")
    with pytest.raises(RuntimeError, match=r"^failed to open rewrite file: "):
        RewriteLoader().load_file(tmp_path / "missing.rules")
    # A load past a limit set by keyword fails as the extension's does.
    (tmp_path / "three.rules").write_text("a -> b; c -> d; e -> f;")
    with pytest.raises(RuntimeError):
        RewriteLoader(max_load_rules=2).load_file(tmp_path / "three.rules")


def test_text_that_is_not_utf8_fails_when_the_records_are_made(
    tmp_path: pathlib.Path,
) -> None:
    (tmp_path / "odd.rules").write_bytes(b"caf\xe9 -> coffee;\n")
    # The extension loads such text; its records fail when the field is read.
    assert len(native.RewriteLoader().load_file(str(tmp_path / "odd.rules"))) == 1
    with pytest.raises(UnicodeDecodeError):
        RewriteLoader().load_file(tmp_path / "odd.rules")
    with pytest.raises(UnicodeDecodeError):
        QueryAnalyzer(EnglishAnalyzer()).analyze(b'"caf\xe9 au lait"')
    # The extension's rules are handed on as they are, bytes and all: the
    # analysis is the extension's, and only a record that would hold such
    # text fails.
    odd = [native.RewriteDefinition(b"tv", b"t\xe9l\xe9", native.CANONICAL)]
    analyzer = EnglishAnalyzer()
    expected = native.QueryAnalyzer(analyzer, native.QueryAnalysisOptions(odd))
    analyzed_query = QueryAnalyzer(analyzer, rules=odd).analyze("tv")
    assert list(analyzed_query.clauses[0].terms) == expected.analyze("tv").clauses[0].terms
    with pytest.raises(UnicodeDecodeError):
        RewriteValidator(analyzer).validate(odd)


# ---------------------------------------------------------------- records


def analyzed() -> AnalyzedQuery:
    rules = RewriteLoader().parse(RULES)
    return QueryAnalyzer(EnglishAnalyzer(), rules=rules).analyze('+TV -sci-fi "paperbacks"')


def validated() -> RewriteValidationResult:
    rules = RewriteLoader().parse("tv -> television; TV -> telly; car => auto")
    return RewriteValidator(EnglishAnalyzer()).validate(rules)


# (record, its repr, its to_dict())
RECORDS = [
    pytest.param(
        ParsedClause(MUST, "new york", True),
        "ParsedClause(occur=ClauseOccur.MUST, text='new york', quoted=True)",
        {"occur": "MUST", "text": "new york", "quoted": True},
        id="ParsedClause",
    ),
    pytest.param(
        QueryParser().parse('-a "b c"'),
        "ParsedQuery(text='-a \"b c\"', clauses=(ParsedClause(occur=ClauseOccur.MUST_NOT, "
        "text='a', quoted=False), ParsedClause(occur=ClauseOccur.SHOULD, text='b c', "
        "quoted=True)))",
        {
            "text": '-a "b c"',
            "clauses": [
                {"occur": "MUST_NOT", "text": "a", "quoted": False},
                {"occur": "SHOULD", "text": "b c", "quoted": True},
            ],
        },
        id="ParsedQuery",
    ),
    pytest.param(
        RewriteLoader().parse("audiobook ~> book on cd")[0],
        "RewriteDefinition(match='audiobook', rewrite='book on cd', kind=RewriteKind.EXPANSION)",
        {"match": "audiobook", "rewrite": "book on cd", "kind": "EXPANSION"},
        id="RewriteDefinition",
    ),
    pytest.param(
        RewriteLoader().parse_located("\n tv ->\n\ttelevision")[0],
        "LocatedRewrite(definition=RewriteDefinition(match='tv', rewrite='television', "
        "kind=RewriteKind.CANONICAL), file='', line=2, column=2, operator_line=2, "
        "operator_column=5, rewrite_line=3, rewrite_column=2)",
        {
            "file": "",
            "line": 2,
            "column": 2,
            "operator_line": 2,
            "operator_column": 5,
            "rewrite_line": 3,
            "rewrite_column": 2,
            "kind": "CANONICAL",
            "match": "tv",
            "rewrite": "television",
        },
        id="LocatedRewrite",
    ),
    pytest.param(
        analyzed().clauses[2].alternatives[0],
        "AnalyzedAlternative(terms=('softcov',), kind=RewriteKind.EQUIVALENT)",
        {"kind": "EQUIVALENT", "terms": ["softcov"]},
        id="AnalyzedAlternative",
    ),
    pytest.param(
        analyzed().clauses[1],
        "AnalyzedClause(occur=ClauseOccur.MUST_NOT, text='sci-fi', quoted=False, "
        "terms=('sci', 'fi'), alternatives=())",
        {
            "occur": "MUST_NOT",
            "text": "sci-fi",
            "quoted": False,
            "terms": ["sci", "fi"],
            "alternatives": [],
        },
        id="AnalyzedClause",
    ),
    pytest.param(
        QueryAnalyzer(EnglishAnalyzer()).analyze("tv"),
        "AnalyzedQuery(text='tv', clauses=(AnalyzedClause(occur=ClauseOccur.SHOULD, text='tv', "
        "quoted=False, terms=('tv',), alternatives=()),))",
        {
            "text": "tv",
            "clauses": [
                {
                    "occur": "SHOULD",
                    "text": "tv",
                    "quoted": False,
                    "terms": ["tv"],
                    "alternatives": [],
                }
            ],
        },
        id="AnalyzedQuery",
    ),
    pytest.param(
        validated().rewrites[2],
        "ValidatedRewrite(rule_index=2, definition=RewriteDefinition(match='car', "
        "rewrite='auto', kind=RewriteKind.EQUIVALENT), analyzed_match_terms=('car',), "
        "analyzed_rewrite_terms=('auto',))",
        {
            "rule_index": 2,
            "kind": "EQUIVALENT",
            "match": "car",
            "rewrite": "auto",
            "analyzed_match_terms": ["car"],
            "analyzed_rewrite_terms": ["auto"],
        },
        id="ValidatedRewrite",
    ),
    pytest.param(
        validated().issues[0],
        "RewriteValidationIssue(severity=RewriteValidationSeverity.ERROR, "
        "code=RewriteValidationCode.CONFLICTING_CANONICAL_TARGET, rule_indices=(0, 1), "
        "message=\"canonical rewrites 0, 1 share analyzed match terms 'tv' but rewrite to "
        'different analyzed targets")',
        {
            "severity": "ERROR",
            "code": "CONFLICTING_CANONICAL_TARGET",
            "rule_indices": [0, 1],
            "message": "canonical rewrites 0, 1 share analyzed match terms 'tv' but rewrite "
            "to different analyzed targets",
        },
        id="RewriteValidationIssue",
    ),
    pytest.param(
        RewriteValidator(EnglishAnalyzer()).validate([]),
        "RewriteValidationResult(rewrites=(), issues=())",
        {"rewrites": [], "issues": []},
        id="RewriteValidationResult",
    ),
]


@pytest.mark.parametrize(("record", "shown", "plain"), RECORDS)
def test_records_show_compare_and_convert(record: Any, shown: str, plain: dict[str, Any]) -> None:
    assert type(record).__module__ == "wordmill.query"
    assert repr(record) == shown
    names = {name: getattr(wordmill.query, name) for name in wordmill.query.__all__}
    # The repr is the expression that makes an equal record.
    remade = eval(shown, names)
    assert remade == record and hash(remade) == hash(record) and remade is not record
    assert record.to_dict() == plain
    assert json.loads(json.dumps(record.to_dict())) == plain
    assert pickle.loads(pickle.dumps(record)) == record
    first = dataclasses.fields(record)[0]
    with pytest.raises(dataclasses.FrozenInstanceError):
        setattr(record, first.name, getattr(record, first.name))
    with pytest.raises((AttributeError, TypeError)):
        record.extra = 1
    # Any field changed makes another record.
    for field in dataclasses.fields(record):
        value = getattr(record, field.name)
        changed = other_value(value)
        if changed is not None:
            assert dataclasses.replace(record, **{field.name: changed}) != record, field.name


# A LocatedRewrite as pickled when its line was its only place, under
# protocols 0, 2 and 5: it loads with the other places 0.
OLD_LOCATED_PICKLES = [
    b"ccopy_reg\n_reconstructor\np0\n(cwordmill.query\nLocatedRewrite\np1\nc__builtin__\nobject\np2"
    b"\nNtp3\nRp4\n(lp5\ng0\n(cwordmill.query\nRewriteDefinition\np6\ng2\nNtp7\nRp8\n(lp9\nVtv\n"
    b"p10\naVtelevision\np11\naccopy_reg\n__newobj__\np12\n(c_wordmill.query\nRewriteKind\np13\n"
    b"tp14\nRp15\nI0\nbabaV\np16\naI2\nab.",
    b"\x80\x02cwordmill.query\nLocatedRewrite\nq\x00)\x81q\x01]q\x02(cwordmill.query\n"
    b"RewriteDefinition\nq\x03)\x81q\x04]q\x05(X\x02\x00\x00\x00tvq\x06X\n\x00\x00\x00television"
    b"q\x07c_wordmill.query\nRewriteKind\nq\x08)\x81q\tK\x00bebX\x00\x00\x00\x00q\nK\x02eb.",
    b"\x80\x05\x95\x8c\x00\x00\x00\x00\x00\x00\x00\x8c\x0ewordmill.query\x94\x8c\x0eLocatedRewrite"
    b"\x94\x93\x94)\x81\x94]\x94(h\x00\x8c\x11RewriteDefinition\x94\x93\x94)\x81\x94]\x94(\x8c\x02tv"
    b"\x94\x8c\ntelevision\x94\x8c\x0f_wordmill.query\x94\x8c\x0bRewriteKind\x94\x93\x94)\x81\x94K"
    b"\x00beb\x8c\x00\x94K\x02eb.",
]


@pytest.mark.parametrize("data", OLD_LOCATED_PICKLES, ids=["protocol0", "protocol2", "protocol5"])
def test_located_rewrites_pickled_with_only_their_line_load(data: bytes) -> None:
    rule = pickle.loads(data)
    expected = LocatedRewrite(RewriteDefinition("tv", "television", native.CANONICAL), "", 2)
    assert (rule, hash(rule), repr(rule)) == (expected, hash(expected), repr(expected))


def other_value(value: object) -> object:
    """A value of the same type as `value` but not equal to it, where one is
    easily made."""
    if isinstance(value, bool):
        return not value
    if isinstance(value, (int, str)):
        return value + type(value)(1 if isinstance(value, int) else "x")
    if isinstance(value, tuple) and value:
        return value + value[:1]
    return None


def test_records_take_any_sequence_as_a_tuple() -> None:
    clause = AnalyzedClause(
        MUST, "tv", False, ["televis"], [AnalyzedAlternative(["telly"], EXPANSION)]
    )
    assert clause.terms == ("televis",)
    assert clause.alternatives == (AnalyzedAlternative(("telly",), EXPANSION),)
    assert RewriteValidationIssue(rule_indices=range(2)).rule_indices == (0, 1)
    assert RewriteDefinition() == RewriteDefinition("", "", EQUIVALENT)
    assert AnalyzedQuery() != ParsedQuery()


def test_results_are_the_extension_results_field_by_field(
    rules_file: pathlib.Path,
) -> None:
    analyzer = EnglishAnalyzer()
    rules = RewriteLoader().load_file(rules_file)
    native_rules = native.RewriteLoader().load_file(str(rules_file))
    assert [(r.match, r.rewrite, r.kind) for r in rules] == [
        (r.match, r.rewrite, r.kind) for r in native_rules
    ]
    located = RewriteLoader().load_file_located(rules_file)
    native_located = native.RewriteLoader().load_file_located(str(rules_file))
    assert [(r.file, r.line, r.definition) for r in located] == [
        (
            r.file,
            r.line,
            RewriteDefinition(r.definition.match, r.definition.rewrite, r.definition.kind),
        )
        for r in native_located
    ]
    queries = QueryAnalyzer(analyzer, rules=located)
    reference = native.QueryAnalyzer(analyzer, native.QueryAnalysisOptions(native_rules))
    for text in [
        '+TV -sci-fi "paperbacks"',
        "audiobook tv",
        "",
        '"unclosed',
        "-",
        b"tv paperbacks",
    ]:
        ours, theirs = queries.analyze(text), reference.analyze(text)
        assert ours.text == theirs.text
        assert [
            (
                c.occur,
                c.text,
                c.quoted,
                list(c.terms),
                [(list(a.terms), a.kind) for a in c.alternatives],
            )
            for c in ours.clauses
        ] == [
            (
                c.occur,
                c.text,
                c.quoted,
                c.terms,
                [(a.terms, a.kind) for a in c.alternatives],
            )
            for c in theirs.clauses
        ]
        parsed = queries.parse(text)
        assert [(c.occur, c.text, c.quoted) for c in parsed.clauses] == [
            (c.occur, c.text, c.quoted) for c in reference.parse(text).clauses
        ]
        assert parsed == QueryParser().parse(text)
        assert queries.analyze(parsed) == ours
        assert queries.analyze(reference.parse(text)) == ours
    checked = RewriteValidator(analyzer).validate(
        rules + RewriteLoader().parse("TV -> telly; the => a")
    )
    native_checked = native.RewriteValidator(analyzer).validate(
        native_rules + native.RewriteLoader().parse("TV -> telly; the => a")
    )
    assert (checked.has_errors(), checked.has_warnings()) == (
        native_checked.has_errors(),
        native_checked.has_warnings(),
    )
    assert [(i.severity, i.code, list(i.rule_indices), i.message) for i in checked.issues] == [
        (i.severity, i.code, i.rule_indices, i.message) for i in native_checked.issues
    ]
    assert [
        (
            r.rule_index,
            r.definition.match,
            list(r.analyzed_match_terms),
            list(r.analyzed_rewrite_terms),
        )
        for r in checked.rewrites
    ] == [
        (
            r.rule_index,
            r.definition.match,
            r.analyzed_match_terms,
            r.analyzed_rewrite_terms,
        )
        for r in native_checked.rewrites
    ]
    # Options, located rules and the extension's records validate alike.
    assert RewriteValidator(analyzer).validate(located) == RewriteValidator(analyzer).validate(
        rules
    )
    assert RewriteValidator(analyzer).validate(native_rules) == RewriteValidator(analyzer).validate(
        rules
    )
    # Options validate as their rules do.
    for options in (
        QueryAnalysisOptions(located, deduplicate_alternatives=False),
        native.QueryAnalysisOptions(native_rules, False),
    ):
        assert RewriteValidator(analyzer).validate(options) == RewriteValidator(analyzer).validate(
            rules
        )


def test_to_dict_is_what_the_command_prints(
    rules_file: pathlib.Path, tmp_path: pathlib.Path
) -> None:
    query = '+TV -sci-fi "paperbacks" audiobook'
    printed = run(["query", "--json", "--rules", str(rules_file), query], tmp_path)
    analyzed_query = QueryAnalyzer(
        EnglishAnalyzer(), rules=RewriteLoader().load_file(rules_file)
    ).analyze(query)
    assert json.loads(printed) == analyzed_query.to_dict()
    assert printed == json.dumps(analyzed_query.to_dict(), ensure_ascii=False) + "\n"

    rules = tmp_path / "conflict.rules"
    rules.write_text("tv -> television;\nTV -> telly;\n")
    report = json.loads(run(["check", "--json", str(rules)], tmp_path))
    printed_rules = report["files"][0]["findings"][0]["rules"]
    located = RewriteLoader().load_file_located(rules)
    for shown in printed_rules:
        ours = located[shown["index"]].to_dict()
        # The command shows the file relative to the working directory, and
        # of the places only the line.
        assert ours["file"] == str(tmp_path / shown["file"])
        places = ("column", "operator_line", "operator_column", "rewrite_line", "rewrite_column")
        shown_fields = {k: v for k, v in ours.items() if k not in places}
        assert {**shown_fields, "file": shown["file"]} == {
            k: v for k, v in shown.items() if k != "index"
        }


def test_the_keywords_and_keys_are_the_librarys_table_of_options() -> None:
    # The keyword parameters are written out for static typing; the table
    # is the one list they must agree with, field for field, in its order.
    from wordmill._analysis import ANALYZER_OPTIONS
    from wordmill.config import _ANALYZER_KEYS

    names = [option.name for option in ANALYZER_OPTIONS]
    for function in (wordmill.EnglishAnalyzerOptions.__init__, wordmill.EnglishAnalyzer.__init__):
        keywords = [
            parameter.name
            for parameter in inspect.signature(function).parameters.values()
            if parameter.kind is inspect.Parameter.KEYWORD_ONLY
        ]
        assert keywords == names, function.__qualname__
    defaults = _wordmill.EnglishAnalyzerOptions()
    for option in ANALYZER_OPTIONS:
        value = getattr(defaults, option.name)
        assert value == option.default, option.name
        assert option.name in _ANALYZER_KEYS
        assert option.name in (wordmill.EnglishAnalyzerOptions.__doc__ or "")


def test_the_package_namespace_holds_what_it_exports() -> None:
    # What tab completion offers on `wordmill.`: the exports and the public
    # submodules, nothing an import of the package's own left behind.
    import types

    public = {name for name in dir(wordmill) if not name.startswith("_")}
    submodules = {name for name in public if isinstance(getattr(wordmill, name), types.ModuleType)}
    assert public - submodules == set(wordmill.__all__) - {"query", "__version__"}
    assert submodules <= {"cli", "config", "index", "query", "sqlite"}


@pytest.mark.parametrize(
    "module",
    [wordmill.query, wordmill.config, wordmill.index, wordmill.sqlite],
    ids=lambda module: module.__name__,
)
def test_each_public_module_shows_only_what_it_exports(module: Any) -> None:
    assert [name for name in dir(module) if not name.startswith("_")] == sorted(
        name for name in module.__all__ if not name.startswith("_")
    )
    # Each export is there, and only the listing is trimmed.
    for name in module.__all__:
        getattr(module, name)


@pytest.mark.parametrize(
    ("given", "policy"),
    [
        ("alphabetic", wordmill.ALPHABETIC),
        ("ALPHABETIC", wordmill.ALPHABETIC),
        ("Ascii_Alphabetic", wordmill.ASCII_ALPHABETIC),
        ("ascii-alphabetic", wordmill.ASCII_ALPHABETIC),
        ("any", wordmill.ANY),
        (wordmill.ALPHABETIC, wordmill.ALPHABETIC),
    ],
)
def test_a_character_policy_is_given_as_its_member_or_its_name(
    given: object, policy: object
) -> None:
    # As a configuration file names it, in any case.
    extractor = TermExtractor(EnglishAnalyzer(), character_policy=given)  # type: ignore[arg-type]
    assert extractor.options.character_policy == policy
    assert wordmill.TermExtractionOptions(character_policy=given).character_policy == policy  # type: ignore[arg-type]
    assert extractor.extract("The 2 dogs") == TermExtractor(
        EnglishAnalyzer(),
        character_policy=policy,  # type: ignore[arg-type]
    ).extract("The 2 dogs")


# (package class, arguments of a plain instance, what to compare it by)
SUBCLASSED = [
    pytest.param(EnglishAnalyzer, {"stemming": False}, lambda a: a.analyze_terms("Running dogs")),
    pytest.param(
        wordmill.EnglishAnalyzerOptions, {"stemming": False}, lambda o: (o.stemming, o.lowercase)
    ),
    pytest.param(
        TermExtractor,
        {"analyzer": EnglishAnalyzer(), "min_term_length": 4},
        lambda e: e.extract("Running dogs ran"),
    ),
    pytest.param(
        wordmill.TermExtractionOptions, {"min_term_length": 4}, lambda o: o.min_term_length
    ),
    pytest.param(QueryParser, {}, lambda p: p.parse("+a b"), id="QueryParser"),
    pytest.param(
        QueryAnalysisOptions, {"match_adjacent_clauses": True}, lambda o: o.match_adjacent_clauses
    ),
    pytest.param(
        QueryAnalyzer, {"analyzer": EnglishAnalyzer()}, lambda q: q.analyze("+dogs -cats")
    ),
    pytest.param(RewriteLoader, {"max_load_files": 7}, lambda loader: loader.max_load_files),
    pytest.param(
        RewriteValidator,
        {"analyzer": EnglishAnalyzer()},
        lambda v: v.validate([RewriteDefinition("tv", "television")]).has_errors(),
    ),
]


@pytest.mark.parametrize(("base", "arguments", "behaviour"), SUBCLASSED)
@pytest.mark.parametrize("with_slots", [False, True], ids=["dict", "slots"])
@pytest.mark.parametrize(
    "copier",
    [
        pytest.param(lambda o: pickle.loads(pickle.dumps(o)), id="pickle"),
        pytest.param(copy.copy, id="copy"),
        pytest.param(copy.deepcopy, id="deepcopy"),
    ],
)
def test_a_users_subclass_keeps_its_own_attributes(base, arguments, behaviour, with_slots, copier):
    namespace = {"__slots__": ("tag", "__secret")} if with_slots else {}
    subclass = type(f"My{base.__name__}", (base,), namespace)
    setattr(sys.modules[__name__], subclass.__name__, subclass)  # picklable by name
    try:
        made = subclass(**arguments)
        made.tag = ["mine"]
        setattr(made, f"_{subclass.__name__}__secret", 42)
        copied = copier(made)
        assert type(copied) is subclass
        assert copied.tag == ["mine"]
        assert getattr(copied, f"_{subclass.__name__}__secret") == 42
        assert behaviour(copied) == behaviour(made)
        # A plain instance pickles exactly as before.
        plain = base(**arguments)
        assert type(plain).__reduce_ex__(plain, 4) == super(base, plain).__reduce_ex__(4)
    finally:
        delattr(sys.modules[__name__], subclass.__name__)
