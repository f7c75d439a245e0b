"""What a search finds in an index made the plain way: word parts split by
default, rules that only widen, and the command line's small traps (stdin
sources, queries that begin with "-", long pasted queries, analysis options
checked as typed). Real SQLite, the installed package and command."""

from __future__ import annotations

import json
import pathlib
import random

import pytest
from test_cli import wordmill, write
from wordmill import EnglishAnalyzer, Index
from wordmill.query import RewriteDefinition, RewriteKind, RewriteLoader

TECHNICAL = {
    "a": "Make a directory with tempfile.mkdtemp() and remove it after.",
    "b": "The json.loads call reads what gzip.open(path) gives.",
    "c": "Run ./configure --prefix=/usr before make.",
}


def found(index: Index, query: str, **settings: object) -> set[str]:
    return {hit.source for hit in index.search(query, limit=1000, **settings)}  # type: ignore[arg-type]


@pytest.mark.parametrize(
    ("analyzer", "split"),
    [(None, True), (EnglishAnalyzer(), False), (EnglishAnalyzer(split_word_parts=True), True)],
    ids=["no-analyzer", "english-defaults", "explicit-split"],
)
def test_an_index_made_without_an_analyzer_splits_word_parts(
    tmp_path: pathlib.Path, analyzer: EnglishAnalyzer | None, split: bool
) -> None:
    with Index(tmp_path / "t.db", analyzer=analyzer) as index:
        for source, text in TECHNICAL.items():
            index.add(text, source=source)
        assert index.analyzer.options.split_word_parts is split
        for word, source in [("tempfile", "a"), ("mkdtemp", "a"), ("json", "b"), ("gzip", "b")]:
            assert found(index, word) == ({source} if split else set()), word
        # Whole, the dotted name is found either way (a phrase of its parts when split).
        assert found(index, "tempfile.mkdtemp") == {"a"}
        assert found(index, "configure") == {"c"}
    # The library's own defaults stay as they were; the index keeps its settings.
    assert EnglishAnalyzer().options.split_word_parts is False
    with Index(tmp_path / "t.db") as again:
        assert again.analyzer.options.split_word_parts is split


@pytest.mark.parametrize(
    ("switches", "split"),
    [([], True), (["--no-split-word-parts"], False), (["--fold"], True)],
    ids=["none", "no-split", "other-switch"],
)
def test_wordmill_index_splits_word_parts_unless_told_not_to(
    tmp_path: pathlib.Path, switches: list[str], split: bool
) -> None:
    write(tmp_path, "py.txt", "see tempfile.mkdtemp() for a scratch directory\n")
    run = wordmill("index", "py.db", "py.txt", *switches, cwd=tmp_path)
    assert run.status == 0, run.stderr
    search = wordmill("search", "py.db", "mkdtemp", "--json", cwd=tmp_path)
    assert len(json.loads(search.stdout)["matches"]) == (1 if split else 0)
    assert Index(tmp_path / "py.db").analyzer.options.split_word_parts is split


CONFIG = '[analyzer]\nascii_folding = true\nstem_exclusion_set = ["logbooks"]\n'


@pytest.mark.parametrize(
    ("arguments", "error"),
    [
        # Options equal to the index's are accepted, whatever else it was made with.
        (["--fold"], None),
        (["--fold", "--stem", "--keep", "logbooks"], None),
        (["--config", "c.toml"], None),
        # One that differs is named as typed, with the index's value.
        (["--no-fold"], "--no-fold given; c.db was made with ascii_folding=True"),
        (["--fold", "--no-stem"], "--no-stem given; c.db was made with stemming=True"),
        (
            ["--keep", "harbour"],
            "--keep given; c.db was made with stem_exclusion_set={'logbooks'}",
        ),
        (
            ["--stop-word", "the"],
            "--stop-word given; c.db was made with use_default_stop_words=True",
        ),
        (
            ["--split-word-parts"],
            "--split-word-parts given; c.db was made with split_word_parts=False",
        ),
        # A configuration file is a whole analyzer: what it leaves out is at the default.
        (
            ["--config", "fold.toml"],
            "--config fold.toml gives stem_exclusion_set={}; "
            "c.db was made with stem_exclusion_set={'logbooks'}",
        ),
    ],
)
def test_analysis_options_are_checked_against_the_index_as_typed(
    tmp_path: pathlib.Path, arguments: list[str], error: str | None
) -> None:
    write(tmp_path, "c.toml", CONFIG)
    write(tmp_path, "fold.toml", "[analyzer]\nascii_folding = true\n")
    write(tmp_path, "a.txt", "The keeper's logbooks, by the café\n")
    made = wordmill("index", "c.db", "a.txt", "--config", "c.toml", cwd=tmp_path)
    assert made.status == 0, made.stderr
    before = (tmp_path / "c.db").read_bytes()
    run = wordmill("index", "c.db", "a.txt", *arguments, cwd=tmp_path)
    if error is None:
        assert (run.status, run.stderr) == (0, "")
        # Still the index's own settings: folded, and "logbooks" not stemmed.
        assert (
            len(
                json.loads(wordmill("search", "c.db", "cafe", "--json", cwd=tmp_path).stdout)[
                    "matches"
                ]
            )
            == 1
        )
        assert (
            json.loads(wordmill("search", "c.db", "logbook", "--json", cwd=tmp_path).stdout)[
                "matches"
            ]
            == []
        )
    else:
        assert (run.status, run.stderr) == (2, f"wordmill: error: {error}\n")
        assert (tmp_path / "c.db").read_bytes() == before


def test_an_empty_database_is_made_an_index_with_the_options_typed(
    tmp_path: pathlib.Path,
) -> None:
    (tmp_path / "e.db").write_bytes(b"")
    write(tmp_path, "a.txt", "the café\n")
    run = wordmill("index", "e.db", "a.txt", "--fold", cwd=tmp_path)
    assert run.status == 0, run.stderr
    assert Index(tmp_path / "e.db").analyzer.options.ascii_folding is True


# Words that stem apart and together, a stop word, and a dotted name.
VOCABULARY = [
    "licence",
    "license",
    "licensed",
    "new",
    "york",
    "nyc",
    "city",
    "the",
    "car",
    "automobile",
    "cars",
    "grey",
    "gray",
    "os.path",
    "path",
]


@pytest.fixture(scope="module")
def small_index(tmp_path_factory: pytest.TempPathFactory) -> Index:
    made = Index(tmp_path_factory.mktemp("widen") / "w.db")
    chooser = random.Random(7)
    for number in range(60):
        words = chooser.choices(VOCABULARY, k=chooser.randint(1, 6))
        made.add(" ".join(words), source=f"d{number}")
    # Each word alone, so that every rule's words have a document of their own.
    for word in VOCABULARY:
        made.add(word, source=f"only-{word}")
    made.commit()
    return made


def random_rules(chooser: random.Random) -> list[RewriteDefinition]:
    def text() -> str:
        return " ".join(chooser.choices(VOCABULARY, k=chooser.choice([1, 1, 2])))

    kinds = [RewriteKind.CANONICAL, RewriteKind.EQUIVALENT, RewriteKind.EXPANSION]
    return [
        RewriteDefinition(match=text(), rewrite=text(), kind=chooser.choice(kinds))
        for _ in range(chooser.randint(1, 6))
    ]


def random_query(chooser: random.Random) -> str:
    clauses = []
    for _ in range(chooser.randint(1, 4)):
        prefix = chooser.choice(["", "", "+", "-"])
        if chooser.random() < 0.25:
            clauses.append(prefix + '"' + " ".join(chooser.choices(VOCABULARY, k=2)) + '"')
        else:
            star = "*" if chooser.random() < 0.1 else ""
            clauses.append(prefix + chooser.choice(VOCABULARY) + star)
    return " ".join(clauses)


def test_rules_at_search_time_only_widen_what_is_found(small_index: Index) -> None:
    chooser = random.Random(20270104)
    widened = 0
    for _ in range(400):
        rules = random_rules(chooser)
        query = random_query(chooser)
        settings = {"adjacent": chooser.random() < 0.5, "deduplicate": chooser.random() < 0.8}
        without = found(small_index, query, **settings)
        with_rules = found(small_index, query, rules=rules, **settings)
        assert with_rules >= without, (query, rules, settings, without - with_rules)
        widened += with_rules != without
    # The rules did find more somewhere: the check was not of equal sets only.
    assert widened > 20


@pytest.mark.parametrize(
    ("query", "rules", "adjacent", "expected"),
    [
        # A canonical rule finds its target and the words typed.
        (
            "licence",
            "licence -> license;",
            False,
            {"only-licence", "only-license", "only-licensed", "gray-license"},
        ),
        (
            "+licence",
            "licence -> license;",
            False,
            {"only-licence", "only-license", "only-licensed", "gray-license"},
        ),
        # A prohibited clause excludes only the words typed, not the target.
        (
            "+gray -licence",
            "licence -> license;",
            False,
            {"only-gray", "gray-license", "gray-automobile"},
        ),
        (
            "+license -licence",
            "licence -> license;",
            False,
            {"only-license", "only-licensed", "gray-license"},
        ),
        # And not an alternative's words either.
        (
            "+gray -car",
            "car => automobile;",
            False,
            {"only-gray", "gray-license", "gray-automobile"},
        ),
        # A joined run of bare words: the target, or any of the words.
        (
            "new york",
            "new york -> nyc;",
            True,
            {"only-new", "only-york", "only-nyc", "york-and-new"},
        ),
        # Of required words: the target, or all of the words.
        ("+new +york", "new york -> nyc;", True, {"only-nyc", "york-and-new"}),
        # An equivalent widens as ever.
        (
            "car",
            "car => automobile;",
            False,
            {"only-car", "only-cars", "only-automobile", "gray-automobile"},
        ),
    ],
)
def test_rewritten_clauses_match_their_target_or_the_words_typed(
    tmp_path: pathlib.Path, query: str, rules: str, adjacent: bool, expected: set[str]
) -> None:
    with Index(tmp_path / "r.db") as index:
        for word in VOCABULARY:
            index.add(word, source=f"only-{word}")
        for text in ["gray license", "gray automobile", "york and new"]:
            index.add(text, source=text.replace(" ", "-"))
        loaded = RewriteLoader().parse(rules)
        assert found(index, query, rules=loaded, adjacent=adjacent) == expected
