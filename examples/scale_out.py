"""Analyze a corpus on every core of a machine, and on a Dask cluster.

Three ways to run the same analysis over a list of documents:

1. one process, all cores: `EnglishAnalyzer.analyze_terms_batch` spreads a
   batch of texts over native threads without holding the interpreter lock;
2. a Dask cluster: the corpus is split into partitions, the analyzer is
   pickled to the worker processes, and each worker runs the batch call on
   its partitions;
3. the plain Python loop, as the reference all three must agree with.

By default the script starts a local cluster of two worker processes on the
loopback interface; give a scheduler address to use an existing cluster:

    .venv/bin/python examples/scale_out.py                    # local cluster
    .venv/bin/python examples/scale_out.py tcp://10.0.0.5:8786

The workers of a remote cluster need the same wordmill package installed.

The example uses the `wordmill` package rather than the extension module
`_wordmill` beneath it: the package's analyzer is a subclass whose calls
are the extension's own, so it costs the same, and it takes its options as
keywords and checks them. For a Dask data frame rather than a list of
texts, `wordmill.dask.terms` and `wordmill.dask.count_terms` do this in one
line each (docs/integrations.md).
"""

from __future__ import annotations

import collections
import pathlib
import sys
from collections.abc import Iterable, Sequence

import wordmill

EXAMPLES = pathlib.Path(__file__).resolve().parent


def corpus_lines() -> list[str]:
    """The non-empty lines of the example texts, one document each."""
    lines: list[str] = []
    for path in sorted(EXAMPLES.glob("*.txt")):
        lines.extend(line for line in path.read_text(encoding="utf-8").splitlines() if line.strip())
    return lines


def make_analyzer() -> wordmill.EnglishAnalyzer:
    """The analyzer every run uses: stop words and a stem exclusion of its own,
    so that a worker that silently fell back to the defaults would be seen."""
    return wordmill.EnglishAnalyzer(
        stop_words=wordmill.EnglishAnalyzer.default_stop_words() | {"library"},
        stem_exclusion_set={"books", "running"},
        ascii_folding=True,
    )


def analyze_partition(texts: Iterable[str], analyzer: wordmill.EnglishAnalyzer) -> list[list[str]]:
    """The terms of each text of one partition. One thread per partition: the
    cluster already runs one task per worker core."""
    return analyzer.analyze_terms_batch(list(texts), threads=1)


def analyze_on_cluster(
    client, analyzer: wordmill.EnglishAnalyzer, texts: Sequence[str], partitions: int
) -> list[list[str]]:
    """The terms of every text, computed by the cluster behind `client`, in
    input order. dask.bag keeps the order of its partitions and of the items
    in them, so flattening the partition results gives the input order."""
    import dask.bag

    bag = dask.bag.from_sequence(texts, npartitions=partitions)
    # The analyzer is an argument of the task, so Dask pickles it once per
    # graph and each worker unpickles its own copy.
    terms = bag.map_partitions(analyze_partition, analyzer)
    return client.compute(terms).result()


def top_terms(terms: Iterable[list[str]], count: int = 10) -> list[tuple[str, int]]:
    counter: collections.Counter[str] = collections.Counter()
    for text_terms in terms:
        counter.update(text_terms)
    return counter.most_common(count)


def main(argv: list[str]) -> int:
    from dask.distributed import Client, LocalCluster

    texts = corpus_lines()
    analyzer = make_analyzer()
    reference = [analyzer.analyze_terms(text) for text in texts]
    threaded = analyzer.analyze_terms_batch(texts)  # one thread per core
    assert threaded == reference

    if len(argv) > 1:
        with Client(argv[1]) as client:
            distributed = analyze_on_cluster(client, analyzer, texts, partitions=8)
    else:
        with (
            LocalCluster(
                n_workers=2,
                threads_per_worker=1,
                processes=True,
                host="127.0.0.1",
                dashboard_address=None,
            ) as cluster,
            Client(cluster) as client,
        ):
            distributed = analyze_on_cluster(client, analyzer, texts, partitions=8)
    assert distributed == reference

    print(f"{len(texts)} texts, {sum(map(len, reference))} terms; all three runs agree")
    for term, count in top_terms(distributed):
        print(f"{count:6d}  {term}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
