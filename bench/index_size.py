"""What an index file holds against the text it was made of: the first index
of a folder (`Index.add_files`), its size over the bytes of the texts read
from the folder, and where the pages go, table by table, from SQLite's
dbstat.

    .venv/bin/python bench/index_size.py                          # 2,000 files of about 5 KB
    .venv/bin/python bench/index_size.py --folder /usr/share/doc
    PYTHONPATH=build/main-site .venv/bin/python bench/index_size.py   # another build

The folder is a copy in a scratch directory, as bench/index_folder.py makes
it; the texts are what the index reads of each file (.gz decompressed, HTML
as its visible text), counted in UTF-8.
"""

from __future__ import annotations

import argparse
import os
import pathlib
import shlex
import shutil
import sqlite3
import sys
import tempfile
import time

import wordmill
from bench_texts import default_corpus, read_corpus
from index_files import write_files
from index_folder import copy_folder, set_times, texts_of
from index_sync import DAY_NS

PARTS = {
    "stored texts": ("wordmill_stored",),
    "FTS5 index": ("wordmill_text_data", "wordmill_text_idx", "wordmill_text_docsize"),
    "FTS5 stored copy": ("wordmill_text_content",),
    "prefix words": ("wordmill_words", "sqlite_autoindex_wordmill_words_1"),
    "documents, files": (
        "wordmill_documents",
        "wordmill_documents_source",
        "wordmill_files",
        "wordmill_records",
        "wordmill_records_file",
        "sqlite_autoindex_wordmill_files_1",
        "sqlite_autoindex_wordmill_records_1",
    ),
}


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--folder", type=pathlib.Path, help="a real folder, copied, not written")
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--corpus", type=pathlib.Path, default=default_corpus())
    args = parser.parse_args()
    print("command:", shlex.join([os.path.relpath(sys.executable), *sys.argv]))
    print("package:", os.path.dirname(wordmill.__file__))
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="index-size-"))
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
        size = sum(len(text.encode("utf-8", "surrogatepass")) for _, text in texts)
        database = scratch / "index.db"
        with wordmill.Index(database) as index:
            index.add_files([folder])
        file_size = database.stat().st_size
        connection = sqlite3.connect(database)
        try:
            pages = dict(connection.execute("SELECT name, SUM(pgsize) FROM dbstat GROUP BY name"))
        finally:
            connection.close()
    finally:
        shutil.rmtree(scratch)
    print(f"{what}: {len(texts)} texts, {size / 1e6:.1f} MB")
    print(f"  file {file_size / 1e6:.2f} MB, {file_size / size:.3f} of the text")
    rest = dict(pages)
    for part, tables in PARTS.items():
        taken = sum(rest.pop(table, 0) for table in tables)
        if taken:
            print(f"  {part:<18} {taken / 1e6:8.2f} MB  {taken / size:.3f} of the text")
    other = sum(rest.values())
    print(f"  {'the rest':<18} {other / 1e6:8.2f} MB  {other / size:.3f} of the text")


if __name__ == "__main__":
    main()
