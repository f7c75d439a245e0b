"""A folder through `wordmill.Index` in one run: the first index, a re-run
on it unchanged, a re-run after every file changed (against a fresh index
of the changed files), HTML pages against their extracted text, and the
index against a plain FTS5 table with `porter unicode61` on the same text.

    .venv/bin/python bench/index_folder.py                     # 2,000 files of about 5 KB
    .venv/bin/python bench/index_folder.py --folder /usr/share/doc --rounds 3

The folder indexed is a copy in a scratch directory (the one given is
only read): the synthetic one is the files of bench/index_files.py, cut
from the benchmark corpus; a real one is copied with its files' times. Its
files are dated a day back or more, as a folder's files are when it is
indexed again (a time of the last moments is not trusted). "Every file
changed" gives each file the bytes of the next file of the same ending (a
.gz stays gzip), or a line more where those bytes are its own (a gzip
member more for .gz), and dates them all anew; the fresh index is of the
folder so changed. A link to a file in a real folder is copied as the file,
one to a directory (which the walk leaves out) stays a link.

Times are time.perf_counter around the Index calls in this process (open
to close, the commit included), and for the first and unchanged runs also
the wall time of the `wordmill index --quiet` command, interpreter start
counted. What is compared alternates within each round (in this process,
the command; HTML, text; the index, FTS5), and each figure is the median
of the rounds, the best beside it.

4. The HTML pages are `find HTML_ROOT -name '*.html'` copied into one
   folder, against the text that the index reads of each (its visible
   text) written as .txt files into another, each folder indexed afresh.
5. The same files' text as the index reads it (.gz decompressed, HTML as
   its visible text, binary files left out), read beforehand: added to an
   Index one document a file, and inserted into `fts5(body,
   tokenize='porter unicode61')` in one transaction through APSW, into a
   new file each; `Index.add_files` of the folder, reading included, is
   timed beside them.
"""

from __future__ import annotations

import argparse
import collections
import gzip
import os
import pathlib
import shlex
import shutil
import statistics
import sys
import tempfile
import time
from collections.abc import Callable

import apsw
from bench_texts import default_corpus, read_corpus
from index_files import timed, write_files
from index_sync import DAY_NS
from wordmill import Index
from wordmill._extract import extract, html_text
from wordmill.index import MAX_FILE_BYTES, files_below

# One round's figures: each run's seconds and its file's size.
Figures = dict[str, list[tuple[float, int]]]


def indexed(database: pathlib.Path, folder: pathlib.Path) -> tuple[float, int]:
    start = time.perf_counter()
    with Index(str(database)) as index:
        index.add_files([str(folder)])
    return time.perf_counter() - start, database.stat().st_size


def regular_files(folder: pathlib.Path) -> list[pathlib.Path]:
    found = []
    for directory, subdirectories, names in os.walk(folder):
        subdirectories.sort()
        for name in sorted(names):
            path = pathlib.Path(directory, name)
            if path.is_file() and not path.is_symlink():
                found.append(path)
    return found


def copy_folder(original: pathlib.Path, copy: pathlib.Path) -> None:
    """A copy that the walk reads as it reads the original: a link to a
    file becomes a copy of it, one to a directory (left out) links to
    where the original's leads, one that leads nowhere stays."""
    shutil.copytree(original, copy, symlinks=True)
    for directory, subdirectories, names in os.walk(copy):
        for name in subdirectories + names:
            link = pathlib.Path(directory, name)
            if not link.is_symlink():
                continue
            target = original / link.relative_to(copy)
            if target.is_file():
                link.unlink()
                shutil.copy2(target, link)
            elif target.is_dir():
                link.unlink()
                link.symlink_to(target.resolve())


def set_times(folder: pathlib.Path, when_ns: int) -> None:
    for path in regular_files(folder):
        os.utime(path, ns=(when_ns, when_ns))


def change_every_file(folder: pathlib.Path, when_ns: int) -> int:
    """Each file given the bytes of the next one of the same ending, or
    where those are its own, a line more (a gzip member more for .gz); the
    files' count."""
    groups: dict[str, list[pathlib.Path]] = collections.defaultdict(list)
    files = regular_files(folder)
    for path in files:
        groups["".join(path.suffixes[-2:]).lower()].append(path)
    for paths in groups.values():
        contents = [path.read_bytes() for path in paths]
        for path, before, after in zip(paths, contents, contents[1:] + contents[:1]):
            if after == before:  # a file alone of its ending, or a copy of its neighbour's
                line = b"\nchanged\n"
                after = before + (gzip.compress(line) if path.name.endswith(".gz") else line)
            path.write_bytes(after)
    set_times(folder, when_ns)
    return len(files)


def texts_of(folder: pathlib.Path) -> list[tuple[str, str]]:
    """Each file's text as the index reads it, with its name."""
    found = []
    for name in files_below([str(folder)]):
        try:
            data = pathlib.Path(name).read_bytes()
            found.append((name, extract(name, data, max_bytes=MAX_FILE_BYTES).text))
        except (OSError, ValueError):  # unreadable, binary, a bad .gz: the index skips them
            continue
    return found


def index_texts(database: pathlib.Path, texts: list[tuple[str, str]]) -> tuple[float, int]:
    start = time.perf_counter()
    with Index(str(database)) as index:
        for name, text in texts:
            index.add(text, source=name)
    return time.perf_counter() - start, database.stat().st_size


def index_many(database: pathlib.Path, texts: list[tuple[str, str]]) -> tuple[float, int]:
    start = time.perf_counter()
    with Index(str(database)) as index:
        index.add_many({"text": text, "source": name} for name, text in texts)
    return time.perf_counter() - start, database.stat().st_size


def fts5_texts(database: pathlib.Path, texts: list[tuple[str, str]]) -> tuple[float, int]:
    start = time.perf_counter()
    connection = apsw.Connection(str(database))
    connection.execute("CREATE VIRTUAL TABLE docs USING fts5(body, tokenize='porter unicode61')")
    with connection:
        connection.executemany("INSERT INTO docs(body) VALUES (?)", ((text,) for _, text in texts))
    connection.close()
    return time.perf_counter() - start, database.stat().st_size


def html_folders(root: str, scratch: pathlib.Path) -> tuple[pathlib.Path, pathlib.Path, int]:
    """The pages copied into one folder and their text into another; the
    pages' count."""
    pages, texts = scratch / "html", scratch / "html-text"
    pages.mkdir()
    texts.mkdir()
    found = sorted(str(path) for path in pathlib.Path(root).rglob("*.html") if path.is_file())
    for number, path in enumerate(found):
        data = pathlib.Path(path).read_bytes()
        (pages / f"{number:05d}.html").write_bytes(data)
        (texts / f"{number:05d}.txt").write_text(html_text(data).text, encoding="utf-8")
    return pages, texts, len(found)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--folder", type=pathlib.Path, help="a real folder, copied, not written")
    parser.add_argument("--files", type=int, default=2000, help="files of the synthetic folder")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--corpus", type=pathlib.Path, default=default_corpus())
    parser.add_argument("--html-root", default="/usr/share/doc", help="where *.html are found")
    args = parser.parse_args()
    python = os.path.relpath(sys.executable) if sys.executable else "python"
    print("command:", shlex.join([python, *sys.argv]))
    wordmill = shutil.which("wordmill", path=os.path.dirname(sys.executable)) or "wordmill"
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="index-folder-"))
    figures: Figures = collections.defaultdict(list)

    def run(name: str, measure: Callable[[], tuple[float, int]]) -> None:
        figures[name].append(measure())

    def command(name: str, database: pathlib.Path, folder: pathlib.Path) -> None:
        seconds = timed([wordmill, "index", "--quiet", str(database), str(folder)])
        figures[name].append((seconds, database.stat().st_size))

    try:
        folder = scratch / "folder"
        if args.folder is None:
            write_files(folder, args.files, read_corpus(args.corpus))
            what = f"{args.files} files of about 5 KB from {args.corpus}"
        else:
            copy_folder(args.folder, folder)
            what = f"a copy of {args.folder}"
        set_times(folder, time.time_ns() - DAY_NS)
        size = sum(path.stat().st_size for path in regular_files(folder))
        count = 0
        for round_number in range(args.rounds):
            kept, by_command = scratch / "kept.db", scratch / "command.db"
            run("1. first index", lambda: indexed(kept, folder))  # noqa: B023
            command("1. first index, `wordmill index`", by_command, folder)
            run("2. re-run, unchanged", lambda: indexed(kept, folder))  # noqa: B023
            command("2. re-run, unchanged, `wordmill index`", by_command, folder)
            # A time of its own each round, so that no file keeps its stat.
            when = time.time_ns() - DAY_NS // 2 - round_number * 60 * 10**9
            count = change_every_file(folder, when)
            run("3. re-run, every file changed", lambda: indexed(kept, folder))  # noqa: B023
            fresh = scratch / "fresh.db"
            run("3. fresh index of the changed files", lambda: indexed(fresh, folder))  # noqa: B023
            for database in (kept, by_command, fresh):
                database.unlink()

        pages, page_texts, page_count = html_folders(args.html_root, scratch)
        html_size = sum(path.stat().st_size for path in pages.iterdir())
        text_size = sum(path.stat().st_size for path in page_texts.iterdir())
        texts = texts_of(folder)
        texts_size = sum(len(text.encode("utf-8", "surrogatepass")) for _, text in texts)
        for _ in range(args.rounds):
            for name, source in (("4. HTML pages", pages), ("4. their text as .txt", page_texts)):
                database = scratch / "html.db"
                run(name, lambda: indexed(database, source))  # noqa: B023
                database.unlink()
            for name, measure in (
                ("5. Index.add of the texts", index_texts),
                ("5. FTS5 porter unicode61", fts5_texts),
                ("5. Index.add_files, reading", lambda db, _: indexed(db, folder)),
            ):
                database = scratch / "texts.db"
                run(name, lambda: measure(database, texts))  # noqa: B023
                database.unlink()
    finally:
        shutil.rmtree(scratch)

    print(
        f"{what}: {count} files, {size / 1e6:.1f} MB; {len(texts)} texts, {texts_size / 1e6:.1f} MB"
    )
    print(
        f"{page_count} pages below {args.html_root}, {html_size / 1e6:.1f} MB of HTML, "
        f"{text_size / 1e6:.1f} MB of text"
    )
    print(f"median of {args.rounds} rounds (best):")
    for name, values in figures.items():
        seconds = [value[0] for value in values]
        file_size = statistics.median(value[1] for value in values)
        print(
            f"  {name:<40} {statistics.median(seconds):8.3f} s ({min(seconds):.3f})"
            f" {file_size / 1e6:9.2f} MB"
        )

    def median(name: str, part: int = 0) -> float:
        return statistics.median(value[part] for value in figures[name])

    def ratio(top: str, bottom: str, part: int = 0) -> str:
        return f"{median(top, part) / median(bottom, part):.3f}"

    # Sizes are compared within each round, as the same folder made them.
    def size_ratio(top: str, bottom: str) -> str:
        pairs = zip(figures[top], figures[bottom])
        return f"{statistics.median(a[1] / b[1] for a, b in pairs):.3f}"

    first, unchanged = "1. first index", "2. re-run, unchanged"
    print(
        f"  unchanged / first: {ratio(unchanged, first)} in this process, "
        f"{ratio(unchanged + ', `wordmill index`', first + ', `wordmill index`')} "
        f"by the command; file {size_ratio(unchanged, first)}"
    )
    every, fresh_name = "3. re-run, every file changed", "3. fresh index of the changed files"
    print(
        f"  every file changed / fresh index: time {ratio(every, fresh_name)}, "
        f"file {size_ratio(every, fresh_name)}"
    )
    print(f"  HTML / its text: time {ratio('4. HTML pages', '4. their text as .txt')}")
    porter = "5. FTS5 porter unicode61"
    print(
        f"  over FTS5 porter unicode61: Index.add {ratio('5. Index.add of the texts', porter)}, "
        f"Index.add_files {ratio('5. Index.add_files, reading', porter)}; "
        f"file {size_ratio('5. Index.add of the texts', porter)}"
    )


if __name__ == "__main__":
    main()
