"""Prefix search in `wordmill.Index`: a trailing "*" is the start of a word
as typed, matched against the words of the documents as they were written
(kept in the index's table of surface words), through the installed
package, its extension and a real SQLite."""

from __future__ import annotations

import pathlib
import random
import subprocess
import sys

import apsw
import pytest
from wordmill import EnglishAnalyzer, Index
from wordmill.index import MAX_PREFIX_TERMS, WORDS_TABLE

DOCUMENTS = {
    "deprecated": "The old call is deprecated.",
    "deprecation": "See the deprecation note in the changelog.",
    "warning": "A DeprecationWarning is raised on import.",
    "depreciation": "Depreciation of the assets over five years.",
    "cafe": "Coffee at the Café Rouge.",
    "ligature": "The \ufb01les were moved.",  # NFKC makes "ﬁ" "fi"
    "tempfile": "Call tempfile.mkdtemp() for a scratch directory.",
    "joined": "Set it with key:1value at start.",
}


def made_index(path: pathlib.Path, analyzer: EnglishAnalyzer, documents: dict[str, str]) -> Index:
    index = Index(path, analyzer=analyzer)
    for source, text in documents.items():
        index.add(text, source=source)
    index.commit()
    return index


def found(index: Index, query: str) -> list[str]:
    return sorted(hit.source for hit in index.search(query, limit=100))


def surface_words(path: pathlib.Path) -> list[tuple[str, str, int]]:
    connection = apsw.Connection(str(path))
    try:
        return list(connection.execute(f"SELECT * FROM {WORDS_TABLE} ORDER BY word, term"))
    finally:
        connection.close()


DEFAULT = {}
PARTS = {"split_word_parts": True}
FOLDING = {"ascii_folding": True}


@pytest.mark.parametrize(
    ("options", "query", "expected"),
    [
        # Stemmed to "deprec" and "deprecationwarn": neither starts with
        # "deprecat", the words do.
        (DEFAULT, "deprecat*", ["deprecated", "deprecation", "warning"]),
        (DEFAULT, "DEPRECAT*", ["deprecated", "deprecation", "warning"]),
        (DEFAULT, "deprecationw*", ["warning"]),
        (DEFAULT, "depreci*", ["depreciation"]),
        (DEFAULT, "deprecatedly*", []),
        # Word parts: "DeprecationWarning" is indexed as its parts, and each
        # part's surface ("Deprecation", "Warning") is a word of its own.
        (PARTS, "deprecat*", ["deprecated", "deprecation", "warning"]),
        (PARTS, "warni*", ["warning"]),
        (PARTS, "tempfile.mkd*", ["tempfile"]),
        (PARTS, "mkdt*", ["tempfile"]),
        # The last word a part of a token joined at a colon: the words
        # before it are those of the whole token (key:1), not of the
        # piece before it alone (key, 1).
        (PARTS, "key:1val*", ["joined"]),
        (DEFAULT, "key:1val*", ["joined"]),
        # Folding: the typed prefix and the words are folded alike.
        (FOLDING, "cafe*", ["cafe"]),
        (FOLDING, "café*", ["cafe"]),
        (DEFAULT, "café*", ["cafe"]),
        (DEFAULT, "cafe*", []),
        # NFKC, as the analyzer normalizes: "ﬁles" is "files".
        (DEFAULT, "file*", ["ligature"]),
        (DEFAULT, "\ufb01le*", ["ligature"]),
        # A quoted word is no prefix.
        (DEFAULT, '"deprecat*"', []),
    ],
)
def test_a_prefix_finds_the_words_that_start_with_it(
    tmp_path: pathlib.Path, options: dict[str, bool], query: str, expected: list[str]
) -> None:
    index = made_index(tmp_path / "p.db", EnglishAnalyzer(**options), DOCUMENTS)
    assert found(index, query) == expected
    index.close()


def test_fts_syntax_keeps_the_prefix_of_the_analyzed_form(tmp_path: pathlib.Path) -> None:
    index = made_index(tmp_path / "p.db", EnglishAnalyzer(), DOCUMENTS)
    # FTS5's own "term*" is of the analyzed terms, as it always was.
    assert found_fts(index, "deprec*") == ["deprecated", "deprecation", "depreciation", "warning"]
    assert found_fts(index, "deprecat*") == ["warning"]
    index.close()


def found_fts(index: Index, query: str) -> list[str]:
    return sorted(hit.source for hit in index.search(query, fts=True))


def test_the_expansion_is_bounded_to_the_most_frequent_terms(tmp_path: pathlib.Path) -> None:
    # 300 words starting with "zq", each stemmed to a term of its own, the
    # word numbered n written n + 1 times.
    analyzer = EnglishAnalyzer()
    stems: dict[str, str] = {}
    for first in "bcdfghjklmnpqrstv":
        for vowel in "aeiou":
            for second in "bcdfghjklmnpqrstv":
                word = f"zqa{first}{vowel}{second}ing"
                stems.setdefault(str(analyzer.analyze_term(word)), word)
    words = list(stems.values())[:300]
    terms = [str(analyzer.analyze_term(word)) for word in words]
    assert len(set(terms)) == 300 and not set(words) & set(terms)
    documents = {word: " ".join([word] * (n + 1)) for n, word in enumerate(words)}
    index = made_index(tmp_path / "p.db", analyzer, documents)
    (expansion,) = index.explain_prefixes("zq*")
    assert expansion.available == 300
    assert len(expansion.terms) == MAX_PREFIX_TERMS == 256
    assert set(expansion.terms) == set(terms[-256:])
    assert expansion.note().endswith("; the 256 most frequent of 300")
    # Two prefixes share the bound.
    first, second = index.explain_prefixes("zqab* zq*")
    starting = sum(word.startswith("zqab") for word in words)
    assert len(first.terms) == starting and len(second.terms) == 256 - starting
    assert not first.bounded and second.bounded
    # Each term is a phrase, and the search still runs (no phrase cap).
    assert len(found(index, "zq*")) == 100
    command = subprocess.run(
        [sys.executable, "-m", "wordmill", "search", str(tmp_path / "p.db"), "zq*", "--explain"],
        capture_output=True,
        text=True,
        check=True,
    )
    assert "; the 256 most frequent of 300\n" in command.stdout
    index.close()


def test_the_words_of_removed_documents_go(tmp_path: pathlib.Path) -> None:
    path = tmp_path / "p.db"
    index = made_index(path, EnglishAnalyzer(), {"a": "deprecated", "b": "Deprecated again"})
    # A word that is its own term ("again") is left to the terms.
    assert surface_words(path) == [("deprecated", "deprec", 2)]
    index.remove("a")
    index.commit()
    assert surface_words(path) == [("deprecated", "deprec", 1)]
    assert found(index, "deprecat*") == ["b"]
    index.remove("b")
    index.commit()
    assert surface_words(path) == []
    assert found(index, "deprecat*") == []
    # Replaced in place: the words of the text it had go with it.
    file = tmp_path / "notes.txt"
    file.write_text("deprecated\n")
    index.add_file(file)
    file.write_text("obsolete\n")
    index.add_file(file)
    index.commit()
    assert surface_words(path) == [("obsolete", "obsolet", 1)]
    index.close()


def test_words_follow_the_transaction(tmp_path: pathlib.Path) -> None:
    path = tmp_path / "p.db"
    index = made_index(path, EnglishAnalyzer(), {"a": "deprecated"})
    index.add("The deprecation note", source="b")
    # Searched before the commit, the transaction's words are there.
    assert found(index, "deprecat*") == ["a", "b"]
    index.rollback()
    assert found(index, "deprecat*") == ["a"]
    index.add("The deprecation note", source="c")
    index.rollback()
    index.commit()
    # Nothing of the rolled back additions was written, then or later.
    assert surface_words(path) == [("deprecated", "deprec", 1)]
    index.close()


def test_the_table_is_what_a_fresh_index_of_the_same_documents_holds(
    tmp_path: pathlib.Path,
) -> None:
    texts = [
        "Deprecated calls raise a DeprecationWarning",
        "the deprecation of running shoes",
        "Running, ran, runs: the runner's shoes",
        "Café, cafés and CAFÉ",
        "tempfile.mkdtemp() and os.makedirs()",
    ]
    randomness = random.Random(7)
    for options in (DEFAULT, PARTS, FOLDING):
        path = tmp_path / f"{len(options)}{sorted(options)}.db"
        index = Index(path, analyzer=EnglishAnalyzer(**options))
        held: dict[str, list[str]] = {}
        for step in range(60):
            source = f"s{randomness.randrange(6)}"
            if randomness.random() < 0.4:
                index.remove(source)
                held.pop(source, None)
            else:
                text = randomness.choice(texts)
                index.add(text, source=source)
                held.setdefault(source, []).append(text)
            if step % 7 == 0:
                index.commit()
        index.close()
        fresh_path = tmp_path / f"fresh{len(options)}{sorted(options)}.db"
        fresh = Index(fresh_path, analyzer=EnglishAnalyzer(**options))
        for source, documents in held.items():
            for text in documents:
                fresh.add(text, source=source)
        fresh.close()
        assert surface_words(path) == surface_words(fresh_path)


FULL_CHILD = """
import os, resource, sys
from wordmill import Index, IndexFileError
index = Index(sys.argv[1])
index.add("deprecated calls", source="kept")
index.commit()
limit = os.path.getsize(sys.argv[1]) + 40_000
hard = resource.getrlimit(resource.RLIMIT_FSIZE)[1]
resource.setrlimit(resource.RLIMIT_FSIZE, (limit, hard))
for number in range(400):
    index.add(" ".join(f"w{number}x{word}ing" for word in range(40)), source=f"lost/{number}")
try:
    index.commit()
except IndexFileError as error:
    print(error.message)
resource.setrlimit(resource.RLIMIT_FSIZE, (hard, hard))
index.add("the deprecation note", source="after")
index.commit()
print(sorted(hit.source for hit in index.search("deprecat*")))
"""


def test_a_full_disk_at_commit_leaves_the_words_of_the_documents_kept(
    tmp_path: pathlib.Path,
) -> None:
    path = tmp_path / "f.db"
    child = subprocess.run(
        [sys.executable, "-c", FULL_CHILD, str(path)], capture_output=True, text=True, check=False
    )
    assert (child.returncode, child.stderr) == (0, "")
    assert child.stdout == "database or disk is full: File too large\n['after', 'kept']\n"
    fresh = tmp_path / "fresh.db"
    made_index(
        fresh, EnglishAnalyzer(), {"kept": "deprecated calls", "after": "the deprecation note"}
    )
    assert surface_words(path) == surface_words(fresh)


SAMPLE = pathlib.Path(__file__).parents[2] / "bench" / "data" / "english_sample.txt"


@pytest.mark.parametrize("options", [DEFAULT, PARTS, FOLDING], ids=["default", "parts", "folding"])
def test_the_table_holds_each_token_of_real_prose_counted(
    tmp_path: pathlib.Path, options: dict[str, bool]
) -> None:
    # Every token of the committed sample (man pages and a dictionary, with
    # some words beyond ASCII), its surface cut from the text by its UTF-16
    # offsets and normalized by the analyzer, against what the extension
    # counted while FTS5 tokenized the same lines.
    analyzer = EnglishAnalyzer(**options)
    lines = [line for line in SAMPLE.read_text(encoding="utf-8").split("\n") if line.strip()]
    lines = lines[:3000] + [line.upper() for line in lines[:200]] + ["Café DÉJÀ-VU naïvely"]
    expected: dict[tuple[str, str], int] = {}
    for line in lines:
        data = line.encode("utf-16-le", "surrogatepass")
        for token in analyzer.analyze(line):
            surface = data[2 * token.start_offset : 2 * token.end_offset].decode("utf-16-le")
            word = analyzer.normalize(surface)
            if word != token.text:
                expected[word, token.text] = expected.get((word, token.text), 0) + 1
    path = tmp_path / "sample.db"
    made_index(path, analyzer, {f"line/{n}": line for n, line in enumerate(lines)}).close()
    held = {(word, term): count for word, term, count in surface_words(path)}
    assert held == expected
    assert any(not word.isascii() for word, _ in held) == (not options.get("ascii_folding"))
