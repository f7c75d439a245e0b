"""Bindings of the query records, the query parser and the query analyzer."""

from __future__ import annotations

import gc
import weakref

import _wordmill
import pytest
from _wordmill import query
from conftest import no_overload, render_analyzed, render_parsed

# (class, its attributes with the default values, in field order)
RECORD_DEFAULTS = [
    (query.ParsedClause, {"occur": query.SHOULD, "text": "", "quoted": False}),
    (query.ParsedQuery, {"text": "", "clauses": []}),
    (query.RewriteDefinition, {"match": "", "rewrite": "", "kind": query.EQUIVALENT}),
    (
        query.QueryAnalysisOptions,
        {"rewrites": [], "deduplicate_alternatives": True, "match_adjacent_clauses": False},
    ),
    (query.AnalyzedAlternative, {"terms": [], "kind": query.EQUIVALENT}),
    (
        query.AnalyzedClause,
        {"occur": query.SHOULD, "text": "", "quoted": False, "terms": [], "alternatives": []},
    ),
    (query.AnalyzedQuery, {"text": "", "clauses": []}),
    (
        query.ValidatedRewrite,
        {"rule_index": 0, "analyzed_match_terms": [], "analyzed_rewrite_terms": []},
    ),
    (
        query.RewriteValidationIssue,
        {
            "severity": query.WARNING,
            "code": query.DUPLICATE_ALTERNATIVE_RULE,
            "rule_indices": [],
            "message": "",
        },
    ),
    (query.RewriteValidationResult, {"rewrites": [], "issues": []}),
]

# A value for each attribute; it differs from the default wherever values compare
# (records compare by identity, so record lists stay empty).
SAMPLE_VALUES = {
    "occur": query.MUST_NOT,
    "text": "new york",
    "quoted": True,
    "clauses": [],
    "match": "tv",
    "rewrite": "television",
    "kind": query.CANONICAL,
    "rewrites": [],
    "deduplicate_alternatives": False,
    "match_adjacent_clauses": True,
    "terms": ["new", "york"],
    "alternatives": [],
    "rule_index": 7,
    "analyzed_match_terms": ["tv"],
    "analyzed_rewrite_terms": ["televis"],
    "severity": query.ERROR,
    "code": query.CANONICAL_CYCLE,
    "rule_indices": [2, 0],
    "message": "rule 0",
    "issues": [],
}


def field_constructed(cls) -> list:
    return [
        pytest.param(cls, name, id=f"{cls.__name__}.{name}")
        for record, defaults in RECORD_DEFAULTS
        if record is cls
        for name in defaults
    ]


@pytest.mark.parametrize(
    ("cls", "defaults"), RECORD_DEFAULTS, ids=[cls.__name__ for cls, _ in RECORD_DEFAULTS]
)
def test_record_defaults(cls, defaults: dict) -> None:
    record = cls()
    assert {name: getattr(record, name) for name in defaults} == defaults


@pytest.mark.parametrize(
    ("cls", "name"),
    [p for cls, _ in RECORD_DEFAULTS[:-1] for p in field_constructed(cls)],
)
def test_field_constructor_sets_one_field_and_defaults_the_rest(cls, name: str) -> None:
    defaults = dict(next(d for c, d in RECORD_DEFAULTS if c is cls))
    record = cls(**{name: SAMPLE_VALUES[name]})
    defaults[name] = SAMPLE_VALUES[name]
    assert {field: getattr(record, field) for field in defaults} == defaults


POSITIONAL = [(cls, d) for cls, d in RECORD_DEFAULTS[:-1] if cls is not query.ValidatedRewrite]


@pytest.mark.parametrize(("cls", "defaults"), POSITIONAL, ids=[c.__name__ for c, _ in POSITIONAL])
def test_field_constructor_takes_fields_positionally_in_field_order(cls, defaults: dict) -> None:
    values = [SAMPLE_VALUES[name] for name in defaults]
    record = cls(*values)
    assert [getattr(record, name) for name in defaults] == values


def test_validated_rewrite_definition_default_and_field() -> None:
    assert (
        query.ValidatedRewrite().definition.kind,
        query.ValidatedRewrite().definition.match,
    ) == (
        query.EQUIVALENT,
        "",
    )
    rule = query.RewriteDefinition("tv", "television", query.CANONICAL)
    record = query.ValidatedRewrite(3, rule)
    rule.match = "changed"
    assert (record.rule_index, record.definition.match, record.definition.kind) == (
        3,
        "tv",
        query.CANONICAL,
    )


def test_result_has_no_field_constructor() -> None:
    with pytest.raises(TypeError, match=no_overload("__init__", constructor=True)):
        query.RewriteValidationResult(rewrites=[])  # type: ignore[call-arg]


@pytest.mark.parametrize(
    ("make", "function"),
    [
        pytest.param(lambda: query.ParsedClause(occur=1), "__init__", id="int-for-enum"),
        pytest.param(
            lambda: query.ParsedClause(query.MUST, "x", False, 1), "__init__", id="too-many"
        ),
        pytest.param(
            lambda: query.ParsedClause(occur=query.EXPANSION), "__init__", id="other-enum"
        ),
        pytest.param(
            lambda: query.ParsedQuery(clauses=[query.RewriteDefinition()]),
            "__init__",
            id="wrong-element",
        ),
        pytest.param(lambda: query.ParsedQuery(clauses="ab"), "__init__", id="str-as-list"),
        pytest.param(lambda: query.RewriteDefinition(kind=None), "__init__", id="none-for-enum"),
        pytest.param(
            lambda: query.RewriteValidationIssue(rule_indices=[-1]), "__init__", id="negative-index"
        ),
        pytest.param(
            lambda: query.ValidatedRewrite(rule_index=-1), "__init__", id="negative-rule-index"
        ),
        pytest.param(
            lambda: query.AnalyzedAlternative(term=["x"]), "__init__", id="unknown-keyword"
        ),
    ],
)
def test_field_constructor_refuses(make, function: str) -> None:
    with pytest.raises(TypeError, match=no_overload(function, constructor=True)):
        make()


@pytest.mark.parametrize(
    ("record", "name", "value"),
    [
        pytest.param(query.ParsedClause(), "occur", 1, id="int-for-enum"),
        pytest.param(query.RewriteDefinition(), "kind", query.MUST, id="other-enum"),
        pytest.param(query.ParsedQuery(), "clauses", [query.ParsedQuery()], id="wrong-element"),
        pytest.param(query.QueryAnalysisOptions(), "rewrites", "ab", id="str-as-list"),
        pytest.param(query.RewriteValidationIssue(), "rule_indices", [1, -1], id="negative-index"),
        pytest.param(query.AnalyzedClause(), "terms", [b"x", 1], id="int-term"),
    ],
)
def test_attribute_assignment_refuses(record, name: str, value) -> None:
    before = getattr(record, name)
    with pytest.raises(TypeError, match=no_overload("")):
        setattr(record, name, value)
    assert getattr(record, name) == before


def test_records_compare_by_identity() -> None:
    first, second = query.RewriteDefinition("a", "b"), query.RewriteDefinition("a", "b")
    assert first != second
    assert first == first  # noqa: PLR0124


def test_default_lists_are_not_shared() -> None:
    first, second = query.AnalyzedClause(text="a"), query.AnalyzedClause(text="b")
    first.terms = ["x"]
    first.alternatives = [query.AnalyzedAlternative(["y"])]
    assert (second.terms, second.alternatives) == ([], [])
    assert query.AnalyzedClause(text="c").alternatives == []


def parsed(text: str = '+foo "new york" -bar') -> query.ParsedQuery:
    return query.QueryParser().parse(text)


class TestViewsAndCopies:
    def test_setting_an_element_attribute_changes_the_parent(self) -> None:
        q = parsed()
        q.clauses[0].text = "changed"
        q.clauses[1].occur = query.MUST
        assert render_parsed(q) == 'MUST:changed MUST:"new york" MUST_NOT:bar'

    def test_changing_the_list_leaves_the_parent(self) -> None:
        q = parsed()
        clauses = q.clauses
        clauses.append(query.ParsedClause(text="x"))
        del clauses[0]
        clauses.reverse()
        assert render_parsed(q) == 'MUST:foo SHOULD:"new york" MUST_NOT:bar'
        assert q.clauses is not q.clauses

    def test_assigning_the_list_copies_its_elements(self) -> None:
        q = parsed()
        clause = query.ParsedClause(query.MUST, "x")
        q.clauses = [clause]
        clause.text = "y"
        assert render_parsed(q) == "MUST:x"
        q.clauses = []
        assert q.clauses == []

    @pytest.mark.parametrize(
        "make",
        [
            pytest.param(lambda cs: tuple(cs), id="tuple"),
            pytest.param(lambda cs: (c for c in cs), id="generator"),
            pytest.param(lambda cs: list(reversed(cs)), id="views-of-itself"),
        ],
    )
    def test_assigning_any_sequence(self, make) -> None:
        q = parsed()
        q.clauses = make(q.clauses)
        assert {c.text for c in q.clauses} == {"foo", "new york", "bar"}

    def test_element_view_keeps_its_parent_alive(self) -> None:
        clause = parsed().clauses[2]
        gc.collect()
        assert (clause.occur, clause.text) == (query.MUST_NOT, "bar")

    def test_one_element_has_one_view(self) -> None:
        q = parsed()
        first = q.clauses[0]
        assert q.clauses[0] is first

    def test_scalar_and_string_list_attributes_are_copies(self) -> None:
        clause = query.AnalyzedClause(query.MUST, "dogs", terms=["dog"])
        occur, terms = clause.occur, clause.terms
        terms.append("cat")
        clause.occur = query.SHOULD
        assert occur == query.MUST
        assert clause.terms == ["dog"]

    def test_nested_views(self) -> None:
        analyzed = query.AnalyzedQuery(
            "x", [query.AnalyzedClause(text="x", alternatives=[query.AnalyzedAlternative(["a"])])]
        )
        analyzed.clauses[0].alternatives[0].kind = query.EXPANSION
        alternative = analyzed.clauses[0].alternatives[0]
        del analyzed
        gc.collect()
        assert (alternative.terms, alternative.kind) == (["a"], query.EXPANSION)

    def test_definition_is_a_view_and_assignment_copies_into_it(self) -> None:
        record = query.ValidatedRewrite()
        view = record.definition
        view.match = "tv"
        assert record.definition.match == "tv"
        replacement = query.RewriteDefinition("car", "auto", query.EXPANSION)
        record.definition = replacement
        replacement.match = "other"
        assert (view.match, view.rewrite, view.kind) == ("car", "auto", query.EXPANSION)


class TestQueryParser:
    @pytest.mark.parametrize(
        ("text", "expected"),
        [
            pytest.param("+foo -bar baz", "MUST:foo MUST_NOT:bar SHOULD:baz", id="prefixes"),
            pytest.param('-\t"x y"', 'MUST_NOT:"x y"', id="quoted"),
            pytest.param(b"+ foo", "MUST:foo", id="bytes"),
            pytest.param(bytearray(b'"a"b'), 'SHOULD:"a" SHOULD:b', id="bytearray"),
            pytest.param("", "", id="empty"),
        ],
    )
    def test_parse(self, text, expected: str) -> None:
        result = query.QueryParser().parse(text)
        assert render_parsed(result) == expected
        assert result.text == (text if isinstance(text, str) else bytes(text).decode())

    def test_text_is_positional_only(self) -> None:
        with pytest.raises(TypeError, match=no_overload("parse")):
            query.QueryParser().parse(text="x")

    def test_invalid_utf8_clause_text(self) -> None:
        result = query.QueryParser().parse(b"ok \xff")
        assert result.clauses[0].text == "ok"
        with pytest.raises(UnicodeDecodeError):
            result.clauses[1].text  # noqa: B018
        with pytest.raises(UnicodeDecodeError):
            result.text  # noqa: B018


RULES = """
big apple -> nyc;
nyc ~> new york city;
car => automobile;
car ~> auto;
car ~> Automobile;
"""


@pytest.fixture
def rules() -> list[query.RewriteDefinition]:
    return query.RewriteLoader().parse(RULES)


class TestQueryAnalyzer:
    @pytest.mark.parametrize(
        ("deduplicate", "text", "expected"),
        [
            pytest.param(
                True,
                '+"Big Apple" -CAR the',
                'MUST:"Big Apple"=nyc[EXPANSION:new+york+citi]'
                " | MUST_NOT:CAR=car[EQUIVALENT:automobil EXPANSION:auto] | SHOULD:the=[]",
                id="deduplicated",
            ),
            pytest.param(
                False,
                "car",
                "SHOULD:car=car[EQUIVALENT:automobil EXPANSION:auto EXPANSION:automobil]",
                id="not-deduplicated",
            ),
            pytest.param(True, "", "", id="empty"),
        ],
    )
    def test_analyze_text_and_parsed_query_alike(
        self, analyzer, rules, deduplicate: bool, text: str, expected: str
    ) -> None:
        analyzer_ = query.QueryAnalyzer(analyzer, query.QueryAnalysisOptions(rules, deduplicate))
        from_text = analyzer_.analyze(text)
        from_parsed = analyzer_.analyze(analyzer_.parse(text))
        assert render_analyzed(from_text) == render_analyzed(from_parsed) == expected
        assert from_text.text == from_parsed.text == text
        for form in (text.encode(), bytearray(text.encode())):
            assert render_analyzed(analyzer_.analyze(form)) == expected

    @pytest.mark.parametrize(
        ("adjacent", "expected"),
        [
            pytest.param(
                False,
                "SHOULD:big=big[] | SHOULD:the=[] | SHOULD:Apple=appl[]"
                " | MUST:car=car[EQUIVALENT:automobil EXPANSION:auto]",
                id="off",
            ),
            pytest.param(
                True,
                "SHOULD:big the Apple=nyc[EXPANSION:new+york+citi]"
                " | MUST:car=car[EQUIVALENT:automobil EXPANSION:auto]",
                id="on",
            ),
        ],
    )
    def test_adjacent_clauses_join_only_with_the_option(
        self, analyzer, rules, adjacent: bool, expected: str
    ) -> None:
        options = query.QueryAnalysisOptions(rules, match_adjacent_clauses=adjacent)
        analyzer_ = query.QueryAnalyzer(analyzer, options)
        assert analyzer_.options.match_adjacent_clauses is adjacent
        # "+car" has another occur, so it stays out of the run.
        analyzed = analyzer_.analyze("big the Apple +car")
        assert render_analyzed(analyzed) == expected

    def test_parse_matches_the_query_parser(self, analyzer) -> None:
        text = '+foo "new york" -bar'
        assert render_parsed(query.QueryAnalyzer(analyzer).parse(text)) == render_parsed(
            parsed(text)
        )

    def test_refused_arguments(self, analyzer) -> None:
        analyzer_ = query.QueryAnalyzer(analyzer)
        with pytest.raises(TypeError, match=no_overload("analyze")) as raised:
            analyzer_.analyze(3)
        assert "1. (self: _wordmill.query.QueryAnalyzer, arg0: str)" in str(raised.value)
        assert "2. (self: _wordmill.query.QueryAnalyzer, arg0: _wordmill.query.ParsedQuery)" in str(
            raised.value
        )
        with pytest.raises(TypeError, match=no_overload("analyze")):
            analyzer_.analyze(text="x")
        with pytest.raises(TypeError, match=no_overload("__init__", constructor=True)):
            query.QueryAnalyzer(analyzer, [])

    def test_constructor_keywords(self, analyzer, rules) -> None:
        analyzer_ = query.QueryAnalyzer(
            options=query.QueryAnalysisOptions(rewrites=rules), analyzer=analyzer
        )
        assert (
            render_analyzed(analyzer_.analyze("nyc")) == "SHOULD:nyc=nyc[EXPANSION:new+york+citi]"
        )

    def test_options_are_a_copy_each_read(self, analyzer) -> None:
        analyzer_ = query.QueryAnalyzer(analyzer)
        options = analyzer_.options
        assert (options.deduplicate_alternatives, options.rewrites) == (True, [])
        options.deduplicate_alternatives = False
        options.rewrites = [query.RewriteDefinition("a", "b")]
        assert analyzer_.options is not options
        assert (analyzer_.options.deduplicate_alternatives, analyzer_.options.rewrites) == (
            True,
            [],
        )

    def test_options_are_copied_at_construction(self, analyzer, rules) -> None:
        options = query.QueryAnalysisOptions(rules)
        analyzer_ = query.QueryAnalyzer(analyzer, options)
        options.rewrites[2].rewrite = "vehicle"
        options.rewrites = []
        assert [r.rewrite for r in analyzer_.options.rewrites] == [r.rewrite for r in rules]
        assert render_analyzed(analyzer_.analyze("car")) == (
            "SHOULD:car=car[EQUIVALENT:automobil EXPANSION:auto]"
        )

    def test_options_attribute_is_read_only(self, analyzer) -> None:
        with pytest.raises(AttributeError):
            query.QueryAnalyzer(analyzer).options = query.QueryAnalysisOptions()  # type: ignore[misc]

    def test_keeps_its_analyzer_alive(self, rules) -> None:
        analyzer = _wordmill.EnglishAnalyzer()
        watch = weakref.ref(analyzer)
        analyzer_ = query.QueryAnalyzer(analyzer, query.QueryAnalysisOptions(rules))
        del analyzer
        gc.collect()
        assert render_analyzed(analyzer_.analyze("car")).startswith("SHOULD:car=car[")
        del analyzer_
        gc.collect()
        assert watch() is None
