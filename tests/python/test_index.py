"""`wordmill.Index`: full-text search in one SQLite file on disk, through the
installed package, its extension and a real SQLite."""

from __future__ import annotations

import dataclasses
import os
import pathlib
import shutil
import sqlite3

import apsw
import pytest
from wordmill import EnglishAnalyzer, EnglishAnalyzerOptions, Hit, Index, IndexFileError
from wordmill import sqlite as wordmill_sqlite
from wordmill.index import MAX_QUERY_CLAUSES, file_source, numbered_lines
from wordmill.query import QueryAnalyzer, RewriteLoader

DOCUMENTS = {
    "harbour/1": "The harbour lights were grey in the fog.",
    "harbour/2": "Colour photographs of the old harbour hang in the hall.",
    "security/1": "A security fix for a buffer overflow in the parser.",
    "security/2": "Security notes: the release is signed.",
    "overflow/1": "The river overflowed its banks.",
    "deprecation/1": "The old call is deprecated; DeprecationWarning is raised.",
}


@pytest.fixture
def index(tmp_path: pathlib.Path) -> Index:
    # The prefixes below are of the forms EnglishAnalyzer() gives.
    made = Index(tmp_path / "docs.db", analyzer=EnglishAnalyzer())
    for source, text in DOCUMENTS.items():
        made.add(text, source=source)
    made.commit()
    return made


def sources(hits: list[Hit]) -> list[str]:
    return [hit.source for hit in hits]


@pytest.mark.parametrize(
    ("query", "expected"),
    [
        # Documents and queries share the analysis: stems, possessives.
        ("harbours", ["harbour/1", "harbour/2"]),
        # A trailing * asks for the words that start with it as typed
        # (test_index_prefixes.py).
        ("deprecat*", ["deprecation/1"]),
        ("overfl*", ["overflow/1", "security/1"]),
        ("+harbour -fog", ["harbour/2"]),
        ('"old harbour"', ["harbour/2"]),
        ('"harbour*"', ["harbour/1", "harbour/2"]),  # quoted: no prefix
        ("the*", []),  # the only word starting so is a stop word, never indexed
        ("*", []),
        ("zebra", []),
    ],
)
def test_search_finds_what_the_query_asks_for(
    index: Index, query: str, expected: list[str]
) -> None:
    assert sorted(sources(index.search(query))) == expected


def test_bare_words_beside_required_ones_raise_the_score_without_widening(index: Index) -> None:
    hits = index.search("+security overflow")
    # Only documents with the required word match; the one that also has
    # the bare word comes first, with the larger score.
    assert sources(hits) == ["security/1", "security/2"]
    assert hits[0].score > hits[1].score > 0
    analyzed, expression = index.explain("+security overflow")
    assert expression is not None
    assert [hit.source for hit in index.search(expression, fts=True)] == sources(hits)


def test_hits_are_records(index: Index) -> None:
    hit = index.search("fog")[0]
    assert hit == Hit("harbour/1", None, hit.score, "The harbour lights were grey in the [fog].")
    assert hit.to_dict() == {
        "source": "harbour/1",
        "line": None,
        "score": hit.score,
        "snippet": "The harbour lights were grey in the [fog].",
        "title": None,
        "fields": {},
    }
    assert repr(hit).startswith("Hit(source='harbour/1', line=None, score=")
    with pytest.raises(dataclasses.FrozenInstanceError):
        hit.score = 0.0  # type: ignore[misc]
    assert index.search("harbour", limit=1) == index.search("harbour")[:1]


def test_fts_syntax_goes_to_fts5_through_the_analyzer(index: Index) -> None:
    assert sorted(sources(index.search("harbours NOT fog", fts=True))) == ["harbour/2"]
    assert sorted(sources(index.search("NEAR(old harbour, 2)", fts=True))) == ["harbour/2"]
    assert sorted(sources(index.search("body: overflowing", fts=True))) == [
        "overflow/1",
        "security/1",
    ]
    with pytest.raises(ValueError, match=r"^not an FTS5 query: fts5: syntax error"):
        index.search("harbour AND (", fts=True)


def test_rules_rewrite_the_query(index: Index) -> None:
    rules = RewriteLoader().parse("gray -> grey; mist => fog;")
    assert sources(index.search("gray", rules=rules)) == ["harbour/1"]
    assert sources(index.search("mist", rules=rules)) == ["harbour/1"]
    assert index.search("mist") == []
    # The query analyzer is the index's own analyzer with those rules.
    analyzer = index.query_analyzer(rules)
    assert isinstance(analyzer, QueryAnalyzer)
    assert analyzer.analyze("gray").clauses[0].terms == ("grei",)


def test_a_query_of_too_many_clauses_is_refused(index: Index) -> None:
    # Stop words are clauses that add no phrase: only the clauses are many.
    words = " ".join(["the"] * (MAX_QUERY_CLAUSES - 1) + ["fog"])
    assert sources(index.search(words)) == ["harbour/1"]
    with pytest.raises(ValueError, match=rf"^the query has {MAX_QUERY_CLAUSES + 1} clauses"):
        index.search(words + " extra")


def test_adding_a_file_again_replaces_its_documents(tmp_path: pathlib.Path) -> None:
    notes = tmp_path / "notes.txt"
    notes.write_text("harbour one\n\nharbour two\n", encoding="utf-8")
    with Index(tmp_path / "docs.db") as index:
        result = index.add_file(notes, lines=True)
        assert (result.documents, result.warning, result.error) == (2, None, None)
        notes.write_text("ships now\n", encoding="utf-8")
        index.add_file(notes, lines=True)
        assert len(index) == 1
        assert index.search("harbour") == []
        assert [(h.source, h.line) for h in index.search("ships")] == [(str(notes), 1)]
        assert index.sources() == [str(notes)]
        assert index.remove(str(notes)) == 1
        assert index.remove(str(notes)) == 0
        assert len(index) == 0


# File names (bytes) in one directory, with what their sources end in: a
# backslash doubled, a byte that is not UTF-8 as \xNN, so that a name that
# spells an escape never meets the name it spells; UTF-8 names without a
# backslash stay as they are.
FILE_NAMES = [
    (b"caf\xe9.txt", "caf\\xe9.txt"),
    (b"caf\\xe9.txt", "caf\\\\xe9.txt"),
    (b"x\\\xe9", "x\\\\\\xe9"),
    (b"x\\\\xe9", "x\\\\\\\\xe9"),
    (b"\xed\xa0\x80.txt", "\\xed\\xa0\\x80.txt"),  # the UTF-8 form of a surrogate
    (b"\\xed\\xa0\\x80.txt", "\\\\xed\\\\xa0\\\\x80.txt"),
    (b"\xff\xfe", "\\xff\\xfe"),
    (b"back\\slash", "back\\\\slash"),
    ("caf\u00e9.txt".encode(), "caf\u00e9.txt"),
    (b"line\nbreak", "line\nbreak"),
]
WORDS = [
    "anchor",
    "beacon",
    "compass",
    "dolphin",
    "estuary",
    "ferry",
    "galley",
    "hull",
    "island",
    "jetty",
]


@pytest.mark.parametrize("jsonl", [False, True])
def test_every_file_name_has_a_source_of_its_own(tmp_path: pathlib.Path, jsonl: bool) -> None:
    directory = tmp_path / "files"
    directory.mkdir()
    paths = []
    for (name, _), word in zip(FILE_NAMES, WORDS):
        path = os.path.join(os.fsencode(directory), name)
        with open(path, "wb") as stream:
            stream.write(f'{{"text": "{word} harbour"}}\n'.encode() if jsonl else word.encode())
        paths.append(os.fsdecode(path))
    expected = [f"{directory}/{source}" for _, source in FILE_NAMES]
    with Index(tmp_path / "docs.db") as index:
        if jsonl:
            for path in paths:
                index.add_jsonl(path)
        else:
            assert [result.documents for result in index.add_files([directory])] == [1] * len(paths)
        # Each file's documents are there, under a source of its own.
        assert len(index) == len(paths)
        assert [file_source(path) for path in paths] == expected
        assert sorted(index.sources()) == sorted(expected)
        for word, source in zip(WORDS, expected):
            assert [hit.source for hit in index.search(word)] == [source]
        # remove takes the source as the index wrote it, and removes only
        # that file's documents.
        assert index.remove(file_source(pathlib.Path(paths[0]))) == 1
        assert index.search(WORDS[0]) == []
        assert [hit.source for hit in index.search(WORDS[1])] == [expected[1]]
    # A str that names the same bytes (here its UTF-8 as lone surrogates)
    # names the same file and has its source; a surrogate that no file name
    # decodes to is refused.
    assert file_source("caf\udcc3\udca9") == file_source("caf\u00e9")
    with pytest.raises(
        ValueError, match=r"caf\\ud800' is no file name: it holds a lone surrogate \('\\ud800'\)"
    ):
        file_source("caf\ud800")


def test_add_files_walks_directories_and_skips_what_it_cannot_read(
    tmp_path: pathlib.Path,
) -> None:
    (tmp_path / "docs" / "sub").mkdir(parents=True)
    (tmp_path / "docs" / "a.txt").write_text("alpha harbour", encoding="utf-8")
    (tmp_path / "docs" / "sub" / "b.txt").write_text("beta harbour", encoding="utf-8")
    (tmp_path / "docs" / "sub" / "c.md").write_text("gamma harbour", encoding="utf-8")
    (tmp_path / "latin1.txt").write_bytes("caf\xe9 harbour".encode("latin-1"))
    seen = []
    with Index(tmp_path / "docs.db") as index:
        results = index.add_files(
            [tmp_path / "docs", tmp_path / "latin1.txt", tmp_path / "absent.txt"],
            pattern="*.txt",
            on_file=seen.append,
        )
        assert results == seen
        assert [(os.path.relpath(r.path, tmp_path), r.documents) for r in results] == [
            ("docs/a.txt", 1),
            ("docs/sub/b.txt", 1),
            ("latin1.txt", 1),
            ("absent.txt", 0),
        ]
        assert results[2].warning == (
            "not valid UTF-8 text (byte 0xe9 at offset 3, line 1); "
            "its bad bytes were read as U+FFFD"
        )
        assert results[3].error == "cannot read file: No such file or directory"
        # The bad byte is stored as the analyzer read it.
        assert [h.snippet for h in index.search("harbour") if "caf" in h.snippet] == [
            "caf\ufffd [harbour]"
        ]
        with pytest.raises(ValueError, match=r"^not valid UTF-8 text \(byte 0xe9"):
            index.add_file(tmp_path / "latin1.txt", strict_utf8=True)
        assert len(index) == 3


def test_json_lines_documents(tmp_path: pathlib.Path) -> None:
    records = tmp_path / "records.jsonl"
    records.write_text(
        '{"id": 7, "body": "harbour lights"}\n\n{"id": "x", "body": "harbour in fog"}\n',
        encoding="utf-8",
    )
    with Index(tmp_path / "docs.db") as index:
        assert index.add_jsonl(records, text="body", id="id").documents == 2
        assert sorted(sources(index.search("harbour"))) == ["7", "x"]
        index.add_jsonl(records, text="body", id="id")
        assert len(index) == 2
        assert [(h.source, h.line) for h in index.search("fog")] == [("x", None)]
        # Without an id field, the file and the line name a document; the
        # file is the truth for its records, so those of its ids go.
        index.add_jsonl(records, text="body")
        assert [(h.source, h.line) for h in index.search("fog")] == [(str(records), 3)]
        records.write_text('{"id": 1, "body": "new"}\n["no object"]\n', encoding="utf-8")
        with pytest.raises(ValueError, match=r"^line 2: not a JSON object$"):
            index.add_jsonl(records, text="body", id="id", strict=True)
        records.write_bytes(b'\xef\xbb\xbf{"id": "bom", "body": "marked harbour"}\n')
        assert index.add_jsonl(records, text="body", id="id").documents == 1
        assert "bom" in sources(index.search("marked"))
        records.write_text('{"id": 1, "body": "bad \\ud800"}\n', encoding="utf-8")
        with pytest.raises(ValueError, match=r"^line 1: field 'body' holds a lone surrogate"):
            index.add_jsonl(records, text="body", id="id", strict=True)
        records.write_text('{"id": 1, "text": "new"}\n', encoding="utf-8")
        with pytest.raises(ValueError, match=r"^line 1: no text field 'body'$"):
            index.add_jsonl(records, text="body", id="id", strict=True)
        # Past the interpreter's recursion limit, as an object or an array.
        for deep in ("[" * 200_000 + "]" * 200_000, '{"a":' * 200_000 + "1" + "}" * 200_000):
            records.write_text('{"id": 1, "body": "new"}\n' + deep + "\n", encoding="utf-8")
            with pytest.raises(ValueError, match=r"^line 2: not a JSON object: nested too deeply$"):
                index.add_jsonl(records, text="body", id="id", strict=True)
        # Nothing of a refused file was written: the one record of the last
        # file read is all the file gave.
        assert [hit.source for hit in index.search("marked")] == ["bom"]
        assert len(index) == 1
        # Not strict, the deep line alone is skipped.
        result = index.add_jsonl(records, text="body", id="id")
        assert (result.documents, result.skipped_records) == (
            1,
            ("line 2: not a JSON object: nested too deeply",),
        )


def test_lines_are_numbered_as_grep_numbers_them(tmp_path: pathlib.Path) -> None:
    text = "one\r\ntwo\fstill two\n\n three \u2028same line\x85too\nlast"
    path = tmp_path / "lines.txt"
    path.write_bytes(text.encode("utf-8"))
    grep = shutil.which("grep")
    assert grep is not None
    import subprocess

    listed = subprocess.run(
        [grep, "-n", ".", str(path)], capture_output=True, check=True
    ).stdout.decode("utf-8")
    expected = [
        (int(number), line.removesuffix("\r"))
        for number, _, line in (entry.partition(":") for entry in listed.split("\n")[:-1])
        if line.removesuffix("\r").strip()
    ]
    assert list(numbered_lines(text)) == expected
    assert [number for number, _ in expected] == [1, 2, 4, 5]


def test_an_existing_index_keeps_its_analysis(tmp_path: pathlib.Path) -> None:
    path = tmp_path / "docs.db"
    analyzer = EnglishAnalyzer(stemming=False, stop_words=["harbour"], stem_exclusion_set=["ran"])
    with Index(path, analyzer=analyzer) as index:
        index.add("The harbour lights; running ships", source="a")
    with Index(path) as index:  # settings from the file
        assert index.analyzer.options == analyzer.options
        assert index.search("harbour") == []
        assert sources(index.search("running")) == ["a"]
        assert index.search("run") == []
    same = {"stop_words": ["harbour"], "stem_exclusion_set": ["ran"]}
    with Index(path, analyzer=EnglishAnalyzer(stemming=False, **same)):
        pass  # the same settings are welcome
    with pytest.raises(ValueError, match=r"^.*docs.db was indexed with stemming=False, "):
        Index(path, analyzer=EnglishAnalyzer(**same))
    with pytest.raises(
        ValueError,
        match=r"indexed with stop_words=\{'harbour'\}, the analyzer given has stop_words=\{'a'\}",
    ):
        Index(path, analyzer=EnglishAnalyzer(stemming=False, **{**same, "stop_words": ["a"]}))


def test_a_moved_index_is_searched_with_everything_it_needs(tmp_path: pathlib.Path) -> None:
    made = tmp_path / "made"
    made.mkdir()
    analyzer = EnglishAnalyzer(stop_words=["ship"], stem_exclusion_set=["running"])
    with Index(made / "docs.db", analyzer=analyzer) as index:
        index.add("A ship running to the harbour", source="a")
    # Nothing is written beside the database.
    assert sorted(os.listdir(made)) == ["docs.db"]
    moved = tmp_path / "elsewhere" / "copy.db"
    moved.parent.mkdir()
    shutil.move(made / "docs.db", moved)
    shutil.rmtree(made)
    with Index(moved) as index:
        assert sources(index.search("running")) == ["a"]
        assert index.search("ship") == []
        assert index.search("run") == []


@pytest.mark.parametrize(
    ("field", "words", "message"),
    [
        ("stop_words", [" running"], "stop word ' running' holds whitespace"),
        ("stop_words", ["dogs\ncats"], "stop word 'dogs\\ncats' holds whitespace"),
        ("stem_exclusion_set", ["a\x00b"], "stem exclusion 'a\\x00b' holds whitespace"),
        ("stem_exclusion_set", [""], "stem exclusion '' is empty"),
    ],
)
def test_words_that_can_never_be_tokens_are_refused(
    tmp_path: pathlib.Path, field: str, words: list[str], message: str
) -> None:
    analyzer = EnglishAnalyzer(**{field: words})
    with pytest.raises(ValueError, match="^" + message.replace("\\", "\\\\")):
        Index(tmp_path / "docs.db", analyzer=analyzer)
    assert not (tmp_path / "docs.db").exists()


def test_quotes_in_words_survive_the_schema(tmp_path: pathlib.Path) -> None:
    analyzer = EnglishAnalyzer(stop_words=["o'neil", 'say"s', "harbour"])
    with Index(tmp_path / "docs.db", analyzer=analyzer) as index:
        index.add("O'Neil says harbour lights", source="a")
    with Index(tmp_path / "docs.db") as index:
        assert index.search("harbour") == []
        assert index.search("o'neil") == []
        assert sources(index.search("lights")) == ["a"]


def foreign_database(path: pathlib.Path) -> None:
    connection = sqlite3.connect(path)
    connection.execute("CREATE TABLE documents (file, line, body)")
    connection.execute("INSERT INTO documents VALUES ('app', 1, 'the application row')")
    connection.commit()
    connection.close()


def earlier_index(path: pathlib.Path) -> None:
    connection = sqlite3.connect(path)
    connection.execute("CREATE TABLE wordmill_settings (key TEXT PRIMARY KEY, value TEXT)")
    connection.commit()
    connection.close()


def corrupt_settings(value: str, key: str) -> object:
    def make(path: pathlib.Path) -> None:
        Index(path).close()
        connection = sqlite3.connect(path)
        connection.execute("UPDATE wordmill_settings SET value = ? WHERE key = ?", (value, key))
        connection.commit()
        connection.close()

    return make


def crafted(*statements: str) -> object:
    """An index, then the statements run on it by whoever made the file,
    with the schema writable."""

    def make(path: pathlib.Path) -> None:
        # EnglishAnalyzer's own defaults, whose arguments DEFAULT_ARGUMENTS are.
        with Index(path, analyzer=EnglishAnalyzer()) as index:
            index.add("the harbour lights", source="a")
        connection = sqlite3.connect(path)
        connection.execute("PRAGMA writable_schema = ON")
        for statement in statements:
            connection.execute(statement)
        connection.commit()
        connection.close()

    return make


def tokenized(arguments: str) -> object:
    """An index whose text table and stored arguments both say `arguments`."""
    statement = (
        "CREATE VIRTUAL TABLE wordmill_text USING fts5(body, title, "
        "content = 'wordmill_texts', content_rowid = 'id', tokenize = "
        + "'"
        + arguments.replace("'", "''")
        + "')"
    )
    return crafted(
        f"UPDATE sqlite_master SET sql = '{statement.replace(chr(39), chr(39) * 2)}' "
        "WHERE name = 'wordmill_text'",
        f"UPDATE wordmill_settings SET value = '{arguments.replace(chr(39), chr(39) * 2)}' "
        "WHERE key = 'tokenize'",
    )


DEFAULT_ARGUMENTS = (
    "wordmill normalize lowercase possessive stop stem no_fold default_stop_words "
    "no_split_word_parts no_split_at_joiners no_unify_apostrophes stemmer porter"
)


@pytest.mark.parametrize(
    ("make", "message"),
    [
        pytest.param(
            tokenized(name),
            f"the index settings are corrupt: table wordmill_text is analyzed by '{first}', "
            "not by wordmill",
            id=first,
        )
        for name, first in [
            ("unicode61", "unicode61"),
            ("trigram", "trigram"),
            ("porter wordmill", "porter"),
        ]
    ]
    + [
        pytest.param(
            tokenized(
                DEFAULT_ARGUMENTS.replace("default_stop_words", "no_default_stop_words")
                + " stop_words '/etc/passwd'"
            ),
            "the tokenizer of table wordmill_text cannot be made: tokenizer argument "
            "'stop_words' names the file '/etc/passwd', and this connection reads no word files",
            id="file-argument",
        ),
        pytest.param(
            tokenized("wordmill stemming"),
            "the tokenizer of table wordmill_text cannot be made: unknown tokenizer argument "
            "'stemming'",
            id="tokenizer-reason",
        ),
        pytest.param(
            crafted(
                "CREATE TRIGGER wipe AFTER INSERT ON wordmill_documents "
                "BEGIN DELETE FROM wordmill_documents; END"
            ),
            "the index holds trigger 'wipe', which wordmill never makes",
            id="trigger",
        ),
        pytest.param(
            crafted("CREATE VIEW wordmill_sources AS SELECT source FROM wordmill_documents"),
            "the index holds view 'wordmill_sources', which wordmill never makes",
            id="view",
        ),
        pytest.param(
            crafted("CREATE TABLE notes (body)"),
            "the index holds table 'notes', which wordmill never makes",
            id="table",
        ),
        pytest.param(
            crafted("CREATE INDEX wordmill_documents_line ON wordmill_documents (line)"),
            "the index holds index 'wordmill_documents_line', which wordmill never makes",
            id="index",
        ),
        pytest.param(
            crafted(
                "UPDATE sqlite_master SET sql = 'CREATE TABLE wordmill_documents (id INTEGER "
                "PRIMARY KEY, source TEXT NOT NULL, line INTEGER DEFAULT (random()))' "
                "WHERE name = 'wordmill_documents'"
            ),
            "table wordmill_documents is not the one wordmill makes: 'CREATE TABLE "
            "wordmill_documents (id INTEGER PRIMARY KEY, source TEXT NOT NULL, line INTEGER "
            "DEFAULT (random()))'",
            id="altered-table",
        ),
        pytest.param(
            crafted(
                "UPDATE wordmill_text_config SET v = 'highlight(0, ''['', '']'')' WHERE k = 'rank'"
            ),
            "the index settings are corrupt: table wordmill_text is ranked by "
            "\"highlight(0, '[', ']')\", not by bm25(1.0, 4.0)",
            id="rank",
        ),
        pytest.param(
            crafted("DELETE FROM wordmill_text_config WHERE k = 'rank'"),
            "the index settings are corrupt: table wordmill_text is ranked by FTS5's default, "
            "not by bm25(1.0, 4.0)",
            id="rank-default",
        ),
        pytest.param(
            crafted("DELETE FROM sqlite_master WHERE name = 'wordmill_text'"),
            "not a whole wordmill index: table wordmill_text is missing",
            id="no-text-table",
        ),
        pytest.param(
            crafted("DELETE FROM sqlite_master WHERE name = 'wordmill_text_config'"),
            "not a whole wordmill index: table wordmill_text_config is missing",
            id="no-shadow-table",
        ),
        pytest.param(
            foreign_database,
            "an SQLite database that wordmill did not make; give a new file for the index",
            id="foreign",
        ),
        pytest.param(
            earlier_index,
            "an SQLite database that wordmill did not make; give a new file for the index",
            id="settings-without-application-id",
        ),
        pytest.param(
            lambda path: path.write_bytes(b"plain text, no database\n" * 100),
            "not an SQLite database",
            id="text-file",
        ),
        pytest.param(
            corrupt_settings("3", key="format"),
            "an index of format 3, which this wordmill (format 5) does not read; index the "
            "files again into a new database",
            id="older-format",
        ),
        pytest.param(
            corrupt_settings("four", key="format"),
            "the index settings are corrupt: format 'four' is not 5",
            id="bad-format",
        ),
        pytest.param(
            corrupt_settings("wordmill no_stem", key="tokenize"),
            "the index settings are corrupt: table wordmill_text is not made with the "
            "stored tokenizer arguments",
            id="disagree",
        ),
    ],
)
def test_files_that_are_no_index_are_refused_and_left_as_they_were(
    tmp_path: pathlib.Path, make: object, message: str
) -> None:
    path = tmp_path / "some.db"
    make(path)  # type: ignore[operator]
    before = path.read_bytes()
    for _ in range(2):
        with pytest.raises(IndexFileError) as raised:
            Index(path, analyzer=EnglishAnalyzer())
        assert (raised.value.path, raised.value.message) == (str(path), message)
        assert str(raised.value) == f"{path}: {message}"
    assert path.read_bytes() == before


def test_a_missing_index_is_made_only_when_asked(tmp_path: pathlib.Path) -> None:
    with pytest.raises(IndexFileError, match="no index here"):
        Index(tmp_path / "none.db", create=False)
    assert not (tmp_path / "none.db").exists()
    # An empty file is an empty database, which becomes an index.
    (tmp_path / "empty.db").write_bytes(b"")
    with Index(tmp_path / "empty.db") as index:
        assert len(index) == 0


def test_a_with_block_that_fails_keeps_the_last_commit(tmp_path: pathlib.Path) -> None:
    path = tmp_path / "docs.db"
    with Index(path) as index:
        index.add("kept harbour", source="a")
    with pytest.raises(RuntimeError), Index(path) as index:
        index.add("dropped harbour", source="b")
        raise RuntimeError("stop")
    with Index(path) as index:
        assert sources(index.search("harbour")) == ["a"]


def test_arguments_of_the_wrong_type_are_type_errors(index: Index) -> None:
    with pytest.raises(TypeError, match="^text must be a str, not bytes$"):
        index.add(b"bytes", source="a")  # type: ignore[arg-type]
    with pytest.raises(TypeError, match="^limit must be an int, not str$"):
        index.search("x", limit="3")  # type: ignore[arg-type]
    with pytest.raises(TypeError, match="^analyzer must be an EnglishAnalyzer, not str$"):
        Index(":memory:", analyzer="stem")  # type: ignore[arg-type]
    with pytest.raises(ValueError, match="^text holds a lone surrogate at index 1, which is not"):
        index.add("a\udcff", source="a")
    with pytest.raises(ValueError, match="^source holds a lone surrogate at index 0"):
        index.remove("\ud800")
    with pytest.raises(TypeError, match="^connection must be a sqlite3.Connection or an "):
        wordmill_sqlite.load("docs.db")  # type: ignore[arg-type]
    with pytest.raises(TypeError, match="^query must be an AnalyzedQuery, not str$"):
        wordmill_sqlite.match_expression("harbour")  # type: ignore[arg-type]
    with pytest.raises(TypeError, match="^options must be an EnglishAnalyzerOptions, not dict$"):
        wordmill_sqlite.tokenizer_arguments({})  # type: ignore[arg-type]


@pytest.mark.parametrize(
    ("options", "expected"),
    [
        (
            EnglishAnalyzerOptions(),
            DEFAULT_ARGUMENTS,
        ),
        (
            EnglishAnalyzerOptions(
                stemming=False, stop_words=["the", 'a"b'], stem_exclusion_set=["x"]
            ),
            "wordmill normalize lowercase possessive stop no_stem no_fold no_default_stop_words "
            "no_split_word_parts no_split_at_joiners no_unify_apostrophes stemmer porter "
            "stop_word_list 'a\"b the' stem_exclusion_list 'x'",
        ),
        (
            EnglishAnalyzerOptions(use_default_stop_words=False),
            "wordmill normalize lowercase possessive stop stem no_fold no_default_stop_words "
            "no_split_word_parts no_split_at_joiners no_unify_apostrophes stemmer porter "
            "stop_word_list ''",
        ),
    ],
)
def test_tokenizer_arguments_make_a_table_that_analyzes_like_the_options(
    options: EnglishAnalyzerOptions, expected: str
) -> None:
    arguments = wordmill_sqlite.tokenizer_arguments(options)
    assert arguments == expected
    connection = apsw.Connection(":memory:")
    wordmill_sqlite.load(connection)
    quoted = arguments.replace("'", "''")
    connection.execute(f"CREATE VIRTUAL TABLE t USING fts5(body, tokenize = '{quoted}')")
    connection.execute("CREATE VIRTUAL TABLE v USING fts5vocab(t, 'row')")
    text = "The running a\"b x-rays of the harbour's xs"
    connection.execute("INSERT INTO t VALUES (?)", (text,))
    indexed = sorted(row[0] for row in connection.execute("SELECT term FROM v"))
    assert indexed == sorted(set(EnglishAnalyzer(options).analyze_terms(text)))


def test_a_cut_index_is_refused_at_every_size(tmp_path: pathlib.Path) -> None:
    whole = tmp_path / "whole.db"
    with Index(whole) as index:
        for number in range(2000):
            index.add(f"harbour light {number} word{number}", source=f"s{number}")
    connection = sqlite3.connect(whole)
    (page,) = connection.execute("PRAGMA page_size").fetchone()
    connection.close()
    pages = whole.stat().st_size // page
    cut = tmp_path / "cut.db"
    for size in sorted({1, 2, 3, pages // 3, pages // 2, pages - 1}):
        shutil.copy(whole, cut)
        os.truncate(cut, size * page)
        with pytest.raises(IndexFileError) as raised:
            Index(cut)
        assert raised.value.message == "the database is corrupt", size


def changed_schema(statement: str) -> object:
    """The schema changed by another connection, under an open index."""

    def change(path: pathlib.Path) -> None:
        connection = sqlite3.connect(path)
        connection.execute("PRAGMA writable_schema = ON")
        connection.execute(statement)
        # What tells other connections that the schema changed.
        connection.execute("PRAGMA schema_version = 1000")
        connection.commit()
        connection.close()

    return change


@pytest.mark.parametrize(
    ("change", "message"),
    [
        pytest.param(
            lambda path: os.truncate(path, 0),
            "not a whole wordmill index: no such table: wordmill_documents",
            id="cut-to-nothing",
        ),
        pytest.param(
            changed_schema("DELETE FROM sqlite_master WHERE name = 'wordmill_text'"),
            "not a whole wordmill index: no such table: wordmill_text",
            id="text-table-gone",
        ),
        pytest.param(
            changed_schema(
                "UPDATE sqlite_master SET sql = 'CREATE VIRTUAL TABLE wordmill_text USING "
                "fts5(body, title, content = ''wordmill_texts'', content_rowid = ''id'', "
                "tokenize = ''wordmill stop_words ''''/etc/passwd'''''')' "
                "WHERE name = 'wordmill_text'"
            ),
            "the tokenizer of table wordmill_text cannot be made: tokenizer argument "
            "'stop_words' names the file '/etc/passwd', and this connection reads no word files",
            id="tokenizer-swapped",
        ),
    ],
)
def test_an_index_changed_under_an_open_one_says_what_is_wrong(
    tmp_path: pathlib.Path, change: object, message: str
) -> None:
    path = tmp_path / "docs.db"
    index = Index(path)
    index.add("the harbour lights", source="a")
    index.commit()
    change(path)  # type: ignore[operator]
    for _ in range(2):
        with pytest.raises(IndexFileError) as raised:
            index.add("more harbour", source="b")
        assert raised.value.message == message
        index.rollback()
    index.close()


def test_what_sqlite_adds_of_its_own_keeps_an_index(tmp_path: pathlib.Path) -> None:
    path = tmp_path / "docs.db"
    analyzer = EnglishAnalyzer(stop_words=["o'neil"], stem_exclusion_set=["running"])
    with Index(path, analyzer=analyzer) as index:
        index.add("O'Neil was running to the harbour lights", source="a")
    connection = sqlite3.connect(path)
    connection.execute("ANALYZE")
    connection.execute("VACUUM")
    connection.close()
    with Index(path) as index:
        assert sources(index.search("running harbour")) == ["a"]
