"""Pickling: every picklable object comes back from pickle, in this process
and through a pool of freshly started worker processes, behaving exactly as
the original; bad states are refused with clear errors."""

from __future__ import annotations

import gc
import multiprocessing
import pickle

import _wordmill
import pyarrow as pa
import pytest
from _wordmill import query
from conftest import no_overload, render_analyzed, render_parsed, render_tokens

TEXTS = [
    "The dog's bowl sat by the kitchen door, where the running children had left it.",
    "Søren's café on Nørrebrogade serves naïve crêpes; its ﬁnest dish costs €12.",
    "THE Dog DOGS Running runs ＡＢＣ 2024 ٢٠٢٤ mp3 été ab",
    "mail jloup@gzip.org about O'Neill's gzip'd fix_memory_leak",
    "",
]
QUERIES = ['+car -"big apple" tv', '"new york" CAR Dogs', "the", "", "Big apple -car"]


def describe(obj) -> object:
    """Everything observable about `obj`, as plain values."""
    if isinstance(obj, _wordmill.EnglishAnalyzer):
        return [
            (render_tokens(obj.analyze(t)), obj.analyze_terms(t), obj.normalize(t)) for t in TEXTS
        ]
    if isinstance(obj, _wordmill.EnglishAnalyzerOptions):
        fields = [getattr(obj, name) for name in ENGLISH_FIELDS]
        return [sorted(f) if isinstance(f, set) else f for f in fields] + [
            describe(_wordmill.EnglishAnalyzer(obj))
        ]
    if isinstance(obj, _wordmill.TermExtractionOptions):
        return [
            obj.min_term_length,
            obj.keep_numeric_terms,
            repr(obj.character_policy),
            describe(_wordmill.TermExtractor(_wordmill.EnglishAnalyzer(), obj)),
        ]
    if isinstance(obj, _wordmill.TermExtractor):
        return [(obj.extract(t), obj.extract_one(t), obj.extract_joined(t, "|")) for t in TEXTS]
    if isinstance(obj, query.QueryAnalyzer):
        return [render_analyzed(obj.analyze(q)) for q in QUERIES] + [describe(obj.options)]
    if isinstance(obj, query.ParsedQuery):
        return [obj.text, render_parsed(obj)]
    if isinstance(obj, query.AnalyzedQuery):
        return [obj.text, render_analyzed(obj)]
    if isinstance(obj, query.QueryAnalysisOptions):
        return [
            obj.deduplicate_alternatives,
            obj.match_adjacent_clauses,
            [describe(r) for r in obj.rewrites],
        ]
    if isinstance(obj, query.RewriteDefinition):
        return [obj.match, obj.rewrite, repr(obj.kind)]
    if isinstance(obj, query.ParsedClause):
        return [repr(obj.occur), obj.text, obj.quoted]
    if isinstance(obj, query.AnalyzedAlternative):
        return [obj.terms, repr(obj.kind)]
    if isinstance(obj, query.AnalyzedClause):
        return [
            repr(obj.occur),
            obj.text,
            obj.quoted,
            obj.terms,
            [describe(a) for a in obj.alternatives],
        ]
    if isinstance(obj, query.ValidatedRewrite):
        return [
            obj.rule_index,
            describe(obj.definition),
            obj.analyzed_match_terms,
            obj.analyzed_rewrite_terms,
        ]
    if isinstance(obj, query.RewriteValidationIssue):
        return [repr(obj.severity), repr(obj.code), obj.rule_indices, obj.message]
    if isinstance(obj, query.RewriteValidationResult):
        return [
            [describe(r) for r in obj.rewrites],
            [describe(i) for i in obj.issues],
            obj.has_errors(),
            obj.has_warnings(),
        ]
    if isinstance(obj, _wordmill.TermColumn):
        return obj.to_pylist()
    if isinstance(obj, _wordmill.Token):
        return render_tokens([obj])
    if isinstance(obj, _wordmill.TermCounts):
        return pa.table(obj).to_pylist()
    raise AssertionError(f"no description for {type(obj)}")


ENGLISH_FIELDS = [
    "unicode_normalization",
    "lowercase",
    "english_possessive",
    "stop_filter",
    "stemming",
    "ascii_folding",
    "use_default_stop_words",
    "stop_words",
    "stem_exclusion_set",
    "split_word_parts",
    "split_at_joiners",
    "unify_apostrophes",
]


def english_options(**fields) -> _wordmill.EnglishAnalyzerOptions:
    options = _wordmill.EnglishAnalyzerOptions()
    for name, value in fields.items():
        setattr(options, name, value)
    return options


CUSTOM = dict(
    use_default_stop_words=False,
    stop_words={"Ｄｏｇ", "kitchen", "ab"},
    stem_exclusion_set={"Running", "crêpes"},
    ascii_folding=True,
    split_word_parts=True,
    split_at_joiners=True,
    unify_apostrophes=True,
)
ALL_OFF = dict(
    unicode_normalization=False,
    lowercase=False,
    english_possessive=False,
    stop_filter=False,
    stemming=False,
)

RULES = [
    query.RewriteDefinition("big apple", "nyc", query.CANONICAL),
    query.RewriteDefinition("car", "automobile", query.EQUIVALENT),
    query.RewriteDefinition("car", "auto", query.EXPANSION),
    query.RewriteDefinition("CAR", "Automobile", query.EXPANSION),
    query.RewriteDefinition("tv", "television", query.CANONICAL),
]


def term_options(length: int, numeric: bool, policy) -> _wordmill.TermExtractionOptions:
    options = _wordmill.TermExtractionOptions()
    options.min_term_length = length
    options.keep_numeric_terms = numeric
    options.character_policy = policy
    return options


def make_objects() -> dict[str, object]:
    custom = _wordmill.EnglishAnalyzer(english_options(**CUSTOM))
    parsed = query.QueryParser().parse('+car -"big apple"  tv')
    analyzed = query.QueryAnalyzer(custom, query.QueryAnalysisOptions(RULES, False)).analyze(
        '"big apple" car'
    )
    validation = query.RewriteValidator(custom).validate(RULES + [RULES[0]])
    return {
        "options-default": _wordmill.EnglishAnalyzerOptions(),
        "options-custom": english_options(**CUSTOM),
        "options-all-off": english_options(**ALL_OFF),
        "analyzer-default": _wordmill.EnglishAnalyzer(),
        "analyzer-custom": custom,
        "analyzer-all-off": _wordmill.EnglishAnalyzer(english_options(**ALL_OFF)),
        "term-options": term_options(3, False, _wordmill.ALPHABETIC),
        "term-options-not-a-member": term_options(2, True, _wordmill.TermCharacterPolicy(7)),
        "extractor-default": _wordmill.TermExtractor(_wordmill.EnglishAnalyzer()),
        "extractor-custom": _wordmill.TermExtractor(
            custom, term_options(3, False, _wordmill.ASCII_ALPHABETIC)
        ),
        "query-analyzer-default": query.QueryAnalyzer(_wordmill.EnglishAnalyzer()),
        "query-analyzer-rules": query.QueryAnalyzer(
            custom, query.QueryAnalysisOptions(RULES, False)
        ),
        "parsed-clause": query.ParsedClause(query.MUST_NOT, "new york", True),
        "parsed-query": parsed,
        "parsed-clause-view": parsed.clauses[1],
        "rewrite-definition": RULES[0],
        "query-options": query.QueryAnalysisOptions(RULES, False),
        "query-options-adjacent": query.QueryAnalysisOptions(RULES, True, True),
        "query-analyzer-adjacent": query.QueryAnalyzer(
            custom, query.QueryAnalysisOptions(RULES, True, True)
        ),
        "alternative": query.AnalyzedAlternative(["big", "apple"], query.EXPANSION),
        "analyzed-clause-view": analyzed.clauses[1],
        "analyzed-query": analyzed,
        "validated-rewrite-view": validation.rewrites[4],
        "issue": query.RewriteValidationIssue(query.ERROR, query.CANONICAL_CYCLE, [3, 1], "cycle"),
        "validation-result": validation,
        "term-column": _wordmill.EnglishAnalyzer().analyze_terms_arrow(pa.array(TEXTS + [None])),
        # A keyword token past a removed stop word, beyond the BMP.
        "token": custom.analyze("🙂 kitchen Running")[0],
        "term-column-narrow": _wordmill.EnglishAnalyzer().analyze_terms_arrow(
            pa.array(TEXTS), large=False
        ),
        "term-counts": _wordmill.EnglishAnalyzer().count_terms_table(TEXTS),
    }


OBJECTS = make_objects()
CASES = [pytest.param(name, id=name) for name in OBJECTS]


def test_every_picklable_class_is_covered() -> None:
    covered = {type(obj).__name__ for obj in OBJECTS.values()}
    picklable = {
        name
        for module in (_wordmill, query)
        for name, cls in vars(module).items()
        if isinstance(cls, type) and "__setstate__" in vars(cls) and "__members__" not in vars(cls)
    }
    assert picklable == covered


@pytest.mark.parametrize("name", CASES)
@pytest.mark.parametrize(
    "protocol", [0, 1, 2, pickle.HIGHEST_PROTOCOL], ids=lambda p: f"protocol{p}"
)
def test_round_trip_in_this_process(name: str, protocol: int) -> None:
    original = OBJECTS[name]
    copy = pickle.loads(pickle.dumps(original, protocol=protocol))
    assert type(copy) is type(original)
    assert copy is not original
    assert describe(copy) == describe(original)


# The pool's workers are started afresh (spawn), so the objects are remade
# in an interpreter that has never seen them.
def describe_in_worker(obj: object) -> tuple[object, object]:
    return describe(obj), obj


@pytest.fixture(scope="module")
def pool():
    with multiprocessing.get_context("spawn").Pool(2) as workers:
        yield workers


def test_round_trip_through_worker_processes(pool) -> None:
    names = list(OBJECTS)
    results = pool.map(describe_in_worker, [OBJECTS[n] for n in names], chunksize=1)
    for name, (described, returned) in zip(names, results):
        assert described == describe(OBJECTS[name]), name
        assert describe(returned) == described, name


# The state of each picklable class, written out in full: a change of layout
# changes what pickles hold, and a state of another layout is refused (see
# test_bad_states_are_refused). Strings are bytes, enums their int values, nested records
# their own states; an object that refers to an analyzer holds the analyzer
# object first (shown here by its state).
DEFAULT_OPTIONS_STATE = (
    True,
    True,
    True,
    True,
    True,
    False,
    True,
    set(),
    set(),
    False,
    False,
    False,
    b"porter",
    {},
)
PICKLED_STATES = [
    (
        "options-all-off",
        (
            (False, False, False, False, False, False, True, set(), set())
            + (False, False, False, b"porter", {})
        ),
    ),
    (
        "analyzer-all-off",
        (
            (False, False, False, False, False, False, True, set(), set())
            + (False, False, False, b"porter", {})
        ),
    ),
    ("term-options", (3, False, 1)),
    ("term-options-not-a-member", (2, True, 7)),
    ("extractor-default", (DEFAULT_OPTIONS_STATE, (1, True, 0))),
    ("query-analyzer-default", (DEFAULT_OPTIONS_STATE, ([], True, False))),
    ("parsed-clause", (2, b"new york", True)),
    (
        "parsed-query",
        (
            b'+car -"big apple"  tv',
            [(1, b"car", False), (2, b"big apple", True), (0, b"tv", False)],
        ),
    ),
    ("rewrite-definition", (b"big apple", b"nyc", 0)),
    (
        "query-options-adjacent",
        (
            [
                (b"big apple", b"nyc", 0),
                (b"car", b"automobile", 1),
                (b"car", b"auto", 2),
                (b"CAR", b"Automobile", 2),
                (b"tv", b"television", 0),
            ],
            True,
            True,
        ),
    ),
    ("alternative", ([b"big", b"apple"], 2)),
    (
        "analyzed-clause-view",
        (0, b"car", False, [b"car"], [([b"automobil"], 1), ([b"auto"], 2), ([b"automobil"], 2)]),
    ),
    (
        "analyzed-query",
        (
            b'"big apple" car',
            [
                (0, b"big apple", True, [b"nyc"], []),
                (
                    0,
                    b"car",
                    False,
                    [b"car"],
                    [([b"automobil"], 1), ([b"auto"], 2), ([b"automobil"], 2)],
                ),
            ],
        ),
    ),
    ("token", (b"running", 11, 18, 1, 2, True)),
    ("validated-rewrite-view", (4, (b"tv", b"television", 0), [b"tv"], [b"televis"])),
    ("issue", (1, 4, [3, 1], b"cycle")),
    (
        "validation-result",
        (
            [
                (0, (b"big apple", b"nyc", 0), [b"big", b"appl"], [b"nyc"]),
                (1, (b"car", b"automobile", 1), [b"car"], [b"automobil"]),
                (2, (b"car", b"auto", 2), [b"car"], [b"auto"]),
                (3, (b"CAR", b"Automobile", 2), [b"car"], [b"automobil"]),
                (4, (b"tv", b"television", 0), [b"tv"], [b"televis"]),
                (5, (b"big apple", b"nyc", 0), [b"big", b"appl"], [b"nyc"]),
            ],
            [
                (0, 5, [0, 5], b"rule 5 is shadowed by earlier canonical rule 0"),
                (
                    0,
                    7,
                    [1, 3],
                    b"alternative rewrites 1, 3 collapse to one analyzed alternative when"
                    b" deduplication is enabled",
                ),
            ],
        ),
    ),
]


def plain_state(state: object) -> object:
    """The state with every analyzer object in it replaced by its own state."""
    if isinstance(state, _wordmill.EnglishAnalyzer):
        return state.__getstate__()
    if isinstance(state, tuple):
        return tuple(plain_state(item) for item in state)
    return state


@pytest.mark.parametrize(("name", "state"), [pytest.param(n, s, id=n) for n, s in PICKLED_STATES])
def test_states_keep_their_layout(name: str, state: tuple) -> None:
    original = OBJECTS[name]
    assert plain_state(original.__getstate__()) == state
    # The state written out loads into an equal object.
    cls = type(original)
    if isinstance(original, (_wordmill.TermExtractor, query.QueryAnalyzer)):
        state = (_wordmill.EnglishAnalyzer(), state[1])
    remade = blank(cls)
    remade.__setstate__(state)
    assert describe(remade) == describe(original)


# Written by the build before split_at_joiners, whose state had one item fewer.
BEFORE_JOINERS = (
    b"\x80\x02cwordmill\nEnglishAnalyzer\nq\x00)\x81q\x01(\x88\x88\x88\x88\x88\x88\x89c__builtin__"
    b"\nset\nq\x02]q\x03c_codecs\nencode\nq\x04X\x04\x00\x00\x00gzipq\x05X\x06\x00\x00\x00latin1q"
    b"\x06\x86q\x07Rq\x08a\x85q\tRq\nh\x02]q\x0b\x85q\x0cRq\r\x88\x89h\x04X\x07\x00\x00\x00porter2"
    b"q\x0eh\x06\x86q\x0fRq\x10}q\x11tq\x12b."
)


def test_pickles_made_before_split_at_joiners_still_load() -> None:
    for data in (
        BEFORE_JOINERS,
        BEFORE_JOINERS.replace(b"EnglishAnalyzer\n", b"EnglishAnalyzerOptions\n"),
    ):
        loaded = pickle.loads(data)
        options = loaded if isinstance(loaded, _wordmill.EnglishAnalyzerOptions) else loaded.options
        assert (options.split_word_parts, options.split_at_joiners) == (True, False)
        assert (options.stop_words, options.stemmer, options.ascii_folding) == (
            {"gzip"},
            "porter2",
            True,
        )
    analyzer = pickle.loads(BEFORE_JOINERS)
    assert analyzer.analyze_terms("jloup@gzip.org gzip Cafés running") == [
        "jloup@gzip",
        "org",
        "cafe",
        "run",
    ]


def test_view_pickles_the_current_contents() -> None:
    parsed = query.QueryParser().parse("a b")
    view = parsed.clauses[1]
    view.text = "changed"
    view.occur = query.MUST
    copy = pickle.loads(pickle.dumps(view))
    assert (copy.occur, copy.text, copy.quoted) == (query.MUST, "changed", False)
    copy.text = "copy"
    assert parsed.clauses[1].text == "changed"  # the copy owns its data


def test_bytes_that_are_not_utf8_survive() -> None:
    parsed = query.QueryParser().parse(b"caf\xe9 +ok")
    copy = pickle.loads(pickle.dumps(parsed))
    assert (
        copy.__getstate__()
        == parsed.__getstate__()
        == (b"caf\xe9 +ok", [(0, b"caf\xe9", False), (1, b"ok", False)])
    )
    with pytest.raises(UnicodeDecodeError):
        copy.text


def test_enums_are_pickled_as_their_values() -> None:
    state = query.RewriteDefinition("a", "b", query.CANONICAL).__getstate__()
    assert state == (b"a", b"b", 0)
    assert type(state[2]) is int


def test_unpickled_extractor_keeps_its_analyzer_alive() -> None:
    extractor = pickle.loads(pickle.dumps(OBJECTS["extractor-custom"]))
    analyzer = pickle.loads(pickle.dumps(OBJECTS["query-analyzer-rules"]))
    gc.collect()
    assert extractor.extract(TEXTS[2]) == OBJECTS["extractor-custom"].extract(TEXTS[2])
    assert render_analyzed(analyzer.analyze(QUERIES[0])) == render_analyzed(
        OBJECTS["query-analyzer-rules"].analyze(QUERIES[0])
    )


def test_shared_analyzer_stays_shared() -> None:
    analyzer = _wordmill.EnglishAnalyzer()
    extractor, query_analyzer = pickle.loads(
        pickle.dumps([_wordmill.TermExtractor(analyzer), query.QueryAnalyzer(analyzer)])
    )
    assert extractor.__getstate__()[0] is query_analyzer.__getstate__()[0]


def test_options_copy_is_independent() -> None:
    options = english_options(**CUSTOM)
    copy = pickle.loads(pickle.dumps(options))
    copy.stop_words = set()
    assert options.stop_words == CUSTOM["stop_words"]


def blank(cls):
    return cls.__new__(cls)


@pytest.mark.parametrize(
    ("cls", "state", "error", "message"),
    [
        pytest.param(
            _wordmill.EnglishAnalyzerOptions,
            (True, False),
            ValueError,
            "invalid pickled state of EnglishAnalyzerOptions: expected 14 items, got 2",
            id="options-size",
        ),
        pytest.param(
            _wordmill.EnglishAnalyzer,
            (),
            ValueError,
            "invalid pickled state of EnglishAnalyzer: expected 14 items, got 0",
            id="analyzer-size",
        ),
        pytest.param(
            _wordmill.TermExtractionOptions,
            ("x", True, 0),
            TypeError,
            "invalid pickled state of TermExtractionOptions: item 0 has the wrong type",
            id="term-options-type",
        ),
        pytest.param(
            _wordmill.TermExtractor,
            (object(), (1, True, 0)),
            TypeError,
            "invalid pickled state of TermExtractor: item 0 is not an EnglishAnalyzer",
            id="extractor-analyzer",
        ),
        pytest.param(
            _wordmill.TermExtractor,
            (_wordmill.EnglishAnalyzer(), (0, True, 0)),
            ValueError,
            "term extractor min_term_length must be greater than zero",
            id="extractor-min-length",
        ),
        pytest.param(
            query.QueryAnalyzer,
            (_wordmill.EnglishAnalyzerOptions(), ([], True, False)),
            TypeError,
            "invalid pickled state of QueryAnalyzer: item 0 is not an EnglishAnalyzer",
            id="query-analyzer-analyzer",
        ),
        pytest.param(
            query.QueryAnalysisOptions,
            ([],),
            ValueError,
            "invalid pickled state of QueryAnalysisOptions: expected 3 items, got 1",
            id="query-options-size",
        ),
        pytest.param(
            query.QueryAnalysisOptions,
            ([], True, False, True),
            ValueError,
            "invalid pickled state of QueryAnalysisOptions: expected 3 items, got 4",
            id="query-options-too-long",
        ),
        pytest.param(
            query.QueryAnalysisOptions,
            ([], True, "on"),
            TypeError,
            "invalid pickled state of QueryAnalysisOptions: item 2 has the wrong type",
            id="query-options-last-field-type",
        ),
        pytest.param(
            query.ValidatedRewrite,
            (0, (b"a", b"b"), [], []),
            ValueError,
            "invalid pickled state of RewriteDefinition: expected 3 items, got 2",
            id="nested-record-size",
        ),
        pytest.param(
            query.ParsedQuery,
            (b"x", [(0, b"x")]),
            ValueError,
            "invalid pickled state of ParsedClause: expected 3 items, got 2",
            id="nested-size",
        ),
        pytest.param(
            query.ParsedQuery,
            (b"x", ((0, b"x", False),)),
            TypeError,
            "invalid pickled state of ParsedQuery: expected a list of record states",
            id="nested-not-list",
        ),
        pytest.param(
            _wordmill.Token,
            (None, 0, 3, 0, 1, False),
            TypeError,
            "invalid pickled state of Token: item 0 has the wrong type",
            id="token-text-type",
        ),
        pytest.param(
            _wordmill.Token,
            (b"dog", 0, -3, 0, 1, False),
            TypeError,
            "invalid pickled state of Token: item 2 has the wrong type",
            id="token-negative-offset",
        ),
        pytest.param(
            _wordmill.Token,
            (b"dog", 5, 3, 0, 1, False),
            ValueError,
            "end_offset 3 is before start_offset 5",
            id="token-offsets-reversed",
        ),
        pytest.param(
            _wordmill.Token,
            (b"dog", 0, 3, 0, 1),
            ValueError,
            "invalid pickled state of Token: expected 6 items, got 5",
            id="token-size",
        ),
    ],
)
def test_bad_states_are_refused(cls, state, error, message) -> None:
    with pytest.raises(error) as raised:
        blank(cls).__setstate__(state)
    assert str(raised.value) == message


def test_state_must_be_a_tuple() -> None:
    with pytest.raises(TypeError, match=no_overload("__setstate__", constructor=True)):
        blank(_wordmill.TermExtractionOptions).__setstate__([1, True, 0])
