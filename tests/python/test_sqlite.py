"""The SQLite extension and wordmill.sqlite through a real SQLite (APSW's):
tables made with the tokenizer and its arguments, the offsets highlight()
marks, MATCH texts analyzed like documents, and the FTS5 expressions of
analyzed queries, by hand and against a direct evaluation on a corpus."""

from __future__ import annotations

import pathlib
import random
import sqlite3
from collections.abc import Iterator, Sequence

import apsw
import pytest
from _wordmill import EnglishAnalyzer, EnglishAnalyzerOptions
from _wordmill.query import (
    AnalyzedClause,
    AnalyzedQuery,
    ClauseOccur,
    QueryAnalysisOptions,
    QueryAnalyzer,
    RewriteLoader,
)
from wordmill import sqlite as wsqlite

CORPUS = pathlib.Path(__file__).resolve().parents[2] / "bench" / "data" / "english_sample.txt"


@pytest.fixture
def connection() -> Iterator[apsw.Connection]:
    db = apsw.Connection(":memory:")
    wsqlite.load(db)
    yield db
    db.close()


def fts5_literal(argument: str) -> str:
    return "'" + argument.replace("'", "''") + "'"


def create_table(db: apsw.Connection, name: str, arguments: Sequence[str] = ()) -> None:
    """A table with one column `body`, each tokenizer argument quoted for FTS5."""
    directive = " ".join(["wordmill", *(fts5_literal(argument) for argument in arguments)])
    db.execute(
        f"CREATE VIRTUAL TABLE {name} USING fts5(body, tokenize = {fts5_literal(directive)})"
    )


def insert(db: apsw.Connection, table: str, documents: Sequence[str | bytes]) -> None:
    for rowid, document in enumerate(documents, start=1):
        # CAST keeps bytes that are not UTF-8 a text value, as a C program could store it.
        db.execute(
            f"INSERT INTO {table}(rowid, body) VALUES (?, CAST(? AS TEXT))", (rowid, document)
        )


def rows(db: apsw.Connection, table: str, expression: str) -> set[int]:
    return {
        rowid
        for (rowid,) in db.execute(
            f"SELECT rowid FROM {table} WHERE {table} MATCH ?", (expression,)
        )
    }


def indexed_terms(db: apsw.Connection, table: str) -> list[str]:
    db.execute(f"CREATE VIRTUAL TABLE {table}_terms USING fts5vocab({table}, 'instance')")
    return sorted(term for (term,) in db.execute(f"SELECT term FROM {table}_terms"))


SAMPLE = "The Dog's running café ＢＯＯＫＳ"


def analyzer_with(**settings: object) -> EnglishAnalyzer:
    options = EnglishAnalyzerOptions()
    for name, value in settings.items():
        setattr(options, name, value)
    return EnglishAnalyzer(options)


@pytest.mark.parametrize(
    ("arguments", "settings"),
    [
        (["no_normalize"], {"unicode_normalization": False}),
        (["no_lowercase"], {"lowercase": False}),
        (["no_possessive"], {"english_possessive": False}),
        (["no_stop"], {"stop_filter": False}),
        (["no_stem"], {"stemming": False}),
        (["fold"], {"ascii_folding": True}),
        (["no_default_stop_words"], {"use_default_stop_words": False}),
        (
            ["no_stem", "fold", "no_possessive"],
            {"stemming": False, "ascii_folding": True, "english_possessive": False},
        ),
        (["stop_words", "{stop}"], {"use_default_stop_words": False, "stop_words": {"running"}}),
        (["stem_exclusions", "{exclusions}"], {"stem_exclusion_set": {"running"}}),
    ],
)
def test_each_argument_gives_the_analyzer_with_that_setting(
    connection: apsw.Connection,
    tmp_path: pathlib.Path,
    arguments: list[str],
    settings: dict[str, object],
) -> None:
    (tmp_path / "stop.txt").write_text("running\n", encoding="utf-8")
    (tmp_path / "exclusions.txt").write_text("running\n", encoding="utf-8")
    files = {"stop": str(tmp_path / "stop.txt"), "exclusions": str(tmp_path / "exclusions.txt")}
    create_table(connection, "docs", [argument.format(**files) for argument in arguments])
    insert(connection, "docs", [SAMPLE])
    expected = sorted(analyzer_with(**settings).analyze_terms(SAMPLE))
    assert expected != sorted(EnglishAnalyzer().analyze_terms(SAMPLE))
    assert indexed_terms(connection, "docs") == expected


def test_no_arguments_and_restated_defaults_give_the_default_analyzer(
    connection: apsw.Connection,
) -> None:
    expected = sorted(EnglishAnalyzer().analyze_terms(SAMPLE))
    for table, arguments in (("plain", []), ("restated", ["no_stem", "stem", "no_fold"])):
        create_table(connection, table, arguments)
        insert(connection, table, [SAMPLE])
        assert indexed_terms(connection, table) == expected


@pytest.mark.parametrize(
    ("arguments", "message"),
    [
        (["stemming"], "wordmill: unknown tokenizer argument 'stemming'"),
        (["fold", "NO_STEM"], "wordmill: unknown tokenizer argument 'NO_STEM'"),
        (["stop_words"], "wordmill: tokenizer argument 'stop_words' needs a file name after it"),
        (
            ["stem_exclusions", "/nonexistent/words.txt"],
            "wordmill: failed to open word list: /nonexistent/words.txt",
        ),
    ],
)
def test_a_bad_argument_fails_the_create_and_is_named(
    connection: apsw.Connection, arguments: list[str], message: str
) -> None:
    with pytest.raises(apsw.SQLError, match="error in tokenizer constructor"):
        create_table(connection, "docs", arguments)
    assert connection.execute("SELECT wordmill_error()").fetchall() == [(message,)]
    create_table(connection, "fine")
    assert connection.execute("SELECT wordmill_error()").fetchall() == [(None,)]


def test_a_connection_that_reads_no_word_files_refuses_them_for_good(
    connection: apsw.Connection, tmp_path: pathlib.Path
) -> None:
    words = tmp_path / "stop.txt"
    words.write_text("harbour\n")
    create_table(connection, "before", ["stop_words", str(words)])
    insert(connection, "before", ["the harbour lights"])
    assert indexed_terms(connection, "before") == ["light", "the"]
    # Schema objects cannot call it, so a database cannot turn files off or on.
    connection.execute("CREATE VIEW refusing AS SELECT wordmill_read_no_files()")
    with pytest.raises(apsw.SQLError, match="unsafe use of wordmill_read_no_files"):
        connection.execute("SELECT * FROM refusing").fetchall()
    connection.execute("SELECT wordmill_read_no_files()")
    with pytest.raises(apsw.SQLError, match="error in tokenizer constructor"):
        create_table(connection, "after", ["stop_words", str(words)])
    assert connection.execute("SELECT wordmill_error()").fetchall() == [
        (
            f"wordmill: tokenizer argument 'stop_words' names the file '{words}', "
            "and this connection reads no word files",
        )
    ]
    create_table(connection, "inline", ["stop_word_list", "harbour"])
    insert(connection, "inline", ["the harbour lights"])
    assert indexed_terms(connection, "inline") == ["light", "the"]
    other = apsw.Connection(":memory:")
    wsqlite.load(other)
    create_table(other, "elsewhere", ["stop_words", str(words)])
    insert(other, "elsewhere", ["the harbour lights"])
    assert indexed_terms(other, "elsewhere") == ["light", "the"]
    other.close()


@pytest.mark.parametrize(
    ("document", "query", "highlighted"),
    [
        ("The dog's bowl", "dog", b"The [dog's] bowl"),
        ("the DOGS' bowls", "bowl", b"the DOGS' [bowls]"),
        ("Crème brûlée for two", "brûlée", "Crème [brûlée] for two".encode()),
        ("ＷＯＲＤＳ matter", "words", "[ＷＯＲＤＳ] matter".encode()),
        ("ｃａｆé society", "café", "[ｃａｆé] society".encode()),
        (b"bad \xff dogs \xc3 here", "dog here", b"bad \xff [dogs] \xc3 [here]"),
        (b"\xffdog\xfe", "dog", b"\xff[dog]\xfe"),
    ],
)
def test_highlight_marks_the_original_bytes(
    connection: apsw.Connection, document: str | bytes, query: str, highlighted: bytes
) -> None:
    create_table(connection, "docs")
    insert(connection, "docs", [document])
    assert connection.execute(
        "SELECT CAST(highlight(docs, 0, '[', ']') AS BLOB) FROM docs WHERE docs MATCH ?",
        (query,),
    ).fetchall() == [(highlighted,)]


def test_a_raw_match_text_is_analyzed_like_documents(connection: apsw.Connection) -> None:
    create_table(connection, "docs")
    insert(
        connection,
        "docs",
        [
            "The dog's owners were running home",
            "Dogs run in the park",
            "A running dog",
            "Cats sleep",
        ],
    )
    cases = {
        "Running": {1, 2, 3},
        "DOGS running": {1, 2, 3},
        '"dog\'s" OWNER': {1},
        '"run in the park"': {2},
        '"owners were running"': {1},
        '"running dogs"': {3},
        "ＣＡＴＳ": {4},
        "sleeping": {4},
    }
    for query, expected in cases.items():
        assert rows(connection, "docs", query) == expected, query


def test_a_marked_string_is_one_term_given_as_it_is(connection: apsw.Connection) -> None:
    create_table(connection, "docs")
    # The last document starts with the marker, which means nothing in a document.
    insert(connection, "docs", ["television", "televi sets", "Running dogs", "\x01televis"])
    marked = {
        # "televis" is what the analyzer makes of "television"; analyzed again it would be
        # "televi", the term of the second document.
        '"\x01televis"': {1},
        '"\x01televi"': {2, 4},
        '"\x01running"': set(),
        '"\x01run" + "\x01dog"': {3},
        '"\x01"': set(),
    }
    for expression, expected in marked.items():
        assert rows(connection, "docs", expression) == expected, expression


SHOP_RULES = "tv -> television; paperback => softcover; audiobook ~> book on cd;"
SHOP = [
    "The television was on all night",
    "A tv show about dogs",
    "Paperback books are cheap",
    "Softcover editions of old books",
    "Dogs and cats together",
    "An audiobook on cd",
    "A book on cd for the car",
]


def query_analyzer(rules: str) -> QueryAnalyzer:
    options = QueryAnalysisOptions(rewrites=RewriteLoader().parse(rules))
    return QueryAnalyzer(EnglishAnalyzer(), options)


@pytest.mark.parametrize(
    ("query", "expected"),
    [
        ("tv", {1}),  # replaced: the word tv itself is no longer searched
        ("paperback", {3, 4}),
        ("audiobook", {6, 7}),  # the phrase "book cd" across the dropped "on"
        ("+paperback -old", {3}),
        ("+books -paperback", {7}),
        ("dogs cats", {2, 5}),
        ("+dogs cats", {2, 5}),
        ("+cats dogs", {5}),
        ('"book cd"', {7}),
        ('"cd book"', set()),
        ("the +night", {1}),
        ("-dogs tv", {1}),
        ("-dogs +softcover", {4}),
        ('"paperback books" -cheap', set()),
    ],
)
def test_match_expression_finds_what_the_query_asks_for(
    connection: apsw.Connection, query: str, expected: set[int]
) -> None:
    create_table(connection, "docs")
    insert(connection, "docs", SHOP)
    expression = wsqlite.match_expression(query_analyzer(SHOP_RULES).analyze(query))
    assert expression is not None
    assert rows(connection, "docs", expression) == expected


@pytest.mark.parametrize("query", ["", "-dogs", "the", "-cats the", '"the" -"of the"', "+the"])
def test_a_query_with_nothing_positive_has_no_expression(query: str) -> None:
    assert wsqlite.match_expression(query_analyzer(SHOP_RULES).analyze(query)) is None


def test_terms_are_quoted_for_fts5(connection: apsw.Connection) -> None:
    create_table(connection, "docs", ["no_stem"])
    insert(connection, "docs", ["plain words"])
    # Terms the analyzer would never make, to prove the quoting holds any text.
    query = AnalyzedQuery(
        clauses=[
            AnalyzedClause(occur=ClauseOccur.SHOULD, terms=['say "hi"', "a) OR (b"]),
            AnalyzedClause(occur=ClauseOccur.SHOULD, terms=["words"]),
        ]
    )
    expression = wsqlite.match_expression(query)
    assert expression == '("\x01say ""hi""" + "\x01a) OR (b") OR ("\x01words")'
    assert rows(connection, "docs", expression) == {1}


def clause_matches(clause: AnalyzedClause, terms: list[str]) -> bool:
    def occurs(phrase: list[str]) -> bool:
        return any(
            terms[start : start + len(phrase)] == phrase
            for start in range(len(terms) - len(phrase) + 1)
        )

    return occurs(clause.terms) or any(
        alternative.terms and occurs(alternative.terms) for alternative in clause.alternatives
    )


def expected_rows(query: AnalyzedQuery, documents: list[list[str]]) -> set[int]:
    clauses = [clause for clause in query.clauses if clause.terms]
    must = [clause for clause in clauses if clause.occur == ClauseOccur.MUST]
    should = [clause for clause in clauses if clause.occur == ClauseOccur.SHOULD]
    must_not = [clause for clause in clauses if clause.occur == ClauseOccur.MUST_NOT]
    found = set()
    for rowid, terms in enumerate(documents, start=1):
        if not all(clause_matches(clause, terms) for clause in must):
            continue
        if not must and not any(clause_matches(clause, terms) for clause in should):
            continue
        if any(clause_matches(clause, terms) for clause in must_not):
            continue
        found.add(rowid)
    return found


def random_query(generator: random.Random, lines: list[str]) -> str:
    clauses = []
    for _ in range(generator.randint(1, 4)):
        words = generator.choice(lines).split()
        start = generator.randrange(len(words))
        length = generator.choice([1, 1, 2, 3])
        text = " ".join(words[start : start + length]).replace('"', "")
        prefix = generator.choice(["", "", "+", "-"])
        clauses.append(f'{prefix}"{text}"' if length > 1 else prefix + text)
    return " ".join(clauses)


CORPUS_RULES = """
file -> files; directory => folder; command ~> shell program; display => show;
default -> standard value; user => account holder; option ~> flag;
"""


def test_match_expression_agrees_with_a_direct_evaluation_on_a_corpus(
    connection: apsw.Connection,
) -> None:
    lines = [line.strip() for line in CORPUS.read_text(encoding="utf-8").splitlines()]
    lines = [line for line in lines if line][:3000]
    create_table(connection, "docs")
    with connection:
        insert(connection, "docs", lines)
    analyzer = EnglishAnalyzer()
    documents = [analyzer.analyze_terms(line) for line in lines]
    generator = random.Random(18)
    analyzers = {"no rules": query_analyzer(""), "rules": query_analyzer(CORPUS_RULES)}
    compared = 0
    for _ in range(300):
        text = random_query(generator, lines)
        for name, query_analyzer_ in analyzers.items():
            query = query_analyzer_.analyze(text)
            expression = wsqlite.match_expression(query)
            if expression is None:
                assert not any(
                    clause.terms and clause.occur != ClauseOccur.MUST_NOT
                    for clause in query.clauses
                ), text
                continue
            compared += 1
            assert rows(connection, "docs", expression) == expected_rows(query, documents), (
                f"{name}: {text!r} -> {expression!r}"
            )
    assert compared > 400


def test_the_standard_library_connection_loads_or_names_apsw() -> None:
    db = sqlite3.connect(":memory:")
    try:
        if hasattr(db, "enable_load_extension"):
            wsqlite.load(db)
            db.execute("CREATE VIRTUAL TABLE docs USING fts5(body, tokenize = 'wordmill')")
            db.execute("INSERT INTO docs VALUES ('running dogs')")
            assert db.execute("SELECT count(*) FROM docs WHERE docs MATCH 'run'").fetchall() == [
                (1,)
            ]
        else:
            with pytest.raises(RuntimeError, match=r"cannot load extensions.*apsw"):
                wsqlite.load(db)
    finally:
        db.close()


def test_the_extension_is_installed_with_the_package() -> None:
    path = wsqlite.extension_path()
    assert path.is_file()
    assert path.parent == pathlib.Path(wsqlite.__file__).resolve().parent
