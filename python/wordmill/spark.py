"""The English analyzer on Spark data frames, in one line each.

    import wordmill.spark as wms

    df = wms.with_terms(df, "text", "terms", ascii_folding=True)
    df = df.withColumn("terms", wms.terms("text"))
    counts = wms.count_terms(df, "text")      # DataFrame[term: string, count: bigint]

Each helper takes the keyword options of EnglishAnalyzer, or `config=` (a
Config or the path of a configuration file, read here, so the executors
need no copy of it). The options are checked where the helper is called;
each executor's Python worker makes the analyzer once and analyzes each
Arrow batch on one thread, as Spark already runs one task per core. The
terms are a column of type array<string>, null for a null text, each list
what `analyze_terms` gives for the row's text.

`with_terms` runs through `mapInArrow` and keeps every column: it is the
fastest route, as the texts reach the analyzer as Arrow buffers and the
terms go back as such. `terms` is an Arrow UDF for `withColumn`, `select`
and, through `terms_udf`, SQL:

    spark.udf.register("terms", wms.terms_udf())
    spark.sql("select terms(text) from texts")

The executors need this package installed for the Python they run: on
every node, or in a packed virtual environment sent with `spark.archives`
(the wheel holds ICU, so nothing else is needed). `--py-files` and
`addPyFile` do not work: Python cannot load an extension module from a zip.
Needs pyspark 4.1 or later, for its Arrow UDFs; tested with 4.3
(`pip install wordmill[spark]`).
"""

from __future__ import annotations

from collections.abc import Iterator
from typing import Any

import pyarrow as pa
from pyspark.sql import Column, DataFrame
from pyspark.sql import functions as F
from pyspark.sql.types import ArrayType, LongType, StringType, StructField, StructType

from ._engines import (
    AnalyzerSettings,
    ConfigArgument,
    analyze_column,
    count_table,
    merged_counts,
    missing_column_error,
    settings,
    string_column_error,
)

__all__ = ["count_terms", "terms", "terms_udf", "with_terms"]

TERMS_TYPE = ArrayType(StringType(), containsNull=True)


def _text_field(df: DataFrame, column: str) -> StructField:
    for field in df.schema.fields:
        if field.name == column:
            if not isinstance(field.dataType, StringType):
                raise string_column_error(column, field.dataType.simpleString())
            return field
    raise missing_column_error(column, df.columns)


class _AddTerms:
    """mapInArrow's function of with_terms: each batch with the terms of its
    texts as one more column, or in place of the column of that name."""

    def __init__(self, settings: AnalyzerSettings, text: str, terms: str) -> None:
        self.settings = settings
        self.text = text
        self.terms = terms

    def __call__(self, batches: Iterator[pa.RecordBatch]) -> Iterator[pa.RecordBatch]:
        for batch in batches:
            terms = analyze_column(self.settings, batch.column(self.text))
            names = batch.schema.names
            columns = list(batch.columns)
            if self.terms in names:
                columns[names.index(self.terms)] = terms
            else:
                names = [*names, self.terms]
                columns.append(terms)
            yield pa.RecordBatch.from_arrays(columns, names=names)


def with_terms(
    df: DataFrame,
    text: str,
    terms: str = "terms",
    *,
    config: ConfigArgument = None,
    **options: Any,
) -> DataFrame:
    """`df` with a column `terms` (array<string>) of the terms of its string
    column `text`, every other column kept; a column named `terms` already
    there is replaced in its place."""
    _text_field(df, text)
    made = settings(config, options)
    fields = [
        StructField(terms, TERMS_TYPE, True) if field.name == terms else field
        for field in df.schema.fields
    ]
    if terms not in df.columns:
        fields.append(StructField(terms, TERMS_TYPE, True))
    return df.mapInArrow(_AddTerms(made, text, terms), StructType(fields))


def terms_udf(*, config: ConfigArgument = None, **options: Any) -> Any:
    """The Arrow UDF of `terms`, to call on a column or to register for SQL
    with `spark.udf.register(name, terms_udf(...))`."""
    made = settings(config, options)

    def terms_of_texts(texts: pa.Array) -> pa.Array:
        return analyze_column(made, texts)

    return F.arrow_udf(terms_of_texts, TERMS_TYPE)


def terms(text: Column | str, *, config: ConfigArgument = None, **options: Any) -> Column:
    """A column (array<string>) of the terms of the string column `text`."""
    udf: Any = terms_udf(config=config, **options)
    column: Column = udf(text)
    return column


class _CountTerms:
    """mapInArrow's function of count_terms: the counts of one partition's
    texts, added up there, as batches of term and count."""

    def __init__(self, settings: AnalyzerSettings, text: str) -> None:
        self.settings = settings
        self.text = text

    def __call__(self, batches: Iterator[pa.RecordBatch]) -> Iterator[pa.RecordBatch]:
        tables = [count_table(self.settings, batch.column(self.text)) for batch in batches]
        yield from merged_counts(tables).to_batches()


COUNTS_SCHEMA = StructType(
    [StructField("term", StringType(), False), StructField("count", LongType(), False)]
)


def count_terms(
    df: DataFrame, text: str, *, config: ConfigArgument = None, **options: Any
) -> DataFrame:
    """How often each term occurs in the string column `text`: a data frame
    of `term` (string) and `count` (long), one row a term, in no particular
    order. Each partition is counted where it lies; only its counts are
    shuffled and added up."""
    _text_field(df, text)
    made = settings(config, options)
    partial = df.select(text).mapInArrow(_CountTerms(made, text), COUNTS_SCHEMA)
    return partial.groupBy("term").agg(F.sum("count").alias("count"))
