"""What the Python benchmarks share: the corpus they read, its short texts,
and timings of the calling thread beside the whole process's."""

from __future__ import annotations

import itertools
import pathlib
import time
from dataclasses import dataclass

HERE = pathlib.Path(__file__).resolve().parent


def default_corpus() -> pathlib.Path:
    built = HERE / "corpus" / "english.txt"
    return built if built.exists() else HERE / "data" / "english_sample.txt"


def read_corpus(path: str | pathlib.Path) -> str:
    """The corpus as text; the few bytes of it that are not UTF-8 become
    U+FFFD."""
    return pathlib.Path(path).read_text("utf-8", errors="replace")


def short_texts(corpus: str, count: int, size: int = 40) -> list[str]:
    """`count` texts of about `size` bytes: the corpus cut at spaces,
    repeated as needed."""
    texts: list[str] = []
    current: list[str] = []
    length = 0
    for word in itertools.cycle(corpus.split()):
        current.append(word)
        length += len(word) + 1
        if length >= size:
            texts.append(" ".join(current))
            if len(texts) == count:
                return texts
            current, length = [], 0
    raise AssertionError("unreachable")


@dataclass
class Timing:
    wall: float
    cpu: float  # the whole process
    calling_thread: float

    @property
    def other_threads(self) -> float:
        return self.cpu - self.calling_thread


def timed(run) -> Timing:
    wall, cpu, own = time.perf_counter(), time.process_time(), time.thread_time()
    result = run()
    timing = Timing(time.perf_counter() - wall, time.process_time() - cpu, time.thread_time() - own)
    del result  # freed outside the timing
    return timing
