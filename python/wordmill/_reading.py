"""How the index reads files: a folder's files read ahead of their
indexing in a thread, a regular file read through its descriptor, and a
file or stream read line by line in pieces, never held whole."""

from __future__ import annotations

import os
import threading
from collections import deque
from collections.abc import Callable, Iterator
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any

from ._extract import BINARY_PROBE_BYTES, BinaryFile, Extracted, extract
from ._native import open_regular_descriptor
from ._sync import Known

if TYPE_CHECKING:
    import hashlib


def sha256(data: bytes = b"") -> hashlib._Hash:
    """hashlib.sha256, imported when a file is first hashed: a folder
    indexed again unchanged hashes nothing, and a command's start pays for
    each module imported."""
    import hashlib

    return hashlib.sha256(data)


# Texts are analyzed with ICU, which counts a text with a signed 32-bit int.
MAX_FILE_BYTES = 2**31 - 1


# What a file or stream read line by line is read in, and how much of its
# lines is inserted at once: all of it that is held.
LINES_PIECE = 256 << 10
LINES_BATCH_BYTES = 1 << 20
LINES_BATCH = 4096


class LineReader:
    """The numbered non-blank lines of a byte stream (as numbered_lines
    numbers those of its text), in batches of about LINES_BATCH_BYTES, read
    in pieces and never held whole: what add_file and add_stream index line
    by line. The bytes are UTF-8, each bad byte read as U+FFFD, the first
    noted in `problem` (or refused, with `strict_utf8`, ValueError); a NUL
    in the first BINARY_PROBE_BYTES is BinaryFile, and more than
    MAX_FILE_BYTES a ValueError, both raised before the first batch. Each
    region decoded ends just after a line feed, which no UTF-8 sequence
    holds, so its text is that of the whole decoded at once."""

    def __init__(
        self,
        read: Callable[[int], bytes],
        strict_utf8: bool,
        digest: Any = None,
        *,
        probe: bool = True,
    ):
        self._read = read
        self._probe = probe
        self._strict = strict_utf8
        self._digest = digest
        self.problem: str | None = None
        self.problem_line = 0

    def batches(self) -> Iterator[list[tuple[int | None, str]]]:
        held: list[bytes] = []  # bytes read after the last line feed
        size = 0  # bytes read
        offset = 0  # bytes before the region decoded next
        number = 0  # lines before it
        probed = not self._probe
        batch: list[tuple[int | None, str]] = []
        batch_size = 0
        while True:
            piece = self._read(LINES_PIECE)
            if piece:
                size += len(piece)
                if size > MAX_FILE_BYTES:
                    raise ValueError(f"text is longer than the limit of {MAX_FILE_BYTES} bytes")
                if self._digest is not None:
                    self._digest.update(piece)
            if not probed:
                if piece and size < BINARY_PROBE_BYTES:
                    held.append(piece)
                    continue
                probed = True
                start = b"".join([*held, piece])[:BINARY_PROBE_BYTES]
                nul = start.find(b"\0")
                if nul >= 0:
                    raise BinaryFile(nul)
            cut = piece.rfind(b"\n") + 1 if piece else len(piece)
            if piece and cut == 0:
                held.append(piece)  # a line longer than a piece
                continue
            region = b"".join([*held, piece[:cut]]) if held else piece[:cut]
            held = [piece[cut:]] if piece and cut < len(piece) else []
            text = self._decoded(region, offset, number)
            lines = text.split("\n")
            if piece:
                lines.pop()  # the start of the next line, held
            for line in lines:
                number += 1
                if line.endswith("\r"):
                    line = line[:-1]
                if line.strip():
                    batch.append((number, line))
                    batch_size += len(line)
                    if batch_size >= LINES_BATCH_BYTES or len(batch) >= LINES_BATCH:
                        yield batch
                        batch = []
                        batch_size = 0
            offset += len(region)
            if not piece:
                if batch:
                    yield batch
                return

    def _decoded(self, region: bytes, offset: int, number: int) -> str:
        try:
            return region.decode("utf-8")
        except UnicodeDecodeError as error:
            if self.problem is None:
                self.problem = f"byte 0x{region[error.start]:02x} at offset {offset + error.start}"
                self.problem_line = number + region.count(b"\n", 0, error.start) + 1
                if self._strict:
                    raise ValueError(
                        f"not valid UTF-8 text ({self.problem}, line {self.problem_line})"
                    ) from None
            return region.decode("utf-8", "replace")

    def warning(self) -> str | None:
        if self.problem is None:
            return None
        return (
            f"not valid UTF-8 text ({self.problem}, line {self.problem_line}); "
            "its bad bytes were read as U+FFFD"
        )


def read_regular(name: str) -> tuple[os.stat_result, bytes]:
    """The open file's stat and its bytes, if it is a regular file (as
    _native.open_regular_file opens one: what plainly is no regular file is
    not opened, nor one that opens as none), refused past MAX_FILE_BYTES;
    through the descriptor alone, which for a folder of small files is a
    third of the time of a file object. The stat is taken before the bytes
    are read: a change while they are is a change of time the next run sees."""
    descriptor, status = open_regular_descriptor(name)
    try:
        # What the stat says, and one byte more to see the end; a file that
        # grows is read on in pieces.
        chunks = []
        total = 0
        wanted = min(status.st_size + 1, MAX_FILE_BYTES + 1)
        while True:
            chunk = os.read(descriptor, wanted)
            if not chunk:
                return status, chunks[0] if len(chunks) == 1 else b"".join(chunks)
            total += len(chunk)
            if total > MAX_FILE_BYTES:
                raise ValueError(f"text is longer than the limit of {MAX_FILE_BYTES} bytes")
            chunks.append(chunk)
            wanted = min(max(len(chunk), 1 << 16), MAX_FILE_BYTES + 1 - total)
    finally:
        os.close(descriptor)


# ----------------------------------------------------------- read-ahead

# How far the reading of a folder's files runs ahead of their indexing: in
# files named, and in bytes read and not yet indexed (one file more may be
# read past it, since a file is read whole).
READ_AHEAD_FILES = 64
READ_AHEAD_BYTES = 32 << 20


@dataclass
class Read:
    """What was read ahead of one file, as `Index._add_tracked` would read it:
    the name's stat (taken only when the file is known), then the open
    file's stat, its bytes and their digest, then its extracted text (or
    the ValueError extracting gave). `complete` is false when a step
    failed, and the file is read again as if nothing had been read ahead,
    so that it fails as it would have."""

    known: Known | None
    status: os.stat_result | None = None
    opened: os.stat_result | None = None
    data: bytes | None = None
    digest: bytes | None = None
    extracted: Extracted | None = None
    refused: ValueError | None = None
    complete: bool = True

    @property
    def size(self) -> int:
        return 0 if self.data is None else 2 * len(self.data)


def read_file(name: str, known: Known | None, text: bool) -> Read:
    read = Read(known)
    try:
        if known is not None:
            read.status = os.stat(name)
            if known.same_time(read.status):
                return read
        read.opened, read.data = read_regular(name)
        read.digest = sha256(read.data).digest()
        if text and (known is None or known.sha256 != read.digest):
            try:
                read.extracted = extract(name, read.data, max_bytes=MAX_FILE_BYTES)
            except ValueError as error:
                read.refused = error
    except Exception:  # noqa: BLE001 (read again, to fail where it would have)
        read.complete = False
        read.data = None
    return read


def worth_reading_ahead(name: str, known: Known | None) -> bool:
    """Whether a file is read in the thread: one whose text takes work to
    get (decompressed, or HTML), or that was large when last read. The
    thread's own Python holds the interpreter, which the indexing then
    waits for: for a small plain file, that costs more than the reading."""
    lowered = name.lower()
    if lowered.endswith(".gz"):
        return True
    if known is not None and known.size >= READ_AHEAD_LARGE:
        return True
    return lowered.endswith((".html", ".htm", ".xhtml"))


# A plain file this large, as last read, is read ahead.
READ_AHEAD_LARGE = 1 << 20


class ReadAhead:
    """A thread that reads the files of a walk ahead of their indexing, so
    that reading, hashing, decompressing and extracting a file overlap the
    analysis of those before it (SQLite lets go of the interpreter while it
    steps a statement). At most READ_AHEAD_BYTES wait. Each side wakes the
    other only when that one waits: a wake-up costs more than a small file."""

    def __init__(self, text: bool) -> None:
        self._text = text
        self._jobs: deque[tuple[str, Known | None]] = deque()
        self._done: dict[str, Read] = {}
        self._held = 0
        self._stopped = False
        self._reader_waits = False
        self._taker_waits = False
        self._changed = threading.Condition()
        self._thread = threading.Thread(target=self._run, name="wordmill-read-ahead", daemon=True)
        self._thread.start()

    def want(self, name: str, known: Known | None) -> None:
        with self._changed:
            self._jobs.append((name, known))
            if self._reader_waits:
                self._changed.notify_all()

    def ready(self, name: str) -> Read | None:
        """What was read of `name`, when it has been, left to be taken."""
        with self._changed:
            return self._done.get(name)

    def take(self, name: str) -> Read:
        """What was read of `name`, a file asked for and not taken."""
        with self._changed:
            while name not in self._done:
                self._taker_waits = True
                self._changed.wait()
            self._taker_waits = False
            read = self._done.pop(name)
            self._held -= read.size
            if self._reader_waits:
                self._changed.notify_all()
        return read

    def close(self) -> None:
        with self._changed:
            self._stopped = True
            self._changed.notify_all()

    def _run(self) -> None:
        while True:
            with self._changed:
                while not self._stopped and (not self._jobs or self._held >= READ_AHEAD_BYTES):
                    self._reader_waits = True
                    self._changed.wait()
                self._reader_waits = False
                if self._stopped:
                    return
                name, known = self._jobs.popleft()
            read = read_file(name, known, self._text)
            with self._changed:
                self._done[name] = read
                self._held += read.size
                if self._taker_waits:
                    self._changed.notify_all()
