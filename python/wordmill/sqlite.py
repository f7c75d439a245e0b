"""Full-text search in SQLite with the English analyzer.

The extension shipped in this package registers the FTS5 tokenizer
`wordmill` (see docs/sqlite.md)::

    import apsw
    from wordmill import sqlite
    connection = apsw.Connection(":memory:")
    sqlite.load(connection)
    connection.execute("CREATE VIRTUAL TABLE docs USING fts5(body, tokenize = 'wordmill')")

`tokenizer_arguments` gives the `tokenize` text of a table analyzed with an
options record, its word sets held inline so that the database needs no
file beside it::

    arguments = sqlite.tokenizer_arguments(EnglishAnalyzerOptions(stemming=False))
    quoted = arguments.replace("'", "''")
    connection.execute(f"CREATE VIRTUAL TABLE docs USING fts5(body, tokenize = '{quoted}')")

`match_expression` turns a query analyzed by `wordmill.query.QueryAnalyzer`,
rewrite rules applied, into the FTS5 expression that finds the documents
the query asks for. `wordmill.Index` builds a whole index on these.
"""

from __future__ import annotations

import pathlib
import sqlite3
from collections.abc import Sequence
from typing import Protocol, TypeAlias

import _wordmill
from _wordmill import query as _native
from _wordmill.query import ClauseOccur

from . import query as _package

# Queries analyzed by wordmill.query.QueryAnalyzer (the package's records) or
# by _wordmill.query.QueryAnalyzer (the extension's), which read alike.
AnalyzedQuery: TypeAlias = _package.AnalyzedQuery | _native.AnalyzedQuery
AnalyzedClause: TypeAlias = _package.AnalyzedClause | _native.AnalyzedClause

__all__ = [
    "ENTRY_POINT",
    "VERBATIM_MARKER",
    "extension_path",
    "load",
    "match_expression",
    "tokenizer_arguments",
]


def __dir__() -> list[str]:
    # What dir() and tab completion offer: the public names not what
    # the module imports for its own use.
    return sorted(__all__)


ENTRY_POINT = "sqlite3_wordmill_init"
# In a MATCH expression, a string that starts with this character is one term
# passed to the index as it is: terms the query analyzer already made would
# otherwise be stemmed a second time.
VERBATIM_MARKER = "\x01"
_EXTENSION_FILE = "libwordmill_sqlite.so"


class ExtensionLoadingConnection(Protocol):
    """What load needs of an APSW connection."""

    def enableloadextension(self, enable: bool, /) -> None: ...

    def loadextension(self, filename: str, entrypoint: str | None = None, /) -> None: ...


def extension_path() -> pathlib.Path:
    """The SQLite extension installed with this package."""
    return pathlib.Path(__file__).resolve().parent / _EXTENSION_FILE


def load(connection: sqlite3.Connection | ExtensionLoadingConnection) -> None:
    """Loads the extension into a connection of the standard library's sqlite3
    module or of APSW. Raises RuntimeError when this Python's sqlite3 module
    was built without extension loading (APSW can always load it)."""
    path = str(extension_path())
    if not isinstance(connection, sqlite3.Connection) and not (
        hasattr(connection, "enableloadextension") and hasattr(connection, "loadextension")
    ):
        raise TypeError(
            "connection must be a sqlite3.Connection or an apsw.Connection, "
            f"not {type(connection).__name__}"
        )
    if isinstance(connection, sqlite3.Connection):
        if not hasattr(connection, "enable_load_extension"):
            raise RuntimeError(
                "this Python's sqlite3 module cannot load extensions; "
                "use a connection of apsw (pip install apsw) instead"
            )
        connection.enable_load_extension(True)
        try:
            # Without an entry point SQLite derives one from the file name,
            # which the extension also exports.
            connection.load_extension(path)
        finally:
            connection.enable_load_extension(False)
        return
    connection.enableloadextension(True)
    try:
        connection.loadextension(path, ENTRY_POINT)
    finally:
        connection.enableloadextension(False)


def _quoted_term(term: str) -> str:
    return '"' + VERBATIM_MARKER + term.replace('"', '""') + '"'


def _phrase(terms: Sequence[str]) -> str:
    # FTS5 joins strings linked by "+" into one phrase.
    return " + ".join(_quoted_term(term) for term in terms)


def _clause_expression(clause: AnalyzedClause) -> str:
    """The clause's terms as a phrase, or any of its alternatives' terms."""
    phrases = [_phrase(clause.terms)]
    for alternative in clause.alternatives:
        # An alternative without terms would match everything; it is left out.
        if alternative.terms:
            phrase = _phrase(alternative.terms)
            if phrase not in phrases:
                phrases.append(phrase)
    return "(" + " OR ".join(phrases) + ")"


def match_expression(query: AnalyzedQuery) -> str | None:
    """The FTS5 expression of an analyzed query, for a table whose tokenizer
    is `wordmill` with the analyzer options the query was analyzed with.

    Every MUST clause must match and no MUST_NOT clause may; the SHOULD
    clauses restrict the result only when there is no MUST clause, and then
    at least one of them must match. A clause matches when its terms, or any
    one of its alternatives' terms, occur as a phrase. Clauses without terms
    are left out. None when nothing positive is left to match.
    """
    if not isinstance(query, (_package.AnalyzedQuery, _native.AnalyzedQuery)):
        raise TypeError(f"query must be an AnalyzedQuery, not {type(query).__name__}")
    groups: dict[ClauseOccur, list[str]] = {
        ClauseOccur.MUST: [],
        ClauseOccur.SHOULD: [],
        ClauseOccur.MUST_NOT: [],
    }
    for clause in query.clauses:
        if clause.terms:
            groups[clause.occur].append(_clause_expression(clause))
    if groups[ClauseOccur.MUST]:
        positive = " AND ".join(groups[ClauseOccur.MUST])
    elif groups[ClauseOccur.SHOULD]:
        positive = " OR ".join(groups[ClauseOccur.SHOULD])
    else:
        return None
    if not groups[ClauseOccur.MUST_NOT]:
        return positive
    return f"({positive}) NOT ({' OR '.join(groups[ClauseOccur.MUST_NOT])})"


def tokenizer_arguments(options: _wordmill.EnglishAnalyzerOptions) -> str:
    """The `tokenize` text (without SQL quotes) of an FTS5 table analyzed
    with `options`, as the library writes it for its own tokenizer to read:
    every switch and choice written out, the stop words (when the built-in
    ones are not used), the stem exclusions and the stem overrides inline.
    ValueError for a word that can never be a token (empty, or holding
    whitespace or a control character), as it could not be told apart."""
    if not isinstance(options, _wordmill.EnglishAnalyzerOptions):
        raise TypeError(f"options must be an EnglishAnalyzerOptions, not {type(options).__name__}")
    return _wordmill.tokenizer_text(options)
