"""The porter2 stemmer held word by word against PyStemmer's English stemmer,
the same algorithm built from its author's own sources: on the system's word
list, on every distinct token of the benchmark corpus when bench/make_corpus.sh
has made it (and of the committed sample always), and on generated words
that put each rule's suffixes behind prefixes, apostrophes, y's and letters
outside ASCII."""

from __future__ import annotations

import pathlib
import random

import _wordmill
import pytest
import Stemmer
import wordmill

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
WORD_LIST = pathlib.Path("/usr/share/dict/words")
# Made by bench/make_corpus.sh, not committed; the sample is.
CORPUS = REPOSITORY / "bench" / "corpus"
SAMPLE = REPOSITORY / "bench" / "data" / "english_sample.txt"
SEED = 20270104

REFERENCE = Stemmer.Stemmer("english")


def tokens_of(path: pathlib.Path) -> set[str]:
    """The distinct tokens the chain hands its stem stage for the text of
    `path`: lowercased, possessives removed, stop words kept, not folded."""
    options = _wordmill.EnglishAnalyzerOptions()
    options.stemming = False
    options.stop_filter = False
    options.ascii_folding = False
    analyzer = _wordmill.EnglishAnalyzer(options)
    tokens: set[str] = set()
    with path.open(encoding="utf-8", errors="replace") as text:
        for line in text:
            tokens.update(analyzer.analyze_terms(line))
    return tokens


def assert_same_stems(words: set[str]) -> None:
    ordered = sorted(words)
    theirs = REFERENCE.stemWords(ordered)
    differing = [
        (word, ours, stem)
        for word, stem in zip(ordered, theirs)
        if (ours := _wordmill._porter2_stem(word)) != stem
    ]
    assert not differing, f"{len(differing)} of {len(ordered)} differ: {differing[:20]}"


def test_every_word_of_the_word_list() -> None:
    assert WORD_LIST.is_file(), f"{WORD_LIST} is missing: scripts/setup.sh installs it (wamerican)"
    words = {line.strip().lower() for line in WORD_LIST.read_text("utf-8").splitlines()}
    words.discard("")
    assert len(words) > 50_000
    assert_same_stems(words)


@pytest.mark.parametrize(
    ("name", "maker"),
    [("english.txt", "bench/make_corpus.sh"), ("mixed_scripts.txt", "bench/mixed_scripts.py")],
)
def test_every_token_of_the_corpus(name: str, maker: str) -> None:
    path = CORPUS / name
    if not path.is_file():
        pytest.skip(f"{path} is made by {maker}")
    tokens = tokens_of(path)
    assert len(tokens) > 10_000
    assert_same_stems(tokens)


def test_every_token_of_the_sample() -> None:
    tokens = tokens_of(SAMPLE)
    assert len(tokens) > 2_000
    assert_same_stems(tokens)


# The suffixes of every step, and the prefixes that set R1 or are exceptional.
SUFFIXES = (
    "' 's 's' sses ies ied us ss s eed eedly ed edly ing ingly y "
    "tional ational enci anci abli entli izer ization ation ator alism aliti alli "
    "fulness ousli ousness iveness iviti biliti bli ogi ogist fulli lessli li "
    "alize icate iciti ical ful ness ative al ance ence er ic able ible ant "
    "ement ment ent ism ate iti ous ive ize ion sion tion e l ll"
).split()
PREFIXES = "gener commun arsen past univers later emerg organ inter ' '' y ay".split()
LETTERS = list("aeiouyybcdlgnstrmpwxz'") + ["é", "ÿ", "ß", "中"]


def test_generated_words() -> None:
    rng = random.Random(SEED)
    words: set[str] = set()
    for _ in range(60_000):
        stem = "".join(rng.choice(LETTERS) for _ in range(rng.choice([0, 1, 1, 2, 2, 3, 4, 6])))
        prefix = rng.choice(PREFIXES) if rng.random() < 0.3 else ""
        suffixes = rng.sample(SUFFIXES, rng.choice([1, 1, 2]))
        words.add(prefix + stem + "".join(suffixes))
    # Every word of up to three letters from a smaller alphabet: the
    # two-letter rule, and the rules that look at a word's first letter.
    small = list("aeyybdsl'") + ["é"]
    words.update(small)
    words.update(a + b for a in small for b in small)
    words.update(a + b + c for a in small for b in small for c in small)
    assert_same_stems(words)


def test_the_chain_stems_with_porter2_when_asked() -> None:
    # Line by line through the whole chain: the stem stage dispatches to the
    # algorithm named, and the terms are the reference's stems of the tokens.
    unstemmed = wordmill.EnglishAnalyzer(stop_filter=False, stemming=False)
    porter2 = wordmill.EnglishAnalyzer(stop_filter=False, stemmer="porter2")
    porter = wordmill.EnglishAnalyzer(stop_filter=False)
    lines = SAMPLE.read_text("utf-8").splitlines()
    differing = [
        line
        for line in lines
        if porter2.analyze_terms(line) != REFERENCE.stemWords(unstemmed.analyze_terms(line))
    ]
    assert not differing, differing[:5]
    # And the default is still the other algorithm, which differs on them.
    assert sum(porter.analyze_terms(line) != porter2.analyze_terms(line) for line in lines) > 100
