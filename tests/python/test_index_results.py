"""What a search gives an application: titles, fields, the stored document,
pages and totals, and JSON Lines files whose bad records are skipped alone;
through the installed package and command on a real SQLite file."""

from __future__ import annotations

import json
import math
import pathlib
import re
import sqlite3
from typing import Any

import apsw
import pytest
from test_cli import wordmill, write
from wordmill import Document, Hit, Index, IndexFileError
from wordmill import sqlite as wordmill_sqlite
from wordmill.index import APPLICATION_ID, MAX_QUERY_CLAUSES, TITLE_WEIGHT, file_source
from wordmill.query import RewriteLoader


@pytest.fixture
def index(tmp_path: pathlib.Path) -> Index:
    return Index(tmp_path / "docs.db")


# ------------------------------------------------------------------ titles


def test_a_title_is_searched_with_more_weight_and_snippets_stay_on_the_body(
    index: Index,
) -> None:
    # Alike but for where "harbour" is, and added in the order that a tie
    # would keep: the title's weight alone puts the second first.
    index.add("harbour lights", source="in-body", title="fog")
    index.add("fog lights", source="in-title", title="harbour")
    index.add("nothing to see", source="other")
    hits = index.search("harbour")
    assert [(hit.source, hit.title, hit.snippet) for hit in hits] == [
        # A match in the title alone gives the start of the body, unmarked.
        ("in-title", "harbour", "fog lights"),
        ("in-body", "fog", "[harbour] lights"),
    ]
    assert hits[0].score > hits[1].score > 0
    # The title is FTS5's second column: a column filter reaches it alone.
    assert [hit.source for hit in index.search("title: harbour", fts=True)] == ["in-title"]
    assert [hit.source for hit in index.search("body: harbour", fts=True)] == ["in-body"]


def test_the_title_weight_is_bm25s_column_weight(tmp_path: pathlib.Path, index: Index) -> None:
    documents = [
        ("harbour lights", "fog"),
        ("fog lights", "harbour harbour"),
        ("the old harbour", None),
        ("grey lights in the fog over the harbour wall", "Harbour"),
    ]
    for number, (text, title) in enumerate(documents):
        index.add(text, source=str(number), title=title)
    # The same terms in a table of FTS5's own, scored by bm25 with the weights.
    connection = sqlite3.connect(tmp_path / "plain.db")
    connection.execute("CREATE VIRTUAL TABLE t USING fts5(body, title)")
    for number, (text, title) in enumerate(documents):
        connection.execute(
            "INSERT INTO t (rowid, body, title) VALUES (?, ?, ?)",
            (
                number,
                " ".join(index.analyzer.analyze_terms(text)),
                " ".join(index.analyzer.analyze_terms(title or "")) or None,
            ),
        )
    expected = connection.execute(
        f"SELECT rowid, -bm25(t, 1.0, {TITLE_WEIGHT}) FROM t WHERE t MATCH 'harbour' "
        "ORDER BY bm25(t, 1.0, ?), rowid",
        (TITLE_WEIGHT,),
    ).fetchall()
    # Python 3.13 warns of a connection left to the collector.
    connection.close()
    got = [(int(hit.source), hit.score) for hit in index.search("harbours")]
    assert [source for source, _ in got] == [source for source, _ in expected]
    for (_, score), (_, plain) in zip(got, expected):
        assert score == pytest.approx(plain, rel=1e-12)
    assert TITLE_WEIGHT > 1


@pytest.mark.parametrize(
    ("title", "stored"),
    [
        (None, None),
        ("", None),  # an empty title is none
        ("Harbour \x00 lights", "Harbour \u2400 lights"),  # a NUL as in the body
        ("Café – Ünïcode", "Café – Ünïcode"),
    ],
)
def test_titles_are_stored_as_given(index: Index, title: str | None, stored: str | None) -> None:
    index.add("body text", source="s", title=title)
    document = index.get("s")
    assert document is not None and document.title == stored
    assert index.search("body")[0].title == stored


@pytest.mark.parametrize(
    ("title", "error", "message"),
    [
        (b"bytes", TypeError, r"^title must be a str or None, not bytes$"),
        (7, TypeError, r"^title must be a str or None, not int$"),
        ("bad \ud800", ValueError, r"^title holds a lone surrogate at index 4"),
    ],
)
def test_bad_titles_are_refused_and_nothing_is_written(
    index: Index, title: object, error: type[Exception], message: str
) -> None:
    with pytest.raises(error, match=message):
        index.add("text", source="s", title=title)  # type: ignore[arg-type]
    with pytest.raises(error, match=message):
        index.add_stream(_Stream(b"text"), source="s", title=title)  # type: ignore[arg-type]
    assert len(index) == 0


class _Stream:
    def __init__(self, data: bytes) -> None:
        self.data = data

    def read(self, size: int = -1) -> bytes:
        data, self.data = self.data, b""
        return data


def test_a_streams_title_is_each_of_its_documents(tmp_path: pathlib.Path, index: Index) -> None:
    with open(write(tmp_path, "notes.txt", "harbour lights\n\nfog\n"), "rb") as stream:
        result = index.add_stream(stream, source="notes", lines=True, title="Harbour notes")
    assert result.documents == 2
    assert sorted((hit.line, hit.title) for hit in index.search("notes")) == [
        (1, "Harbour notes"),
        (3, "Harbour notes"),
    ]


# ------------------------------------------------------------------ fields


FIELDS: dict[str, Any] = {
    "url": "https://example.org/harbour",
    "year": 1952,
    "rating": 4.5,
    "draft": False,
    "editor": None,
    "tags": ["harbour", {"nested": ["deep", 1]}],
    "naïve ✓": "ünïcode",
}


def test_fields_come_back_with_hits_and_documents_but_are_not_searched(index: Index) -> None:
    index.add("harbour lights", source="a", title="Harbour", fields=FIELDS)
    index.add("harbour fog", source="b")
    index.add("harbour wall", source="c", fields={})
    hits = {hit.source: hit for hit in index.search("harbour")}
    assert hits["a"].fields == FIELDS
    assert hits["b"].fields == {} and hits["c"].fields == {}
    assert hits["a"].to_dict()["fields"] == FIELDS
    # Fields are kept, not indexed.
    assert index.search("example") == [] and index.search("deep") == []
    # A hit with fields is hashable, and fields count in equality.
    assert hash(hits["a"]) == hash(dataclass_copy(hits["a"], fields={}))
    assert hits["a"] != dataclass_copy(hits["a"], fields={})
    # The stored value is JSON text, as another reader of the file sees it.
    stored = index._connection.execute("SELECT fields FROM wordmill_documents ORDER BY id")
    assert [row[0] if row[0] is None else json.loads(row[0]) for row in stored] == [
        FIELDS,
        None,
        None,
    ]


def dataclass_copy(hit: Hit, **changes: Any) -> Hit:
    import dataclasses

    return dataclasses.replace(hit, **changes)


def nested(depth: int) -> list[Any]:
    value: list[Any] = []
    for _ in range(depth):
        value = [value]
    return value


def circular() -> dict[str, Any]:
    fields: dict[str, Any] = {"list": []}
    fields["list"].append(fields)
    return fields


@pytest.mark.parametrize(
    ("fields", "error", "message"),
    [
        (["not", "a", "dict"], TypeError, r"^fields must be a dict, not list$"),
        ('{"a": 1}', TypeError, r"^fields must be a dict, not str$"),
        ({"set": {1, 2}}, TypeError, r"^fields are not JSON: object of type set is not JSON"),
        ({"bytes": b"x"}, TypeError, r"^fields are not JSON: object of type bytes"),
        # JSON would write these as something else than was given.
        ({1: "int key"}, TypeError, r"^fields must hold only JSON values"),
        ({"a": {None: 1}}, TypeError, r"^fields must hold only JSON values"),
        ({"tuple": (1, 2)}, TypeError, r"^fields must hold only JSON values"),
        ({"nan": math.nan}, ValueError, r"^fields are not JSON: out of range float"),
        ({"inf": [math.inf]}, ValueError, r"^fields are not JSON: out of range float"),
        (circular(), ValueError, r"^fields are not JSON: circular reference detected$"),
        ({"deep": nested(100_000)}, ValueError, r"^fields are nested too deeply$"),
        ({"bad": "\udc80"}, ValueError, r"^fields holds a lone surrogate"),
    ],
)
def test_fields_that_are_no_json_are_refused_and_nothing_is_written(
    index: Index, fields: object, error: type[Exception], message: str
) -> None:
    with pytest.raises(error, match=message):
        index.add("harbour", source="s", fields=fields)  # type: ignore[arg-type]
    assert len(index) == 0
    index.add("harbour", source="s", fields={"ok": True})
    assert index.search("harbour")[0].fields == {"ok": True}


def test_fields_that_no_index_writes_make_the_file_corrupt(
    tmp_path: pathlib.Path, index: Index
) -> None:
    index.add("harbour", source="s", fields={"ok": 1})
    index.close()
    connection = sqlite3.connect(tmp_path / "docs.db")
    connection.execute("UPDATE wordmill_documents SET fields = '[1, NaN'")
    connection.commit()
    connection.close()
    with Index(tmp_path / "docs.db") as reopened:
        for read in (lambda: reopened.search("harbour"), lambda: reopened.get("s")):
            with pytest.raises(IndexFileError, match=r"the fields of a document are corrupt"):
                read()


# --------------------------------------------------------------------- get


def test_get_gives_back_the_stored_document(tmp_path: pathlib.Path, index: Index) -> None:
    long_text = "harbour " + "lights " * 5_000 + "end\x00of it"
    index.add(long_text, source="long", title="Long", fields={"n": 1})
    notes = write(tmp_path, "notes.txt", "first line\n\nthird line\n")
    index.add_file(notes, lines=True)
    index.add("first of two", source="twice")
    index.add("second of two", source="twice")
    # The whole text, not the snippet; a NUL as it is stored.
    assert index.get("long") == Document(
        "long", None, "Long", long_text.replace("\x00", "\u2400"), {"n": 1}
    )
    source = file_source(notes)
    document = index.get(source, 3)
    assert document is not None
    assert document.to_dict() == {
        "source": source,
        "line": 3,
        "title": None,
        "text": "third line",
        "fields": {},
    }
    # The line is part of the name: a file added line by line has no
    # document without one, nor one for a blank line.
    assert index.get(source) is None and index.get(source, 2) is None
    assert index.get("missing") is None
    # Of two added under the same name, the first.
    twice = index.get("twice")
    assert twice is not None and twice.text == "first of two"
    hit = index.search("third")[0]
    assert index.get(hit.source, hit.line) == document


@pytest.mark.parametrize(
    ("arguments", "error", "message"),
    [
        ((b"long",), TypeError, r"^source must be a str, not bytes$"),
        (("long", True), TypeError, r"^line must be an int or None, not bool$"),
        (("long", "1"), TypeError, r"^line must be an int or None, not str$"),
        (("long", 0), ValueError, r"^line must be from 1 to "),
        (("long", 2**63), ValueError, r"^line must be from 1 to "),
        (("bad \ud800",), ValueError, r"^source holds a lone surrogate"),
    ],
)
def test_get_refuses_what_names_no_document(
    index: Index, arguments: tuple[Any, ...], error: type[Exception], message: str
) -> None:
    with pytest.raises(error, match=message):
        index.get(*arguments)


# ---------------------------------------------------------- offset and count


@pytest.fixture
def many(index: Index) -> Index:
    # Scores that differ, and ties, which must page in one stable order.
    for number in range(40):
        index.add(
            "harbour " * (1 + number % 7) + "lights " * (number % 3) + f"w{number}",
            source=f"d{number:02d}",
            title="Harbour" if number % 5 == 0 else None,
        )
    index.add("fog only", source="fog")
    return index


@pytest.mark.parametrize(
    ("query", "options"),
    [
        ("harbour", {}),
        ("+harbour lights", {}),
        ("harbour -lights", {}),
        ("harb*", {}),
        ("harbour OR fog", {"fts": True}),
        ("gray", {"rules": RewriteLoader().parse("gray => harbour;")}),
    ],
)
def test_pages_make_up_the_whole_result_and_count_its_length(
    many: Index, query: str, options: dict[str, Any]
) -> None:
    whole = many.search(query, limit=1_000, **options)
    assert len(whole) > 10
    assert many.count(query, **options) == len(whole)
    for size in (1, 3, 7):
        pages = [
            many.search(query, limit=size, offset=offset, **options)
            for offset in range(0, len(whole) + size, size)
        ]
        assert [hit for page in pages for hit in page] == whole
        assert pages[-1] == []
    assert many.search(query, offset=len(whole), **options) == []
    assert many.search(query, offset=2**70, limit=2**70, **options) == []


def test_count_of_what_matches_nothing(many: Index) -> None:
    assert many.count("zebra") == 0
    assert many.count("the") == 0  # nothing positive is left of a stop word
    assert many.count("-harbour") == 0
    assert many.count("fog") == 1


@pytest.mark.parametrize(
    ("call", "error", "message"),
    [
        (lambda ix: ix.search("harbour", offset=-1), ValueError, r"^offset must be at least 0"),
        (lambda ix: ix.search("harbour", offset=True), TypeError, r"^offset must be an int"),
        (lambda ix: ix.search("harbour", offset=1.0), TypeError, r"^offset must be an int"),
        (lambda ix: ix.count(b"harbour"), TypeError, r"^query must be a str, not bytes$"),
        (lambda ix: ix.count("harbour AND (", fts=True), ValueError, r"^not an FTS5 query"),
        (lambda ix: ix.count("*reads", fts=True), ValueError, r"^not an FTS5 query"),
        (
            lambda ix: ix.count(" ".join(f"w{n}" for n in range(MAX_QUERY_CLAUSES + 1))),
            ValueError,
            rf"^the query has {MAX_QUERY_CLAUSES + 1} clauses",
        ),
    ],
)
def test_offset_and_count_refuse_what_search_refuses(
    many: Index, call: Any, error: type[Exception], message: str
) -> None:
    with pytest.raises(error, match=message):
        call(many)


# ------------------------------------------------------------- JSON Lines


RECORDS = "\n".join(
    [
        '{"id": "a", "text": "harbour lights", "name": "Harbour", "year": 1952}',
        "{not json",
        '["an", "array"]',
        '{"id": "b", "body": "no text field"}',
        '{"id": "c", "text": 7}',
        '{"id": {"x": 1}, "text": "bad id"}',
        '{"id": "d", "text": "bad title", "name": ["x"]}',
        '{"id": "e", "text": "not JSON", "score": NaN}',
        '{"id": "f", "text": "harbour fog", "tags": ["x", {"y": null}]}',
        "",
        '{"id": 7, "text": "harbour wall", "name": null}',
    ]
)
SKIPPED = [
    "line 2: not a JSON object: Expecting property name enclosed in double quotes: "
    "line 1 column 2 (char 1)",
    "line 3: not a JSON object",
    "line 4: no text field 'text'",
    "line 5: no text field 'text'",
    "line 6: no id field 'id' (a string or a number)",
    "line 7: title field 'name' is not a string",
    "line 8: not a JSON object: NaN is no JSON value",
]


def test_bad_json_lines_records_are_skipped_alone(tmp_path: pathlib.Path, index: Index) -> None:
    records = write(tmp_path, "records.jsonl", RECORDS)
    result = index.add_jsonl(records, id="id", title="name")
    assert (result.documents, result.error) == (3, None)
    assert list(result.skipped_records) == SKIPPED
    # The fields are the record's others: neither its text, id nor title.
    assert {hit.source: (hit.title, hit.fields) for hit in index.search("harbour")} == {
        "a": ("Harbour", {"year": 1952}),
        "f": (None, {"tags": ["x", {"y": None}]}),
        "7": (None, {}),
    }
    # Without an id, each line is its own document of the file.
    index.add_jsonl(records)
    assert index.get(file_source(records), 1) == Document(
        file_source(records),
        1,
        None,
        "harbour lights",
        {"id": "a", "name": "Harbour", "year": 1952},
    )
    # Strict, the first bad record refuses the file, with nothing written.
    before = len(index)
    with pytest.raises(ValueError, match=rf"^{re.escape(SKIPPED[0])}$"):
        index.add_jsonl(records, id="id", title="name", strict=True)
    assert len(index) == before


def test_json_lines_fields_that_are_not_json_out_skip_their_record(
    tmp_path: pathlib.Path, index: Index
) -> None:
    # 1e400 reads as infinity, which no JSON text holds.
    records = write(tmp_path, "r.jsonl", '{"text": "a", "big": 1e400}\n{"text": "b"}\n')
    result = index.add_jsonl(records)
    assert result.documents == 1
    assert [reason.split(":")[0:2] for reason in result.skipped_records] == [
        ["line 1", " the fields are not JSON"]
    ]


# ---------------------------------------------------------------- command


def test_the_command_indexes_titles_and_fields_and_pages_its_results(
    tmp_path: pathlib.Path,
) -> None:
    write(tmp_path, "records.jsonl", RECORDS)
    run = wordmill(
        "index", "r.db", "records.jsonl", "--jsonl", "--id", "id", "--title", "name", cwd=tmp_path
    )
    assert (run.status, run.stdout) == (
        2,
        "1 file indexed, 3 documents, 0 skipped, 7 records skipped; 3 in r.db\n",
    )
    assert run.stderr.splitlines() == [
        f"records.jsonl: warning: {reason}; skipped" for reason in SKIPPED
    ]
    # (Into a new index: in r.db the file is unchanged now, and not read again.)
    quiet = wordmill(
        "index", "q.db", "records.jsonl", "--jsonl", "--id", "id", "--title", "name", "-q",
        cwd=tmp_path,
    )  # fmt: skip
    assert (quiet.status, quiet.stderr) == (2, "")
    strict = wordmill(
        "index", "r.db", "records.jsonl", "--jsonl", "--id", "id", "--strict", cwd=tmp_path
    )
    assert (strict.status, strict.stderr) == (
        2,
        f"records.jsonl: error: {SKIPPED[0]}; skipped\n",
    )
    assert strict.stdout == "0 files indexed, 0 documents, 1 skipped; 3 in r.db\n"

    run = wordmill("search", "r.db", "harbour", cwd=tmp_path)
    assert run.status == 0
    # Every record has the word: bm25 gives it next to no weight.
    assert run.stdout.splitlines() == [
        "match  score  title    snippet",
        "a       0.00  Harbour  [harbour] lights",
        "f       0.00           [harbour] fog",
        "7       0.00           [harbour] wall",
    ]
    pages = []
    for offset in range(0, 4):
        run = wordmill(
            "search", "r.db", "harbour", "--json", "--limit", "1", "--offset", str(offset),
            cwd=tmp_path,
        )  # fmt: skip
        record = json.loads(run.stdout)
        assert record["total"] == 3
        assert run.status == (0 if offset < 3 else 1)
        pages += record["matches"]
    assert [(m["source"], m["title"], m["fields"]) for m in pages] == [
        ("a", "Harbour", {"year": 1952}),
        ("f", None, {"tags": ["x", {"y": None}]}),
        ("7", None, {}),
    ]
    # Without a title among the matches, no title column.
    run = wordmill("search", "r.db", "fog", cwd=tmp_path)
    assert run.stdout.splitlines()[0].split() == ["match", "score", "snippet"]


@pytest.mark.parametrize(
    ("arguments", "message"),
    [
        (
            ["index", "x.db", "a.txt", "--title", "name"],
            "wordmill: error: --text, --id, --title and --strict go with --jsonl\n",
        ),
        (
            ["index", "x.db", "a.txt", "--strict"],
            "wordmill: error: --text, --id, --title and --strict go with --jsonl\n",
        ),
        (
            ["search", "x.db", "harbour", "--offset", "-1"],
            "argument --offset: must be a whole number of at least 0, not '-1'",
        ),
        (
            ["search", "x.db", "harbour", "--offset", "x"],
            "argument --offset: must be a whole number of at least 0, not 'x'",
        ),
    ],
)
def test_the_new_options_refuse_what_they_cannot_take(
    tmp_path: pathlib.Path, arguments: list[str], message: str
) -> None:
    write(tmp_path, "a.txt", "harbour\n")
    assert wordmill("index", "x.db", "a.txt", cwd=tmp_path).status == 0
    run = wordmill(*arguments, cwd=tmp_path)
    assert run.status == 2 and message in run.stderr
    assert len(Index(tmp_path / "x.db")) == 1


# ----------------------------------------------------------------- format


def test_an_index_of_the_format_before_titles_is_refused_and_left_as_it_was(
    tmp_path: pathlib.Path,
) -> None:
    path = tmp_path / "old.db"
    Index(path).close()
    arguments = (
        apsw.Connection(str(path))
        .execute("SELECT value FROM wordmill_settings WHERE key = 'tokenize'")
        .fetchall()[0][0]
    )
    path.unlink()
    # The schema of the format before: one text column, no fields.
    connection = apsw.Connection(str(path))
    wordmill_sqlite.load(connection)
    connection.execute(f"PRAGMA application_id = {APPLICATION_ID}")
    connection.execute("CREATE TABLE wordmill_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)")
    connection.execute(
        "INSERT INTO wordmill_settings VALUES ('format', '2'), ('analysis', ?), ('tokenize', ?)",
        ("{}", arguments),
    )
    connection.execute(
        "CREATE TABLE wordmill_documents (id INTEGER PRIMARY KEY, source TEXT NOT NULL, "
        "line INTEGER)"
    )
    connection.execute("CREATE INDEX wordmill_documents_source ON wordmill_documents (source)")
    connection.execute(
        "CREATE TABLE wordmill_words (word TEXT NOT NULL, term TEXT NOT NULL, "
        "occurrences INTEGER NOT NULL, PRIMARY KEY (word, term)) WITHOUT ROWID"
    )
    quoted = arguments.replace("'", "''")
    connection.execute(
        f"CREATE VIRTUAL TABLE wordmill_text USING fts5(body, tokenize = '{quoted}')"
    )
    connection.close()
    before = path.read_bytes()
    # Named by its format, before any difference of its schema.
    with pytest.raises(IndexFileError, match=r": an index of format 2, which this wordmill"):
        Index(path)
    assert path.read_bytes() == before


def test_an_html_pages_title_is_its_documents_title(tmp_path: pathlib.Path, index: Index) -> None:
    page = write(
        tmp_path,
        "pier.html",
        "<html><head><title>The  harbour &amp; pier</title></head>"
        "<body><p>Lights and a fog bell.</p></body></html>",
    )
    index.add_file(page)
    hits = index.search("harbour")
    assert [(hit.title, hit.snippet) for hit in hits] == [
        ("The harbour & pier", "Lights and a fog bell.")
    ]
    document = index.get(file_source(page))
    assert document is not None and document.text == "Lights and a fog bell."


def test_a_prefix_finds_the_words_of_titles_as_of_bodies(index: Index) -> None:
    index.add("nothing here", source="titled", title="Deprecated calls")
    index.add("the call is deprecated", source="body")
    index.add("other text", source="other")
    assert sorted(hit.source for hit in index.search("deprecat*")) == ["body", "titled"]
    index.remove("titled")
    assert [hit.source for hit in index.search("deprecat*")] == ["body"]
