"""Speed of reading HTML for its text: the package's extraction (selectolax's
lexbor parser) beside the same extraction written on lxml and on the
standard library's html.parser, and what it adds to indexing.

The pages are the HTML files found below a folder (default /usr/share/doc:
*.html, *.htm, *.xhtml, and those gzipped, read decompressed), read once
into memory. Each figure is the best of its rounds.

    .venv/bin/python bench/html_extract.py
    .venv/bin/python bench/html_extract.py --root /usr/share/doc --rounds 5

Prints, for each parser, MB/s of HTML read and MB/s of text given; then the
time to index the pages' extracted text (wordmill.Index, one document a
page) against the time to extract and index it, and their ratio.
lxml is measured when it is installed (requirements-bench.txt).
"""

from __future__ import annotations

import argparse
import gzip
import html.parser
import os
import pathlib
import sys
import tempfile
import time
from collections.abc import Callable

from wordmill import EnglishAnalyzer, Index
from wordmill._extract import _BLOCKS, _HIDDEN, html_text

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


def with_selectolax(data: bytes) -> str:
    return html_text(data).text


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


def index_time(rounds: int, texts: Callable[[], list[str]]) -> float:
    def run() -> None:
        with tempfile.TemporaryDirectory() as scratch:
            with Index(os.path.join(scratch, "bench.db"), analyzer=EnglishAnalyzer()) as index:
                for number, text in enumerate(texts()):
                    index.add(text, source=str(number))

    return best_of(rounds, run)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", default="/usr/share/doc", help="where the HTML files are")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    found = pages(args.root)
    if not found:
        print(f"no HTML files below {args.root}", file=sys.stderr)
        return 1
    size = sum(len(page) for page in found)
    print(f"{len(found)} pages, {size / 1e6:.1f} MB of HTML below {args.root}")
    parsers: list[tuple[str, Callable[[bytes], str] | None]] = [
        ("selectolax (lexbor), the package's", with_selectolax),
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
