"""Fuzz target: queries through Index.explain and Index.search.

The input is an options byte, then "rules \\0 query" when the byte asks for
rules made from the input (each rules line "k match ~ rewrite", the kind
picked by its first byte), else the query alone; the query's bytes that are
not UTF-8 become lone surrogates, as a command line's do. For every query:

- explain gives an FTS5 expression made only of the grammar's own words,
  parentheses, "+" and "*" outside strings, and strings that each hold the
  verbatim marker and one term the query analyzer made, a term of the
  index's table of words (a prefix's expansion), or, before a "*", the end
  of a prefix clause's text as the analyzer normalizes it: no query text
  reaches the structure unnormalized;
- FTS5 accepts that expression: the search runs;
- explain and search raise nothing but ValueError, with FTS5's own syntax
  (fts=True) too.

    .venv/bin/python fuzz/fuzz_search_expression.py CORPUS_DIR -max_total_time=60

It takes libFuzzer's flags (atheris runs it). Without atheris it replays the
files and directories named, as the C++ targets' replay driver does.
Seeded by hand with the query syntax's cases: operators, phrases, prefixes,
rules that fire, and FTS5's syntax.
"""

from __future__ import annotations

import contextlib
import os
import re
import sys
import tempfile
from collections.abc import Callable, Collection
from contextlib import AbstractContextManager, nullcontext

try:
    import atheris
except ImportError:  # replay only
    atheris = None

_instrumented: Callable[[], AbstractContextManager[object]] = (
    atheris.instrument_imports if atheris is not None else nullcontext
)
with _instrumented():
    from wordmill import EnglishAnalyzer, Index
    from wordmill.index import WORDS_TABLE
    from wordmill.query import QueryParser, RewriteDefinition, RewriteKind
    from wordmill.sqlite import VERBATIM_MARKER

DOCUMENTS = [
    "The ship's chandlery opened in 1952.",
    "Deprecated: a DeprecationWarning on the deprecation of tempfile.mktemp()",
    "Running shoes for the New York City marathon",
    "A television in every car; the automobile's wi-fi",
    'He said "don\u2019t" to the caf\u00e9 owner, fooBar_baz.qux',
]
RULES = [
    RewriteDefinition(match="tv", rewrite="television", kind=RewriteKind.CANONICAL),
    RewriteDefinition(match="nyc", rewrite="new york city", kind=RewriteKind.EQUIVALENT),
    RewriteDefinition(match="car", rewrite="automobile", kind=RewriteKind.EXPANSION),
    RewriteDefinition(match="quote", rewrite='say "hi', kind=RewriteKind.EQUIVALENT),
]


def _indexes() -> list[Index]:
    directory = tempfile.mkdtemp(prefix="wordmill-fuzz-")
    made = []
    for number, analyzer in enumerate(
        [
            EnglishAnalyzer(),
            EnglishAnalyzer(stemming=False, split_word_parts=True, stop_filter=False),
        ]
    ):
        index = Index(os.path.join(directory, f"{number}.db"), analyzer=analyzer)
        for document_number, text in enumerate(DOCUMENTS):
            index.add(text, source=f"doc/{document_number}")
        index.commit()
        made.append(index)
    return made


INDEXES = _indexes()
# The terms a prefix may expand to: those of the documents' words.
WORD_TERMS = [
    {row[0] for row in index._connection.execute(f"SELECT term FROM {WORDS_TABLE}")}
    for index in INDEXES
]


def _rules_of(text: str) -> list[RewriteDefinition]:
    rules = []
    kinds = [RewriteKind.CANONICAL, RewriteKind.EQUIVALENT, RewriteKind.EXPANSION]
    for line in text.split("\n"):
        match, tilde, rewrite = line[1:].partition("~")
        if line and tilde:
            rules.append(
                RewriteDefinition(match=match, rewrite=rewrite, kind=kinds[ord(line[0]) % 3])
            )
    return rules


def _fts5_string(expression: str, start: int) -> tuple[str, int]:
    """The content of the FTS5 string opening at `start`, and where it ends."""
    pieces = []
    position = start + 1
    while True:
        close = expression.find('"', position)
        assert close != -1, f"unterminated string in {expression!r}"
        if expression.startswith('""', close):
            pieces.append(expression[position : close + 1])
            position = close + 2
            continue
        pieces.append(expression[position:close])
        return "".join(pieces), close + 1


_OPERATOR = re.compile(r"[()+*]|(?:AND|OR|NOT)(?= |$)")


def check_structure(expression: str, terms: set[str], prefixes: Collection[str] = ()) -> None:
    """Outside strings only the grammar; each string one made term, verbatim,
    or one of `prefixes` where a "*" follows it."""
    assert "\0" not in expression, f"FTS5 reads an expression up to a NUL: {expression!r}"
    position = 0
    while position < len(expression):
        if expression[position] == " ":
            position += 1
        elif expression[position] == '"':
            content, position = _fts5_string(expression, position)
            assert content.startswith(VERBATIM_MARKER), f"{content!r} is not verbatim"
            assert content[1:], f"an empty term in {expression!r}"
            prefix = expression.startswith(" *", position)
            assert content[1:] in terms or (prefix and content[1:] in prefixes), (
                f"{content[1:]!r} is no term of the query"
            )
        else:
            operator = _OPERATOR.match(expression, position)
            assert operator is not None, (
                f"query text outside a string at {position} of {expression!r}"
            )
            position = operator.end()


def test_one_input(data: bytes) -> None:
    if not data:
        return
    options = data[0]
    index = INDEXES[options & 1]
    if options & 2:
        rules_bytes, _, query_bytes = data[1:].partition(b"\0")
        # Rules come from files, read as text: only the query comes from a command line.
        rules = _rules_of(rules_bytes.decode("utf-8", "replace"))
    else:
        query_bytes, rules = data[1:], RULES
    query = query_bytes.decode("utf-8", "surrogateescape")
    settings = {"rules": rules, "adjacent": bool(options & 4), "deduplicate": not options & 8}
    try:
        analyzed, expression = index.explain(query, **settings)
    except ValueError:
        return
    if expression is not None:
        terms = set(WORD_TERMS[options & 1])
        prefixes = set()
        for clause in analyzed.clauses:
            terms.update(clause.terms)
            typed = clause.text.rstrip("*")
            terms.update(index.analyzer.analyze_terms(typed))
            if clause.text.endswith("*"):
                prefixes.update(index.analyzer.normalize(typed[at:]) for at in range(len(typed)))
            for alternative in clause.alternatives:
                terms.update(alternative.terms)
        # A clause rewritten by a rule also matches the words typed, each
        # clause of a joined run on its own.
        for part in QueryParser().parse(query).clauses:
            terms.update(index.analyzer.analyze_terms(part.text.rstrip("*")))
        check_structure(expression, terms, prefixes)
    # The expression was made once; FTS5 must take it.
    index.search(query, limit=3, **settings)
    # Whatever the user typed, FTS5's own syntax is refused with a ValueError only.
    with contextlib.suppress(ValueError):
        index.search(query, limit=3, fts=True)


def _replay(paths: list[str]) -> None:
    files = []
    for path in paths:
        if os.path.isdir(path):
            files.extend(sorted(os.path.join(path, name) for name in os.listdir(path)))
        elif not path.startswith("-"):
            files.append(path)
    for name in files:
        with open(name, "rb") as stream:
            test_one_input(stream.read())
    print(f"replayed {len(files)} inputs")


if __name__ == "__main__":
    if atheris is None:
        _replay(sys.argv[1:])
    else:
        atheris.Setup(sys.argv, test_one_input)
        atheris.Fuzz()
