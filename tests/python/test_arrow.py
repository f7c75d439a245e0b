"""Arrow calls: analyze_terms_arrow and extract_arrow read a column of texts
from any producer of Arrow's PyCapsule interface and give, text for text,
the single calls' terms as an Arrow column of large_list<large_string> that
Arrow consumers take; a null text gives a null list. They raise what the
single calls raise, and repeated use leaks nothing."""

from __future__ import annotations

import gc
import os
import re
import struct
import subprocess
import sys
import threading
import tracemalloc
from pathlib import Path

import _wordmill
import duckdb
import polars
import pyarrow as pa
import pytest
from conftest import no_overload
from test_batch import (
    CORPUS,
    LIMIT,
    assert_collectable_through_cycles,
    available_memory,
    make_analyzer,
    make_extractor,
)

TERM_LISTS = pa.large_list(pa.large_string())

# Every eleventh text null, so that nulls fall at every bit of the validity
# bytes and on both sides of slicing offsets.
TEXTS: list[str | None] = [None if i % 11 == 3 else text for i, text in enumerate(CORPUS)]

# (factory, single call, Arrow call)
OPERATIONS = [
    pytest.param(
        make_analyzer,
        lambda a, t: a.analyze_terms(t),
        lambda a, ts, **k: a.analyze_terms_arrow(ts, **k),
        id="analyze_terms_arrow",
    ),
    pytest.param(
        make_extractor,
        lambda e, t: e.extract(t),
        lambda e, ts, **k: e.extract_arrow(ts, **k),
        id="extract_arrow",
    ),
]


def expected_lists(service, single, texts) -> list[list[str] | None]:
    return [None if text is None else single(service, text) for text in texts]


def binary_strings(texts: list[bytes | None], large: bool = False, offset: int = 0) -> pa.Array:
    """A string array holding `texts` byte for byte, valid UTF-8 or not,
    built from its buffers (pyarrow checks nothing there), starting at row
    `offset` of its buffers: that many leading rows are not part of it."""
    rows = [b"padding"] * offset + texts
    ends, position = [0], 0
    for row in rows:
        position += len(row or b"")
        ends.append(position)
    validity = bytearray((len(rows) + 7) // 8)
    for i, row in enumerate(rows):
        if row is not None:
            validity[i // 8] |= 1 << (i % 8)
    offsets = struct.pack(f"<{len(ends)}{'q' if large else 'i'}", *ends)
    return pa.Array.from_buffers(
        pa.large_string() if large else pa.string(),
        len(texts),
        [
            pa.py_buffer(bytes(validity)),
            pa.py_buffer(offsets),
            pa.py_buffer(b"".join(r or b"" for r in rows)),
        ],
        null_count=sum(t is None for t in texts),
        offset=offset,
    )


# Producers of the same texts, as the Arrow call receives them.
PRODUCERS = [
    pytest.param(lambda ts: pa.array(ts, pa.string()), id="string"),
    pytest.param(lambda ts: pa.array(ts, pa.large_string()), id="large_string"),
    pytest.param(lambda ts: pa.array(ts, pa.string_view()), id="string_view"),
    pytest.param(
        lambda ts: pa.chunked_array(
            [pa.array(ts[:7]), pa.array([], pa.string()), pa.array(ts[7:100]), pa.array(ts[100:])]
        ),
        id="chunked",
    ),
    pytest.param(lambda ts: pa.array(["x"] * 13 + ts + ["y"] * 5).slice(13, len(ts)), id="sliced"),
    pytest.param(
        lambda ts: pa.chunked_array(
            [
                pa.array(["x"] * 3 + ts[:50], pa.large_string()).slice(3),
                pa.array(ts[50:] + ["y"], pa.large_string()).slice(0, len(ts) - 50),
            ]
        ),
        id="chunked-sliced",
    ),
    pytest.param(lambda ts: pa.table({"text": ts}), id="table-of-one-column"),
    pytest.param(
        lambda ts: pa.record_batch({"text": pa.array(["x"] + ts)}).slice(1), id="sliced-batch"
    ),
    pytest.param(lambda ts: polars.Series("text", ts), id="polars"),
    pytest.param(
        lambda ts: polars.concat([polars.Series(ts[:30]), polars.Series(ts[30:])], rechunk=False),
        id="polars-chunks",
    ),
    pytest.param(lambda ts: polars.DataFrame({"text": ts}), id="polars-frame"),
]


@pytest.mark.parametrize(("factory", "single", "arrow"), OPERATIONS)
@pytest.mark.parametrize("produce", PRODUCERS)
@pytest.mark.parametrize("threads", [0, 1, 2, 3, 1000], ids=lambda n: f"threads={n}")
def test_column_equals_the_single_calls(factory, single, arrow, produce, threads) -> None:
    service = factory()
    expected = expected_lists(service, single, TEXTS)
    assert any(expected) and None in expected
    column = arrow(service, produce(TEXTS), threads=threads)
    assert type(column) is _wordmill.TermColumn
    assert len(column) == len(TEXTS)
    assert column.to_pylist() == expected
    array = pa.array(column)
    assert array.type == TERM_LISTS
    assert array.null_count == TEXTS.count(None)
    assert array.to_pylist() == expected


@pytest.mark.parametrize(("factory", "single", "arrow"), OPERATIONS)
def test_duckdb_results_as_input(factory, single, arrow) -> None:
    service = factory()
    texts = [t for t in TEXTS[:120]]
    # DuckDB finds the table by the name of this local variable.
    source = pa.table({"text": texts, "row": range(len(texts))})  # noqa: F841
    result = duckdb.sql("select text from source order by row")
    assert arrow(service, result, threads=2).to_pylist() == expected_lists(service, single, texts)


@pytest.mark.parametrize(("factory", "single", "arrow"), OPERATIONS)
@pytest.mark.parametrize("large", [False, True], ids=["string", "large_string"])
@pytest.mark.parametrize("offset", [0, 5])
def test_bytes_that_are_not_utf8_as_the_single_calls_read_them(
    factory, single, arrow, large, offset
) -> None:
    texts = [
        b"ok \xff\xfe words",
        b"\xc3",
        None,
        b"caf\xc3\xa9 \xed\xa0\x80 dogs",
        b"\x80\x80 running\xf0\x9f",
        b"",
        b"Dogs\xc0\xafcats \xf4\x90\x80\x80 birds",
    ]
    service = factory()
    expected = expected_lists(service, single, texts)
    assert any(expected)
    column = arrow(service, binary_strings(texts, large, offset), threads=2)
    assert column.to_pylist() == expected


@pytest.mark.parametrize(("factory", "single", "arrow"), OPERATIONS)
@pytest.mark.parametrize(
    "texts",
    [
        pytest.param([], id="no-texts"),
        pytest.param([None, None, None], id="only-nulls"),
        pytest.param(["", "   ", None, ""], id="empty-texts"),
        pytest.param(["the of and"], id="only-stop-words"),
    ],
)
def test_columns_with_few_terms(factory, single, arrow, texts) -> None:
    service = factory()
    expected = expected_lists(service, single, texts)
    sources = [
        pa.array(texts, pa.string()),
        pa.chunked_array([pa.array(texts, pa.large_string())] if texts else [], pa.large_string()),
    ]
    for source in sources:
        column = arrow(service, source, threads=2)
        assert column.to_pylist() == expected
        assert pa.array(column).to_pylist() == expected
        assert pa.array(column).type == TERM_LISTS


def test_consumers_take_the_column() -> None:
    analyzer = make_analyzer()
    texts = ["The dogs were running", None, "", "Søren's café ﬁnest"]
    expected = expected_lists(analyzer, lambda a, t: a.analyze_terms(t), texts)
    terms_column = analyzer.analyze_terms_arrow(pa.array(texts))
    assert pa.field(terms_column).type == TERM_LISTS
    assert polars.Series(terms_column).dtype == polars.List(polars.String)
    assert polars.Series(terms_column).to_list() == expected
    assert duckdb.sql("select * from terms_column").fetchall() == [(terms,) for terms in expected]
    assert pa.table({"terms": terms_column}).column("terms").to_pylist() == expected
    assert repr(terms_column) == "<TermColumn of 4 lists>"


def test_exported_arrays_outlive_the_column_and_its_input() -> None:
    texts = pa.array(["Dogs running", None, "cats"])
    column = make_analyzer().analyze_terms_arrow(texts)
    first = pa.array(column)
    schema, array = column.__arrow_c_array__()
    del column, texts
    gc.collect()
    second = pa.Array._import_from_c_capsule(schema, array)
    assert first.to_pylist() == second.to_pylist() == [["dog", "running"], None, ["cat"]]
    # The capsules were consumed: taking them again is refused.
    with pytest.raises(ValueError):
        pa.Array._import_from_c_capsule(schema, array)


def batches_of(texts: list[str | None], size: int):
    schema = pa.schema([("text", pa.string())])
    for start in range(0, len(texts), size):
        yield pa.record_batch([pa.array(texts[start : start + size], pa.string())], schema=schema)


def test_streams_pulled_from_python_generators() -> None:
    # The stream is pulled without the interpreter lock; the producer takes
    # it to run the generator.
    analyzer = make_analyzer()
    expected = expected_lists(analyzer, lambda a, t: a.analyze_terms(t), TEXTS)
    schema = pa.schema([("text", pa.string())])
    reader = pa.RecordBatchReader.from_batches(schema, batches_of(TEXTS, 37))
    assert analyzer.analyze_terms_arrow(reader, threads=2).to_pylist() == expected


def test_a_failing_stream_raises_its_message() -> None:
    def failing():
        yield from batches_of(TEXTS[:50], 20)
        raise RuntimeError("the source broke")

    reader = pa.RecordBatchReader.from_batches(pa.schema([("text", pa.string())]), failing())
    with pytest.raises(
        ValueError, match=r"^analyze_terms_arrow\(\): the Arrow stream failed: .*the source broke"
    ):
        make_analyzer().analyze_terms_arrow(reader)


def test_python_lists_are_tracked_by_the_cyclic_collector() -> None:
    assert_collectable_through_cycles(
        make_analyzer().analyze_terms_arrow(pa.array(TEXTS)).to_pylist()
    )


def test_input_stays_unchanged() -> None:
    texts = pa.chunked_array([pa.array(["Dogs running", None]), pa.array(["cats"])])
    analyzer = make_analyzer()
    first = analyzer.analyze_terms_arrow(texts).to_pylist()
    assert analyzer.analyze_terms_arrow(texts).to_pylist() == first
    assert texts.to_pylist() == ["Dogs running", None, "cats"]


@pytest.mark.parametrize(("factory", "single", "arrow"), OPERATIONS)
@pytest.mark.parametrize(
    ("texts", "message"),
    [
        pytest.param(pa.array([1, 2]), 'not one of Arrow format "l"', id="int64"),
        pytest.param(pa.array([b"x"]), 'not one of Arrow format "z"', id="binary"),
        pytest.param(pa.array([["x"]]), 'not one of Arrow format "+l"', id="list"),
        pytest.param(
            pa.array(["x"]).dictionary_encode(),
            'not one of Arrow format "i" (dictionary)',
            id="dictionary",
        ),
        pytest.param(
            pa.table({"a": ["x"], "b": ["y"]}), 'not one of Arrow format "+s"', id="two-columns"
        ),
        pytest.param(polars.Series([1.5]), 'not one of Arrow format "g"', id="polars-float"),
        pytest.param(
            pa.chunked_array([], pa.int32()), 'not one of Arrow format "i"', id="empty-int32"
        ),
    ],
)
def test_columns_of_other_types_are_refused(factory, single, arrow, texts, message) -> None:
    name = OPERATIONS_NAMES[factory]
    prefix = f'{name}(): expected a column of strings (Arrow format "u", "U" or "vu"), '
    with pytest.raises(TypeError, match=f"^{re.escape(prefix + message)}$"):
        arrow(factory(), texts)


OPERATIONS_NAMES = {make_analyzer: "analyze_terms_arrow", make_extractor: "extract_arrow"}


def offset_strings(ends: list[int], large: bool = False, first: int | None = None) -> pa.Array:
    """A string array whose rows end at `ends` (the first at ends[0]) in ten
    bytes of data, made from its buffers, where pyarrow checks little. A
    `first` offset is written over ends[0] once the array is made, as
    pyarrow refuses a negative one: the array shares the bytes."""
    code = "q" if large else "i"
    offsets = bytearray(struct.pack(f"<{len(ends)}{code}", *ends))
    array = pa.Array.from_buffers(
        pa.large_string() if large else pa.string(),
        len(ends) - 1,
        [None, pa.py_buffer(offsets), pa.py_buffer(b"abcdefghij")],
    )
    if first is not None:
        struct.pack_into(f"<{code}", offsets, 0, first)
    return array


def view(size: int, buffer: int = 0, offset: int = 0) -> bytes:
    """One string view: a text of at most 12 bytes held in it, a longer one
    at `offset` of data buffer `buffer`."""
    if 0 <= size <= 12:
        return struct.pack("<i12s", size, b"inline texts"[:size])
    return struct.pack("<i4sii", size, b"long", buffer, offset)


def string_views(views: list[bytes], validity: bytes | None = None) -> pa.Array:
    """A string view array of these views over one data buffer of 40 bytes."""
    nulls = 0 if validity is None else len(views) - sum(bin(b).count("1") for b in validity)
    return pa.Array.from_buffers(
        pa.string_view(),
        len(views),
        [
            None if validity is None else pa.py_buffer(validity),
            pa.py_buffer(b"".join(views)),
            pa.py_buffer(b"forty bytes of text for the long views.."),
        ],
        null_count=nulls,
    )


# Layouts that do not say where a text is: each is refused before any text is
# read, naming the row.
BAD_LAYOUTS = [
    pytest.param(
        lambda: offset_strings([0, 3, 2, 5]),
        "offsets of the text column decrease at row 1",
        id="decreasing",
    ),
    pytest.param(
        lambda: offset_strings([0, 2, 5, 1], large=True),
        "offsets of the text column decrease at row 2",
        id="decreasing-large",
    ),
    pytest.param(
        lambda: pa.chunked_array([pa.array(["a b", "c"]), offset_strings([0, 3, 2, 5])]),
        "offsets of the text column decrease at row 3",
        id="decreasing-in-second-chunk",
    ),
    pytest.param(
        lambda: pa.table({"text": offset_strings([0, 4, 9, 7, 10])}),
        "offsets of the text column decrease at row 2",
        id="decreasing-in-table",
    ),
    pytest.param(
        lambda: offset_strings([0, 3, 5], first=-2),
        "offsets of the text column are negative at row 0",
        id="negative",
    ),
    pytest.param(
        lambda: offset_strings([0, 3, 5], large=True, first=-(2**40)),
        "offsets of the text column are negative at row 0",
        id="negative-large",
    ),
    pytest.param(
        lambda: string_views([view(3), view(-3)]),
        "text view of row 1 has a negative length",
        id="view-negative-length",
    ),
    pytest.param(
        lambda: string_views([view(3), view(20, buffer=1)]),
        "text view of row 1 names data buffer 1, but the column has 1",
        id="view-missing-buffer",
    ),
    pytest.param(
        lambda: string_views([view(20, buffer=-1)]),
        "text view of row 0 names data buffer -1, but the column has 1",
        id="view-negative-buffer",
    ),
    pytest.param(
        lambda: string_views([view(3), view(5), view(20, offset=30)]),
        "text view of row 2 lies outside its data buffer",
        id="view-past-the-end",
    ),
    pytest.param(
        lambda: string_views([view(20, offset=-4)]),
        "text view of row 0 lies outside its data buffer",
        id="view-negative-offset",
    ),
]


@pytest.mark.parametrize(
    ("name", "call"),
    [
        ("analyze_terms_arrow", lambda c, **k: make_analyzer().analyze_terms_arrow(c, **k)),
        ("extract_arrow", lambda c, **k: make_extractor().extract_arrow(c, **k)),
        ("count_terms_arrow", lambda c, **k: make_analyzer().count_terms_arrow(c, **k)),
    ],
    ids=["analyze", "extract", "count"],
)
@pytest.mark.parametrize(("make", "message"), BAD_LAYOUTS)
def test_columns_of_bad_layout_are_refused(name, call, make, message) -> None:
    for threads in (1, 2):
        with pytest.raises(ValueError, match=f"^{re.escape(f'{name}(): {message}')}$"):
            call(make(), threads=threads)


def test_the_view_of_a_null_row_may_hold_anything() -> None:
    texts = string_views([view(20, offset=12), view(-3), view(20, buffer=7)], validity=b"\x01")
    assert make_analyzer().analyze_terms_arrow(texts).to_pylist() == [["text", "long"], None, None]


@pytest.mark.parametrize(("factory", "single", "arrow"), OPERATIONS)
@pytest.mark.parametrize(
    ("texts", "type_name"),
    [
        pytest.param(["text"], "list", id="list"),
        pytest.param("text", "str", id="str"),
        pytest.param(None, "NoneType", id="none"),
        pytest.param(pa.string(), "pyarrow.lib.DataType", id="type-only"),
    ],
)
def test_objects_that_are_not_arrow_columns_are_refused(
    factory, single, arrow, texts, type_name
) -> None:
    name = OPERATIONS_NAMES[factory]
    message = (
        f"{name}(): expected an Arrow column of strings (an object with "
        f"__arrow_c_stream__ or __arrow_c_array__), not {type_name}"
    )
    with pytest.raises(TypeError, match=f"^{re.escape(message)}$"):
        arrow(factory(), texts)


@pytest.mark.parametrize(
    ("call", "function"),
    [
        pytest.param(
            lambda: make_analyzer().analyze_terms_arrow(pa.array(["a"]), threads=-1),
            "analyze_terms_arrow",
            id="negative-threads",
        ),
        pytest.param(
            lambda: make_extractor().extract_arrow(pa.array(["a"]), threads=1.5),
            "extract_arrow",
            id="float-threads",
        ),
    ],
)
def test_argument_errors(call, function) -> None:
    with pytest.raises(TypeError, match=no_overload(function)):
        call()


def test_keyword_arguments() -> None:
    assert make_analyzer().analyze_terms_arrow(
        texts=pa.array(["Dogs running"]), threads=1
    ).to_pylist() == [["dog", "running"]]
    assert make_extractor().extract_arrow(texts=pa.array(["Dogs 2024 running"])).to_pylist() == [
        ["dog", "running"]
    ]


def test_python_threads_share_one_analyzer() -> None:
    analyzer = make_analyzer()
    expected = expected_lists(analyzer, lambda a, t: a.analyze_terms(t), TEXTS)
    workers = 4
    barrier = threading.Barrier(workers)
    outcomes: list[object] = [None] * workers

    def work(index: int) -> None:
        try:
            barrier.wait()
            shift = index * 37 % len(TEXTS)
            texts = pa.array(TEXTS[shift:] + TEXTS[:shift])
            outcomes[index] = (
                analyzer.analyze_terms_arrow(texts, threads=2).to_pylist()
                == expected[shift:] + expected[:shift]
            )
        except BaseException as error:  # reported below
            outcomes[index] = error

    threads = [threading.Thread(target=work, args=(i,)) for i in range(workers)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert outcomes == [True] * workers


def huge_text(size: int) -> tuple[bytes, pa.Array]:
    """A text of `size` bytes, and a large_string array of it over the same
    memory."""
    text = b"a" * size
    offsets = pa.py_buffer(struct.pack("<qq", 0, size))
    return text, pa.Array.from_buffers(pa.large_string(), 1, [None, offsets, pa.py_buffer(text)])


@pytest.fixture(scope="class")
def huge() -> dict[int, tuple[bytes, pa.Array]]:
    """Texts just over the size limit, of two sizes that the messages tell
    apart; released when the class using them is done."""
    return {size: huge_text(size) for size in (LIMIT + 1, LIMIT + 2)}


@pytest.mark.alone
@pytest.mark.skipif(available_memory() < 12 * 2**30, reason="needs about 9 GiB of free memory")
class TestTextsOverTheSizeLimit:
    """A text over ICU's size limit fails inside the analysis: the Arrow call
    raises what the single call on that text raises, for the first failing
    text in input order, and returns nothing."""

    @pytest.mark.parametrize(("factory", "single", "arrow"), OPERATIONS)
    @pytest.mark.parametrize(
        ("failing", "threads"),
        [
            pytest.param({50: LIMIT + 1}, 2, id="one-threads=2"),
            pytest.param({120: LIMIT + 1}, 1, id="one-threads=1"),
            pytest.param({40: LIMIT + 2, 120: LIMIT + 1}, 3, id="two-threads=3"),
        ],
    )
    def test_first_failing_text_raises(
        self, huge, factory, single, arrow, failing, threads
    ) -> None:
        service = factory()
        single_errors = {}
        for size, (text, _) in huge.items():
            with pytest.raises(ValueError) as error:
                single(service, text)
            single_errors[size] = str(error.value)
        assert (
            single_errors[LIMIT + 1]
            == f"text of {LIMIT + 1} bytes exceeds the {LIMIT}-byte limit of ICU strings"
        )
        texts = [t for t in TEXTS[:150]]
        chunks, start = [], 0
        for index, size in sorted(failing.items()):
            chunks += [pa.array(texts[start:index], pa.large_string()), huge[size][1]]
            start = index + 1
        chunks.append(pa.array(texts[start:], pa.large_string()))
        with pytest.raises(ValueError) as error:
            arrow(service, pa.chunked_array(chunks), threads=threads)
        assert str(error.value) == single_errors[failing[min(failing)]]


def exercise_every_arrow_call(
    analyzer, extractor, strings: pa.Array, series: polars.Series
) -> None:
    # Inputs made anew each round, in pyarrow's memory pool, so that an input
    # never released would show in its allocations. (Converting Python lists
    # into arrays grows the interpreter's traced memory by itself.)
    doubled = pa.concat_arrays([strings, strings])
    arrays = [
        doubled,
        pa.chunked_array(
            [
                doubled.slice(0, 50).cast(pa.large_string()),
                doubled.slice(50).cast(pa.large_string()),
            ]
        ),
        doubled.cast(pa.string_view()).slice(3),
        series,
    ]
    for source in arrays:
        column = analyzer.analyze_terms_arrow(source, threads=2)
        pa.array(column)
        polars.Series(column)
        column.to_pylist()
        column.__arrow_c_array__()  # capsules that no consumer takes
        column.__arrow_c_schema__()
    extractor.extract_arrow(doubled, threads=1).to_pylist()
    try:
        analyzer.analyze_terms_arrow(pa.concat_arrays([strings.cast(pa.binary())]))
    except TypeError:
        pass


def resident_bytes() -> int:
    return int(Path("/proc/self/statm").read_text().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def growth(rounds: int) -> list[tuple[int, int, int]]:
    """Bytes gained over each of three windows of `rounds` rounds of every
    Arrow call, after warm-up rounds: traced by the interpreter, allocated by
    pyarrow, and resident.

    The interpreter's traced memory keeps growing, by some 70 kB in all, over
    the first several hundred rounds, and then only now and then: with calls
    on one thread as with calls on several, so not a leak of these calls,
    which would grow in every window alike. The warm-up outlasts most of it."""
    analyzer, extractor = make_analyzer(), make_extractor()
    inputs = (pa.array(TEXTS[:100]), polars.Series(TEXTS[:200]))
    for _ in range(20):
        exercise_every_arrow_call(analyzer, extractor, *inputs)
    gc.collect()
    windows = []
    tracemalloc.start()
    try:
        for _ in range(800):
            exercise_every_arrow_call(analyzer, extractor, *inputs)
        # A leak grows in every window; the interpreter's own growth now and
        # then comes in one window or two, seldom in all three.
        for _ in range(3):
            gc.collect()
            traced_before, _ = tracemalloc.get_traced_memory()
            arrow_before, resident_before = pa.total_allocated_bytes(), resident_bytes()
            for _ in range(rounds):
                exercise_every_arrow_call(analyzer, extractor, *inputs)
            gc.collect()
            traced_after, _ = tracemalloc.get_traced_memory()
            arrow_after, resident_after = pa.total_allocated_bytes(), resident_bytes()
            windows.append(
                (
                    traced_after - traced_before,
                    arrow_after - arrow_before,
                    resident_after - resident_before,
                )
            )
    finally:
        tracemalloc.stop()
    return windows


def test_repeated_calls_do_not_grow_memory() -> None:
    # In an interpreter of its own, as test_memory.py does. The columns' own
    # buffers are C++ allocations that the interpreter does not trace, so the
    # resident size is measured too: each round makes some 60 kB of output,
    # so keeping the output (or an input) of every round would show in tens of
    # megabytes. A leak grows in every window; the smallest growth counts.
    rounds = 300
    run = subprocess.run(
        [sys.executable, __file__, str(rounds)],
        capture_output=True,
        text=True,
        timeout=600,
        check=False,
        cwd=Path(__file__).parent,
    )
    assert run.returncode == 0, run.stderr
    windows = [tuple(map(int, line.split())) for line in run.stdout.splitlines()]
    assert len(windows) == 3
    traced, _, resident = (min(values) for values in zip(*windows))
    assert traced < 10_000, f"traced memory grew by {windows} bytes over {rounds} rounds"
    assert max(w[1] for w in windows) <= 0, f"pyarrow's allocations grew by {windows} bytes"
    assert resident < 4 * 2**20, f"resident memory grew by {windows} bytes over {rounds} rounds"


if __name__ == "__main__":
    for window in growth(int(sys.argv[1])):
        print(*window)


def expected_counts(texts: list[str | None]) -> dict[str, int]:
    analyzer = make_analyzer()
    counts: dict[str, int] = {}
    for text in texts:
        if text is not None:
            for term in analyzer.analyze_terms(text):
                counts[term] = counts.get(term, 0) + 1
    return counts


@pytest.mark.parametrize("produce", PRODUCERS)
@pytest.mark.parametrize("threads", [0, 1, 3], ids=lambda n: f"threads={n}")
def test_counting_a_column_equals_counting_the_single_calls(produce, threads) -> None:
    expected = expected_counts(TEXTS)
    analyzer = make_analyzer()
    for counted in (
        analyzer.count_terms_arrow(produce(TEXTS), threads=threads),
        analyzer.count_terms_batch(produce(TEXTS), threads=threads),
    ):
        # Equal as dicts and in their order of first occurrence.
        assert list(counted.items()) == list(expected.items())


@pytest.mark.parametrize(
    ("texts", "message"),
    [
        pytest.param(
            pa.array([1, 2]),
            'count_terms_arrow(): expected a column of strings (Arrow format "u", "U" or "vu"), '
            'not one of Arrow format "l"',
            id="int64-column",
        ),
        pytest.param(
            ["text"],
            "count_terms_arrow(): expected an Arrow column of strings (an object with "
            "__arrow_c_stream__ or __arrow_c_array__), not list",
            id="list",
        ),
    ],
)
def test_counting_refuses_what_is_not_a_column_of_strings(texts, message) -> None:
    with pytest.raises(TypeError, match=f"^{re.escape(message)}$"):
        make_analyzer().count_terms_arrow(texts)


def test_a_term_column_is_a_sequence_of_its_lists() -> None:
    import collections.abc
    import copy
    import pickle

    texts = ["The dogs ran", None, "cats and dogs", "", "Dogs"]
    column = make_analyzer().analyze_terms_arrow(pa.array(texts))
    lists = column.to_pylist()
    assert isinstance(column, collections.abc.Sequence)
    assert [column[i] for i in range(len(column))] == lists
    assert [column[i] for i in range(-len(column), 0)] == lists
    assert list(column) == lists
    assert list(reversed(column)) == lists[::-1]
    for index in (len(column), -len(column) - 1):
        with pytest.raises(IndexError, match="^TermColumn index out of range$"):
            column[index]
    for piece in (slice(1, 3), slice(None, None, -1), slice(0, 5, 2), slice(4, 1), slice(-2, None)):
        sliced = column[piece]
        assert type(sliced) is _wordmill.TermColumn
        assert sliced.to_pylist() == lists[piece]
        assert pa.array(sliced).to_pylist() == lists[piece]
    assert ["cat", "dog"] in column and ["bird"] not in column and None in column
    assert column.count(["dog"]) == 1 and column.count([]) == 1
    assert column.index(None) == 1 and column.index(["dog"], 2) == 4
    with pytest.raises(ValueError):
        column.index(["dog"], 0, 4)
    for made in (
        pickle.loads(pickle.dumps(column)),
        copy.copy(column),
        copy.deepcopy(column),
    ):
        assert type(made) is _wordmill.TermColumn
        assert made.to_pylist() == lists
        assert pa.array(made).type == TERM_LISTS
