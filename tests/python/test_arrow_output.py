"""What the Arrow calls give, as consumers ask for it: a TermColumn in any of
list or large_list of string or large_string (made with 32-bit offsets on
large=False), refusing other types by name; pickled as its Arrow buffers,
which are checked before a column is made of them; and count_terms_table, the
counts as an Arrow table that pyarrow, polars and DuckDB take."""

from __future__ import annotations

import ctypes
import gc
import pickle
import re
import sys
import time

import _wordmill
import duckdb
import polars
import pyarrow as pa
import pytest
import wordmill
from test_arrow import TEXTS, expected_lists
from test_batch import available_memory, make_analyzer, make_extractor

LIST_TYPES = [
    pytest.param(pa.list_(pa.string()), id="list<string>"),
    pytest.param(pa.list_(pa.large_string()), id="list<large_string>"),
    pytest.param(pa.large_list(pa.string()), id="large_list<string>"),
    pytest.param(pa.large_list(pa.large_string()), id="large_list<large_string>"),
    # Spark's and Parquet's naming, and terms declared never null.
    pytest.param(pa.list_(pa.field("element", pa.string(), nullable=False)), id="named-item"),
]

# Texts whose columns have every shape of list: null, empty, non-ASCII terms.
SHAPES = [
    pytest.param(TEXTS, id="corpus"),
    pytest.param([], id="no-texts"),
    pytest.param([None, None], id="only-nulls"),
    pytest.param(["", "the of", None, "Søren's café ﬁnest €12 🙂dogs"], id="empty-and-non-ascii"),
]


def analyze(texts, large: bool):
    return make_analyzer().analyze_terms_arrow(pa.array(texts, pa.string()), large=large)


@pytest.mark.parametrize("requested", LIST_TYPES)
@pytest.mark.parametrize("large", [True, False], ids=["made-large", "made-narrow"])
@pytest.mark.parametrize("texts", SHAPES)
def test_every_requested_list_type_is_given(requested, large, texts) -> None:
    column = analyze(texts, large)
    expected = expected_lists(make_analyzer(), lambda a, t: a.analyze_terms(t), texts)
    array = pa.array(column, type=requested)
    assert array.type == requested
    array.validate(full=True)
    assert array.to_pylist() == expected
    # Slices are new columns of the same width.
    assert pa.array(column[1:], type=requested).to_pylist() == expected[1:]


@pytest.mark.parametrize(
    ("large", "own"),
    [(True, pa.large_list(pa.large_string())), (False, pa.list_(pa.string()))],
    ids=["large", "narrow"],
)
def test_a_column_is_given_in_its_own_type_without_a_copy(large, own) -> None:
    column = analyze(TEXTS, large)
    first, second = pa.array(column), pa.array(column, type=own)
    assert first.type == own == pa.field(column).type
    assert column[2:].__arrow_c_schema__() is not None
    # Both exports point at the column's own buffers.
    assert [b.address for b in first.buffers() if b] == [b.address for b in second.buffers() if b]
    assert len(first.buffers()[1]) == (len(TEXTS) + 1) * (8 if large else 4)


@pytest.mark.parametrize(
    ("factory", "call"),
    [
        (make_analyzer, lambda s, t, **k: s.analyze_terms_arrow(t, **k)),
        (make_extractor, lambda s, t, **k: s.extract_arrow(t, **k)),
    ],
    ids=["analyze_terms_arrow", "extract_arrow"],
)
def test_a_narrow_column_holds_the_same_lists(factory, call) -> None:
    service = factory()
    texts = pa.array(TEXTS)
    narrow, large = call(service, texts, large=False), call(service, texts, threads=3)
    assert narrow.to_pylist() == large.to_pylist()
    assert pa.array(narrow).type == pa.list_(pa.string())
    assert pa.array(narrow).equals(pa.array(large, type=pa.list_(pa.string())))
    # Consumers that take list<string> take it as they take the large form.
    assert polars.Series(narrow).to_list() == narrow.to_pylist()
    rows = duckdb.sql("select * from narrow").fetchall()
    assert rows == [(terms,) for terms in narrow.to_pylist()]


@pytest.mark.parametrize(
    ("requested", "described"),
    [
        pytest.param(pa.list_(pa.int64()), '"+l" of "l"', id="list<int64>"),
        pytest.param(pa.string(), '"u"', id="string"),
        pytest.param(pa.large_list(pa.binary()), '"+L" of "z"', id="large_list<binary>"),
        pytest.param(pa.list_(pa.string_view()), '"+l" of "vu"', id="list<string_view>"),
        pytest.param(pa.list_view(pa.string()), '"+vl" of "u"', id="list_view"),
        pytest.param(pa.list_(pa.string(), 3), '"+w:3" of "u"', id="fixed_size_list"),
        pytest.param(
            pa.list_(pa.dictionary(pa.int32(), pa.string())),
            '"+l" of "i" (dictionary)',
            id="list<dictionary>",
        ),
        pytest.param(pa.struct([("terms", pa.list_(pa.string()))]), '"+s" of "+l"', id="struct"),
    ],
)
def test_other_requested_types_are_refused_by_name(requested, described) -> None:
    column = analyze(TEXTS[:20], True)
    message = (
        f"a TermColumn cannot be given as Arrow format {described}: it is a list of "
        'strings, given as format "+l" or "+L" of "u" or "U" (list or large_list of '
        "string or large_string)"
    )
    with pytest.raises(TypeError, match=f"^{re.escape(message)}$"):
        column.__arrow_c_array__(requested.__arrow_c_schema__())
    with pytest.raises(TypeError, match=f"^{re.escape(message)}$"):
        pa.array(column, type=requested)


def test_a_request_that_is_no_schema_is_refused() -> None:
    column = analyze(["dogs"], True)
    _, array_capsule = pa.array(["x"]).__arrow_c_array__()
    for request, name in [(7, "int"), (array_capsule, "PyCapsule"), ("+l", "str")]:
        message = f'requested_schema must be an "arrow_schema" capsule or None, not {name}'
        with pytest.raises(TypeError, match=f"^{re.escape(message)}$"):
            column.__arrow_c_array__(request)


def test_large_is_a_bool() -> None:
    analyzer = wordmill.EnglishAnalyzer()
    with pytest.raises(TypeError, match="^large must be a bool, not int$"):
        analyzer.analyze_terms_arrow(pa.array(["dogs"]), large=0)
    extractor = wordmill.TermExtractor(analyzer)
    assert extractor.extract_arrow(pa.array(["dogs"]), large=False).to_pylist() == [["dog"]]


# Pickling: the state is the column's Arrow buffers.


def state_of(column) -> tuple:
    return column.__reduce_ex__(2)[2]


def remade(state: tuple):
    # As pickle makes a column: an empty object, then its state.
    column = _wordmill.TermColumn.__new__(_wordmill.TermColumn)
    column.__setstate__(state)
    return column


@pytest.mark.parametrize("large", [True, False], ids=["large", "narrow"])
@pytest.mark.parametrize("texts", SHAPES)
def test_a_pickled_column_is_its_arrow_buffers(large, texts) -> None:
    column = analyze(texts, large)
    wide, validity, list_offsets, term_offsets, data = state_of(column)
    array = pa.array(column)
    buffers = [b"" if b is None else b.to_pybytes() for b in array.buffers()]
    assert wide is large
    assert validity == (buffers[0] if array.null_count else b"")
    assert (list_offsets, term_offsets, data) == (buffers[1], buffers[3], buffers[4])
    for protocol in (2, pickle.HIGHEST_PROTOCOL):
        copy = pickle.loads(pickle.dumps(column, protocol=protocol))
        assert copy.to_pylist() == column.to_pylist()
        assert pa.array(copy).equals(array) and pa.array(copy).type == array.type


@pytest.mark.parametrize("large", [True, False], ids=["large", "narrow"])
def test_protocol_5_hands_the_buffers_over_out_of_band(large) -> None:
    column = analyze(TEXTS, large)
    buffers: list[pickle.PickleBuffer] = []
    data = pickle.dumps(column, protocol=5, buffer_callback=buffers.append)
    assert len(data) < 200 and len(buffers) == 4
    assert sum(len(b.raw()) for b in buffers) == sum(len(b) for b in state_of(column)[1:])
    copy = pickle.loads(data, buffers=buffers)
    assert pa.array(copy).equals(pa.array(column))
    # Loaded from buffers of any kind, which the copy does not keep.
    remade_from_views = remade((large, *(memoryview(bytearray(b)) for b in state_of(column)[1:])))
    assert remade_from_views.to_pylist() == column.to_pylist()
    # The views keep the column's buffers alive.
    views = column.__reduce_ex__(5)[2]
    del column, copy
    gc.collect()
    assert bytes(views[4].raw()) == state_of(remade_from_views)[4]


def test_columns_pickled_as_lists_still_load() -> None:
    # Empty strings and empty lists included, which only such a state holds.
    lists = [["dog", ""], [], None, ["café", "🙂"], [""]]
    column = remade((lists,))
    assert column.to_pylist() == lists
    again = pickle.loads(pickle.dumps(column))
    assert again.to_pylist() == lists
    pa.array(again).validate(full=True)
    assert pa.array(again, type=pa.list_(pa.string())).to_pylist() == lists


def test_a_pickled_column_is_no_larger_than_twice_pyarrows() -> None:
    for large in (True, False):
        column = analyze(TEXTS * 20, large)
        assert len(pickle.dumps(column)) <= 2 * len(pickle.dumps(pa.array(column)))


def le(values: list[int], width: int = 8) -> bytes:
    return b"".join(v.to_bytes(width, "little", signed=True) for v in values)


PREFIX = "invalid pickled state of TermColumn: "
GOOD = (True, b"", le([0, 2, 3]), le([0, 3, 8, 13]), b"dogcaf\xc3\xa9birds")

BAD_STATES = [
    pytest.param(GOOD[:4], ValueError, "expected 5 items, got 4", id="four-items"),
    pytest.param(([], []), ValueError, "expected 5 items, got 2", id="two-items"),
    pytest.param((1,) + GOOD[1:], TypeError, "item 0 has the wrong type", id="large-not-bool"),
    pytest.param(GOOD[:2] + ("x",) + GOOD[3:], TypeError, "item 2 has the wrong type", id="str"),
    pytest.param(GOOD[:4] + (4,), TypeError, "item 4 has the wrong type", id="int"),
    pytest.param(
        GOOD[:2] + (GOOD[2][:-1],) + GOOD[3:],
        ValueError,
        "list offsets take 23 bytes, not a multiple of 8",
        id="truncated-list-offsets",
    ),
    pytest.param(
        (False,) + GOOD[1:],
        ValueError,
        "term offsets decrease at term 2",
        id="wide-offsets-read-as-narrow",
    ),
    pytest.param(
        GOOD[:2] + (b"",) + GOOD[3:],
        ValueError,
        "list offsets are empty: they hold at least one offset",
        id="no-list-offsets",
    ),
    pytest.param(
        GOOD[:3] + (le([1, 3, 8, 13]),) + GOOD[4:],
        ValueError,
        "term offsets do not start at 0",
        id="term-offsets-start",
    ),
    pytest.param(
        GOOD[:3] + (le([0, 8, 3, 13]),) + GOOD[4:],
        ValueError,
        "term offsets decrease at term 1",
        id="term-offsets-decrease",
    ),
    pytest.param(
        GOOD[:3] + (le([0, 3, 8, -13]),) + GOOD[4:],
        ValueError,
        "term offsets decrease at term 2",
        id="term-offsets-negative",
    ),
    pytest.param(
        GOOD[:4] + (GOOD[4][:-1],),
        ValueError,
        "term offsets end at 13, not at 12",
        id="truncated-data",
    ),
    pytest.param(
        GOOD[:2] + (le([0, 2, 4]),) + GOOD[3:],
        ValueError,
        "list offsets end at 4, not at 3",
        id="list-offsets-past-the-terms",
    ),
    pytest.param(
        GOOD[:2] + (le([0, 2, 1, 3]),) + GOOD[3:],
        ValueError,
        "list offsets decrease at list 1",
        id="list-offsets-decrease",
    ),
    pytest.param(
        GOOD[:4] + (b"dogcaf\xc3\x28birds",),
        ValueError,
        "the terms are not well-formed UTF-8",
        id="not-utf8",
    ),
    pytest.param(
        GOOD[:3] + (le([0, 3, 7, 13]),) + GOOD[4:],
        ValueError,
        "term 2 starts inside a character",
        id="cut-inside-a-character",
    ),
    pytest.param(
        (True, b"\x01\x00") + GOOD[2:],
        ValueError,
        "the validity takes 2 bytes, not 0 or 1 for 2 lists",
        id="validity-size",
    ),
]


@pytest.mark.parametrize(("state", "error", "message"), BAD_STATES)
def test_bad_states_are_refused(state, error, message) -> None:
    assert remade(GOOD).to_pylist() == [["dog", "café"], ["birds"]]
    with pytest.raises(error, match=f"^{re.escape(PREFIX + message)}$"):
        remade(state)


@pytest.mark.parametrize(
    ("state", "error", "message"),
    [
        pytest.param(([["a"], 3],), TypeError, "item 1 is neither None nor a list", id="item"),
        pytest.param(([["a", 3]],), TypeError, "item 0 holds a term that is not a str", id="term"),
        pytest.param(("not a list",), TypeError, "not a list", id="not-a-list"),
    ],
)
def test_bad_states_of_lists_are_refused(state, error, message) -> None:
    with pytest.raises(error, match=f"^{re.escape(PREFIX + message)}$"):
        remade(state)


@pytest.mark.parametrize("large", [True, False], ids=["large", "narrow"])
def test_every_changed_byte_of_a_state_is_refused_or_gives_a_valid_column(large) -> None:
    column = analyze(["Dogs café", None, "", "🙂 birds run", "the"], large)
    state = state_of(column)
    loaded = refused = 0
    for item in range(1, 5):
        for position in range(len(state[item])):
            for value in (0x00, 0x01, 0x7F, 0x80, 0xBF, 0xFF):
                changed = bytearray(state[item])
                changed[position] = value
                try:
                    made = remade(state[:item] + (bytes(changed),) + state[item + 1 :])
                except ValueError as error:
                    assert str(error).startswith(PREFIX)
                    refused += 1
                    continue
                array = pa.array(made)
                array.validate(full=True)
                assert made.to_pylist() == array.to_pylist()
                loaded += 1
    assert loaded and refused


def test_truncated_pickles_raise() -> None:
    data = pickle.dumps(analyze(["Dogs café", None, "🙂 birds"], True))
    for end in range(len(data)):
        with pytest.raises(Exception) as raised:
            pickle.loads(data[:end])
        assert isinstance(raised.value, (pickle.UnpicklingError, EOFError, ValueError))


# count_terms_table


COUNT_SCHEMA = pa.schema([("term", pa.string()), ("count", pa.int64())])


@pytest.mark.parametrize("threads", [0, 1, 3])
@pytest.mark.parametrize(
    "produce",
    [
        pytest.param(lambda ts: pa.array(ts), id="string"),
        pytest.param(
            lambda ts: pa.chunked_array([pa.array(ts[:40]), pa.array(ts[40:])]), id="chunks"
        ),
        pytest.param(lambda ts: polars.Series(ts), id="polars"),
        pytest.param(lambda ts: [t for t in ts if t is not None], id="list-of-str"),
    ],
)
def test_the_table_holds_the_counts_in_order(produce, threads) -> None:
    analyzer = make_analyzer()
    expected = analyzer.count_terms_arrow(pa.array(TEXTS))
    assert len(expected) > 100
    counts = analyzer.count_terms_table(produce(TEXTS), threads=threads)
    assert type(counts) is _wordmill.TermCounts
    assert len(counts) == len(expected)
    assert repr(counts) == f"<TermCounts of {len(expected)} terms>"
    table = pa.table(counts)
    assert table.schema == COUNT_SCHEMA
    table.validate(full=True)
    assert list(zip(*table.to_pydict().values())) == list(expected.items())


def test_consumers_take_the_table() -> None:
    analyzer = wordmill.EnglishAnalyzer()
    texts = pa.array(["The dogs ran", None, "cats and dogs", "", "Søren's café"])
    expected = list(analyzer.count_terms_arrow(texts).items())
    counts = analyzer.count_terms_table(texts)
    frame = polars.DataFrame(counts)
    assert frame.schema == polars.Schema({"term": polars.String, "count": polars.Int64})
    assert frame.rows() == expected
    assert polars.from_arrow(counts).struct.unnest().rows() == expected
    assert duckdb.sql("select term, count from counts").fetchall() == expected
    assert duckdb.sql("select sum(count) from counts").fetchall() == [(6,)]
    # Each call is a new stream: the table may be read again.
    assert pa.table(counts).equals(pa.table(counts))
    assert pa.RecordBatchReader.from_stream(counts).read_all().to_pylist() == [
        {"term": t, "count": n} for t, n in expected
    ]


def test_empty_tables_have_the_columns() -> None:
    counts = make_analyzer().count_terms_table(pa.array(["the of", None], pa.large_string()))
    assert len(counts) == 0
    table = pa.table(counts)
    assert table.schema == COUNT_SCHEMA and table.num_rows == 0
    assert polars.DataFrame(counts).shape == (0, 2)
    assert duckdb.sql("select * from counts").fetchall() == []


def test_a_requested_schema_names_and_widens_the_columns() -> None:
    counts = make_analyzer().count_terms_table(["dogs dog cats"])
    schema = pa.schema([pa.field("word", pa.large_string(), nullable=False), ("n", pa.int64())])
    table = pa.table(counts, schema=schema)
    assert table.schema == schema
    assert table.to_pylist() == [{"word": "dog", "n": 2}, {"word": "cat", "n": 1}]


@pytest.mark.parametrize(
    ("schema", "described"),
    [
        pytest.param(
            pa.schema([("term", pa.string()), ("count", pa.int32())]),
            '"+s" of "u", "i"',
            id="int32",
        ),
        pytest.param(
            pa.schema([("count", pa.int64()), ("term", pa.string())]),
            '"+s" of "l", "u"',
            id="swapped",
        ),
        pytest.param(pa.schema([("term", pa.string())]), '"+s" of "u"', id="one-column"),
        pytest.param(
            pa.schema([("t", pa.string()), ("c", pa.int64()), ("x", pa.int64())]),
            '"+s" of "u", "l", "l"',
            id="three-columns",
        ),
    ],
)
def test_other_requested_tables_are_refused(schema, described) -> None:
    counts = make_analyzer().count_terms_table(["dogs"])
    message = (
        f"a TermCounts cannot be given as Arrow format {described}: it is a table of a string "
        'and an int64 column, given as format "+s" of "u" or "U", "l"'
    )
    with pytest.raises(TypeError, match=f"^{re.escape(message)}$"):
        counts.__arrow_c_stream__(schema.__arrow_c_schema__())
    with pytest.raises(TypeError, match=f"^{re.escape(message)}$"):
        pa.table(counts, schema=schema)


@pytest.mark.parametrize(
    "texts",
    [
        pytest.param(TEXTS, id="corpus"),
        pytest.param([], id="no-texts"),
        pytest.param(["Søren's café 🙂 dogs", "café"], id="non-ascii"),
    ],
)
def test_a_pickled_table_is_its_buffers(texts) -> None:
    counts = make_analyzer().count_terms_table(pa.array(texts, pa.string()))
    offsets, data, numbers = counts.__reduce_ex__(2)[2]
    table = pa.table(counts)
    terms = [term.encode() for term in table.column("term").to_pylist()]
    ends = [0]
    for term in terms:
        ends.append(ends[-1] + len(term))
    assert (offsets, data, numbers) == (le(ends), b"".join(terms), le(table["count"].to_pylist()))
    copy = pickle.loads(pickle.dumps(counts, protocol=pickle.HIGHEST_PROTOCOL))
    assert type(copy) is _wordmill.TermCounts
    assert pa.table(copy).equals(table)


COUNTS = (le([0, 3, 8]), b"dogcaf\xc3\xa9", le([2, 1]))


@pytest.mark.parametrize(
    ("state", "error", "message"),
    [
        pytest.param(COUNTS[:2], ValueError, "expected 3 items, got 2", id="two-items"),
        pytest.param(COUNTS[:2] + ([2, 1],), TypeError, "item 2 has the wrong type", id="list"),
        pytest.param(
            (COUNTS[0][:-2],) + COUNTS[1:],
            ValueError,
            "term offsets take 22 bytes, not a multiple of 8",
            id="truncated-offsets",
        ),
        pytest.param(
            (le([0, 3, 9]),) + COUNTS[1:],
            ValueError,
            "term offsets end at 9, not at 8",
            id="offsets-past-the-data",
        ),
        pytest.param(
            (le([0, 7, 8]),) + COUNTS[1:],
            ValueError,
            "term 1 starts inside a character",
            id="cut-inside-a-character",
        ),
        pytest.param(
            COUNTS[:2] + (le([2]),),
            ValueError,
            "the counts take 8 bytes, not 16 for 2 terms",
            id="too-few-counts",
        ),
        pytest.param(
            COUNTS[:2] + (le([2, -1]),),
            ValueError,
            "term 1 has a count of -1, not at least 1",
            id="negative-count",
        ),
    ],
)
def test_bad_table_states_are_refused(state, error, message) -> None:
    def load(state):
        counts = _wordmill.TermCounts.__new__(_wordmill.TermCounts)
        counts.__setstate__(state)
        return counts

    assert pa.table(load(COUNTS)).to_pylist() == [
        {"term": "dog", "count": 2},
        {"term": "café", "count": 1},
    ]
    prefix = "invalid pickled state of TermCounts: "
    with pytest.raises(error, match=f"^{re.escape(prefix + message)}$"):
        load(state)


def test_a_stream_outlives_its_table() -> None:
    counts = make_analyzer().count_terms_table(["dogs cats dogs"])
    capsule = counts.__arrow_c_stream__()
    del counts
    gc.collect()
    reader = pa.RecordBatchReader._import_from_c_capsule(capsule)
    assert reader.read_all().to_pylist() == [
        {"term": "dog", "count": 2},
        {"term": "cat", "count": 1},
    ]


def test_the_table_refuses_what_counting_refuses() -> None:
    analyzer = make_analyzer()
    prefix = 'count_terms_table(): expected a column of strings (Arrow format "u", "U" or "vu"), '
    with pytest.raises(TypeError, match=f"^{re.escape(prefix)}"):
        analyzer.count_terms_table(pa.array([1, 2]))
    with pytest.raises(ValueError, match="^threads must be at least 0, got -1$"):
        wordmill.EnglishAnalyzer().count_terms_table(["dogs"], threads=-1)


@pytest.mark.alone
@pytest.mark.skipif(available_memory() < 8 * 2**30, reason="needs about 5 GiB of free memory")
def test_terms_past_the_32_bit_limit_are_refused_as_string_and_given_as_large_string() -> None:
    # One term of 2^31 bytes, made from a pickled state: analyzing that much
    # text would take minutes.
    size = 2**31
    column = remade((True, b"", le([0, 1]), le([0, size]), b"a" * size))
    message = (
        "a TermColumn cannot be given as list<string>: the terms take 2147483648 bytes, more "
        "than the 2147483647 that the 32-bit offsets of a string column can address"
    )
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        pa.array(column, type=pa.list_(pa.string()))
    array = pa.array(column, type=pa.list_(pa.large_string()))
    assert array.type == pa.list_(pa.large_string())
    assert len(array.values[0].as_buffer()) == size


def test_a_buffer_view_that_was_never_made_gives_no_buffer() -> None:
    view = _wordmill._BufferView.__new__(_wordmill._BufferView)
    with pytest.raises(BufferError):
        memoryview(view)


class ArrowArrayStruct(ctypes.Structure):
    _fields_ = [
        ("length", ctypes.c_int64),
        ("null_count", ctypes.c_int64),
        ("offset", ctypes.c_int64),
        ("n_buffers", ctypes.c_int64),
        ("n_children", ctypes.c_int64),
        ("buffers", ctypes.c_void_p),
        ("children", ctypes.c_void_p),
        ("dictionary", ctypes.c_void_p),
        ("release", ctypes.c_void_p),
        ("private_data", ctypes.c_void_p),
    ]


@pytest.mark.parametrize("with_the_lock", [True, False], ids=["with-the-lock", "without-the-lock"])
def test_a_loaded_column_keeps_its_pickled_bytes_until_the_last_export_goes(with_the_lock) -> None:
    column = analyze(TEXTS, True)
    state = state_of(column)
    before = sys.getrefcount(state)
    loaded = remade(state)
    assert sys.getrefcount(state) == before + 1  # the loaded column uses the bytes in place
    array = pa.array(loaded)
    _, capsule = loaded.__arrow_c_array__()
    del loaded
    gc.collect()
    assert array.to_pylist() == column.to_pylist()
    del array
    assert sys.getrefcount(state) == before + 1  # the capsule's array still holds them
    get_pointer = ctypes.pythonapi.PyCapsule_GetPointer
    get_pointer.restype, get_pointer.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_char_p]
    exported = ArrowArrayStruct.from_address(get_pointer(capsule, b"arrow_array"))
    # ctypes calls a CFUNCTYPE pointer without the interpreter lock, as a
    # consumer's thread would release the array; PYFUNCTYPE keeps the lock.
    kind = ctypes.PYFUNCTYPE if with_the_lock else ctypes.CFUNCTYPE
    kind(None, ctypes.c_void_p)(exported.release)(ctypes.addressof(exported))
    assert exported.release is None
    # Without the lock the reference is dropped by the interpreter soon after.
    deadline = time.monotonic() + 10
    while sys.getrefcount(state) != before and time.monotonic() < deadline:
        time.sleep(0.001)
    assert sys.getrefcount(state) == before
    del capsule
