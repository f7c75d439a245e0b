"""wordmill.spark on a real Spark in local mode (two cores, one session for
the module): each helper's terms and counts equal the local analyzer's on
ten thousand rows in several partitions and Arrow batches."""

from __future__ import annotations

import collections
import pathlib
import shutil
import sys

import pyarrow as pa
import pytest
import wordmill
from conftest import engine_texts

pytest.importorskip("pyspark")
if shutil.which("java") is None:
    pytest.skip(
        "Spark needs a Java runtime (scripts/setup.sh installs one)", allow_module_level=True
    )

import wordmill.spark as wms  # noqa: E402
from pyspark.sql import SparkSession  # noqa: E402
from pyspark.sql.types import ArrayType, LongType, StringType  # noqa: E402

pytestmark = [
    pytest.mark.xdist_group("spark"),
    # pyspark's own notice about the pandas it runs with, not ours.
    pytest.mark.filterwarnings("ignore:PySpark does not yet fully support pandas:FutureWarning"),
]

ROWS = 10_000
TEXTS = engine_texts(ROWS)


@pytest.fixture(scope="module")
def spark():
    # The Python workers must run this interpreter, which has the package.
    with pytest.MonkeyPatch.context() as patch:
        patch.setenv("PYSPARK_PYTHON", sys.executable)
        yield from spark_session()


def spark_session():
    session = (
        SparkSession.builder.master("local[2]")
        .appName("wordmill-tests")
        .config("spark.ui.enabled", "false")
        .config("spark.driver.memory", "512m")
        .config("spark.sql.shuffle.partitions", "4")
        # Several Arrow batches a partition, so that a helper that kept only
        # one batch's terms or counts would be seen.
        .config("spark.sql.execution.arrow.maxRecordsPerBatch", "700")
        .getOrCreate()
    )
    session.sparkContext.setLogLevel("ERROR")
    yield session
    session.stop()


@pytest.fixture(scope="module")
def frame(spark):
    rows = [(index, text, index * 2) for index, text in enumerate(TEXTS)]
    return spark.createDataFrame(rows, "id long, text string, other long").repartition(5)


@pytest.fixture(scope="module")
def config_file(tmp_path_factory) -> pathlib.Path:
    path = tmp_path_factory.mktemp("config") / "wordmill.toml"
    path.write_text('[analyzer]\nstop_words = ["library", "the"]\nstemming = false\n')
    return path


def local_terms(analyzer: wordmill.EnglishAnalyzer) -> list[list[str] | None]:
    return [None if text is None else analyzer.analyze_terms(text) for text in TEXTS]


# The helpers' options, and the analyzer they must equal; a configuration
# file is read by the driver, so the executors need no copy of it.
SETTINGS = {
    "defaults": lambda path: ({}, wordmill.EnglishAnalyzer()),
    "keywords": lambda path: (
        {"ascii_folding": True, "stem_exclusion_set": ["books"]},
        wordmill.EnglishAnalyzer(ascii_folding=True, stem_exclusion_set=["books"]),
    ),
    "config path": lambda path: ({"config": path}, wordmill.load_config(path).analyzer),
    "Config": lambda path: (
        {"config": wordmill.load_config(path)},
        wordmill.load_config(path).analyzer,
    ),
}


@pytest.mark.parametrize("setting", SETTINGS)
def test_with_terms_keeps_every_column_and_equals_local_terms(frame, config_file, setting) -> None:
    options, analyzer = SETTINGS[setting](config_file)
    result = wms.with_terms(frame, "text", "terms", **options)
    assert result.columns == ["id", "text", "other", "terms"]
    assert result.schema["terms"].dataType == ArrayType(StringType(), True)
    rows = sorted(result.collect())
    assert [(row.id, row.text, row.other) for row in rows] == [
        (index, text, index * 2) for index, text in enumerate(TEXTS)
    ]
    assert [row.terms for row in rows] == local_terms(analyzer)


def test_with_terms_replaces_a_column_of_that_name_in_its_place(frame) -> None:
    result = wms.with_terms(frame, "text", "other", stemming=False)
    assert result.columns == ["id", "text", "other"]
    got = [row.other for row in sorted(result.collect())]
    assert got == local_terms(wordmill.EnglishAnalyzer(stemming=False))


def test_terms_column_and_sql_function_equal_local_terms(spark, frame, config_file) -> None:
    analyzer = wordmill.load_config(config_file).analyzer
    expected = local_terms(analyzer)
    column = frame.withColumn("terms", wms.terms("text", config=config_file))
    assert column.schema["terms"].dataType == ArrayType(StringType(), True)
    assert [row.terms for row in sorted(column.collect())] == expected

    spark.udf.register("wordmill_terms", wms.terms_udf(config=config_file))
    frame.createOrReplaceTempView("texts")
    rows = spark.sql("select id, wordmill_terms(text) as terms from texts order by id").collect()
    assert [row.terms for row in rows] == expected


def test_count_terms_equals_local_counts(frame) -> None:
    analyzer = wordmill.EnglishAnalyzer(ascii_folding=True)
    counts = wms.count_terms(frame, "text", ascii_folding=True)
    assert [(f.name, f.dataType) for f in counts.schema.fields] == [
        ("term", StringType()),
        ("count", LongType()),
    ]
    rows = counts.collect()
    got = {row["term"]: row["count"] for row in rows}
    assert len(got) == len(rows)  # one row a term
    assert got == analyzer.count_terms_arrow(pa.array(TEXTS, pa.string()))
    expected = collections.Counter(
        t for text in TEXTS if text for t in analyzer.analyze_terms(text)
    )
    assert got == expected


@pytest.mark.parametrize(
    ("call", "error", "message"),
    [
        (
            lambda f: wms.with_terms(f, "id"),
            TypeError,
            r"^column 'id' must hold strings, not bigint$",
        ),
        (lambda f: wms.terms_udf(stemmin=False), TypeError, "stemmin"),
        (
            lambda f: wms.count_terms(f, "body"),
            ValueError,
            r"^no column 'body' \(the columns are 'id', 'text', 'other'\)$",
        ),
        (
            lambda f: wms.with_terms(f, "text", config="missing.toml"),
            FileNotFoundError,
            "missing.toml",
        ),
        (
            lambda f: wms.terms("text", config="missing.toml", stemming=False),
            TypeError,
            "^give either config= or the analyzer's keyword options, not both",
        ),
    ],
)
def test_wrong_arguments_fail_on_the_driver(frame, call, error, message) -> None:
    with pytest.raises(error, match=message):
        call(frame)


def test_large_arrow_types_give_the_same_terms(spark, frame) -> None:
    # With large Arrow types the texts reach Python as large_string, and the
    # list<string> given back must still be taken.
    spark.conf.set("spark.sql.execution.arrow.useLargeVarTypes", "true")
    try:
        expected = local_terms(wordmill.EnglishAnalyzer())
        rows = sorted(wms.with_terms(frame, "text").collect())
        assert [row.terms for row in rows] == expected
        rows = sorted(frame.withColumn("terms", wms.terms("text")).collect())
        assert [row.terms for row in rows] == expected
    finally:
        spark.conf.unset("spark.sql.execution.arrow.useLargeVarTypes")
