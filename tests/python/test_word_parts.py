"""split_word_parts (with and without split_at_joiners) and
unify_apostrophes held against a plain reference of their rules, on
generated identifiers and on the committed corpus sample, and the options
through the package."""

from __future__ import annotations

import pathlib
import random
import unicodedata

import pytest
import wordmill

SAMPLE = pathlib.Path(__file__).resolve().parents[2] / "bench" / "data" / "english_sample.txt"
SEED = 20270103

# ----------------------------------------------------------- the reference

UPPER, LOWER, CASELESS, DIGIT, LOW_LINE, FULL_STOP, OTHER = range(7)


def char_class(c: str) -> int:
    if c == "_":
        return LOW_LINE
    if c == ".":
        return FULL_STOP
    category = unicodedata.category(c)
    if category == "Lu":
        return UPPER
    if category == "Ll":
        return LOWER
    if category in ("Lt", "Lm", "Lo"):
        return CASELESS
    if category == "Nd":
        return DIGIT
    return OTHER


def attaches(c: str) -> bool:
    return unicodedata.category(c) in ("Mn", "Mc", "Me", "Cf")


def units(text: str) -> int:
    return len(text.encode("utf-16-le")) // 2


APOSTROPHES = ("'", "\u2019", "\uff07")


def reference_parts(token: str, joiners: bool = False) -> list[tuple[str, int, int]]:
    """The parts of a token with their UTF-16 ranges inside it, by the rules
    as docs/python.md gives them (with the joiners' cuts when `joiners`),
    one character at a time."""
    characters: list[str] = []  # each with the marks that follow it
    for c in token:
        if characters and attaches(c):
            characters[-1] += c
        else:
            characters.append(c)
    classes = [char_class(c[0]) for c in characters]
    letters = (UPPER, LOWER, CASELESS)

    def joiner_cut(i: int) -> bool:
        if not 0 < i < len(characters) - 1:
            return False
        before, after = classes[i - 1], classes[i + 1]
        if characters[i][0] == "@":
            return before in letters + (DIGIT,) and after in letters + (DIGIT,)
        possessive = i + 2 == len(characters) and characters[i + 1] in ("s", "S")
        return (
            characters[i][0] in APOSTROPHES
            and before in letters
            and after in letters
            and not possessive
        )

    def dropped(i: int) -> bool:
        if classes[i] == LOW_LINE:
            return True
        if joiners and joiner_cut(i):
            return True
        return (
            classes[i] == FULL_STOP
            and 0 < i < len(classes) - 1
            and classes[i - 1] in letters
            and classes[i + 1] in letters
        )

    def cut_before(i: int) -> bool:
        before, here = classes[i - 1], classes[i]
        after = classes[i + 1] if i + 1 < len(classes) else OTHER
        return (
            (before == LOWER and here == UPPER)
            or (before == UPPER and here == UPPER and after == LOWER)
            or (before in letters and here == DIGIT)
            or (before == DIGIT and here in letters)
        )

    pieces: list[list[int]] = []
    current: list[int] | None = None
    for i in range(len(characters)):
        if dropped(i):
            current = None
            continue
        if current is not None and cut_before(i):
            current = None
        if current is None:
            current = []
            pieces.append(current)
        current.append(i)
    parts = []
    for piece in pieces:
        start = units("".join(characters[: piece[0]]))
        text = "".join(characters[i] for i in piece)
        parts.append((text, start, start + units(text)))
    return parts


def unified(token: str) -> str:
    return token.replace("\u2019", "'").replace("\uff07", "'")


ALL_OFF = dict(
    unicode_normalization=False,
    lowercase=False,
    english_possessive=False,
    stop_filter=False,
    stemming=False,
)


def expected_tokens(
    text: str, split: bool, unify: bool, joiners: bool = False
) -> list[tuple[str, int, int, int]]:
    """(text, start, end, position) of the tokens the two stages should give,
    from the tokenizer's tokens and the reference."""
    expected = []
    position = -1
    gap = 0
    for token in wordmill.EnglishAnalyzer(**ALL_OFF).analyze(text):
        gap += token.position_increment
        parts = (
            reference_parts(token.text, joiners)
            if split
            else [(token.text, 0, token.end_offset - token.start_offset)]
        )
        for part, start, end in parts:
            position += gap
            gap = 0
            if unify:
                part = unified(part)
            expected.append((part, token.start_offset + start, token.start_offset + end, position))
            gap = 1
        if parts:
            gap = 0
    return expected


def analyzed(
    text: str, split: bool, unify: bool, joiners: bool = False
) -> list[tuple[str, int, int, int]]:
    analyzer = wordmill.EnglishAnalyzer(
        **ALL_OFF, split_word_parts=split, unify_apostrophes=unify, split_at_joiners=joiners
    )
    return [(t.text, t.start_offset, t.end_offset, t.position) for t in analyzer.analyze(text)]


# ------------------------------------------------------- generated identifiers

# Pieces of identifiers, file names and prose, each kind in scripts with and
# without case, and the characters the rules look at, from blocks whose
# General_Category has stood unchanged through many Unicode versions (the
# extension's ICU and this interpreter's unicodedata may be of different ones).
PIECES = [
    "get",
    "Element",
    "HTTP",
    "Server",
    "utf",
    "8",
    "11",
    "3",
    "_",
    "__",
    ".",
    "'",
    "\u2019",
    "\uff07",
    ":",
    "s",
    "S",
    "x",
    "X",
    "ΣΟΦΙΑ",
    "λόγος",
    "Москва",
    "ДОМ",
    "שלום",
    "\u0661\u0662",  # Arabic-Indic digits
    "e\u0301",  # e and a combining acute accent
    "\u00c9",
    "\U00010400",  # DESERET CAPITAL LETTER LONG I, two UTF-16 units
    "\U00010428",  # its small letter
    "\u01c5",  # a title-case letter, which has no case here
    "\u02b0",  # a modifier letter
    " ",
    "-",
    "@",
]


def generated_texts(count: int) -> list[str]:
    rng = random.Random(SEED)
    return ["".join(rng.choice(PIECES) for _ in range(rng.randint(1, 12))) for _ in range(count)]


def test_the_reference_reads_the_documented_examples() -> None:
    # The reference itself, on the examples of docs/python.md.
    examples = {
        "fix_memory_leak": ["fix", "memory", "leak"],
        "os.path.join": ["os", "path", "join"],
        "getElementById": ["get", "Element", "By", "Id"],
        "HTTPServer": ["HTTP", "Server"],
        "ΣΟΦΙΑλόγος": ["ΣΟΦΙ", "Αλόγος"],
        "utf8": ["utf", "8"],
        "X11": ["X", "11"],
        "_init_": ["init"],
        "3.14": ["3.14"],
        "don't": ["don't"],
        "___": [],
    }
    for token, parts in examples.items():
        assert [part for part, _, _ in reference_parts(token)] == parts, token
    joined = {
        "jloup@gzip.org": ["jloup", "gzip", "org"],
        "gzip'd": ["gzip", "d"],
        "don't": ["don", "t"],
        "John's": ["John's"],
        "O'Neill's": ["O", "Neill's"],
        "O\u2019Neill": ["O", "Neill"],
        "a1@b2": ["a", "1", "b", "2"],
        "90's": ["90's"],
        "user@": ["user@"],
    }
    for token, parts in joined.items():
        assert [part for part, _, _ in reference_parts(token, joiners=True)] == parts, token


STAGE_SETTINGS = pytest.mark.parametrize(
    ("split", "unify", "joiners"),
    [
        (True, False, False),
        (False, True, False),
        (True, True, False),
        (True, False, True),
        (True, True, True),
    ],
    ids=["split", "unify", "both", "joiners", "all"],
)


@STAGE_SETTINGS
def test_the_stages_give_the_references_tokens_on_generated_identifiers(
    split: bool, unify: bool, joiners: bool
) -> None:
    for text in generated_texts(3000):
        assert analyzed(text, split, unify, joiners) == expected_tokens(
            text, split, unify, joiners
        ), (SEED, text)


@STAGE_SETTINGS
def test_the_stages_give_the_references_tokens_on_the_corpus_sample(
    split: bool, unify: bool, joiners: bool
) -> None:
    for line in SAMPLE.read_text("utf-8").splitlines():
        assert analyzed(line, split, unify, joiners) == expected_tokens(
            line, split, unify, joiners
        ), line


def test_the_terms_calls_give_the_terms_of_analyze() -> None:
    # analyze_terms runs the chain on the scanner's words without tokens,
    # through the per-thread memo: it must give each part's term as analyze.
    for options in (
        dict(split_word_parts=True),
        dict(split_word_parts=True, unify_apostrophes=True, ascii_folding=True),
        dict(split_word_parts=True, split_at_joiners=True),
    ):
        analyzer = wordmill.EnglishAnalyzer(**options)
        texts = generated_texts(500) + SAMPLE.read_text("utf-8").splitlines()[:2000]
        for text in texts:
            assert analyzer.analyze_terms(text) == [t.text for t in analyzer.analyze(text)], text


# ------------------------------------------------------------ the package


def test_both_options_are_off_by_default_and_change_nothing_then() -> None:
    text = "fix_memory_leak_in_attr getElementById don’t HTTPServer utf8"
    default = wordmill.EnglishAnalyzer()
    off = wordmill.EnglishAnalyzer(split_word_parts=False, unify_apostrophes=False)
    assert (default.options.split_word_parts, default.options.unify_apostrophes) == (False, False)
    assert (
        default.analyze_terms(text)
        == off.analyze_terms(text)
        == [
            "fix_memory_leak_in_attr",
            "getelementbyid",
            "don’t",
            "httpserver",
            "utf8",
        ]
    )


@pytest.mark.parametrize(
    ("options", "text", "terms"),
    [
        (dict(split_word_parts=True), "fix_memory_leak_in_attr", ["fix", "memori", "leak", "attr"]),
        (dict(split_word_parts=True), "os.path.join bzlib.c", ["os", "path", "join", "bzlib", "c"]),
        (
            dict(split_word_parts=True),
            "getElementById HTTPServer",
            ["get", "element", "id", "http", "server"],
        ),
        (dict(unify_apostrophes=True), "don’t DON＇T", ["don't", "don't"]),
        (dict(unify_apostrophes=True, stop_words=["don't"]), "don’t stop", ["stop"]),
        (dict(split_word_parts=True, unify_apostrophes=True), "can’t_stop", ["can't", "stop"]),
    ],
    ids=["underscores", "full-stops", "case", "apostrophes", "stop-word", "both"],
)
def test_each_option_on(options: dict, text: str, terms: list[str]) -> None:
    assert wordmill.EnglishAnalyzer(**options).analyze_terms(text) == terms


def test_a_query_finds_the_parts_of_an_identifier(tmp_path: pathlib.Path) -> None:
    analyzer = wordmill.EnglishAnalyzer(split_word_parts=True)
    with wordmill.Index(tmp_path / "parts.db", analyzer=analyzer) as index:
        index.add("fix_memory_leak_in_attr", source="changelog")
        index.add("a leak of memory", source="prose")
        found = {
            query: sorted(hit.source for hit in index.search(query))
            for query in ('"memory leak"', "leak", "fix_memory_leak", "memory_leak_in_attr")
        }
    assert found == {
        '"memory leak"': ["changelog"],
        "leak": ["changelog", "prose"],
        "fix_memory_leak": ["changelog"],
        "memory_leak_in_attr": ["changelog"],
    }
