"""wordmill.dask on a real Dask cluster (two worker processes on the
loopback interface): the terms and counts of its helpers equal the local
analyzer's on ten thousand rows in several partitions, the analyzer is made
once in each worker process, and the counts come back without the terms."""

from __future__ import annotations

import collections

import pyarrow as pa
import pytest
import wordmill
from conftest import dask_client, engine_texts

distributed = pytest.importorskip("dask.distributed")
dd = pytest.importorskip("dask.dataframe")
pd = pytest.importorskip("pandas")

import wordmill.dask as wmd  # noqa: E402

pytestmark = pytest.mark.xdist_group("dask")

ROWS = 10_000
TEXTS = engine_texts(ROWS)


@pytest.fixture(scope="module")
def client():
    with dask_client() as client:
        yield client


@pytest.fixture
def frame():
    texts = pd.Series(TEXTS, dtype=pd.StringDtype("pyarrow"))
    return dd.from_pandas(pd.DataFrame({"id": range(ROWS), "text": texts}), npartitions=7)


def local_terms(analyzer: wordmill.EnglishAnalyzer) -> list[list[str] | None]:
    return [None if text is None else analyzer.analyze_terms(text) for text in TEXTS]


def analyzers_made(client) -> dict[str, int]:
    def made() -> int:
        from wordmill._engines import _process_analyzer

        return _process_analyzer.cache_info().misses

    return client.run(made)


def test_terms_stay_a_column_of_the_frame_equal_to_local_terms(client, frame, tmp_path) -> None:
    analyzer = wordmill.EnglishAnalyzer(split_word_parts=True, ascii_folding=True)
    before = analyzers_made(client)
    frame["terms"] = wmd.terms(frame["text"], split_word_parts=True, ascii_folding=True)
    assert str(frame.dtypes["terms"]) == "list<item: string>[pyarrow]"
    # Written from the workers, read back here.
    frame.to_parquet(tmp_path / "terms")
    table = pa.parquet.read_table(tmp_path / "terms").sort_by("id")
    assert table.column("terms").type == pa.list_(pa.string())
    assert table.column("terms").to_pylist() == local_terms(analyzer)
    assert table.column("text").to_pylist() == TEXTS
    # Seven partitions on two workers, and one analyzer made in each.
    after = analyzers_made(client)
    assert sorted(after[w] - before[w] for w in after) == [1, 1]


def test_count_terms_is_reduced_on_the_workers_and_equals_local_counts(client, frame) -> None:
    counts = wmd.count_terms(frame["text"])
    # The reduction's result is one partition of counts, not a list per text.
    assert counts.npartitions == 1
    result = counts.compute()
    assert list(result.columns) == ["term", "count"]
    assert str(result.dtypes["count"]) == "int64"
    got = dict(zip(result["term"], result["count"]))
    assert len(got) == len(result)  # one row a term
    analyzer = wordmill.EnglishAnalyzer()
    assert got == analyzer.count_terms_arrow(pa.array(TEXTS, pa.string()))
    assert got == collections.Counter(
        t for text in TEXTS if text for t in analyzer.analyze_terms(text)
    )


def test_config_file_is_read_where_the_helper_is_called(client, frame, tmp_path) -> None:
    path = tmp_path / "wordmill.toml"
    path.write_text('[analyzer]\nstop_words = ["library"]\nstem_exclusion_set = ["books"]\n')
    terms = wmd.terms(frame["text"], config=path)
    path.unlink()  # the workers never needed it
    expected = local_terms(
        wordmill.EnglishAnalyzer(stop_words=["library"], stem_exclusion_set=["books"])
    )
    assert terms.compute().sort_index().tolist() == [pd.NA if t is None else t for t in expected]


@pytest.mark.parametrize(
    ("call", "error", "message"),
    [
        (
            lambda f: wmd.terms(f),
            TypeError,
            r"^texts must be a dask Series of strings, not DataFrame$",
        ),
        (
            lambda f: wmd.count_terms(f["id"]).compute(),
            TypeError,
            r"column 'id' must hold strings, not int64",
        ),
        (lambda f: wmd.terms(f["text"], stemming="no"), TypeError, "stemming"),
        (
            lambda f: wmd.terms(f["text"], config=3),
            TypeError,
            r"^config must be a Config or the path of a configuration file, not int$",
        ),
        (
            lambda f: wmd.count_terms(f["text"], config="missing.toml"),
            FileNotFoundError,
            "missing.toml",
        ),
    ],
)
def test_wrong_arguments_are_named(client, frame, call, error, message) -> None:
    with pytest.raises(error, match=message):
        call(frame)
