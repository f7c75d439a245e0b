"""Indexing a folder with two builds of the package, alternating in one run:
for each build, in a process of its own each round, the first index of the
folder (`Index.add_files`), a re-run on it unchanged, `Index.add` in a loop
of its files' texts (read beforehand, as the index reads them),
`Index.add_many` of the same texts, and a plain FTS5 table with `porter
unicode61` filled with the same texts in one transaction through APSW, each
into a new file.

    .venv/bin/python bench/index_builds.py --old build/main-site            # 2,000 files of about 5 KB
    .venv/bin/python bench/index_builds.py --old build/main-site --folder /usr/share/doc --rounds 3

`--old SITE` is a `pip install --target` (or a copy of the installed
package) of the other build, put first on PYTHONPATH; the new build is the
one this interpreter imports. The folder is a copy in a scratch directory
(see bench/index_folder.py), its files dated a day back. Each figure is
the median of the rounds; the ratios are to the FTS5 table of the same
process.
"""

from __future__ import annotations

import argparse
import json
import os
import pathlib
import pickle
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from bench_texts import default_corpus, read_corpus
from index_files import write_files
from index_folder import copy_folder, set_times, texts_of
from index_sync import DAY_NS

HERE = pathlib.Path(__file__).resolve().parent

RUN = """
import json, pickle, sys
sys.path.insert(0, sys.argv[1])
from index_folder import fts5_texts, index_many, index_texts, indexed
import pathlib
folder, scratch = pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
texts = pickle.loads(pathlib.Path(sys.argv[4]).read_bytes())
kept = scratch / "kept.db"
first = indexed(kept, folder)
unchanged = indexed(kept, folder)
kept.unlink()
porter = fts5_texts(scratch / "porter.db", texts)
(scratch / "porter.db").unlink()
added = index_texts(scratch / "added.db", texts)
(scratch / "added.db").unlink()
many = index_many(scratch / "many.db", texts)
(scratch / "many.db").unlink()
print(json.dumps({"first": first, "unchanged": unchanged, "add": added, "many": many,
                  "porter": porter}))
"""


def one_run(
    site: str | None, folder: pathlib.Path, scratch: pathlib.Path, texts: pathlib.Path
) -> dict[str, tuple[float, int]]:
    environment = dict(os.environ)
    if site is not None:
        environment["PYTHONPATH"] = os.path.abspath(site)
    else:
        environment.pop("PYTHONPATH", None)
    output = subprocess.run(
        [sys.executable, "-c", RUN, str(HERE), str(folder), str(scratch), str(texts)],
        env=environment,
        check=True,
        capture_output=True,
        text=True,
    ).stdout
    return {name: (value[0], value[1]) for name, value in json.loads(output).items()}


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--old", required=True, help="the other build's site directory")
    parser.add_argument("--folder", type=pathlib.Path, help="a real folder, copied, not written")
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--corpus", type=pathlib.Path, default=default_corpus())
    args = parser.parse_args()
    print("command:", shlex.join([os.path.relpath(sys.executable), *sys.argv]))
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="index-builds-"))
    try:
        folder = scratch / "folder"
        if args.folder is None:
            write_files(folder, args.files, read_corpus(args.corpus))
            what = f"{args.files} files of about 5 KB from {args.corpus}"
        else:
            copy_folder(args.folder, folder)
            what = f"a copy of {args.folder}"
        set_times(folder, time.time_ns() - DAY_NS)
        texts = texts_of(folder)
        texts_path = scratch / "texts.pickle"
        texts_path.write_bytes(pickle.dumps(texts))
        size = sum(len(text.encode("utf-8", "surrogatepass")) for _, text in texts)
        work = scratch / "work"
        work.mkdir()
        figures: dict[str, dict[str, list[tuple[float, int]]]] = {"old": {}, "new": {}}
        for _ in range(args.rounds):
            for build, site in (("old", args.old), ("new", None)):
                for name, value in one_run(site, folder, work, texts_path).items():
                    figures[build].setdefault(name, []).append(value)
    finally:
        shutil.rmtree(scratch)
    print(f"{what}: {len(texts)} texts, {size / 1e6:.1f} MB; median of {args.rounds} rounds")
    print(f"  {'':<34} {'old s':>8} {'new s':>8} {'old MB':>8} {'new MB':>8}")
    medians = {
        build: {
            name: (
                statistics.median(value[0] for value in values),
                statistics.median(value[1] for value in values),
            )
            for name, values in runs.items()
        }
        for build, runs in figures.items()
    }
    labels = {
        "first": "Index.add_files, first index",
        "unchanged": "Index.add_files, unchanged re-run",
        "add": "Index.add loop of the texts",
        "many": "Index.add_many of the texts",
        "porter": "FTS5 porter unicode61",
    }
    for name, label in labels.items():
        old, new = medians["old"][name], medians["new"][name]
        print(f"  {label:<34} {old[0]:8.3f} {new[0]:8.3f} {old[1] / 1e6:8.2f} {new[1] / 1e6:8.2f}")
    for build in ("old", "new"):
        runs = medians[build]
        porter = runs["porter"][0]
        print(
            f"  {build}: add_files / porter {runs['first'][0] / porter:.3f}, "
            f"add / porter {runs['add'][0] / porter:.3f}, "
            f"add_many / porter {runs['many'][0] / porter:.3f}, "
            f"unchanged / first {runs['unchanged'][0] / runs['first'][0]:.3f}"
        )


if __name__ == "__main__":
    main()
