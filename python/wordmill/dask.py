"""The English analyzer on Dask data frames, in one line each.

    import wordmill.dask as wmd

    ddf["terms"] = wmd.terms(ddf["text"])      # computed on the workers
    counts = wmd.count_terms(ddf["text"])      # a frame of term, count, reduced there

Each helper takes the keyword options of EnglishAnalyzer, or `config=` (a
Config or the path of a configuration file, read here, so the workers need
no copy of it). The options are checked where the helper is called; each
worker process makes the analyzer once and analyzes each partition on one
thread, as Dask already runs one task per worker thread. The terms are a
series of Arrow type list<string> (`pd.ArrowDtype`), null for a null text,
each list what `analyze_terms` gives for the row's text.

Both are lazy, as Dask is: the work happens where the result is used.
Keep large results on the workers, writing them from there
(`ddf.to_parquet(...)`) or reducing them there (`count_terms`), rather than
`.compute()`-ing every term list into one process. The workers need this
package installed (`pip install wordmill[dask]`).
"""

from __future__ import annotations

from typing import Any

import dask.dataframe as dd
import pandas as pd
import pyarrow as pa

from ._engines import (
    AnalyzerSettings,
    ConfigArgument,
    analyze_column,
    count_table,
    settings,
    string_column_error,
)

__all__ = ["count_terms", "terms"]

TERMS_DTYPE = pd.ArrowDtype(pa.list_(pa.string()))


def _texts(series: pd.Series) -> pa.Array:
    texts = pa.array(series, from_pandas=True)
    if not (
        pa.types.is_string(texts.type)
        or pa.types.is_large_string(texts.type)
        or pa.types.is_string_view(texts.type)
        or pa.types.is_null(texts.type)
    ):
        raise string_column_error(str(series.name), str(texts.type))
    if pa.types.is_null(texts.type):  # an empty or all-null object column
        texts = texts.cast(pa.string())
    return texts


def _terms_of_partition(series: pd.Series, settings: AnalyzerSettings, name: str) -> pd.Series:
    terms = analyze_column(settings, _texts(series))
    return pd.Series(pd.arrays.ArrowExtensionArray(terms), index=series.index, name=name)


def _counts_of_partition(series: pd.Series, settings: AnalyzerSettings) -> pd.DataFrame:
    return count_table(settings, _texts(series)).to_pandas(types_mapper=_count_types)


def _count_types(arrow_type: pa.DataType) -> Any:
    return pd.StringDtype("pyarrow") if pa.types.is_string(arrow_type) else None


def _check_series(texts: object) -> dd.Series:
    if not isinstance(texts, dd.Series):
        raise TypeError(f"texts must be a dask Series of strings, not {type(texts).__name__}")
    return texts


def terms(
    texts: dd.Series, name: str = "terms", *, config: ConfigArgument = None, **options: Any
) -> dd.Series:
    """A series named `name` of the terms of each text of the series
    `texts`, partition by partition, with its index."""
    made = settings(config, options)
    meta = pd.Series(pd.array([], dtype=TERMS_DTYPE), name=name)
    return _check_series(texts).map_partitions(_terms_of_partition, made, name, meta=meta)


def count_terms(texts: dd.Series, *, config: ConfigArgument = None, **options: Any) -> dd.DataFrame:
    """How often each term occurs in the series `texts`: a frame of `term`
    (string) and `count` (int64), one row a term, in no particular order.
    Each partition is counted on its worker and the counts are added up
    there, so no term list ever leaves a worker."""
    made = settings(config, options)
    meta = pd.DataFrame(
        {
            "term": pd.Series([], dtype=pd.StringDtype("pyarrow")),
            "count": pd.Series([], dtype="int64"),
        }
    )
    partial = _check_series(texts).map_partitions(_counts_of_partition, made, meta=meta)
    return partial.groupby("term", sort=False)["count"].sum().reset_index()
