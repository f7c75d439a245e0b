"""The engine helpers against the local Arrow call, and the Spark helper
against Spark ML's own tokenizer, all in one run on the same data.

    .venv/bin/python bench/engines.py [--megabytes M] [--cores C] [--rounds R]
                                      [--no-spark] [--no-ray] [--no-dask]

The texts are the corpus (bench/corpus/english.txt, or the committed
sample) cut at spaces into texts of about 300 bytes, repeated up to M
megabytes (default 256), written once to 4C Parquet files in a temporary
folder that every run reads. Every engine gets C cores (default 4): Spark
local[C], a Ray of C CPUs, a Dask LocalCluster of C single-threaded worker
processes; the local call runs on C threads. Each figure is the best of R
rounds (default 3), the runs of an engine taking turns, after one round
that warms the engine up, and includes reading the Parquet files:

- local: pyarrow reads the file, then `analyze_terms_arrow(threads=C)`
  (terms) or `count_terms_arrow(threads=C)` (counts);
- Spark: `wms.with_terms` (mapInArrow), `wms.terms` (an Arrow UDF) and
  `wms.count_terms`, each written to Spark's "noop" sink, which runs the
  whole plan and keeps nothing; Spark ML: `RegexTokenizer` (lowercase,
  split on `\\W+`) then `StopWordsRemover`, to the same sink: no stemming,
  no Unicode normalization, so less work than the analyzer does;
- Ray: `map_batches(wmr.terms(...))` materialized in Ray's object store,
  and `wmr.count_terms` materialized, with Ray's default number of shuffle
  partitions and with C;
- Dask: `wmd.terms` written to Parquet from the workers, and
  `wmd.count_terms` computed (only the counts come back).

Each engine's figure is printed with its speed against the local call's
("1.00x" is as fast as one local process on C threads), and Spark ML's
beside the helper's. Before the figures count, every helper's terms are
checked once against the local call's on a sample of the rows.
"""

from __future__ import annotations

import argparse
import os
import pathlib
import sys
import tempfile
import time
from collections.abc import Callable

import pyarrow as pa
import pyarrow.parquet as pq
import wordmill
from bench_texts import default_corpus, read_corpus, short_texts

HERE = pathlib.Path(__file__).resolve().parent


def write_texts(folder: pathlib.Path, megabytes: int, files: int) -> tuple[pathlib.Path, int, int]:
    """A folder of `files` Parquet files of the texts, with the number of
    texts and of bytes."""
    corpus = read_corpus(default_corpus())
    unique = short_texts(corpus, len(corpus) // 300 or 1, size=300)
    size = sum(len(text.encode()) for text in unique)
    repeat = max(1, megabytes * 1_000_000 // size)
    texts = pa.array(unique * repeat, pa.string())
    table = pa.table({"id": range(len(texts)), "text": texts})
    path = folder / "texts"
    path.mkdir()
    # Plain and uncompressed, so that each engine splits the work by the
    # files' sizes as it would split real text, which repeats less.
    step = -(-len(texts) // files)
    for number, start in enumerate(range(0, len(texts), step)):
        pq.write_table(
            table.slice(start, step),
            path / f"part-{number:03d}.parquet",
            use_dictionary=False,
            compression="none",
        )
    return path, len(texts), size * repeat


def best_of(rounds: int, runs: dict[str, Callable[[], object]]) -> dict[str, float]:
    """The best time of each run over the rounds. Every round runs each one
    once, in turn, so that a change in the machine's other load falls on all
    of them alike rather than on whichever ran during it."""
    for run in runs.values():
        run()  # warms the engine up: its workers, the analyzer, the JIT
    best = dict.fromkeys(runs, float("inf"))
    for _ in range(rounds):
        for name, run in runs.items():
            start = time.perf_counter()
            run()
            best[name] = min(best[name], time.perf_counter() - start)
    return best


class Report:
    def __init__(self, megabytes: float) -> None:
        self.megabytes = megabytes
        self.local: dict[str, float] = {}

    def row(self, name: str, seconds: float, against: str, versus: float | None = None) -> None:
        speed = self.megabytes / seconds
        shown = f"{name:<44} {seconds:7.2f} s  {speed:7.1f} MB/s"
        if against in self.local:
            shown += f"  {self.local[against] / seconds:5.2f}x local"
        if versus is not None:
            shown += f"  {versus / seconds:5.2f}x Spark ML"
        print(shown, flush=True)


def local_runs(path: pathlib.Path, cores: int, rounds: int, report: Report) -> None:
    analyzer = wordmill.EnglishAnalyzer()

    def terms() -> object:
        return pa.array(analyzer.analyze_terms_arrow(pq.read_table(path).column("text"), cores))

    def counts() -> object:
        return analyzer.count_terms_arrow(pq.read_table(path).column("text"), cores)

    best = best_of(rounds, {"terms": terms, "counts": counts})
    report.local.update(best)
    report.row(f"local analyze_terms_arrow, {cores} threads", best["terms"], "")
    report.row(f"local count_terms_arrow, {cores} threads", best["counts"], "")


def sample_terms(path: pathlib.Path) -> tuple[list[int], list[list[str] | None]]:
    table = pq.read_table(path).slice(0, 2000)
    analyzer = wordmill.EnglishAnalyzer()
    return table.column("id").to_pylist(), analyzer.analyze_terms_arrow(table["text"]).to_pylist()


def spark_runs(path: pathlib.Path, cores: int, rounds: int, report: Report) -> None:
    os.environ.setdefault("PYSPARK_PYTHON", sys.executable)
    import wordmill.spark as wms
    from pyspark.ml.feature import RegexTokenizer, StopWordsRemover
    from pyspark.sql import SparkSession

    spark = (
        SparkSession.builder.master(f"local[{cores}]")
        .config("spark.ui.enabled", "false")
        .config("spark.driver.memory", "2g")
        .config("spark.sql.shuffle.partitions", str(cores))
        # One task a file rather than a few files packed into each task.
        .config("spark.sql.files.maxPartitionBytes", "8m")
        .getOrCreate()
    )
    spark.sparkContext.setLogLevel("ERROR")
    try:
        frame = spark.read.parquet(str(path))
        ids, expected = sample_terms(path)
        got = wms.with_terms(frame.where(frame.id < len(ids)), "text").orderBy("id").collect()
        if [row.terms for row in got] != expected:
            raise SystemExit("Spark's terms differ from the local call's")

        def sink(result) -> Callable[[], object]:
            return lambda: result.write.format("noop").mode("overwrite").save()

        tokenizer = RegexTokenizer(inputCol="text", outputCol="words", pattern="\\W+")
        remover = StopWordsRemover(inputCol="words", outputCol="terms")
        best = best_of(
            rounds,
            {
                "ml": sink(remover.transform(tokenizer.transform(frame))),
                "with_terms": sink(wms.with_terms(frame, "text")),
                "terms": sink(frame.withColumn("terms", wms.terms("text"))),
                "counts": sink(wms.count_terms(frame, "text")),
            },
        )
        report.row("Spark ML RegexTokenizer + StopWordsRemover", best["ml"], "terms")
        report.row("Spark wms.with_terms (mapInArrow)", best["with_terms"], "terms", best["ml"])
        report.row("Spark wms.terms (Arrow UDF)", best["terms"], "terms", best["ml"])
        report.row("Spark wms.count_terms", best["counts"], "counts")
    finally:
        spark.stop()


def ray_runs(path: pathlib.Path, cores: int, rounds: int, report: Report) -> None:
    import ray
    import wordmill.ray as wmr

    ray.init(num_cpus=cores, include_dashboard=False, log_to_driver=False)
    try:
        ray.data.DataContext.get_current().enable_progress_bars = False

        def frame():
            return ray.data.read_parquet(str(path))

        ids, expected = sample_terms(path)
        sample = ray.data.from_arrow(pq.read_table(path).slice(0, len(ids)))
        got = pa.concat_tables(
            ray.get(sample.map_batches(wmr.terms("text"), batch_format="pyarrow").to_arrow_refs())
        ).sort_by("id")
        if got.column("terms").to_pylist() != expected:
            raise SystemExit("Ray's terms differ from the local call's")

        best = best_of(
            rounds,
            {
                "terms": lambda: (
                    frame().map_batches(wmr.terms("text"), batch_format="pyarrow").materialize()
                ),
                "counts": lambda: wmr.count_terms(frame(), "text").materialize(),
                "counts, C partitions": lambda: wmr.count_terms(
                    frame(), "text", num_partitions=cores
                ).materialize(),
            },
        )
        report.row("Ray map_batches(wmr.terms)", best["terms"], "terms")
        report.row("Ray wmr.count_terms", best["counts"], "counts")
        report.row(
            f"Ray wmr.count_terms(num_partitions={cores})", best["counts, C partitions"], "counts"
        )
    finally:
        ray.shutdown()


def dask_runs(path: pathlib.Path, cores: int, rounds: int, report: Report) -> None:
    import dask.dataframe as dd
    import wordmill.dask as wmd
    from dask.distributed import Client, LocalCluster

    output = path.parent / "dask-terms"
    with (
        LocalCluster(
            n_workers=cores,
            threads_per_worker=1,
            processes=True,
            host="127.0.0.1",
            dashboard_address=":0",
        ) as cluster,
        Client(cluster),
    ):
        ids, expected = sample_terms(path)
        sample = dd.read_parquet(str(path))
        got = wmd.terms(sample["text"]).head(len(ids), npartitions=-1)
        if pa.array(got).to_pylist() != expected:
            raise SystemExit("Dask's terms differ from the local call's")

        def write() -> object:
            frame = dd.read_parquet(str(path))
            frame["terms"] = wmd.terms(frame["text"])
            return frame.to_parquet(str(output), overwrite=True)

        best = best_of(
            rounds,
            {
                "terms": write,
                "counts": lambda: wmd.count_terms(dd.read_parquet(str(path))["text"]).compute(),
            },
        )
        report.row("Dask wmd.terms, to_parquet from the workers", best["terms"], "terms")
        report.row("Dask wmd.count_terms, computed", best["counts"], "counts")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--megabytes", type=int, default=256)
    parser.add_argument("--cores", type=int, default=4)
    parser.add_argument("--rounds", type=int, default=3)
    for engine in ("spark", "ray", "dask"):
        parser.add_argument(f"--no-{engine}", action="store_true")
    options = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="wordmill-engines-") as folder:
        path, count, size = write_texts(pathlib.Path(folder), options.megabytes, 4 * options.cores)
        print(
            f"{count} texts, {size / 1e6:.1f} MB of text, {options.cores} cores,"
            f" best of {options.rounds} rounds",
            flush=True,
        )
        report = Report(size / 1e6)
        local_runs(path, options.cores, options.rounds, report)
        if not options.no_spark:
            spark_runs(path, options.cores, options.rounds, report)
        if not options.no_ray:
            ray_runs(path, options.cores, options.rounds, report)
        if not options.no_dask:
            dask_runs(path, options.cores, options.rounds, report)
    return 0


if __name__ == "__main__":
    sys.exit(main())
