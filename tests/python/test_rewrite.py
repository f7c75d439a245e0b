"""Bindings of the rewrite loader and validator, and the lifetime of views."""

from __future__ import annotations

import gc
import os
import pathlib
import re
import subprocess
import sys
import textwrap
import weakref

import _wordmill
import pytest
from _wordmill import query
from conftest import no_overload, render_issues


def rendered_rules(rules: list[query.RewriteDefinition]) -> list[str]:
    """Rules as `match KIND rewrite`."""
    return [f"{r.match} {r.kind.name} {r.rewrite}" for r in rules]


class TestLoader:
    @pytest.mark.parametrize(
        "form",
        [
            pytest.param(lambda s: s, id="str"),
            pytest.param(lambda s: s.encode(), id="bytes"),
            pytest.param(lambda s: bytearray(s.encode()), id="bytearray"),
        ],
    )
    def test_parse(self, form) -> None:
        text = "tv -> television; # comment\ncar => automobile;\nnyc ~> new york city"
        assert rendered_rules(query.RewriteLoader().parse(form(text))) == [
            "tv CANONICAL television",
            "car EQUIVALENT automobile",
            "nyc EXPANSION new york city",
        ]

    @pytest.mark.parametrize(
        ("text", "message"),
        [
            pytest.param("a - > b", "invalid rewrite statement: a - > b", id="no-operator"),
            pytest.param(
                "-> b",
                "rewrite statements require non-empty match and rewrite text",
                id="empty-match",
            ),
            pytest.param(
                'include "x.rules"',
                "rewrite include statements are only supported when loading from a file",
                id="include",
            ),
        ],
    )
    def test_parse_errors(self, text: str, message: str) -> None:
        with pytest.raises(ValueError, match="^" + re.escape(message) + "$"):
            query.RewriteLoader().parse(text)

    @pytest.fixture
    def rule_files(self, tmp_path: pathlib.Path) -> pathlib.Path:
        (tmp_path / "sub").mkdir()
        (tmp_path / "sub" / "main.rules").write_text(
            'tv -> television;\ninclude "../common.rules";\nnyc ~> new york city;\n'
        )
        (tmp_path / "common.rules").write_text("car => automobile;\n")
        return tmp_path / "sub" / "main.rules"

    @pytest.mark.parametrize(
        "form",
        [pytest.param(str, id="str"), pytest.param(os.fsencode, id="bytes")],
    )
    def test_load_file_with_includes(self, rule_files: pathlib.Path, form) -> None:
        assert rendered_rules(query.RewriteLoader().load_file(form(rule_files))) == [
            "tv CANONICAL television",
            "car EQUIVALENT automobile",
            "nyc EXPANSION new york city",
        ]

    def test_load_file_refuses_path_objects(self, rule_files: pathlib.Path) -> None:
        with pytest.raises(TypeError, match=no_overload("load_file")):
            query.RewriteLoader().load_file(rule_files)  # type: ignore[arg-type]

    def test_path_is_positional_only(self, rule_files: pathlib.Path) -> None:
        with pytest.raises(TypeError, match=no_overload("load_file")):
            query.RewriteLoader().load_file(path=str(rule_files))  # type: ignore[call-arg]

    def test_limits_default_and_settable(self) -> None:
        loader = query.RewriteLoader()
        assert (loader.max_load_files, loader.max_load_bytes, loader.max_load_rules) == (
            10_000,
            1 << 28,
            1 << 24,
        )
        loader.max_load_files, loader.max_load_bytes, loader.max_load_rules = 1, 2, 3
        assert (loader.max_load_files, loader.max_load_bytes, loader.max_load_rules) == (1, 2, 3)
        with pytest.raises(TypeError):
            loader.max_load_bytes = -1

    @pytest.mark.parametrize(
        ("limit", "value", "message"),
        [
            ("max_load_files", 1, "1 files read: {root}/common.rules"),
            ("max_load_bytes", 80, "80 bytes read: {root}/common.rules"),
            ("max_load_bytes", 10, "10 bytes read: {root}/sub/main.rules"),
            ("max_load_rules", 2, "2 rules: {root}/sub/main.rules"),
        ],
    )
    def test_loads_past_a_limit_fail_as_unreadable_files(
        self, rule_files: pathlib.Path, limit: str, value: int, message: str
    ) -> None:
        loader = query.RewriteLoader()
        setattr(loader, limit, value)
        expected = "rewrite load exceeds the limit of " + message.format(
            root=rule_files.parent.parent
        )
        with pytest.raises(RuntimeError, match="^" + re.escape(expected) + "$"):
            loader.load_file(str(rule_files))
        with pytest.raises(query.RewriteFileError, match="^" + re.escape(expected) + "$"):
            loader.load_file_located(str(rule_files))
        # The limits do not bound text already in memory.
        assert len(loader.parse("a -> b; c -> d; e -> f")) == 3

    def test_missing_file(self, tmp_path: pathlib.Path) -> None:
        missing = str(tmp_path / "sub" / ".." / "missing.rules")
        expected = f"failed to open rewrite file: {tmp_path / 'missing.rules'}"
        with pytest.raises(RuntimeError, match="^" + re.escape(expected) + "$"):
            query.RewriteLoader().load_file(missing)

    def test_cyclic_include(self, tmp_path: pathlib.Path) -> None:
        (tmp_path / "a.rules").write_text('a -> b; include "b.rules";')
        (tmp_path / "b.rules").write_text('include "a.rules";')
        expected = f"cyclic rewrite include detected for file: {tmp_path / 'a.rules'}"
        with pytest.raises(ValueError, match="^" + re.escape(expected) + "$"):
            query.RewriteLoader().load_file(str(tmp_path / "a.rules"))


RULES = "the -> a; tv -> television; TV -> Television; car => auto; car => auto; a => b"

EXPECTED_ISSUES = [
    "ERROR EMPTY_MATCH_TERMS [0] rule 0 analyzes to no match terms and can never trigger",
    "ERROR EMPTY_REWRITE_TERMS [0] rule 0 analyzes to no rewrite terms and would produce no output",
    "ERROR EMPTY_MATCH_TERMS [5] rule 5 analyzes to no match terms and can never trigger",
    "WARNING SHADOWED_CANONICAL_RULE [1, 2] rule 2 is shadowed by earlier canonical rule 1",
    "WARNING DUPLICATE_ALTERNATIVE_RULE [3, 4] alternative rewrites 3, 4 are exact analyzed duplicates",
]


class TestValidator:
    @pytest.fixture
    def rules(self) -> list[query.RewriteDefinition]:
        return query.RewriteLoader().parse(RULES)

    @pytest.mark.parametrize(
        "argument",
        [
            pytest.param(lambda rules: query.QueryAnalysisOptions(rules), id="options"),
            pytest.param(lambda rules: rules, id="list"),
            pytest.param(lambda rules: tuple(rules), id="tuple"),
        ],
    )
    def test_validate_overloads_agree(self, analyzer, rules, argument) -> None:
        result = query.RewriteValidator(analyzer).validate(argument(rules))
        assert sorted(render_issues(result)) == sorted(EXPECTED_ISSUES)
        assert (result.has_errors(), result.has_warnings()) == (True, True)
        assert [
            (r.rule_index, r.definition.match, r.analyzed_match_terms, r.analyzed_rewrite_terms)
            for r in result.rewrites
        ] == [
            (0, "the", [], []),
            (1, "tv", ["tv"], ["televis"]),
            (2, "TV", ["tv"], ["televis"]),
            (3, "car", ["car"], ["auto"]),
            (4, "car", ["car"], ["auto"]),
            (5, "a", [], ["b"]),
        ]

    def test_validate_nothing(self, analyzer) -> None:
        for argument in ([], query.QueryAnalysisOptions()):
            result = query.RewriteValidator(analyzer).validate(argument)
            assert (result.rewrites, result.issues) == ([], [])
            assert (result.has_errors(), result.has_warnings()) == (False, False)

    def test_refused_arguments(self, analyzer) -> None:
        validator = query.RewriteValidator(analyzer)
        with pytest.raises(TypeError, match=no_overload("validate")) as raised:
            validator.validate("tv -> television")
        assert (
            "1. (self: _wordmill.query.RewriteValidator, arg0: _wordmill.query.QueryAnalysisOptions)"
            in str(raised.value)
        )
        with pytest.raises(TypeError, match=no_overload("validate")):
            validator.validate(rewrites=[])
        with pytest.raises(TypeError, match=no_overload("__init__", constructor=True)):
            query.RewriteValidator(query.QueryParser())

    def test_analyzer_is_the_object_given(self, analyzer) -> None:
        validator = query.RewriteValidator(analyzer=analyzer)
        assert validator.analyzer is analyzer
        assert type(validator.analyzer) is _wordmill.EnglishAnalyzer

    def test_keeps_its_analyzer_alive(self) -> None:
        analyzer = _wordmill.EnglishAnalyzer()
        watch = weakref.ref(analyzer)
        validator = query.RewriteValidator(analyzer)
        del analyzer
        gc.collect()
        assert validator.analyzer is watch()
        assert (
            render_issues(validator.validate(query.RewriteLoader().parse("the -> tv")))[0]
            == (EXPECTED_ISSUES[0])
        )
        # Reading `analyzer` adds no link back: both are freed with the validator.
        del validator
        gc.collect()
        assert watch() is None

    def test_result_views_outlive_the_name_of_the_result(self, analyzer, rules) -> None:
        result = query.RewriteValidator(analyzer).validate(rules)
        definition = result.rewrites[1].definition
        issue = result.issues[0]
        del result
        gc.collect()
        assert (definition.match, definition.rewrite, definition.kind) == (
            "tv",
            "television",
            query.CANONICAL,
        )
        assert issue.message == EXPECTED_ISSUES[0].split(" ", 3)[3]


# Views of list elements made before their list attribute was assigned again
# must stay usable, without reading freed memory. The script runs in its own
# interpreter with glibc filling freed memory with a pattern, so a view into
# freed storage reads garbage (or crashes) instead of the old values.
VIEW_SCRIPT = textwrap.dedent(
    """
    import gc
    import _wordmill
    from _wordmill import query

    q = query.QueryParser().parse("alpha beta")
    clause = q.clauses[0]
    for i in range(50):
        q.clauses = [query.ParsedClause(text="replacement %d" % i) for _ in range(20)]
        junk = [("x" * 200).encode() * (i + 1) for _ in range(100)]
    assert clause.text == "alpha", clause.text
    for i in range(2000):
        clause.text = "text %d" % i
        assert clause.text == "text %d" % i
    assert [c.text for c in q.clauses] == ["replacement 49"] * 20

    analyzed = query.AnalyzedQuery("x", [query.AnalyzedClause(
        text="x", alternatives=[query.AnalyzedAlternative(["a", "b"])])])
    alternative = analyzed.clauses[0].alternatives[0]
    analyzed.clauses = []
    junk = [bytes(64) * 50 for _ in range(1000)]
    assert alternative.terms == ["a", "b"], alternative.terms
    alternative.terms = ["c"] * 100

    result = query.RewriteValidator(_wordmill.EnglishAnalyzer()).validate(
        query.RewriteLoader().parse("tv -> television; car => automobile"))
    definition = result.rewrites[0].definition
    result.rewrites = result.rewrites[1:]
    result.rewrites = []
    del result
    gc.collect()
    junk = [str(i) * 40 for i in range(5000)]
    assert (definition.match, definition.rewrite) == ("tv", "television")
    definition.rewrite = "tele" * 100
    print("ok")
    """
)


@pytest.mark.parametrize(
    "environment",
    [
        pytest.param({"MALLOC_PERTURB_": "165"}, id="perturbed-malloc"),
        pytest.param({"MALLOC_PERTURB_": "165", "PYTHONMALLOC": "debug"}, id="debug-allocator"),
    ],
)
def test_views_survive_reassignment_of_their_list(environment: dict[str, str]) -> None:
    completed = subprocess.run(
        [sys.executable, "-c", VIEW_SCRIPT],
        env={**os.environ, **environment},
        capture_output=True,
        text=True,
        check=False,
    )
    assert (completed.returncode, completed.stdout, completed.stderr) == (0, "ok\n", "")


def test_view_after_reassignment_is_detached_from_its_parent() -> None:
    q = query.QueryParser().parse("alpha beta")
    first, second = q.clauses
    q.clauses = [query.ParsedClause(text="new")]
    first.text = "changed"
    assert [c.text for c in q.clauses] == ["new"]
    assert (first.text, second.text) == ("changed", "beta")
    assert q.clauses[0] is not first
