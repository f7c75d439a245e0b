"""Batch calls: analyze_terms_batch, extract_batch and analyze_batch give
exactly the single calls' results in input order, raise what the single call
raises, and can be called from several Python threads at once."""

from __future__ import annotations

import collections
import gc
import os
import pathlib
import re
import subprocess
import sys
import threading
import weakref

import _wordmill
import pytest
from _wordmill import query
from conftest import no_overload, render_analyzed

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]


def corpus() -> list[str]:
    """Lines of the committed texts: prose, manual pages, dictionary entries,
    non-ASCII text, and empty lines (which analyze to nothing)."""
    lines = (REPOSITORY / "bench" / "data" / "english_sample.txt").read_text("utf-8").splitlines()
    for path in sorted((REPOSITORY / "examples").glob("*.txt")):
        lines += path.read_text("utf-8").splitlines()
    return lines[::7] + ["", "   ", "Søren's café ﬁnest €12", '+car -"big apple" tv']


CORPUS = corpus()


def make_analyzer() -> _wordmill.EnglishAnalyzer:
    options = _wordmill.EnglishAnalyzerOptions()
    options.ascii_folding = True
    options.stem_exclusion_set = {"running"}
    return _wordmill.EnglishAnalyzer(options)


def make_extractor() -> _wordmill.TermExtractor:
    options = _wordmill.TermExtractionOptions()
    options.min_term_length = 3
    options.keep_numeric_terms = False
    options.character_policy = _wordmill.ALPHABETIC
    return _wordmill.TermExtractor(make_analyzer(), options)


def make_query_analyzer() -> query.QueryAnalyzer:
    rules = query.RewriteLoader().load_file(
        str(REPOSITORY / "examples" / "rules" / "catalogue.rules")
    )
    rules.append(query.RewriteDefinition("big apple", "nyc", query.CANONICAL))
    rules.append(query.RewriteDefinition("car", "automobile", query.EQUIVALENT))
    return query.QueryAnalyzer(make_analyzer(), query.QueryAnalysisOptions(rewrites=rules))


# (name, factory, single call, batch call, rendering of one result)
OPERATIONS = [
    pytest.param(
        make_analyzer,
        lambda a, t: a.analyze_terms(t),
        lambda a, ts, **k: a.analyze_terms_batch(ts, **k),
        lambda r: r,
        id="analyze_terms_batch",
    ),
    pytest.param(
        make_extractor,
        lambda e, t: e.extract(t),
        lambda e, ts, **k: e.extract_batch(ts, **k),
        lambda r: r,
        id="extract_batch",
    ),
    pytest.param(
        make_query_analyzer,
        lambda q, t: q.analyze(t),
        lambda q, ts, **k: q.analyze_batch(ts, **k),
        render_analyzed,
        id="analyze_batch",
    ),
]


@pytest.mark.parametrize(("factory", "single", "batch", "render"), OPERATIONS)
@pytest.mark.parametrize("threads", [0, 1, 2, 3, 1000], ids=lambda n: f"threads={n}")
def test_batch_equals_the_single_calls_in_order(factory, single, batch, render, threads) -> None:
    service = factory()
    expected = [render(single(service, text)) for text in CORPUS]
    assert any(expected[:-4])  # the corpus does produce terms
    results = batch(service, CORPUS, threads=threads)
    assert type(results) is list
    assert [render(r) for r in results] == expected


@pytest.mark.parametrize(("factory", "single", "batch", "render"), OPERATIONS)
@pytest.mark.parametrize(
    "make_input",
    [
        pytest.param(lambda texts: tuple(texts), id="tuple"),
        pytest.param(lambda texts: (t for t in texts), id="generator"),
        pytest.param(lambda texts: [t.encode() for t in texts], id="bytes"),
        pytest.param(lambda texts: [bytearray(t.encode()) for t in texts], id="bytearray"),
        pytest.param(
            lambda texts: [
                [str, bytes, bytearray][i % 3](t.encode()) if i % 3 else t
                for i, t in enumerate(texts)
            ],
            id="mixed",
        ),
    ],
)
def test_batch_accepts_iterables_of_str_and_bytes(
    factory, single, batch, render, make_input
) -> None:
    service = factory()
    texts = CORPUS[:40]
    expected = [render(single(service, text)) for text in texts]
    assert [render(r) for r in batch(service, make_input(texts), threads=2)] == expected


@pytest.mark.parametrize(("factory", "single", "batch", "render"), OPERATIONS)
def test_empty_batch(factory, single, batch, render) -> None:
    assert batch(factory(), [], threads=0) == []
    assert batch(factory(), iter(()), threads=4) == []


def test_term_lists_on_either_side_of_the_short_list_limits() -> None:
    # Short texts' terms are kept inside the batch's records up to 16 terms
    # and 96 bytes; longer lists keep their own buffers. Texts of 14 to 18
    # terms of 5 to 7 letters cross both limits, with accents for bytes
    # beyond characters.
    analyzer = _wordmill.EnglishAnalyzer(_wordmill.EnglishAnalyzerOptions())
    texts = [
        " ".join(f"{stem}{chr(ord('a') + k)}" for k in range(count))
        for count in range(14, 19)
        for stem in ("qzvx", "qzvxw", "qzvxwy", "qz\u00e9v")
    ] + ["", "the and of"]
    lists = analyzer.analyze_terms_batch(texts, threads=2)
    assert lists == [analyzer.analyze_terms(text) for text in texts]
    assert {len(terms) for terms in lists} >= {0, 14, 15, 16, 17, 18}
    sizes = {sum(len(term.encode()) for term in terms) for terms in lists}
    assert min(sizes) <= 96 < max(sizes)


@pytest.mark.parametrize("threads", [1, 2], ids=lambda n: f"threads={n}")
def test_terms_beyond_ascii_are_shared_within_a_call(threads: int) -> None:
    # Terms with bytes beyond ASCII are kept apart from ASCII ones, under a
    # copy of their UTF-8 bytes: enough distinct ones (3 000) to grow that
    # table several times, terms that are prefixes of one another, of one
    # and of four bytes a character, and ASCII terms of the same lengths.
    analyzer = _wordmill.EnglishAnalyzer()
    cyrillic = [
        chr(0x430 + i % 32) + chr(0x430 + i // 32 % 32) + chr(0x430 + i // 1024) + "ы"
        for i in range(3000)
    ]
    texts = [
        " ".join(cyrillic[i : i + 30]) + " жж ж жжж жжжж caf café cafés 𝒶𝒷 𝒶 abcdef"
        for i in range(0, 3000, 30)
    ] * 2
    results = analyzer.analyze_terms_batch(texts, threads=threads)
    assert results == [analyzer.analyze_terms(text) for text in texts]
    terms = [term for result in results for term in result if len(term) > 1]
    assert len(set(terms)) > 3000
    distinct = list({id(term): term for term in terms}.values())
    assert len(distinct) == len(set(terms))
    # Held by the results alone once the call is done: each occurrence, and
    # `distinct`; the two of `terms` and `occurrences` subtracted.
    occurrences = collections.Counter(map(id, terms))
    assert [
        term
        for term, count in zip(distinct, references(distinct))
        if count - 2 * occurrences[id(term)] != 1
    ] == []


@pytest.mark.parametrize("threads", [1, 2], ids=lambda n: f"threads={n}")
def test_a_large_vocabulary_shares_its_strs_within_a_call(threads: int) -> None:
    # Past tens of thousands of distinct terms a call's table of strs has the
    # recent ones in front of it, keyed by their bytes (up to 19 of them):
    # 40,000 distinct words met twice in shuffled order, so that the front's
    # slots evict one another, of lengths on both sides of its longest key.
    import random

    rng = random.Random(20270105)
    letters = "bcdfghjklmnpqrstvwxz"
    words = list(
        {
            "".join(rng.choice(letters) for _ in range(rng.choice([2, 5, 9, 16, 18, 19, 20, 24])))
            for _ in range(40_000)
        }
    )
    occurrences = words * 2
    rng.shuffle(occurrences)
    texts = [" ".join(occurrences[i : i + 100]) for i in range(0, len(occurrences), 100)]
    analyzer = _wordmill.EnglishAnalyzer()
    results = analyzer.analyze_terms_batch(texts, threads=threads)
    assert results == [analyzer.analyze_terms(text) for text in texts]
    terms = [term for result in results for term in result if len(term) > 1]
    assert len(set(terms)) > 30_000
    distinct = list({id(term): term for term in terms}.values())
    assert len(distinct) == len(set(terms))
    held = collections.Counter(map(id, terms))
    assert [
        term
        for term, count in zip(distinct, references(distinct))
        if count - 2 * held[id(term)] != 1
    ] == []


def test_keyword_arguments_and_threads_default() -> None:
    analyzer = make_analyzer()
    assert analyzer.analyze_terms_batch(texts=["Dogs running"]) == [["dog", "running"]]
    assert make_extractor().extract_batch(texts=["Dogs 2024 running"], threads=1) == [
        ["dog", "running"]
    ]
    analyzed = make_query_analyzer().analyze_batch(queries=['"big apple"'], threads=2)
    assert render_analyzed(analyzed[0]) == 'SHOULD:"big apple"=nyc[]'


def test_results_are_new_objects() -> None:
    results = make_query_analyzer().analyze_batch(["car", "car"])
    assert results[0] is not results[1]
    assert results[0].clauses[0].alternatives[0].terms == ["automobil"]
    results[0].clauses[0].terms = ["changed"]
    assert results[1].clauses[0].terms == ["car"]


BATCH_NAMES = {
    make_analyzer: "analyze_terms_batch",
    make_extractor: "extract_batch",
    make_query_analyzer: "analyze_batch",
}


# Conversion errors of the input are raised before any work, as TypeError.
@pytest.mark.parametrize(("factory", "single", "batch", "render"), OPERATIONS)
@pytest.mark.parametrize(
    ("texts", "message"),
    [
        pytest.param(["a", 1], "item 1 is not a str, bytes or bytearray object but int", id="int"),
        pytest.param(
            [None], "item 0 is not a str, bytes or bytearray object but NoneType", id="none"
        ),
        pytest.param(
            [query.ParsedQuery()],
            "item 0 is not a str, bytes or bytearray object but _wordmill.query.ParsedQuery",
            id="record",
        ),
        pytest.param(
            ["a", "b", "\ud800"], "item 2 cannot be encoded as UTF-8", id="lone-surrogate"
        ),
        pytest.param("text", "expected an iterable of texts, not a single str", id="str"),
        pytest.param(b"text", "expected an iterable of texts, not a single bytes", id="bytes"),
        pytest.param(
            bytearray(b"x"), "expected an iterable of texts, not a single bytearray", id="bytearray"
        ),
    ],
)
def test_input_conversion_errors(factory, single, batch, render, texts, message) -> None:
    name = BATCH_NAMES[factory]
    with pytest.raises(TypeError, match=f"^{re.escape(f'{name}(): {message}')}$"):
        batch(factory(), texts)


@pytest.mark.parametrize(
    ("call", "function"),
    [
        pytest.param(
            lambda: make_analyzer().analyze_terms_batch(["a"], threads=-1),
            "analyze_terms_batch",
            id="negative-threads",
        ),
        pytest.param(
            lambda: make_analyzer().analyze_terms_batch(["a"], threads=1.5),
            "analyze_terms_batch",
            id="float-threads",
        ),
        pytest.param(
            lambda: make_extractor().extract_batch(42), "extract_batch", id="not-iterable"
        ),
    ],
)
def test_argument_errors(call, function) -> None:
    with pytest.raises(TypeError, match=no_overload(function)):
        call()


def test_result_conversion_error_is_the_single_calls() -> None:
    # Tokens are rebuilt from UTF-16, so terms are valid UTF-8 even for
    # invalid input bytes; the invalid bytes become U+FFFD and never a term.
    analyzer = _wordmill.EnglishAnalyzer()
    texts = [b"ok \xff\xfe words", b"\xc3"]
    assert analyzer.analyze_terms_batch(texts) == [analyzer.analyze_terms(t) for t in texts]


def available_memory() -> int:
    for line in pathlib.Path("/proc/meminfo").read_text().splitlines():
        if line.startswith("MemAvailable:"):
            return int(line.split()[1]) * 1024
    return 0


@pytest.mark.alone
@pytest.mark.skipif(available_memory() < 10 * 2**30, reason="needs about 6 GiB of free memory")
@pytest.mark.parametrize(("factory", "single", "batch", "render"), OPERATIONS[:1])
def test_exception_of_one_text_ends_the_batch(factory, single, batch, render) -> None:
    # Texts over ICU's 2^31 - 1 byte limit are refused by the library, which
    # is the one error a text can cause inside the analysis.
    limit = 2**31 - 1
    huge = b"a" * (limit + 1)
    service = factory()
    with pytest.raises(ValueError) as single_error:
        single(service, huge)
    assert (
        str(single_error.value)
        == f"text of {limit + 1} bytes exceeds the {limit}-byte limit of ICU strings"
    )
    texts = CORPUS[:50] + [huge] + CORPUS[50:100]
    with pytest.raises(ValueError) as batch_error:
        batch(service, texts, threads=2)
    assert str(batch_error.value) == str(single_error.value)
    del huge, texts


def references(items: list) -> list[int]:
    """The reference count of each item less the two this call adds: 1 for
    an object that `items` alone holds."""
    return [sys.getrefcount(item) - 2 for item in items]


@pytest.mark.parametrize(("factory", "single", "batch", "render"), OPERATIONS)
@pytest.mark.parametrize("threads", [1, 2, 3], ids=lambda n: f"threads={n}")
def test_many_full_chunks_convert_without_extra_references(
    factory, single, batch, render, threads
) -> None:
    # Results are converted chunk by chunk while the library calls go on;
    # enough texts for dozens of chunks of the largest size.
    service = factory()
    texts = CORPUS * 4
    expected = [render(single(service, text)) for text in texts]
    results = batch(service, texts, threads=threads)
    assert [render(r) for r in results] == expected
    assert references([object(), object()]) == [1, 1]
    assert references(results) == [1] * len(results)
    if isinstance(results[0], list):
        # A term repeated anywhere in the results of one call is one str
        # object; the result lists hold the only references to them. Terms of
        # one character may be the interpreter's shared str objects.
        long_terms = [term for result in results for term in result if len(term) > 1]
        distinct = list({id(term): term for term in long_terms}.values())
        assert len(distinct) == len(set(long_terms))
        # Counted by id: a loop variable would hold one more reference.
        occurrences = collections.Counter(map(id, long_terms))
        # Each occurrence is held by a result and by long_terms, and
        # references() counts `distinct` itself as one holder.
        counted = [
            (term, count - 2 * occurrences[id(term)])
            for term, count in zip(distinct, references(distinct))
        ]
        assert len(counted) > 100
        assert [c for c in counted if c[1] != 1] == []


class WeaklyReferable(list):
    pass


def assert_collectable_through_cycles(lists: list) -> None:
    """The list and the lists in it are tracked by the cyclic collector, so a
    cycle made through them is collected once unreachable."""
    assert gc.is_tracked(lists)
    assert all(gc.is_tracked(item) for item in lists if item is not None)
    probe = WeaklyReferable([lists])
    lists[1].append(probe)
    alive = weakref.ref(probe)
    del probe, lists
    gc.collect()
    assert alive() is None


@pytest.mark.parametrize(("factory", "single", "batch", "render"), OPERATIONS[:2])
@pytest.mark.parametrize("threads", [1, 2], ids=lambda n: f"threads={n}")
def test_results_are_tracked_by_the_cyclic_collector(
    factory, single, batch, render, threads
) -> None:
    # The lists are hidden from the collector while the batch fills them; a
    # cycle made through them afterwards must still be collected.
    assert_collectable_through_cycles(batch(factory(), CORPUS * 2, threads=threads))


def sentinel_texts(count: int) -> list[str]:
    """Texts whose first term, `sentinel` and two letters, tells their result
    lists apart from any other list alive in the interpreter."""
    return [f"sentinel{chr(97 + i % 26)}{chr(97 + i // 26 % 26)} dogs" for i in range(count)]


def live_sentinel_results() -> int:
    gc.collect()
    return sum(
        1
        for o in gc.get_objects()
        if type(o) is list and len(o) == 2 and type(o[0]) is str and o[0].startswith("sentinel")
    )


LIMIT = 2**31 - 1


@pytest.fixture(scope="class")
def huge() -> dict[int, bytes]:
    """Texts just over the size limit, of two sizes that the messages tell
    apart; released when the class using them is done."""
    return {size: b"a" * size for size in (LIMIT + 1, LIMIT + 2)}


@pytest.fixture(scope="class")
def single_errors(huge) -> dict[int, str]:
    errors = {}
    for size, text in huge.items():
        with pytest.raises(ValueError) as error:
            make_analyzer().analyze_terms(text)
        errors[size] = str(error.value)
    return errors


@pytest.mark.alone
@pytest.mark.skipif(available_memory() < 12 * 2**30, reason="needs about 9 GiB of free memory")
class TestFailureAmongConvertedResults:
    """A text over the library's size limit fails inside the analysis. The
    batch call raises what the single calls, made in order, raise first, even
    when the results before it have already been converted; it returns
    nothing and keeps none of those results alive."""

    # (failing texts as {index: size} among 151 texts, threads); the lowest
    # index is the one raised.
    @pytest.mark.parametrize(
        ("failing", "threads"),
        [
            pytest.param({100: LIMIT + 1}, 1, id="late-chunk-threads=1"),
            pytest.param({150: LIMIT + 1}, 3, id="last-text-threads=3"),
            pytest.param({40: LIMIT + 2, 120: LIMIT + 1}, 2, id="two-failures-threads=2"),
        ],
    )
    def test_lowest_failing_text_raises(self, huge, single_errors, failing, threads) -> None:
        texts: list[str | bytes] = sentinel_texts(151)
        analyzer = make_analyzer()
        before = live_sentinel_results()
        converted = analyzer.analyze_terms_batch(texts, threads=threads)
        assert live_sentinel_results() == before + 151  # the check below sees results
        del converted
        for index, size in failing.items():
            texts[index] = huge[size]
        with pytest.raises(ValueError) as error:
            analyzer.analyze_terms_batch(texts, threads=threads)
        assert str(error.value) == single_errors[failing[min(failing)]]
        del error
        assert live_sentinel_results() == before


@pytest.mark.parametrize(("factory", "single", "batch", "render"), OPERATIONS)
def test_python_threads_share_one_object(factory, single, batch, render) -> None:
    service = factory()
    expected = [render(single(service, text)) for text in CORPUS]
    workers = 4
    barrier = threading.Barrier(workers)
    outcomes: list[object] = [None] * workers

    def work(index: int) -> None:
        try:
            barrier.wait()
            rounds = []
            for round_ in range(3):
                # Each thread takes its own rotation of the corpus, so the
                # calls overlap on different texts.
                shift = (index * 37 + round_ * 11) % len(CORPUS)
                texts = CORPUS[shift:] + CORPUS[:shift]
                results = [render(r) for r in batch(service, texts, threads=2)]
                rounds.append(results == expected[shift:] + expected[:shift])
            outcomes[index] = rounds
        except BaseException as error:  # reported below
            outcomes[index] = error

    threads = [threading.Thread(target=work, args=(i,)) for i in range(workers)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert outcomes == [[True, True, True]] * workers


# ---------------------------------------------------------------- counting

COUNTING_TEXTS = {
    "corpus": CORPUS,
    # Repeats within a text and across texts, on several chunks.
    "repeats": ["dog dogs dog's DOG", "the dog", "cat dog cat"] * 300,
    "non-ascii": ["Søren's café ﬁnest €12", "ＢＢＣ naïve Ærø", "日本語の文章 café"] * 40,
    "empty": ["", "   ", "the a an", ""] * 10,
    # Invalid UTF-8 bytes become U+FFFD, never a term; bytearrays are read too.
    "bytes": [b"ok \xff\xfe words", b"\xc3", bytearray(b"caf\xc3\xa9 words"), b"", "words"] * 20,
}


@pytest.mark.parametrize("threads", [1, 2, 0], ids=lambda n: f"threads={n}")
@pytest.mark.parametrize("name", list(COUNTING_TEXTS))
def test_count_terms_batch_is_a_counter_over_the_batch(name: str, threads: int) -> None:
    analyzer = make_analyzer()
    texts = COUNTING_TEXTS[name]
    counted = analyzer.count_terms_batch(texts, threads=threads)
    expected = collections.Counter(
        term for terms in analyzer.analyze_terms_batch(texts) for term in terms
    )
    assert counted == expected
    # Keys in order of first occurrence, whichever thread counted them first.
    assert list(counted) == list(expected)
    assert type(counted) is dict
    assert all(type(term) is str and type(count) is int for term, count in counted.items())


def test_count_terms_batch_of_nothing() -> None:
    analyzer = make_analyzer()
    assert analyzer.count_terms_batch([]) == {}
    assert analyzer.count_terms_batch(["", "the"], threads=2) == {}
    assert analyzer.count_terms_batch(iter(["dogs", b"dog"])) == {"dog": 2}


@pytest.mark.parametrize(
    ("texts", "message"),
    [
        pytest.param(["a", 1], "item 1 is not a str, bytes or bytearray object but int", id="int"),
        pytest.param(
            ["a", "b", "\ud800"], "item 2 cannot be encoded as UTF-8", id="lone-surrogate"
        ),
        pytest.param("text", "expected an iterable of texts, not a single str", id="str"),
        pytest.param(b"text", "expected an iterable of texts, not a single bytes", id="bytes"),
    ],
)
def test_count_terms_batch_input_errors(texts, message) -> None:
    name = "count_terms_batch"
    with pytest.raises(TypeError, match=f"^{re.escape(f'{name}(): {message}')}$"):
        make_analyzer().count_terms_batch(texts)


@pytest.mark.parametrize(
    "call",
    [
        pytest.param(lambda: make_analyzer().count_terms_batch(["a"], threads=-1), id="negative"),
        pytest.param(lambda: make_analyzer().count_terms_batch(["a"], threads=1.5), id="float"),
        pytest.param(lambda: make_analyzer().count_terms_batch(42), id="not-iterable"),
    ],
)
def test_count_terms_batch_argument_errors(call) -> None:
    with pytest.raises(TypeError, match=no_overload("count_terms_batch")):
        call()


def test_count_terms_batch_of_the_package_checks_threads() -> None:
    import wordmill

    analyzer = wordmill.EnglishAnalyzer(ascii_folding=True)
    assert analyzer.count_terms_batch(["cafés", "café"], threads=2) == {"cafe": 2}
    with pytest.raises(ValueError, match="^threads must be at least 0, got -1$"):
        analyzer.count_terms_batch(["a"], threads=-1)


@pytest.mark.alone
@pytest.mark.skipif(available_memory() < 10 * 2**30, reason="needs about 5 GiB of free memory")
@pytest.mark.parametrize("threads", [1, 2])
def test_count_terms_batch_raises_for_the_first_failing_text(threads: int) -> None:
    limit = 2**31 - 1
    first, second = b"a" * (limit + 2), b"a" * (limit + 1)
    texts = CORPUS[:50] + [first] + CORPUS[50:100] + [second]
    with pytest.raises(ValueError) as error:
        make_analyzer().count_terms_batch(texts, threads=threads)
    assert (
        str(error.value)
        == f"text of {limit + 2} bytes exceeds the {limit}-byte limit of ICU strings"
    )
    del first, second, texts


# Run in a child whose affinity mask allows two CPUs: the most threads the
# process had while a threads=0 batch ran, beside its main thread and the
# one watching.
HELPERS_UNDER_TWO_CPUS = r"""
import os, threading, time
os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:2])
import _wordmill
texts = [open(os.environ["TEXT"], encoding="utf-8").read()[:4096]] * 20000
analyzer = _wordmill.EnglishAnalyzer()
analyzer.analyze_terms(texts[0])
most, running = [0], [True]
def watch():
    while running[0]:
        most[0] = max(most[0], len(os.listdir("/proc/self/task")))
        time.sleep(0.0005)
watcher = threading.Thread(target=watch)
watcher.start()
while watcher.is_alive() and most[0] == 0:
    time.sleep(0.001)
analyzer.analyze_terms_batch(texts, threads=0)
running[0] = False
watcher.join()
print(most[0] - 2)
"""


@pytest.mark.skipif(
    not hasattr(os, "sched_getaffinity") or len(os.sched_getaffinity(0)) < 3,
    reason="needs three CPUs to tell two from all of them",
)
def test_threads_zero_counts_the_cpus_the_process_may_use() -> None:
    # As `taskset -c 0-1` or an engine's executor pins a worker: one thread
    # a CPU, not one a core of the machine.
    child = subprocess.run(
        [sys.executable, "-c", HELPERS_UNDER_TWO_CPUS],
        env={**os.environ, "TEXT": str(REPOSITORY / "bench/data/english_sample.txt")},
        capture_output=True,
        text=True,
        timeout=120,
        check=True,
    )
    helpers = int(child.stdout)
    assert 0 <= helpers <= 1, child.stdout
