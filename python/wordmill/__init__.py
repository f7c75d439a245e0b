"""English text analysis for search: tokens, terms, queries and rewrite rules.

The classes are those of the `_wordmill` extension module, re-exported here
so that programs import them from one place::

    from wordmill import EnglishAnalyzer, TermExtractor
    from wordmill.query import QueryAnalyzer, RewriteLoader

The command-line tool `wordmill` lives in `wordmill.cli`.
"""

from __future__ import annotations

from importlib import metadata as _metadata

from _wordmill import (
    ALPHABETIC,
    ANY,
    ASCII_ALPHABETIC,
    Analyzer,
    EnglishAnalyzer,
    EnglishAnalyzerOptions,
    TermCharacterPolicy,
    TermExtractionOptions,
    TermExtractor,
    Token,
)

from . import query

__all__ = [
    "ALPHABETIC",
    "ANY",
    "ASCII_ALPHABETIC",
    "Analyzer",
    "EnglishAnalyzer",
    "EnglishAnalyzerOptions",
    "TermCharacterPolicy",
    "TermExtractionOptions",
    "TermExtractor",
    "Token",
    "__version__",
    "query",
]

try:
    __version__ = _metadata.version("wordmill")
except _metadata.PackageNotFoundError:  # imported from a source tree
    __version__ = "0+unknown"
