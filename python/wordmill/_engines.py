"""What the helpers for Spark, Ray and Dask share: the analyzer's settings
as they travel to the workers, one analyzer per worker process, and the
conversions of the Arrow results into the types every engine takes.

The settings are resolved where the helper is called, so that a wrong
option or an unreadable configuration file fails there, at once, and not
in a task on some worker; a configuration file is read there too, so the
workers need no copy of it. What travels is the pickle of the options
record: a few hundred bytes, and the key of each worker's analyzer.
"""

from __future__ import annotations

import functools
import os
import pickle
from typing import TYPE_CHECKING, Any

from ._analysis import EnglishAnalyzer, EnglishAnalyzerOptions
from .config import Config, load_config

if TYPE_CHECKING:
    import pyarrow as pa
    from _wordmill import TermColumn, _ArrowTexts

# What `config=` takes: a loaded configuration or the path of its file.
ConfigArgument = Config | str | os.PathLike[str] | None


class AnalyzerSettings:
    """The options of the analyzer a helper runs, as they are pickled to the
    workers; `analyzer()` gives this process's analyzer with them, made on
    first use and kept for the later batches and tasks."""

    __slots__ = ("_options",)

    def __init__(self, options: bytes) -> None:
        self._options = options

    def __reduce__(self) -> tuple[Any, ...]:
        return (AnalyzerSettings, (self._options,))

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, AnalyzerSettings):
            return NotImplemented
        return self._options == other._options

    def __hash__(self) -> int:
        return hash(self._options)

    def __repr__(self) -> str:
        return f"AnalyzerSettings({self.options()!r})"

    def options(self) -> EnglishAnalyzerOptions:
        options: EnglishAnalyzerOptions = pickle.loads(self._options)
        return options

    def analyzer(self) -> EnglishAnalyzer:
        return _process_analyzer(self._options)


@functools.lru_cache(maxsize=32)
def _process_analyzer(options: bytes) -> EnglishAnalyzer:
    # An engine runs one task per core in as many processes (or one
    # process's threads), so each analysis call gets one thread, and the
    # analyzer, whose set-up costs more than a small batch, is made once.
    return EnglishAnalyzer(pickle.loads(options))


def settings(config: ConfigArgument, options: dict[str, Any]) -> AnalyzerSettings:
    """The settings of `config=` (a Config or the path of a configuration
    file) or of the analyzer's keyword options, checked here."""
    if config is not None:
        if options:
            raise TypeError(
                "give either config= or the analyzer's keyword options, not both"
                f" (got {', '.join(sorted(options))})"
            )
        if isinstance(config, Config):
            made = config.analyzer_options
        elif isinstance(config, str | os.PathLike):
            made = load_config(config).analyzer_options
        else:
            raise TypeError(
                f"config must be a Config or the path of a configuration file,"
                f" not {type(config).__name__}"
            )
    else:
        made = EnglishAnalyzerOptions(**options)
    # A record of the package's own class, whatever the Config held.
    record = EnglishAnalyzer(made).options
    return AnalyzerSettings(pickle.dumps(record, protocol=pickle.HIGHEST_PROTOCOL))


def term_lists(terms: TermColumn) -> pa.Array:
    """The term lists as an Arrow list<string> array, the type Spark's Arrow
    transfer takes (it refuses large lists) and the one the helpers give on
    every engine: the column's own buffers when it was made with 32-bit
    offsets, else given in that form through the Arrow request."""
    import pyarrow as pa

    return pa.array(terms, type=pa.list_(pa.string()))


def analyze_column(settings: AnalyzerSettings, texts: _ArrowTexts) -> pa.Array:
    """The term lists of an Arrow column of texts, on this process's analyzer."""
    return term_lists(settings.analyzer().analyze_terms_arrow(texts, threads=1, large=False))


def count_table(settings: AnalyzerSettings, texts: _ArrowTexts) -> pa.Table:
    """How often each term occurs in the texts, as a table of `term`
    (string) and `count` (int64), on this process's analyzer."""
    import pyarrow as pa

    return pa.table(settings.analyzer().count_terms_table(texts, threads=1))


def merged_counts(tables: list[pa.Table]) -> pa.Table:
    """The counts of several tables of `term` and `count` added up by term."""
    import pyarrow as pa

    if not tables:
        return pa.table({"term": pa.array([], pa.string()), "count": pa.array([], pa.int64())})
    if len(tables) == 1:
        return tables[0]
    summed = pa.concat_tables(tables).group_by("term").aggregate([("count", "sum")])
    return pa.table({"term": summed["term"], "count": summed["count_sum"]})


def string_column_error(column: str, kind: str) -> TypeError:
    return TypeError(f"column {column!r} must hold strings, not {kind}")


def missing_column_error(column: str, columns: list[str]) -> ValueError:
    return ValueError(f"no column {column!r} (the columns are {', '.join(map(repr, columns))})")
