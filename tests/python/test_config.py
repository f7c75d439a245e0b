"""wordmill.load_config: the objects a TOML configuration file describes, and
ConfigError naming the file, line and key of each mistake."""

from __future__ import annotations

import dataclasses
import os
import pathlib
import textwrap
import time

import _wordmill
import pytest
import wordmill
from _wordmill import query as native
from wordmill import ALPHABETIC, ConfigError, load_config
from wordmill.config import MAX_CONFIG_BYTES
from wordmill.query import RewriteDefinition, RewriteRuleError

FULL = """\
# Settings of a small bookshop's search.
[analyzer]
ascii_folding = true
stop_words = ["the", "of"]
stop_word_files = ["lists/stop.txt"]
stem_exclusion_set = ["running"]
stem_exclusion_files = ["lists/keep.txt"]

[extraction]
min_term_length = 3
keep_numeric_terms = false
character_policy = "alphabetic"

[rules]
files = ["rules/shop.rules", "rules/more.rules"]
max_load_files = 10

[query]
deduplicate_alternatives = false
match_adjacent_clauses = true
"""


def write(directory: pathlib.Path, files: dict[str, str | bytes]) -> None:
    for name, content in files.items():
        path = directory / name
        path.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(content, bytes):
            path.write_bytes(content)
        else:
            path.write_text(content, encoding="utf-8")


@pytest.fixture
def shop(tmp_path: pathlib.Path) -> pathlib.Path:
    write(
        tmp_path / "conf",
        {
            "wordmill.toml": FULL,
            "lists/stop.txt": "# more stop words\nand\n\n  a  \n",
            "lists/keep.txt": "stores\n",
            "rules/shop.rules": "tv -> television;\npaperback => softcover;\n",
            "rules/more.rules": "north face => jacket;\n",
        },
    )
    return tmp_path / "conf" / "wordmill.toml"


@pytest.mark.parametrize(
    ("lines", "terms"),
    [
        ("split_word_parts = true", ["fix", "memori", "leak", "don’t"]),
        ("unify_apostrophes = true", ["fix_memory_leak", "don't"]),
        ("split_word_parts = false\nunify_apostrophes = false", ["fix_memory_leak", "don’t"]),
        ("split_word_parts = true\nsplit_at_joiners = true", ["fix", "memori", "leak", "don", "t"]),
    ],
    ids=["split", "unify", "both-off", "joiners"],
)
def test_word_parts_and_apostrophes_are_analyzer_keys(
    tmp_path: pathlib.Path, lines: str, terms: list[str]
) -> None:
    path = tmp_path / "parts.toml"
    path.write_text("[analyzer]\n" + lines + "\n", encoding="utf-8")
    assert load_config(path).analyzer.analyze_terms("fix_memory_leak don’t") == terms


def test_a_full_configuration(
    shop: pathlib.Path, tmp_path: pathlib.Path, monkeypatch: pytest.MonkeyPatch
) -> None:
    # Paths are relative to the configuration file, not the working directory.
    monkeypatch.chdir(tmp_path)
    config = load_config(pathlib.Path("conf/wordmill.toml"))
    directory = shop.parent
    assert config.path == shop
    assert config.analyzer_options == wordmill.EnglishAnalyzerOptions(
        ascii_folding=True,
        stop_words={"the", "of", "and", "a"},
        stem_exclusion_set={"running", "stores"},
    )
    assert config.analyzer.analyze_terms("The running stores of a café") == [
        "running",
        "stores",
        "cafe",
    ]
    assert config.extraction_options == wordmill.TermExtractionOptions(
        min_term_length=3, keep_numeric_terms=False, character_policy=ALPHABETIC
    )
    assert config.extractor.analyzer is config.analyzer
    assert config.extractor.extract("an ox ran 300 miles") == ["ran", "mile"]
    assert config.rule_files == (
        directory / "rules" / "shop.rules",
        directory / "rules" / "more.rules",
    )
    assert [(r.file, r.line, r.definition.match) for r in config.rules] == [
        (str(directory / "rules" / "shop.rules"), 1, "tv"),
        (str(directory / "rules" / "shop.rules"), 2, "paperback"),
        (str(directory / "rules" / "more.rules"), 1, "north face"),
    ]
    assert config.loader.max_load_files == 10
    assert config.loader.max_load_rules == native.RewriteLoader().max_load_rules
    options = config.query_options
    assert options.rewrites == [r.definition for r in config.rules]
    assert (options.deduplicate_alternatives, options.match_adjacent_clauses) == (
        False,
        True,
    )
    assert config.query_analyzer.analyzer is config.analyzer
    assert config.query_analyzer.analyze("north face").to_dict()["clauses"] == [
        {
            "occur": "SHOULD",
            "text": "north face",
            "quoted": False,
            "terms": ["north", "face"],
            "alternatives": [{"kind": "EQUIVALENT", "terms": ["jacket"]}],
        }
    ]


def test_every_kind_of_path_names_the_file(shop: pathlib.Path) -> None:
    for path in (shop, str(shop), bytes(shop)):
        config = load_config(path)
        assert config.path == shop
        assert len(config.rules) == 3


def test_an_empty_file_gives_the_defaults(tmp_path: pathlib.Path) -> None:
    (tmp_path / "empty.toml").write_text("# nothing set\n")
    config = load_config(tmp_path / "empty.toml")
    assert config.analyzer_options == _wordmill.EnglishAnalyzerOptions()
    assert config.extraction_options == _wordmill.TermExtractionOptions()
    assert config.query_options == native.QueryAnalysisOptions()
    assert (config.rule_files, config.rules) == ((), ())
    assert config.loader.max_load_bytes == native.RewriteLoader().max_load_bytes


def test_the_configuration_is_frozen_and_gives_copies(shop: pathlib.Path) -> None:
    config = load_config(shop)
    with pytest.raises(dataclasses.FrozenInstanceError):
        config.analyzer = wordmill.EnglishAnalyzer()  # type: ignore[misc]
    options = config.analyzer_options
    options.stemming = False
    assert config.analyzer_options.stemming is True
    assert config.analyzer.analyze_terms("running dogs") == ["running", "dog"]


def test_stop_words_alone_replace_the_default_ones(tmp_path: pathlib.Path) -> None:
    write(
        tmp_path,
        {"a.toml": "[analyzer]\nstop_word_files = ['none.txt']\n", "none.txt": ""},
    )
    # An empty list of stop words is a list all the same: nothing is removed.
    assert load_config(tmp_path / "a.toml").analyzer.analyze_terms("the dog") == [
        "the",
        "dog",
    ]
    write(tmp_path, {"b.toml": "[analyzer]\nuse_default_stop_words = false\n"})
    assert load_config(tmp_path / "b.toml").analyzer_options.stop_words == set()


# (configuration text, its line at fault, key at fault, message). The texts
# are dedented; "{missing}" is a file that does not exist.
ERRORS = [
    pytest.param(
        """\
        [analyzer]
        split_word_parts = false
        split_at_joiners = true
        """,
        3,
        "analyzer.split_at_joiners",
        "split_at_joiners needs split_word_parts, whose cuts it adds to",
        id="joiners-without-word-parts",
    ),
    pytest.param(
        """\
        [analyzer]
        stemming = false
        stemmings = true
        """,
        3,
        "analyzer.stemmings",
        "unknown key (did you mean 'stemming'?); expected one of "
        "unicode_normalization, lowercase, english_possessive, stop_filter, stemming, "
        "ascii_folding, use_default_stop_words, stop_words, stop_word_files, "
        "stem_exclusion_set, stem_exclusion_files, split_word_parts, split_at_joiners, "
        "unify_apostrophes, stemmer, stem_overrides, stem_override_files",
        id="unknown-key",
    ),
    pytest.param(
        """\
        # comment
        [analyser]
        stemming = false
        """,
        2,
        "analyser",
        "unknown key (did you mean 'analyzer'?); expected one of analyzer, extraction, "
        "rules, query",
        id="unknown-table",
    ),
    pytest.param(
        """\
        [extraction]
        min_term_length = 3

        [query]
        match_adjacent_clauses = "yes"
        """,
        5,
        "query.match_adjacent_clauses",
        "expected true or false, got a string ('yes')",
        id="string-for-boolean",
    ),
    pytest.param(
        """\
        [extraction]
          min_term_length = 0
        """,
        2,
        "extraction.min_term_length",
        "must be at least 1, got 0",
        id="too-small",
    ),
    pytest.param(
        """\
        [rules]
        max_load_bytes = -1
        """,
        2,
        "rules.max_load_bytes",
        "must be at least 0, got -1",
        id="negative-limit",
    ),
    pytest.param(
        """\
        [rules]
        max_load_rules = 18446744073709551616
        """,
        2,
        "rules.max_load_rules",
        "must be at most 18446744073709551615, got 18446744073709551616",
        id="too-large",
    ),
    pytest.param(
        """\
        [extraction]
        min_term_length = 2.5
        """,
        2,
        "extraction.min_term_length",
        "expected an integer, got a float (2.5)",
        id="float-for-integer",
    ),
    pytest.param(
        """\
        [extraction]
        min_term_length = true
        """,
        2,
        "extraction.min_term_length",
        "expected an integer, got a boolean (True)",
        id="boolean-for-integer",
    ),
    pytest.param(
        """\
        [extraction]
        character_policy = "letters"
        """,
        2,
        "extraction.character_policy",
        "expected one of ANY, ALPHABETIC, ASCII_ALPHABETIC, got a string ('letters')",
        id="unknown-policy",
    ),
    pytest.param(
        """\
        [analyzer]
        stop_words = "the"
        """,
        2,
        "analyzer.stop_words",
        "stop_words must be a collection of str, not a single str",
        id="string-for-array",
    ),
    pytest.param(
        """\
        [analyzer]
        stem_exclusion_set = [
          "running",
          3,
        ]
        """,
        2,
        "analyzer.stem_exclusion_set",
        "stem_exclusion_set must hold str, not int",
        id="array-of-mixed",
    ),
    pytest.param(
        """\
        analyzer = 3
        """,
        1,
        "analyzer",
        "expected a table, got an integer (3)",
        id="value-for-table",
    ),
    pytest.param(
        """\
        # The shop's settings.
        analyzer.stemming = false
        analyzer.folding = true
        """,
        3,
        "analyzer.folding",
        "unknown key (did you mean 'ascii_folding'?); expected one of "
        "unicode_normalization, lowercase, english_possessive, stop_filter, stemming, "
        "ascii_folding, use_default_stop_words, stop_words, stop_word_files, "
        "stem_exclusion_set, stem_exclusion_files, split_word_parts, split_at_joiners, "
        "unify_apostrophes, stemmer, stem_overrides, stem_override_files",
        id="dotted-keys",
    ),
    pytest.param(
        """\
        [rules]
        files = []

        [query]
        "deduplicate_alternatives" = true
        'match adjacent' = true
        """,
        6,
        "query.match adjacent",
        "unknown key (did you mean 'match_adjacent_clauses'?); expected one of "
        "deduplicate_alternatives, match_adjacent_clauses",
        id="quoted-keys",
    ),
    pytest.param(
        """\
        [extraction]
        min_term_length = 2
        [ query ]
        other = 1
        """,
        4,
        "query.other",
        "unknown key; expected one of deduplicate_alternatives, match_adjacent_clauses",
        id="spaced-header",
    ),
    pytest.param(
        """\
        [analyzer]
        stemming = true
        query = { match_adjacent_clauses = true, joined = 1 }
        """,
        3,
        "analyzer.query",
        "unknown key; expected one of "
        "unicode_normalization, lowercase, english_possessive, stop_filter, stemming, "
        "ascii_folding, use_default_stop_words, stop_words, stop_word_files, "
        "stem_exclusion_set, stem_exclusion_files, split_word_parts, split_at_joiners, "
        "unify_apostrophes, stemmer, stem_overrides, stem_override_files",
        id="inline-table-in-table",
    ),
    pytest.param(
        """\
        query = { match_adjacent_clauses = true, joined = 1 }
        """,
        1,
        "query.joined",
        "unknown key; expected one of deduplicate_alternatives, match_adjacent_clauses",
        id="inline-table",
    ),
    pytest.param(
        """\
        [analyzer]
        use_default_stop_words = true
        stop_words = ["the"]
        """,
        3,
        "analyzer.stop_words",
        "stop words are not used when use_default_stop_words is true",
        id="stop-words-unused",
    ),
    pytest.param(
        """\
        [analyzer]
        stop_word_files = ["{missing}"]
        """,
        2,
        "analyzer.stop_word_files",
        "failed to open word list: {missing}",
        id="missing-word-file",
    ),
    pytest.param(
        """\
        [rules]
        max_load_files = 5
        files = ["{missing}"]
        """,
        3,
        "rules.files",
        "failed to open rewrite file: {missing}",
        id="missing-rule-file",
    ),
    pytest.param(
        """\
        [analyzer
        stemming = false
        """,
        1,
        "",
        "invalid TOML: Expected ']' at the end of a table declaration (at line 1, column 10)",
        id="not-toml",
    ),
    pytest.param(
        """\
        [analyzer]
        stemming = false
        stemming = true
        """,
        3,
        "",
        "invalid TOML: Cannot overwrite a value (at line 3, column 16)",
        id="key-twice",
    ),
]


@pytest.mark.parametrize(("text", "line", "key", "message"), ERRORS)
def test_mistakes_are_named_with_their_line_and_key(
    tmp_path: pathlib.Path, text: str, line: int, key: str, message: str
) -> None:
    missing = tmp_path / "missing.txt"
    path = tmp_path / "wordmill.toml"
    path.write_text(textwrap.dedent(text).replace("{missing}", str(missing)))
    with pytest.raises(ConfigError) as raised:
        load_config(path)
    error = raised.value
    message = message.replace("{missing}", str(missing))
    assert (error.file, error.line, error.key, error.message) == (
        str(path),
        line,
        key,
        message,
    )
    place = f"{path}:{line}" if line else str(path)
    assert str(error) == (f"{place}: {key}: {message}" if key else f"{place}: {message}")
    assert isinstance(error, ValueError)


def test_text_that_is_not_utf8(tmp_path: pathlib.Path) -> None:
    write(
        tmp_path,
        {
            "bad.toml": b"# caf\xe9\n",
            "words.toml": "\n[analyzer]\nstop_word_files = ['words.txt']\n",
            "words.txt": b"the\ncaf\xe9\n",
        },
    )
    with pytest.raises(ConfigError) as raised:
        load_config(tmp_path / "bad.toml")
    assert (raised.value.line, raised.value.message) == (
        1,
        "not valid UTF-8 text (byte 0xe9)",
    )
    with pytest.raises(ConfigError) as raised:
        load_config(tmp_path / "words.toml")
    assert (raised.value.line, raised.value.key, raised.value.message) == (
        3,
        "analyzer.stop_word_files",
        f"word list is not valid UTF-8 at line 2: {tmp_path / 'words.txt'}",
    )


def test_errors_inside_rule_files_are_the_loaders(tmp_path: pathlib.Path) -> None:
    write(
        tmp_path,
        {
            "wordmill.toml": "[rules]\nfiles = ['shop.rules']\n",
            "shop.rules": "tv -> television;\n\nbroken;\n",
        },
    )
    with pytest.raises(RewriteRuleError) as raised:
        load_config(tmp_path / "wordmill.toml")
    assert (raised.value.file, raised.value.line) == (str(tmp_path / "shop.rules"), 3)
    assert raised.value.message == "invalid rewrite statement: broken"


def test_a_limit_of_the_configuration_applies(tmp_path: pathlib.Path) -> None:
    write(
        tmp_path,
        {
            "wordmill.toml": "[rules]\nfiles = ['shop.rules']\nmax_load_rules = 1\n",
            "shop.rules": "tv -> television; car => auto;\n",
        },
    )
    with pytest.raises(RuntimeError):
        load_config(tmp_path / "wordmill.toml")


def test_a_missing_configuration_is_an_os_error(tmp_path: pathlib.Path) -> None:
    with pytest.raises(FileNotFoundError):
        load_config(tmp_path / "missing.toml")


def test_rules_of_the_configuration_are_the_package_records(shop: pathlib.Path) -> None:
    config = load_config(shop)
    assert config.rules[0].definition == RewriteDefinition(
        "tv", "television", native.RewriteKind.CANONICAL
    )


@pytest.mark.alone
@pytest.mark.skipif(not os.path.exists("/dev/zero"), reason="no /dev/zero")
@pytest.mark.parametrize("kind", ["device", "fifo", "directory", "too-large"])
def test_a_configuration_file_must_be_a_regular_file_of_bounded_size(
    tmp_path: pathlib.Path, kind: str
) -> None:
    if kind == "device":
        path = pathlib.Path("/dev/zero")
    elif kind == "fifo":
        path = tmp_path / "wordmill.toml"
        os.mkfifo(path)
    elif kind == "directory":
        path = tmp_path
    else:
        path = tmp_path / "huge.toml"
        with open(path, "wb") as huge:
            huge.truncate(MAX_CONFIG_BYTES + 1)
    started = time.monotonic()
    with pytest.raises(ConfigError) as raised:
        load_config(path)
    assert time.monotonic() - started < 5
    expected = (
        f"larger than the limit of {MAX_CONFIG_BYTES} bytes for a configuration"
        if kind == "too-large"
        else "not a regular file"
    )
    assert (raised.value.file, raised.value.line, raised.value.message) == (str(path), 0, expected)
