"""Speed of reading HTML for its text: the package's extraction (the module's
one-pass reader, selectolax's lexbor parser for the pages it does not
follow) beside the full parse alone and the same extraction written on lxml
and on the standard library's html.parser, and what it adds to indexing.

The pages are the HTML files found below a folder (default /usr/share/doc:
*.html, *.htm, *.xhtml, and those gzipped, read decompressed), read once
into memory. Each figure is the best of its rounds.

    .venv/bin/python bench/html_extract.py
    .venv/bin/python bench/html_extract.py --root /usr/share/doc --rounds 5

Prints, for each parser, MB/s of HTML read and MB/s of text given; then the
time to index the pages' extracted text (wordmill.Index, one document a
page) against the time to extract and index it, and their ratio.
lxml is measured when it is installed (requirements-bench.txt).

    .venv/bin/python bench/html_extract.py --old main

With --old, the package's extraction as it is in that git revision (its
python/wordmill/_extract.py) is checked against the installed one first:
every file below the folder whose name has ".htm" in its ending (as
`find ROOT -name '*.htm*'`, gzipped ones decompressed) read both as HTML
and as XHTML, title, text and problem alike; each file that differs is
named with its first differing line, and the exit status is 1. Then the
two are timed in alternating rounds, extraction alone and with indexing.

    .venv/bin/python bench/html_extract.py --every / --jobs 4

With --every, the one-pass reader is checked against the full parse on
every file below those folders named as the pages are (gzipped ones
decompressed; /proc, /sys and /tmp left out), each read as HTML and as
XHTML: how many readings it follows, and each one whose text or title
differs, named (exit status 1 then).
"""

from __future__ import annotations

import argparse
import dataclasses
import fnmatch
import gzip
import html.parser
import importlib.util
import os
import pathlib
import subprocess
import sys
import tempfile
import time
import types
from collections.abc import Callable

from selectolax.lexbor import LexborHTMLParser
from wordmill import EnglishAnalyzer, Index
from wordmill._extract import (
    _BLOCKS,
    _HIDDEN,
    _declared_encoding,
    _html_source,
    _parsed_visible_text,
    _read_visible_text,
    html_text,
)

SUFFIXES = (".html", ".htm", ".xhtml")


def pages(root: str) -> list[bytes]:
    found = []
    for directory, subdirectories, files in os.walk(root):
        subdirectories.sort()
        for name in sorted(files):
            path = os.path.join(directory, name)
            lowered = name.lower()
            if not os.path.isfile(path):
                continue
            if lowered.endswith(SUFFIXES):
                found.append(pathlib.Path(path).read_bytes())
            elif lowered.endswith(tuple(suffix + ".gz" for suffix in SUFFIXES)):
                found.append(gzip.decompress(pathlib.Path(path).read_bytes()))
    return found


def every_htm(root: str) -> list[tuple[str, bytes]]:
    found = []
    for directory, subdirectories, files in os.walk(root):
        subdirectories.sort()
        for name in sorted(files):
            path = os.path.join(directory, name)
            if not fnmatch.fnmatch(name, "*.htm*") or not os.path.isfile(path):
                continue
            data = pathlib.Path(path).read_bytes()
            found.append((path, gzip.decompress(data) if name.endswith(".gz") else data))
    return found


def module_at(revision: str) -> types.ModuleType:
    # The extraction module as that revision has it, loaded under a name of
    # its own beside the installed one.
    checkout = pathlib.Path(__file__).resolve().parent.parent
    source = subprocess.run(
        ["git", "-C", str(checkout), "show", f"{revision}:python/wordmill/_extract.py"],
        check=True,
        capture_output=True,
    ).stdout
    with tempfile.TemporaryDirectory() as scratch:
        path = pathlib.Path(scratch, "old_extract.py")
        path.write_bytes(source)
        found = importlib.util.spec_from_file_location("old_extract", path)
        assert found is not None and found.loader is not None
        module = importlib.util.module_from_spec(found)
        sys.modules["old_extract"] = module
        found.loader.exec_module(module)
    return module


def first_difference(old: str, new: str) -> str:
    old_lines, new_lines = old.split("\n"), new.split("\n")
    for number, (before, after) in enumerate(zip(old_lines, new_lines), 1):
        if before != after:
            return f"line {number}: {before!r} became {after!r}"
    return f"{len(old_lines)} lines became {len(new_lines)}"


def differences(old: types.ModuleType, root: str) -> int:
    files = every_htm(root)
    differing = 0
    for path, data in files:
        for xhtml in (False, True):
            before = dataclasses.astuple(old.html_text(data, xhtml=xhtml))
            after = dataclasses.astuple(html_text(data, xhtml=xhtml))
            if before == after:
                continue
            differing += 1
            what = "as XHTML" if xhtml else "as HTML"
            if before[0] != after[0]:
                print(f"differs {what}: {path}: {first_difference(before[0], after[0])}")
            else:
                print(f"differs {what}: {path}: {before[1:]!r} became {after[1:]!r}")
    print(f"{len(files)} files, each read as HTML and as XHTML: {differing} readings differ")
    return differing


def alternating(rounds: int, runs: dict[str, Callable[[], object]]) -> dict[str, float]:
    # Best of the rounds, each round running every one once in turn, so
    # that what else the machine does falls on all of them alike.
    best = dict.fromkeys(runs, float("inf"))
    for _ in range(rounds):
        for name, run in runs.items():
            started = time.perf_counter()
            run()
            best[name] = min(best[name], time.perf_counter() - started)
    return best


def against_old(old: types.ModuleType, found: list[bytes], rounds: int) -> None:
    size = sum(len(page) for page in found)
    texts = [html_text(page).text for page in found]
    seconds = alternating(
        rounds,
        {
            "old": lambda: [old.html_text(page) for page in found],
            "new": lambda: [html_text(page) for page in found],
            "parsing alone": lambda: [LexborHTMLParser(page) for page in found],
        },
    )
    parsing = seconds.pop("parsing alone")
    for name in seconds:
        print(f"extraction, {name}  {size / seconds[name] / 1e6:6.1f} MB/s of HTML")
    print(f"lexbor's parse alone {size / parsing / 1e6:6.1f} MB/s of HTML")
    seconds = alternating(
        rounds,
        {
            "indexing the extracted text": index_run(lambda: texts),
            "old extracting and indexing": index_run(
                lambda: [old.html_text(page).text for page in found]
            ),
            "new extracting and indexing": index_run(
                lambda: [html_text(page).text for page in found]
            ),
        },
    )
    text_only = seconds.pop("indexing the extracted text")
    print(f"indexing the extracted text  {text_only:.3f} s")
    # No extraction on this parser can take less than its parse.
    print(f"parse and index, the floor   {(text_only + parsing) / text_only:.2f}x")
    for name, both in seconds.items():
        print(f"{name}  {both:.3f} s ({both / text_only:.2f}x)")


def with_package(data: bytes) -> str:
    return html_text(data).text


def with_parse(data: bytes) -> str:
    source, _, _ = _html_source(data, _declared_encoding(data), xhtml=False)
    return _parsed_visible_text(source)[0]


def page_paths(roots: list[str]) -> list[str]:
    found = []
    for root in roots:
        for directory, subdirectories, files in os.walk(root):
            if directory in ("/proc", "/sys", "/tmp"):
                subdirectories.clear()
                continue
            subdirectories.sort()
            for name in sorted(files):
                path = os.path.join(directory, name)
                if name.lower().endswith(SUFFIXES + tuple(s + ".gz" for s in SUFFIXES)):
                    if os.path.isfile(path):
                        found.append(path)
    return found


def compared(path: str) -> tuple[str, int, list[str]]:
    """The readings of one file the reader follows, and those that differ."""
    try:
        data = pathlib.Path(path).read_bytes()
        if path.lower().endswith(".gz"):
            data = gzip.decompress(data)
    except (OSError, EOFError, gzip.BadGzipFile):
        return path, 0, []
    followed, differing = 0, []
    for xhtml in (False, True):
        source, _, _ = _html_source(data, _declared_encoding(data), xhtml=xhtml)
        read = _read_visible_text(source)
        if read is None:
            continue
        followed += 1
        if read != _parsed_visible_text(source):
            differing.append(f"{path} (xhtml={xhtml})")
    return path, followed, differing


def reader_against_parse(roots: list[str], jobs: int) -> int:
    import multiprocessing

    paths = page_paths(roots)
    followed = 0
    differing: list[str] = []
    with multiprocessing.Pool(jobs) as pool:
        for _, count, different in pool.imap_unordered(compared, paths, chunksize=64):
            followed += count
            differing += different
    print(
        f"{len(paths)} files below {', '.join(roots)}: {2 * len(paths)} readings, "
        f"{followed} followed by the reader, {len(differing)} of them differ from the parse"
    )
    for name in sorted(differing):
        print(f"  differs: {name}")
    return len(differing)


def with_lxml() -> Callable[[bytes], str] | None:
    try:
        import lxml.etree
        import lxml.html
    except ImportError:
        return None
    blocks = sorted(_BLOCKS)

    def extract(data: bytes) -> str:
        try:
            document = lxml.html.document_fromstring(data)
        except (lxml.etree.ParserError, ValueError):
            return ""
        for element in list(document.iter("head", *_HIDDEN)):
            element.drop_tree()
        for element in document.iter(*blocks):
            element.tail = "\n" + (element.tail or "")
            element.text = "\n" + (element.text or "")
        text = lxml.etree.tostring(document, method="text", encoding=str)
        return "\n".join(" ".join(line.split()) for line in text.split("\n") if line.strip())

    return extract


class _Collector(html.parser.HTMLParser):
    def __init__(self) -> None:
        super().__init__(convert_charrefs=True)
        self.pieces: list[str] = []
        self.hidden = 0

    def handle_starttag(self, tag: str, attrs: object) -> None:
        if tag in _HIDDEN or tag == "head":
            self.hidden += 1
        elif tag in _BLOCKS:
            self.pieces.append("\n")

    def handle_endtag(self, tag: str) -> None:
        if tag in _HIDDEN or tag == "head":
            self.hidden = max(0, self.hidden - 1)
        elif tag in _BLOCKS:
            self.pieces.append("\n")

    def handle_data(self, data: str) -> None:
        if not self.hidden:
            self.pieces.append(data)


def with_html_parser(data: bytes) -> str:
    collector = _Collector()
    collector.feed(data.decode("utf-8", "replace"))
    collector.close()
    text = "".join(collector.pieces)
    return "\n".join(" ".join(line.split()) for line in text.split("\n") if line.strip())


def best_of(rounds: int, run: Callable[[], object]) -> float:
    times = []
    for _ in range(rounds):
        started = time.perf_counter()
        run()
        times.append(time.perf_counter() - started)
    return min(times)


def index_run(texts: Callable[[], list[str]]) -> Callable[[], None]:
    def run() -> None:
        with tempfile.TemporaryDirectory() as scratch:
            with Index(os.path.join(scratch, "bench.db"), analyzer=EnglishAnalyzer()) as index:
                for number, text in enumerate(texts()):
                    index.add(text, source=str(number))

    return run


def index_time(rounds: int, texts: Callable[[], list[str]]) -> float:
    return best_of(rounds, index_run(texts))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", default="/usr/share/doc", help="where the HTML files are")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument(
        "--old", metavar="REVISION", help="check and time against this git revision's extraction"
    )
    parser.add_argument(
        "--every", nargs="+", metavar="FOLDER", help="check the reader against the parse there"
    )
    parser.add_argument("--jobs", type=int, default=2, help="processes for --every")
    args = parser.parse_args()
    if args.every:
        return 1 if reader_against_parse(args.every, args.jobs) else 0
    found = pages(args.root)
    if not found:
        print(f"no HTML files below {args.root}", file=sys.stderr)
        return 1
    size = sum(len(page) for page in found)
    print(f"{len(found)} pages, {size / 1e6:.1f} MB of HTML below {args.root}")
    if args.old is not None:
        old = module_at(args.old)
        differing = differences(old, args.root)
        against_old(old, found, args.rounds)
        return 1 if differing else 0
    parsers: list[tuple[str, Callable[[bytes], str] | None]] = [
        ("the package's (reader, lexbor after)", with_package),
        ("selectolax (lexbor), the full parse", with_parse),
        ("lxml", with_lxml()),
        ("html.parser", with_html_parser),
    ]
    for name, extract in parsers:
        if extract is None:
            print(f"{name:36} not installed")
            continue
        text_size = sum(len(extract(page).encode()) for page in found)
        seconds = best_of(args.rounds, lambda: [extract(page) for page in found])  # noqa: B023
        print(
            f"{name:36} {size / seconds / 1e6:6.1f} MB/s of HTML, "
            f"{text_size / seconds / 1e6:6.1f} MB/s of text ({text_size / 1e6:.1f} MB)"
        )
    texts = [html_text(page).text for page in found]
    text_only = index_time(args.rounds, lambda: texts)
    both = index_time(args.rounds, lambda: [html_text(page).text for page in found])
    print(f"indexing the extracted text          {text_only:.2f} s")
    print(f"extracting and indexing it           {both:.2f} s ({both / text_only:.2f}x)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
