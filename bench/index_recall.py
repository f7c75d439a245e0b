"""How many documents of a folder a word finds in a default `wordmill.Index`
(made without an analyzer: word parts split, at joiners too), against an
FTS5 table with SQLite's own `porter unicode61` on the same text, and
against the index as it was made before joiners were cut (word parts
alone) and with EnglishAnalyzer's own defaults.

    .venv/bin/python bench/index_recall.py                        # /usr/share/doc
    .venv/bin/python bench/index_recall.py --folder DIR --words gzip json
    .venv/bin/python bench/index_recall.py --missed 3             # and where each falls short

Every file is read as the index reads it, once (.gz decompressed, HTML as
its visible text, binary files and bad .gz left out), and the same texts go
into every table, one document a file. Each word is searched as a user
types it: `Index.count(word)` for the indexes, the FTS5 phrase "word" for
porter. Prints the time each table took to make (adding the texts and
committing, in this process, one after another in each round, the median
of --rounds), a line a word, `index / porter` and the other two counts,
and the words where the default index finds fewer than porter; with
--missed N, the first N files porter finds and the index does not, with
the words of the file around the first match.
"""

from __future__ import annotations

import argparse
import pathlib
import re
import statistics
import sys
import tempfile
import time

import apsw
from index_folder import texts_of
from wordmill import EnglishAnalyzer, Index

# The words the default index is held to, and a few more of the same kind:
# names of tools, formats and calls that text about software writes inside
# addresses, paths, dotted names and identifiers.
WORDS = [
    "json",
    "gzip",
    "mkdtemp",
    "tempfile",
    "configure",
    "zlib",
    "bzip2",
    "utf",
    "html",
    "makefile",
    "debian",
    "python",
    "license",
]

ANALYZERS = {
    "index": None,  # Index's own default
    "parts": EnglishAnalyzer(split_word_parts=True),
    "plain": EnglishAnalyzer(),
}


def filled_index(
    path: pathlib.Path, analyzer: EnglishAnalyzer | None, texts: list[tuple[str, str]]
) -> Index:
    index = Index(str(path), analyzer=analyzer)
    for name, text in texts:
        index.add(text, source=name)
    index.commit()
    return index


def filled_porter(path: pathlib.Path, texts: list[tuple[str, str]]) -> apsw.Connection:
    connection = apsw.Connection(str(path))
    connection.execute(
        "CREATE VIRTUAL TABLE docs USING fts5(name UNINDEXED, body, tokenize='porter unicode61')"
    )
    with connection:
        connection.executemany("INSERT INTO docs(name, body) VALUES (?, ?)", texts)
    return connection


def made_tables(
    scratch: pathlib.Path, texts: list[tuple[str, str]], seconds: dict[str, list[float]]
) -> tuple[dict[str, Index], apsw.Connection]:
    """Every table, made one after another, each one's time added to `seconds`."""
    indexes = {}
    for name, analyzer in ANALYZERS.items():
        started = time.perf_counter()
        indexes[name] = filled_index(scratch / f"{name}.db", analyzer, texts)
        seconds[name].append(time.perf_counter() - started)
    started = time.perf_counter()
    porter = filled_porter(scratch / "porter.db", texts)
    seconds["porter"].append(time.perf_counter() - started)
    return indexes, porter


def porter_files(connection: apsw.Connection, word: str) -> set[str]:
    phrase = '"' + word.replace('"', '""') + '"'
    rows = connection.execute("SELECT name FROM docs WHERE docs MATCH ?", (phrase,))
    return {name for (name,) in rows}


def index_files(index: Index, word: str) -> set[str]:
    return {hit.source for hit in index.search(word, limit=1_000_000)}


def context(text: str, word: str, width: int = 40) -> str:
    found = re.search(re.escape(word), text, re.IGNORECASE)
    if found is None:
        return "(only in a form the regular expression does not see)"
    start, end = max(0, found.start() - width), found.end() + width
    return " ".join(text[start:end].split())


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--folder", default="/usr/share/doc", help="the folder read")
    parser.add_argument("--words", nargs="+", default=WORDS, help="the words searched")
    parser.add_argument(
        "--missed", type=int, default=0, metavar="N", help="show N files each word misses"
    )
    parser.add_argument(
        "--rounds", type=int, default=1, help="make the tables this many times, for their times"
    )
    args = parser.parse_args()

    started = time.perf_counter()
    texts = texts_of(pathlib.Path(args.folder))
    read_seconds = time.perf_counter() - started
    megabytes = sum(len(text.encode("utf-8", "surrogatepass")) for _, text in texts) / 1e6
    print(
        f"{args.folder}: {len(texts)} documents, {megabytes:.0f} MB of text, "
        f"read in {read_seconds:.1f} s"
    )
    with tempfile.TemporaryDirectory(prefix="wordmill-recall-") as scratch:
        seconds: dict[str, list[float]] = {name: [] for name in [*ANALYZERS, "porter"]}
        indexes, porter = made_tables(pathlib.Path(scratch), texts, seconds)
        for _ in range(args.rounds - 1):
            for index in indexes.values():
                index.close()
            porter.close()
            for path in pathlib.Path(scratch).iterdir():
                path.unlink()
            indexes, porter = made_tables(pathlib.Path(scratch), texts, seconds)
        median = {name: statistics.median(times) for name, times in seconds.items()}
        print(
            f"made in (median of {args.rounds}): "
            + ", ".join(f"{name} {time:.2f} s" for name, time in median.items())
            + f"; index over porter {median['index'] / median['porter']:.2f}, "
            + f"index over parts {median['index'] / median['parts']:.2f}"
        )
        by_name = dict(texts)
        print(f"{'word':<12}{'index':>8}{'porter':>8}{'parts':>8}{'plain':>8}")
        short = []
        for word in args.words:
            found = {name: index.count(word) for name, index in indexes.items()}
            porter_found = porter_files(porter, word)
            print(
                f"{word:<12}{found['index']:>8}{len(porter_found):>8}"
                f"{found['parts']:>8}{found['plain']:>8}"
            )
            if found["index"] < len(porter_found):
                short.append(word)
            if args.missed:
                missed = sorted(porter_found - index_files(indexes["index"], word))
                for name in missed[: args.missed]:
                    print(f"    missed {name}: {context(by_name[name], word)}")
        for index in indexes.values():
            index.close()
        porter.close()
    print(
        "index: Index(path), word parts and joiners; parts: word parts alone (the default "
        "before joiners); plain: EnglishAnalyzer()"
    )
    print("fewer than porter: " + (", ".join(short) if short else "none"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
