"""The English analyzer on Ray datasets, in one line each.

    import wordmill.ray as wmr

    ds = ds.map_batches(wmr.terms("text"), batch_format="pyarrow")  # adds "terms"
    counts = wmr.count_terms(ds, "text")     # a Dataset of term (string), count (int64)

Each helper takes the keyword options of EnglishAnalyzer, or `config=` (a
Config or the path of a configuration file, read here, so the workers need
no copy of it). The options are checked where the helper is called; each
worker process makes the analyzer once and analyzes each batch on one
thread, as Ray already runs one task per CPU. The terms are a column of
type list<string>, null for a null text, each list what `analyze_terms`
gives for the row's text.

The workers need this package installed (on every node, or in the
cluster's runtime environment: `pip: ["wordmill"]`). Tested with Ray 2.61
(`pip install wordmill[ray]`).
"""

from __future__ import annotations

from typing import Any

import pyarrow as pa
import ray.data

from ._engines import (
    AnalyzerSettings,
    ConfigArgument,
    analyze_column,
    count_table,
    missing_column_error,
    settings,
    string_column_error,
)

__all__ = ["count_terms", "terms"]


def _texts(batch: object, column: str) -> pa.ChunkedArray:
    if not isinstance(batch, pa.Table):
        raise TypeError(
            'the batches must be pyarrow tables (map_batches(..., batch_format="pyarrow")),'
            f" not {type(batch).__name__}"
        )
    if column not in batch.column_names:
        raise missing_column_error(column, batch.column_names)
    texts = batch.column(column)
    if not (
        pa.types.is_string(texts.type)
        or pa.types.is_large_string(texts.type)
        or pa.types.is_string_view(texts.type)
    ):
        raise string_column_error(column, str(texts.type))
    return texts


class TermsOfBatch:
    """A map_batches function: each pyarrow batch with the terms of its
    column `text` as the column `terms` (list<string>), in place of a column
    of that name or after the others."""

    __slots__ = ("settings", "terms", "text")

    def __init__(self, settings: AnalyzerSettings, text: str, terms: str) -> None:
        self.settings = settings
        self.text = text
        self.terms = terms

    def __call__(self, batch: pa.Table) -> pa.Table:
        terms = analyze_column(self.settings, _texts(batch, self.text))
        if self.terms in batch.column_names:
            return batch.set_column(batch.column_names.index(self.terms), self.terms, terms)
        return batch.append_column(self.terms, terms)

    def __repr__(self) -> str:
        return f"terms({self.text!r}, {self.terms!r}, {self.settings!r})"


def terms(
    text: str, terms: str = "terms", *, config: ConfigArgument = None, **options: Any
) -> TermsOfBatch:
    """A function for `Dataset.map_batches(..., batch_format="pyarrow")` that
    adds the column `terms` of the terms of the string column `text`,
    keeping every other column."""
    return TermsOfBatch(settings(config, options), text, terms)


class _CountsOfBatch:
    __slots__ = ("settings", "text")

    def __init__(self, settings: AnalyzerSettings, text: str) -> None:
        self.settings = settings
        self.text = text

    def __call__(self, batch: pa.Table) -> pa.Table:
        return count_table(self.settings, _texts(batch, self.text))


def count_terms(
    ds: ray.data.Dataset,
    text: str,
    *,
    num_partitions: int | None = None,
    config: ConfigArgument = None,
    **options: Any,
) -> ray.data.Dataset:
    """How often each term occurs in the string column `text`: a Dataset of
    `term` (string) and `count` (int64), one row a term, in no particular
    order. Each block is counted where it lies; only the counts are
    shuffled, into `num_partitions` partitions (None: Ray's default, made
    for large data; about the number of CPUs is quicker for the vocabulary
    of a corpus of some hundreds of megabytes), and added up."""
    made = settings(config, options)
    # One batch a block, so that each block gives one row a term.
    partial = ds.select_columns([text]).map_batches(
        _CountsOfBatch(made, text), batch_format="pyarrow", batch_size=None
    )
    # Only a number given is passed on, so that a Ray without the keyword
    # still counts.
    grouped = (
        partial.groupby("term")
        if num_partitions is None
        else partial.groupby("term", num_partitions=num_partitions)
    )
    return grouped.sum("count").rename_columns({"sum(count)": "count"})
