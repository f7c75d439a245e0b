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


def search_json(directory: pathlib.Path, db: str, *arguments: str) -> list[str]:
    run = wordmill("search", db, "--json", *arguments, cwd=directory)
    assert run.status in (0, 1), run.stderr
    return sorted(m["source"] for m in json.loads(run.stdout)["matches"])


def test_standard_input_is_added_under_the_source_named(tmp_path: pathlib.Path) -> None:
    for text, name in [
        ("alpha", None),
        ("beta", "first"),
        ("gamma", "second"),
        ("delta", "first"),  # replaces "beta" only
    ]:
        source = [] if name is None else ["--source", name]
        run = wordmill("index", "s.db", "-", *source, cwd=tmp_path, stdin=text + "\n")
        assert run.status == 0, run.stderr
    found = {
        word: search_json(tmp_path, "s.db", word) for word in ["alpha", "beta", "gamma", "delta"]
    }
    assert found == {
        "alpha": ["<stdin>"],
        "beta": [],
        "gamma": ["second"],
        "delta": ["first"],
    }
    assert Index(tmp_path / "s.db").sources() == ["<stdin>", "first", "second"]
    write(tmp_path, "a.txt", "alpha\n")
    for arguments, error in [
        (
            ["a.txt", "--source", "x"],
            "--source names the documents of standard input: give - as a FILE",
        ),
        (["-", "--source", ""], "--source: the name is empty"),
    ]:
        run = wordmill("index", "s.db", *arguments, cwd=tmp_path)
        assert (run.status, run.stderr) == (2, f"wordmill: error: {error}\n")


@pytest.mark.parametrize(
    ("arguments", "expected"),
    [
        # One argument or several, the words that begin with "-" are the query's.
        (["-udp socket"], ["tcp"]),
        (["-udp", "socket"], ["tcp"]),
        (["socket", "-udp"], ["tcp"]),
        (["-udp", "socket", "--limit", "1"], ["tcp"]),
        (["-udp", "socket", "--limit=5"], ["tcp"]),
        # After --, everything is.
        (["--", "-udp", "socket"], ["tcp"]),
        (["--", "--limit", "socket"], ["tcp", "udp"]),
        # A short option's value joined to it reads as a word of the query.
        (["-rudp", "socket"], ["tcp", "udp"]),
    ],
)
def test_a_query_word_that_begins_with_a_dash_is_the_query(
    tmp_path: pathlib.Path, arguments: list[str], expected: list[str]
) -> None:
    index = Index(tmp_path / "man.db")
    index.add("a udp socket", source="udp")
    index.add("a tcp socket", source="tcp")
    index.close()
    assert search_json(tmp_path, "man.db", *arguments) == expected


def test_options_stay_options_beside_a_dashed_query(tmp_path: pathlib.Path) -> None:
    Index(tmp_path / "man.db").close()
    for arguments, error in [
        (["-udp", "--bogus"], "unrecognized arguments: --bogus"),
        (["-udp", "-r"], "argument -r/--rules: expected one argument"),
        (["-udp", "--limit", "0"], "argument --limit: "),
    ]:
        run = wordmill("search", "man.db", *arguments, cwd=tmp_path)
        assert run.status == 2
        assert f"wordmill search: error: {error}" in run.stderr, run.stderr


def test_a_pasted_line_of_seventy_words_is_searched(tmp_path: pathlib.Path) -> None:
    line = (
        "2027-01-04T21:40:46.123Z kernel: [ 1234.567890] usb 1-1.2: new high-speed USB device "
        "number 7 using xhci_hcd; eth0: link up, 1000Mbps full-duplex, lpa 0x45E1; "
        "systemd[1]: Started Session 42 of user root; sshd[812]: Accepted publickey for "
        "deploy from 10.0.0.7 port 51515 ssh2: RSA SHA256:abc; cron[99]: (root) CMD "
        "(run-parts /etc/cron.hourly) and the rest of the line goes on with words that "
        "a user pasted whole from the journal to find out where it came from"
    )
    assert len(line.split()) >= 70
    index = Index(tmp_path / "log.db")
    index.add("sshd accepted publickey for deploy", source="auth.log")
    index.add("nothing of the kind", source="other")
    index.close()
    assert search_json(tmp_path, "log.db", line)[:1] == ["auth.log"]
