"""split_at_joiners through the package and the command: an index made
without an analyzer cuts word parts at joiners too (`@` and an apostrophe
between letters), so that a word written inside an address or run together
with an apostrophe is found; an index made before that keeps analyzing as
it did; the option without word parts is refused everywhere; explain shows
its cuts in the word-parts stage. Real SQLite, the installed package and
command."""

from __future__ import annotations

import json
import pathlib
import sqlite3

import apsw
import pytest
from test_cli import wordmill, write
from wordmill import EnglishAnalyzer, EnglishAnalyzerOptions, Index, sqlite

# Each of these holds gzip only joined to other words, as files of
# /usr/share/doc write it.
JOINED = {
    "address": "Send bug reports to jloup@gzip.org please.",
    "second-address": "Mark Adler and zlib@gzip.org for the library.",
    "dotted-address": "Questions go to gzip@prep.ai.mit.edu",
    "verb": "The manual pages are gzip'd on install.",
    "verb-ed": "Logs are gzip'ed every night.",
    "negated": "Keep non-gzip'd copies of the tarballs.",
}
PROSE = {
    "possessive": "John's notes on the harbour.",
    "contraction": "Don\u2019t forget to rotate the logs.",
}

# The tokenizer text an index got before split_at_joiners existed, word
# parts on as an index made without an analyzer had them.
BEFORE = (
    "wordmill normalize lowercase possessive stop stem no_fold default_stop_words "
    "split_word_parts no_unify_apostrophes stemmer porter"
)


def found(index: Index, query: str) -> set[str]:
    return {hit.source for hit in index.search(query, limit=100)}


def filled(path: pathlib.Path, analyzer: EnglishAnalyzer | None = None) -> Index:
    index = Index(path, analyzer=analyzer)
    for source, text in {**JOINED, **PROSE}.items():
        index.add(text, source=source)
    index.commit()
    return index


@pytest.mark.parametrize(
    ("analyzer", "joiners"),
    [(None, True), (EnglishAnalyzer(split_word_parts=True), False), (EnglishAnalyzer(), False)],
    ids=["no-analyzer", "word-parts-alone", "english-defaults"],
)
def test_a_default_index_finds_words_joined_by_at_signs_and_apostrophes(
    tmp_path: pathlib.Path, analyzer: EnglishAnalyzer | None, joiners: bool
) -> None:
    with filled(tmp_path / "t.db", analyzer) as index:
        assert index.analyzer.options.split_at_joiners is joiners
        assert found(index, "gzip") == (set(JOINED) if joiners else set())
        # Whole, each joined form is found either way: a phrase of its parts when cut.
        assert found(index, "jloup@gzip.org") == {"address"}
        assert found(index, "gzip'd") == {"verb", "negated"}
        # A final 's is left to the possessive stage: John's is found by john.
        assert found(index, "john") == {"possessive"}
        assert found(index, "john's") == {"possessive"}
        assert found(index, "jloup") == ({"address"} if joiners else set())
    assert EnglishAnalyzer().options.split_at_joiners is False
    with Index(tmp_path / "t.db") as again:
        assert again.analyzer.options.split_at_joiners is joiners


def test_an_index_made_before_joiners_were_cut_analyzes_as_before(tmp_path: pathlib.Path) -> None:
    path = tmp_path / "before.db"
    Index(path, EnglishAnalyzer(split_word_parts=True)).close()
    written = sqlite.tokenizer_arguments(EnglishAnalyzerOptions(split_word_parts=True))
    assert written == BEFORE.replace("split_word_parts", "split_word_parts no_split_at_joiners")
    # The text table's schema and the settings as a file made before say them.
    with sqlite3.connect(path) as connection:
        connection.execute("PRAGMA writable_schema = ON")
        (statement,) = connection.execute(
            "SELECT sql FROM sqlite_master WHERE name = 'wordmill_text'"
        ).fetchone()
        assert written in statement
        connection.execute(
            "UPDATE sqlite_master SET sql = ? WHERE name = 'wordmill_text'",
            (statement.replace(written, BEFORE),),
        )
        connection.execute(
            "UPDATE wordmill_settings SET value = ? WHERE key = 'tokenize'", (BEFORE,)
        )
    connection.close()
    with Index(path) as index:
        assert index.analyzer.options == EnglishAnalyzerOptions(split_word_parts=True)
        index.add("mail jloup@gzip.org about gzip'd logs", source="old")
        assert found(index, "gzip") == set()
        assert found(index, "gzip'd") == {"old"}
        assert found(index, "jloup@gzip.org") == {"old"}
    # The table's own tokenizer reads the old text as before too.
    vocabulary = apsw.Connection(str(path))
    sqlite.load(vocabulary)
    vocabulary.execute("CREATE VIRTUAL TABLE temp.v USING fts5vocab(main, wordmill_text, row)")
    terms = {term for (term,) in vocabulary.execute("SELECT term FROM temp.v")}
    vocabulary.close()
    assert {"jloup@gzip", "org", "gzip'd"} <= terms
    assert "gzip" not in terms

    # The command keeps the index's settings, and names a switch that differs.
    write(tmp_path, "new.txt", "zlib@gzip.org\n")
    run = wordmill("index", "before.db", "new.txt", cwd=tmp_path)
    assert run.status == 0, run.stderr
    search = wordmill("search", "before.db", "gzip", "--json", cwd=tmp_path)
    assert json.loads(search.stdout)["matches"] == []
    refused = wordmill("index", "before.db", "new.txt", "--split-at-joiners", cwd=tmp_path)
    assert refused.status == 2
    assert (
        "--split-at-joiners given; before.db was made with split_at_joiners=False" in refused.stderr
    )


@pytest.mark.parametrize(
    ("switches", "joiners"),
    [
        ([], True),
        (["--no-split-word-parts"], False),
        (["--no-split-at-joiners"], False),
        (["--split-word-parts"], True),
    ],
    ids=["none", "no-word-parts", "no-joiners", "word-parts"],
)
def test_wordmill_index_cuts_at_joiners_unless_told_not_to(
    tmp_path: pathlib.Path, switches: list[str], joiners: bool
) -> None:
    write(tmp_path, "a.txt", "".join(text + "\n" for text in JOINED.values()))
    run = wordmill("index", "d.db", "a.txt", "--lines", *switches, cwd=tmp_path)
    assert run.status == 0, run.stderr
    search = wordmill("search", "d.db", "gzip", "--json", cwd=tmp_path)
    assert len(json.loads(search.stdout)["matches"]) == (len(JOINED) if joiners else 0)
    options = Index(tmp_path / "d.db").analyzer.options
    assert options.split_at_joiners is joiners
    assert options.split_word_parts is ("--no-split-word-parts" not in switches)


@pytest.mark.parametrize(
    "given",
    [
        dict(split_at_joiners=True),
        dict(split_word_parts=False, split_at_joiners=True),
    ],
    ids=["alone", "word-parts-off"],
)
def test_joiners_without_word_parts_are_refused(tmp_path: pathlib.Path, given: dict) -> None:
    message = "split_at_joiners needs split_word_parts, whose cuts it adds to"
    with pytest.raises(ValueError, match=message) as raised:
        EnglishAnalyzer(**given)
    assert raised.value.option == "split_at_joiners"  # type: ignore[attr-defined]
    # A record made field by field is refused where it is used.
    options = EnglishAnalyzerOptions()
    options.split_at_joiners = True
    with pytest.raises(ValueError, match=message):
        EnglishAnalyzer(options)
    with pytest.raises(ValueError, match=message):
        sqlite.tokenizer_arguments(options)
    with pytest.raises(ValueError, match=message):
        Index(tmp_path / "x.db", EnglishAnalyzer(options))
    assert not (tmp_path / "x.db").exists()
    run = wordmill(
        "index", "y.db", "-", "--no-split-word-parts", "--split-at-joiners", cwd=tmp_path
    )
    assert run.status == 2
    assert "--split-at-joiners: " + message in run.stderr
    assert not (tmp_path / "y.db").exists()


def test_explain_shows_the_joiners_cuts_as_word_parts(tmp_path: pathlib.Path) -> None:
    # Each stage is shown by an analyzer cut after it: the joiners' cuts go
    # on with the word-parts stage, and before it no analyzer asks for them.
    run = wordmill(
        "explain",
        "--json",
        "--split-word-parts",
        "--split-at-joiners",
        "jloup@gzip.org John's",
        cwd=tmp_path,
    )
    assert (run.status, run.stderr) == (0, "")
    document = json.loads(run.stdout)
    rows = [
        (token["stages"]["tokenizer"], token["stages"]["word_parts"], token["stages"]["stemming"])
        for token in document["tokens"]
    ]
    assert rows == [
        ("jloup@gzip.org", "jloup", "jloup"),
        ("jloup@gzip.org", "gzip", "gzip"),
        ("jloup@gzip.org", "org", "org"),
        ("John's", "John's", "john"),
    ]
    plain = json.loads(
        wordmill("explain", "--json", "--split-word-parts", "jloup@gzip.org", cwd=tmp_path).stdout
    )
    assert [token["stages"]["word_parts"] for token in plain["tokens"]] == ["jloup@gzip", "org"]
