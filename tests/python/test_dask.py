"""The scale-out example on a real Dask cluster: two worker processes on the
loopback interface, analyzers pickled to them, results equal to one process."""

from __future__ import annotations

import importlib.util
import pathlib

import _wordmill
import pytest
from _wordmill import query
from conftest import dask_client, render_analyzed

distributed = pytest.importorskip("dask.distributed")
dask_bag = pytest.importorskip("dask.bag")

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]


def load_example():
    found = importlib.util.spec_from_file_location(
        "scale_out", REPOSITORY / "examples" / "scale_out.py"
    )
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


scale_out = load_example()


@pytest.fixture(scope="module")
def client():
    with dask_client() as client:
        yield client
    assert client.cluster.status.name == "closed"
    assert client.status == "closed"


def worker_pids(client) -> set[int]:
    import os

    return set(client.run(os.getpid).values())


def test_cluster_runs_separate_worker_processes(client) -> None:
    import os

    pids = worker_pids(client)
    assert len(pids) == 2
    assert os.getpid() not in pids


@pytest.mark.parametrize("partitions", [1, 4, 9])
def test_example_partitions_equal_one_process(client, partitions: int) -> None:
    texts = scale_out.corpus_lines()
    analyzer = scale_out.make_analyzer()
    expected = [analyzer.analyze_terms(text) for text in texts]
    assert "library" not in {t for terms in expected for t in terms}  # its own stop word
    result = scale_out.analyze_on_cluster(client, analyzer, texts, partitions=partitions)
    assert result == expected


def extract_partition(texts, extractor):
    return extractor.extract_batch(list(texts), threads=1)


def query_partition(queries, analyzer):
    return [render_analyzed(q) for q in analyzer.analyze_batch(list(queries), threads=1)]


def test_extractor_and_query_analyzer_on_the_cluster(client) -> None:
    analyzer = scale_out.make_analyzer()
    options = _wordmill.TermExtractionOptions()
    options.min_term_length = 4
    options.character_policy = _wordmill.ALPHABETIC
    extractor = _wordmill.TermExtractor(analyzer, options)
    rules = query.RewriteLoader().load_file(
        str(REPOSITORY / "examples" / "rules" / "catalogue.rules")
    )
    query_analyzer = query.QueryAnalyzer(analyzer, query.QueryAnalysisOptions(rewrites=rules))
    texts = scale_out.corpus_lines()
    queries = [" ".join(text.split()[:4]) for text in texts] + ['"e-book" tv', "+paperback -grey"]

    bag = dask_bag.from_sequence(texts, npartitions=5)
    extracted = client.compute(bag.map_partitions(extract_partition, extractor)).result()
    assert extracted == [extractor.extract(text) for text in texts]

    bag = dask_bag.from_sequence(queries, npartitions=5)
    analyzed = client.compute(bag.map_partitions(query_partition, query_analyzer)).result()
    assert analyzed == [render_analyzed(query_analyzer.analyze(q)) for q in queries]
    # The rules were compiled in this process and still apply on the workers.
    assert analyzed[-1] == "MUST:paperback=paperback[EQUIVALENT:softcov] | MUST_NOT:grey=grai[]"


def test_results_travel_back_as_records(client) -> None:
    analyzer = query.QueryAnalyzer(_wordmill.EnglishAnalyzer())
    future = client.submit(analyzer.analyze, '+"new york" -dogs')
    result = future.result()
    assert isinstance(result, query.AnalyzedQuery)
    assert render_analyzed(result) == 'MUST:"new york"=new+york[] | MUST_NOT:dogs=dog[]'
