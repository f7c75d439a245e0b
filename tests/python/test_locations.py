"""Located rule loading through the module: RewriteLoader.parse_located and
load_file_located, the LocatedRewrite record and the load errors that carry
the file and line of the failing statement."""

from __future__ import annotations

import pathlib
import subprocess
import sys

import pytest
import wordmill.query
from _wordmill import query


def write(directory: pathlib.Path, relative: str, content: str | bytes) -> str:
    path = directory / relative
    path.parent.mkdir(parents=True, exist_ok=True)
    if isinstance(content, bytes):
        path.write_bytes(content)
    else:
        path.write_text(content, encoding="utf-8")
    return str(path)


def test_the_package_re_exports_the_load_errors() -> None:
    for name in ("RewriteLoadError", "RewriteRuleError", "RewriteFileError"):
        assert getattr(wordmill.query, name) is getattr(query, name)
    # The package's LocatedRewrite is its own immutable record, with the
    # fields of the module's (test_package.py covers the records).
    assert wordmill.query.LocatedRewrite is not query.LocatedRewrite
    assert wordmill.query.LocatedRewrite.__match_args__ == (
        "definition",
        "file",
        "line",
        "column",
        "operator_line",
        "operator_column",
        "rewrite_line",
        "rewrite_column",
    )
    # Every name but the records of load_file_reporting's failures and of
    # inspect_file, which only the package makes.
    package_only = {"RewriteLoadFailure", "RewriteJoin", "RewriteInspection"}
    assert set(wordmill.query.__all__) - package_only <= set(dir(query))


def test_load_errors_are_also_the_builtin_errors_of_load_file() -> None:
    assert issubclass(query.RewriteRuleError, query.RewriteLoadError)
    assert issubclass(query.RewriteRuleError, ValueError)
    assert issubclass(query.RewriteFileError, query.RewriteLoadError)
    assert issubclass(query.RewriteFileError, RuntimeError)
    assert not issubclass(query.RewriteFileError, ValueError)
    assert query.RewriteLoadError.__module__ == "_wordmill.query"


PLACES = ("line", "column", "operator_line", "operator_column", "rewrite_line", "rewrite_column")


def places(rule: query.LocatedRewrite) -> tuple[int, ...]:
    return tuple(getattr(rule, name) for name in PLACES)


def test_located_rewrite_defaults_and_field_constructor() -> None:
    empty = query.LocatedRewrite()
    assert (empty.file, places(empty), empty.definition.kind) == ("", (0,) * 6, query.EQUIVALENT)
    definition = query.RewriteDefinition("a", "b", query.CANONICAL)
    rule = query.LocatedRewrite(definition=definition, file="/r/x.rules", line=3)
    assert (rule.definition.match, rule.file, places(rule)) == ("a", "/r/x.rules", (3,) + (0,) * 5)
    # Each place by its position and by its keyword.
    given = (1, 2, 3, 4, 5, 6)
    assert places(query.LocatedRewrite(definition, "", *given)) == given
    assert places(query.LocatedRewrite(**dict(zip(PLACES, given[::-1])))) == given[::-1]
    # `definition` is a view: changing it changes the record.
    rule.definition.match = "c"
    assert rule.definition.match == "c"
    for name in PLACES:
        with pytest.raises(TypeError):
            query.LocatedRewrite(**{name: -1})


def test_parse_located_gives_the_rules_of_parse_with_their_places() -> None:
    text = "# rules\na -> b; c => d;\n\n  e\n  ~>\tf"
    located = query.RewriteLoader().parse_located(text)
    plain = query.RewriteLoader().parse(text)
    assert [r.file for r in located] == ["", "", ""]
    assert [places(r) for r in located] == [
        (2, 1, 2, 3, 2, 6),
        (2, 9, 2, 11, 2, 14),
        (4, 3, 5, 3, 5, 6),
    ]
    assert [(r.definition.match, r.definition.rewrite, r.definition.kind) for r in located] == [
        (r.match, r.rewrite, r.kind) for r in plain
    ]


def test_load_file_located_follows_includes(tmp_path: pathlib.Path) -> None:
    main = write(tmp_path, "main.rules", "x -> y;\ninclude sub/b.rules;\nz => w")
    write(tmp_path, "sub/b.rules", "\n\nb ~> c")
    located = query.RewriteLoader().load_file_located(main)
    assert [(r.file, r.line, r.definition.match) for r in located] == [
        (main, 1, "x"),
        (str(tmp_path / "sub" / "b.rules"), 3, "b"),
        (main, 3, "z"),
    ]
    with pytest.raises(TypeError):
        query.RewriteLoader().load_file_located(pathlib.Path(main))  # type: ignore[arg-type]


@pytest.mark.parametrize(
    ("files", "error_type", "place", "message"),
    [
        pytest.param(
            {"main.rules": "x -> y;\ninclude b.rules", "b.rules": "\nbad"},
            query.RewriteRuleError,
            ("b.rules", 2),
            "invalid rewrite statement: bad",
            id="syntax",
        ),
        pytest.param(
            {"main.rules": "x -> y;\n\ninclude gone.rules"},
            query.RewriteFileError,
            ("main.rules", 3),
            "failed to open rewrite file: {root}/gone.rules",
            id="missing-include",
        ),
        pytest.param(
            {"main.rules": "include b.rules", "b.rules": "x -> y;\ninclude main.rules"},
            query.RewriteRuleError,
            ("b.rules", 2),
            "cyclic rewrite include detected for file: {root}/main.rules",
            id="cycle",
        ),
        pytest.param(
            {"other.rules": "x -> y"},
            query.RewriteFileError,
            ("main.rules", 0),
            "failed to open rewrite file: {root}/main.rules",
            id="missing-top-file",
        ),
    ],
)
def test_load_errors_name_the_failing_statement(
    tmp_path: pathlib.Path,
    files: dict[str, str],
    error_type: type[query.RewriteLoadError],
    place: tuple[str, int],
    message: str,
) -> None:
    for name, content in files.items():
        write(tmp_path, name, content)
    main = str(tmp_path / "main.rules")
    expected = message.format(root=tmp_path)
    with pytest.raises(error_type) as caught:
        query.RewriteLoader().load_file_located(main)
    error = caught.value
    assert type(error) is error_type
    assert (error.file, error.line) == (str(tmp_path / place[0]), place[1])
    assert error.message == str(error) == expected
    # load_file fails with the same message as its plain built-in type.
    plain_type = ValueError if error_type is query.RewriteRuleError else RuntimeError
    with pytest.raises(plain_type) as plain:
        query.RewriteLoader().load_file(main)
    assert type(plain.value) is plain_type
    assert str(plain.value) == expected


def test_undecodable_bytes_in_a_message_are_replaced() -> None:
    with pytest.raises(query.RewriteRuleError) as caught:
        query.RewriteLoader().parse_located(b"ok -> fine;\nbad\xff")
    assert (caught.value.line, caught.value.file) == (2, "")
    assert caught.value.message == "invalid rewrite statement: bad\\xff"


def test_a_message_says_where_its_quote_begins(tmp_path: pathlib.Path) -> None:
    # The quote begins past the fixed text, in characters of the message,
    # also when the quoted bytes are not UTF-8 and are written as escapes.
    missing = str(tmp_path / "gone: r\u00e9gles.rules")
    with pytest.raises(query.RewriteFileError) as caught:
        query.RewriteLoader().load_file_located(missing)
    error = caught.value
    assert (error.quote, error.message[error.quote_offset :]) == (
        query.RewriteLoadQuote.PATH,
        missing,
    )
    _, failures = wordmill.query.RewriteLoader().parse_reporting(b"bad\xff stmt; -> x;\nno: op")
    assert [(f.quote, f.message[f.quote_offset :]) for f in failures] == [
        (query.RewriteLoadQuote.STATEMENT, "bad\\xff stmt"),
        (query.RewriteLoadQuote.NOTHING, ""),
        (query.RewriteLoadQuote.STATEMENT, "no: op"),
    ]
    # Failures the package adds quote nothing.
    _, failures = wordmill.query.RewriteLoader().parse_reporting(b"a\xff -> b")
    assert [(f.message, f.quote, f.quote_offset) for f in failures] == [
        ("rule text is not valid UTF-8", query.RewriteLoadQuote.NOTHING, 28)
    ]


def test_inspection_numbers_its_joins_by_the_rules_it_keeps(tmp_path: pathlib.Path) -> None:
    # The rule whose text is not UTF-8 is a failure of the package's, not a
    # rule, so the joined rule after it is rule 0.
    main = write(
        tmp_path,
        "main.rules",
        b"bad\xff -> x -> y;\ntv -> television\ncolour -> color;\nbooks\n include\n-> novels",
    )
    inspection = wordmill.query.RewriteLoader().inspect_file(main)
    assert [rule.definition.match for rule in inspection.rules] == ["tv", "books\n include"]
    assert [f.message for f in inspection.failures] == ["rule text is not valid UTF-8"]
    assert inspection.joins == (
        wordmill.query.RewriteJoin(0, wordmill.query.CANONICAL, 3, 8, False),
        wordmill.query.RewriteJoin(1, None, 5, 2, True),
    )
    # The reporting load gives the same rules and failures, without joins.
    rules, failures = wordmill.query.RewriteLoader().load_file_reporting(main)
    assert (tuple(rules), tuple(failures)) == (inspection.rules, inspection.failures)
    text = wordmill.query.RewriteLoader().inspect_text(pathlib.Path(main).read_bytes())
    assert [(join.rule, join.line, join.column) for join in text.joins] == [(0, 3, 8), (1, 5, 2)]


def test_rewrite_operator_is_what_the_loader_reads() -> None:
    for kind in (query.CANONICAL, query.EQUIVALENT, query.EXPANSION):
        (rule,) = query.RewriteLoader().parse(f"a {query.rewrite_operator(kind)} b")
        assert rule.kind == kind
    with pytest.raises(ValueError, match="^rewrite kind 7 has no operator$"):
        query.rewrite_operator(query.RewriteKind(7))


TYPED_USE = """\
from wordmill import EnglishAnalyzer, TermExtractor
from wordmill.query import LocatedRewrite, RewriteLoader, RewriteLoadError


def places(path: str) -> list[tuple[str, int]]:
    try:
        rules: list[LocatedRewrite] = RewriteLoader().load_file_located(path)
    except RewriteLoadError as error:
        return [(error.file, error.line)]
    TermExtractor(EnglishAnalyzer()).extract("text")
    return [(rule.file, rule.line) for rule in rules]


places(3)
"""


def test_the_package_is_typed(tmp_path: pathlib.Path) -> None:
    package = pathlib.Path(wordmill.query.__file__).parent
    assert (package / "py.typed").is_file()
    (tmp_path / "program.py").write_text(TYPED_USE)
    completed = subprocess.run(
        [
            sys.executable,
            "-m",
            "mypy",
            "--strict",
            "--no-error-summary",
            "--config-file",
            "",
            "--cache-dir",
            str(tmp_path / "cache"),
            "program.py",
        ],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        check=False,
    )
    # Only the deliberate mistake on the last line.
    assert completed.stdout.splitlines() == [
        'program.py:14: error: Argument 1 to "places" has incompatible type "int"; '
        'expected "str"  [arg-type]'
    ]
