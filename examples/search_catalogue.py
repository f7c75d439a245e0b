"""Search the library catalogue from Python with `wordmill.Index`: the
catalogue indexed line by line into one SQLite file, then a few searches,
with and without the catalogue's rewrite rules.

    .venv/bin/python examples/search_catalogue.py build/catalogue-api.db

The index is made anew at the path given (default: a temporary file).
"""

from __future__ import annotations

import pathlib
import sys
import tempfile

from wordmill import EnglishAnalyzer, Index
from wordmill.query import RewriteLoader

EXAMPLES = pathlib.Path(__file__).resolve().parent
SEARCHES = ["scifi", "+crime fiction", "audio*", '"detective stories"']


def main(path: str) -> None:
    pathlib.Path(path).unlink(missing_ok=True)
    rules = RewriteLoader().load_file(EXAMPLES / "rules" / "catalogue.rules")
    with Index(path, analyzer=EnglishAnalyzer()) as index:
        result = index.add_file(EXAMPLES / "catalogue.txt", lines=True)
        print(f"{result.documents} documents indexed into {path}")
        for query in SEARCHES:
            for with_rules in (False, True):
                hits = index.search(query, limit=2, rules=rules if with_rules else ())
                shown = ", ".join(f"line {hit.line} ({hit.score:.2f})" for hit in hits)
                label = "with rules" if with_rules else "words only"
                print(f"{query!r:22} {label:10}  {shown or 'no match'}")


if __name__ == "__main__":
    if len(sys.argv) > 1:
        main(sys.argv[1])
    else:
        with tempfile.TemporaryDirectory() as scratch:
            main(str(pathlib.Path(scratch) / "catalogue.db"))
