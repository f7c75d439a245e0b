"""English text analysis for search: tokens, terms, queries and rewrite rules.

    from wordmill import EnglishAnalyzer, TermExtractor
    from wordmill.query import QueryAnalyzer, RewriteLoader

    analyzer = EnglishAnalyzer(stemming=False)
    extractor = TermExtractor(analyzer, min_term_length=3)

The classes here and in `wordmill.query` are subclasses of those of the
extension module `_wordmill`, the exact low-level interface beneath: they
take their settings as keyword arguments, accept path objects, name an
argument out of range in a ValueError and carry docstrings, while the
per-text calls are the extension's own. Query, rule and validation results
are immutable records (see `wordmill.query`). `load_config` makes them from
a TOML file (see `wordmill.config`). `Index` is full-text search in one
SQLite file, analyzed by the English analyzer (see `wordmill.index`).

`read_word_list` reads a stop-word or keyword file, and
`read_stem_override_list` a file of stem overrides, as every part of the
library reads one. The command-line tool `wordmill` lives in `wordmill.cli`,
a client of this package.
"""

from _wordmill import (
    ALPHABETIC,
    ANY,
    ASCII_ALPHABETIC,
    Analyzer,
    TermCharacterPolicy,
    TermColumn,
    TermCounts,
    Token,
    list_word,
    parse_word_list,
    read_stem_override_list,
    read_word_list,
)

from . import query
from ._analysis import (
    EnglishAnalyzer,
    EnglishAnalyzerOptions,
    TermExtractionOptions,
    TermExtractor,
    str_offsets,
)
from .config import Config, ConfigError, load_config
from .index import Document, FileResult, Hit, Index, IndexFileError

__all__ = [
    "ALPHABETIC",
    "ANY",
    "ASCII_ALPHABETIC",
    "Analyzer",
    "Config",
    "ConfigError",
    "Document",
    "EnglishAnalyzer",
    "EnglishAnalyzerOptions",
    "FileResult",
    "Hit",
    "Index",
    "IndexFileError",
    "TermCharacterPolicy",
    "TermColumn",
    "TermCounts",
    "TermExtractionOptions",
    "TermExtractor",
    "Token",
    "__version__",
    "list_word",
    "load_config",
    "parse_word_list",
    "query",
    "read_stem_override_list",
    "read_word_list",
    "str_offsets",
]


def __dir__() -> list[str]:
    # What dir() and tab completion offer: the public names and its submodules, not what
    # the module imports for its own use.
    return sorted(__all__ + ["config", "index", "sqlite"])


# The classes are shown, documented and pickled under the module that users
# import them from.
for _public in (
    EnglishAnalyzer,
    EnglishAnalyzerOptions,
    TermExtractionOptions,
    TermExtractor,
    Config,
    ConfigError,
    load_config,
    str_offsets,
    Index,
    IndexFileError,
    Hit,
    Document,
    FileResult,
):
    _public.__module__ = __name__


def __getattr__(name: str) -> str:
    # The version is read from the installed metadata when first asked:
    # importlib.metadata alone is a fifth of a command's start.
    if name == "__version__":
        from importlib import metadata

        try:
            version = metadata.version("wordmill")
        except metadata.PackageNotFoundError:  # imported from a source tree
            version = "0+unknown"
        globals()["__version__"] = version
        return version
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
