"""A search of bare words and phrases takes its page by scoring only the
matches that can still reach it (wordmill_top in sqlite/extension.cpp);
here, on random queries over the committed corpus sample, it gives the
hits that scoring every match gives: the same documents in the same order
with the same scores to the bit, the same snippets, on every page, and the
same count. Real SQLite, the installed package and its extension."""

from __future__ import annotations

import collections
import pathlib
import random
import re

import pytest
from wordmill import Index
from wordmill.query import RewriteDefinition, RewriteKind

SAMPLE = pathlib.Path(__file__).resolve().parents[2] / "bench" / "data" / "english_sample.txt"


def sample_lines() -> list[str]:
    text = SAMPLE.read_text("utf-8", errors="replace")
    return [" ".join(line.split()) for line in text.splitlines() if line.strip()]


@pytest.fixture(scope="module")
def corpus(tmp_path_factory: pytest.TempPathFactory) -> tuple[Index, list[str], list[int]]:
    """An index of the sample's lines, some with the next line as a title,
    some added twice (equal scores, which only the rowid orders), and the
    sample's words with their counts."""
    lines = sample_lines()
    index = Index(tmp_path_factory.mktemp("topk") / "topk.db")
    chooser = random.Random(7)
    for number, line in enumerate(lines):
        title = lines[number + 1] if chooser.random() < 0.1 and number + 1 < len(lines) else None
        fields = {"n": number} if chooser.random() < 0.05 else None
        index.add(line, source=f"line/{number}", title=title, fields=fields)
        if chooser.random() < 0.03:
            index.add(line, source=f"again/{number}", title=title)
    index.commit()
    counts = collections.Counter(
        word for line in lines for word in re.findall(r"[a-z]{3,}", line.lower())
    )
    words = [word for word, _ in counts.most_common(2000)]
    return index, words, [counts[word] for word in words]


def random_query(chooser: random.Random, words: list[str], weights: list[int]) -> str:
    """Bare words drawn by frequency, with now and then a quoted phrase, a
    prefix, a required or an excluded word."""
    clauses = []
    for _ in range(chooser.choice([1, 1, 2, 3, 3, 5, 8, 12])):
        word = chooser.choices(words, weights)[0]
        roll = chooser.random()
        if roll < 0.1:
            clauses.append('"' + " ".join(chooser.choices(words, weights, k=2)) + '"')
        elif roll < 0.18:
            clauses.append(word[: chooser.randint(2, 4)] + "*")
        elif roll < 0.2:
            clauses.append(chooser.choice("+-") + word)
        else:
            clauses.append(word)
    return " ".join(clauses)


def plain(index: Index, query: str, limit: int, offset: int, **settings: object) -> list:
    """The page as scoring every match with bm25 gives it."""
    expression, _ = index._expression(query, settings.get("rules", ()), False, True, False)  # type: ignore[arg-type]
    if expression is None:
        return []
    return index._matches(expression, limit, offset, False)


def test_pruned_pages_are_those_of_scoring_every_match(
    corpus: tuple[Index, list[str], list[int]],
) -> None:
    index, words, weights = corpus
    chooser = random.Random(20270105)
    pruned = 0
    for _ in range(250):
        query = random_query(chooser, words, weights)
        _, any_of = index._expression(query, (), False, True, False)
        pruned += any_of
        total = index.count(query)
        assert total == len(plain(index, query, 10**6, 0)), query
        limit = chooser.choice([1, 3, 10, 10, 50])
        offsets = {0, limit, chooser.randint(0, max(total, 1)), max(total - 1, 0), total + 5}
        for offset in sorted(offsets):
            found = index.search(query, limit=limit, offset=offset)
            assert found == plain(index, query, limit, offset), (query, limit, offset)
            expression, _ = index._expression(query, (), False, True, False)
            if any_of and expression is not None:
                # Both ways of reading a page's snippets, whichever the search took.
                top = index._top_hits(expression, limit, offset)[:3]
                for by_range in (True, False):
                    assert index._page_hits(expression, *top, by_range=by_range) == found
            # Equal hits compare equal scores as floats; these are the bits.
            assert [hit.score.hex() for hit in found] == [
                hit.score.hex() for hit in plain(index, query, limit, offset)
            ]
    # Most queries are bare words and phrases, the pruned kind.
    assert pruned > 150


def test_ties_are_ordered_by_the_order_documents_were_added(
    corpus: tuple[Index, list[str], list[int]],
) -> None:
    index, words, _ = corpus
    # A document added twice scores the same both times, for any query.
    lines = sample_lines()
    twice = [
        hit
        for hit in index.search(" ".join(words[100:140]), limit=10**6)
        if hit.source.startswith("again/")
    ]
    assert twice
    for hit in twice:
        number = hit.source.removeprefix("again/")
        query = " ".join(re.findall(r"[a-z]{3,}", lines[int(number)].lower())[:8])
        if not query:
            continue
        found = index.search(query, limit=10**6)
        sources = [h.source for h in found]
        first, second = sources.index(f"line/{number}"), sources.index(f"again/{number}")
        assert found[first].score == found[second].score
        assert first < second
        assert found == plain(index, query, 10**6, 0)


def test_rules_and_their_alternatives_are_pruned_as_they_are_scored(
    corpus: tuple[Index, list[str], list[int]],
) -> None:
    index, words, weights = corpus
    chooser = random.Random(40)
    kinds = [RewriteKind.CANONICAL, RewriteKind.EQUIVALENT, RewriteKind.EXPANSION]
    for _ in range(40):
        rules = [
            RewriteDefinition(
                match=" ".join(chooser.choices(words[:200], k=chooser.choice([1, 2]))),
                rewrite=" ".join(chooser.choices(words[:400], k=chooser.choice([1, 1, 2]))),
                kind=chooser.choice(kinds),
            )
            for _ in range(chooser.randint(1, 4))
        ]
        query = " ".join(chooser.choices(words[:200], weights[:200], k=chooser.randint(1, 6)))
        for offset in (0, 10):
            found = index.search(query, limit=10, offset=offset, rules=rules)
            assert found == plain(index, query, 10, offset, rules=rules), (query, rules)


def test_the_lengths_kept_between_searches_follow_every_change(tmp_path: pathlib.Path) -> None:
    """A connection keeps every document's length once its searches have
    looked up enough of them. The id of a document removed and committed
    is given again to the next one added, of another length: each such change, committed here or
    by another connection, in a transaction or rolled back, must show in the
    next search as it does in bm25's."""
    lines = sample_lines()[:3000]
    counts = collections.Counter(
        word for line in lines for word in re.findall(r"[a-z]{4,}", line.lower())
    )
    queries = [word for word, _ in counts.most_common(12)]
    path = tmp_path / "kept.db"
    index = Index(path)

    def same(note: str) -> None:
        for query in queries:
            # Often enough for the lookups to pay for reading every length.
            for _ in range(3):
                found = index.search(query, limit=20)
            assert found == plain(index, query, 20, 0), (note, query)

    for number, line in enumerate(lines):
        index.add(line, source=f"line/{number}")
    # Short documents of the queries' words, each at the top of its query.
    index.add(queries[0], source="new/1")
    same("before the first commit")
    index.commit()
    same("after the commit")
    index.remove("new/1")
    index.commit()
    same("after a removal")
    index.add(" ".join([queries[0]] * 3), source="new/2")
    index.commit()
    same("after an id given again")
    index.remove("new/2")
    index.add(queries[1], source="new/3")
    same("inside a transaction")
    index.rollback()
    same("after a rollback")
    with Index(path) as other:
        other.remove("new/2")
        other.commit()
        other.add(" ".join([queries[0]] * 2), source="other/1")
    same("after another connection's commits")
    index.close()


def test_ids_far_apart_after_removals_give_the_same_pages(tmp_path: pathlib.Path) -> None:
    """Where few documents are left of many, their ids are too far apart
    to be places in a list, and the phrases' matches are merged instead."""
    lines = sample_lines()
    with Index(tmp_path / "sparse.db") as index:
        for number, line in enumerate(lines):
            index.add(line, source=f"line/{number}" if number % 50 else f"kept/{number}")
        index.commit()
        for number in range(len(lines)):
            if number % 50:
                index.remove(f"line/{number}")
        index.commit()
        assert len(index) * 50 < len(lines) + 50
        kept = [lines[number] for number in range(0, len(lines), 50)]
        counts = collections.Counter(
            word for line in kept for word in re.findall(r"[a-z]{3,}", line.lower())
        )
        words = [word for word, _ in counts.most_common(300)]
        chooser = random.Random(50)
        for _ in range(60):
            query = " ".join(chooser.sample(words, chooser.choice([1, 2, 4, 8])))
            for offset in (0, 5):
                assert index.search(query, limit=5, offset=offset) == plain(
                    index, query, 5, offset
                ), query


# Documents where a snippet's window and brackets take FTS5's rules at their
# edges, each with queries of bare words, phrases and prefixes.
SNIPPET_CASES = [
    # Sentences: a window may start at one (after whitespace after "." or
    # ":"), and one that starts the text counts more.
    (
        "One two three four. Five six seven eight nine ten: eleven twelve thirteen "
        "fourteen fifteen sixteen seventeen eighteen nineteen twenty.",
        ["seven", "twelve", "eighteen twenty", "nine thirteen", '"eleven twelve"'],
    ),
    # No space after the stop: no sentence starts there.
    (
        "alpha beta.gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi "
        "omicron pi rho sigma tau",
        ["gamma", "sigma", "delta tau", "omicron*"],
    ),
    # Overlapping instances of two phrases bracket as one; a phrase twice.
    (
        "the red fox jumps over the red fox and the lazy dog sleeps while the red fox runs",
        ['"red fox" "fox jumps"', '"red fox" "red fox"', "fox fox", '"lazy dog" sleeps'],
    ),
    # Shorter than a window; a match at the last token.
    ("short text here", ["here", "short", "tex*", '"text here"']),
    # Text beyond ASCII: brackets fall at byte offsets of UTF-8.
    (
        "Straße naïve café — “quoted” words ⟨angle⟩ and more € signs after the café",
        ["café", "straße", "naïve quoted", "angle signs", "caf*"],
    ),
    # Long, with matches at both ends and none in the middle.
    (
        "start " + " ".join(f"filler{n}" for n in range(60)) + " finish. finish again",
        ["start finish", "finish", "start", "fill*"],
    ),
]


def test_snippets_made_with_the_hits_are_those_of_fts5(tmp_path: pathlib.Path) -> None:
    """The snippets of a pruned page are made beside its hits, from each
    hit's body (wordmill_top); here they equal FTS5's snippet() at the
    edges of its rules: sentences, short and long texts, overlapping and
    repeated phrases, prefixes, UTF-8, and a match in the title alone."""
    with Index(tmp_path / "snippets.db") as index:
        for number, (text, _) in enumerate(SNIPPET_CASES):
            index.add(text, source=f"case/{number}")
            index.add("nothing of the queries", source=f"titled/{number}", title=text)
        # Ones of the same words that score otherwise, so pages hold several.
        for number, (text, _) in enumerate(SNIPPET_CASES):
            index.add(text + " " + text, source=f"twice/{number}")
        index.commit()
        made = 0
        for _, queries in SNIPPET_CASES:
            for query in queries:
                expression, any_of = index._expression(query, (), False, True, False)
                assert any_of and expression is not None
                for limit, offset in ((10, 0), (1, 1), (2, 3)):
                    # Searched twice: once before its scores are kept, once after.
                    for _ in range(2):
                        found = index.search(query, limit=limit, offset=offset)
                        assert found == plain(index, query, limit, offset), (query, offset)
                    snippets = index._top_hits(expression, limit, offset, snippets=True)[3]
                    if found:
                        assert snippets == [hit.snippet for hit in found], query
                        made += 1
        assert made > 40


def test_a_bare_clause_no_rule_changed_widens_as_any_clause_does(
    corpus: tuple[Index, list[str], list[int]],
) -> None:
    """A bare word or phrase that no rule changed takes a short way to its
    phrase; given its words typed twice (which widen nothing more), the
    clause takes the general way, and the two give the same expression
    and the same counts of terms and phrases."""
    import wordmill.index as index_module

    index, words, weights = corpus
    chooser = random.Random(60)
    rules = [RewriteDefinition(match=words[3], rewrite=words[7], kind=RewriteKind.EQUIVALENT)]
    short = 0
    for _ in range(200):
        query = random_query(chooser, words, weights)
        analyzer = index.query_analyzer(rules if chooser.random() < 0.3 else ())
        parsed = analyzer.parse(query)
        analyzed = analyzer.analyze(parsed)
        own = index_module._own_clauses(parsed, analyzed, index._analyzer)
        for clause, typed in zip(analyzed.clauses, own, strict=True):
            counts, again = [0, 0], [0, 0]
            made = index_module._widened_clause(clause, typed, counts)
            general = index_module._widened_clause(clause, [*typed, *typed], again)
            assert (made, counts) == (general, again), (query, clause.text)
            short += len(typed) == 1 and typed[0].terms == clause.terms and not clause.alternatives
    assert short > 300
