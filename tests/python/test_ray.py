"""wordmill.ray on a real local Ray (two CPUs, started and shut down once
for the module): the terms and counts of its helpers equal the local
analyzer's on ten thousand rows in several blocks and batches."""

from __future__ import annotations

import collections

import pyarrow as pa
import pytest
import wordmill
from conftest import engine_texts

ray = pytest.importorskip("ray")
pytest.importorskip("ray.data")

import wordmill.ray as wmr  # noqa: E402

pytestmark = [
    pytest.mark.xdist_group("ray"),
    # Ray's notices about its own settings, raised as it sets them up.
    pytest.mark.filterwarnings("ignore::DeprecationWarning:ray"),
]

ROWS = 10_000
TEXTS = engine_texts(ROWS)


@pytest.fixture(scope="module")
def dataset():
    ray.init(num_cpus=2, include_dashboard=False, log_to_driver=False, configure_logging=False)
    table = pa.table({"id": range(ROWS), "text": pa.array(TEXTS, pa.string())})
    yield ray.data.from_arrow(table).repartition(4)
    ray.shutdown()


def arrow_table(dataset) -> pa.Table:
    return pa.concat_tables(ray.get(dataset.to_arrow_refs()))


def local_terms(analyzer: wordmill.EnglishAnalyzer) -> list[list[str] | None]:
    return [None if text is None else analyzer.analyze_terms(text) for text in TEXTS]


@pytest.mark.parametrize(
    ("options", "analyzer"),
    [
        ({}, wordmill.EnglishAnalyzer()),
        (
            {"ascii_folding": True, "stemming": False},
            wordmill.EnglishAnalyzer(ascii_folding=True, stemming=False),
        ),
    ],
)
def test_map_batches_adds_terms_equal_to_local_terms(dataset, options, analyzer) -> None:
    result = dataset.map_batches(
        wmr.terms("text", **options), batch_format="pyarrow", batch_size=900
    )
    table = arrow_table(result)
    assert table.column_names == ["id", "text", "terms"]
    assert table.schema.field("terms").type == pa.list_(pa.string())
    table = table.sort_by("id")
    assert table.column("text").to_pylist() == TEXTS
    assert table.column("terms").to_pylist() == local_terms(analyzer)


@pytest.mark.parametrize("partitions", [None, 3])
def test_count_terms_equals_local_counts(dataset, partitions) -> None:
    analyzer = wordmill.EnglishAnalyzer(stop_words=["the", "library"])
    counts = arrow_table(
        wmr.count_terms(dataset, "text", num_partitions=partitions, stop_words=["the", "library"])
    )
    assert counts.schema.names == ["term", "count"]
    assert counts.schema.field("count").type == pa.int64()
    got = dict(zip(counts.column("term").to_pylist(), counts.column("count").to_pylist()))
    assert len(got) == counts.num_rows  # one row a term
    assert got == analyzer.count_terms_arrow(pa.array(TEXTS, pa.string()))
    assert got == collections.Counter(
        t for text in TEXTS if text for t in analyzer.analyze_terms(text)
    )


@pytest.mark.parametrize(
    ("batch", "error", "message"),
    [
        ({"text": ["dogs"]}, TypeError, r"^the batches must be pyarrow tables"),
        (
            pa.table({"body": ["dogs"]}),
            ValueError,
            r"^no column 'text' \(the columns are 'body'\)$",
        ),
        (pa.table({"text": [1]}), TypeError, r"^column 'text' must hold strings, not int64$"),
    ],
)
def test_a_wrong_batch_is_named(batch, error, message) -> None:
    with pytest.raises(error, match=message):
        wmr.terms("text")(batch)
