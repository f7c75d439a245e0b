"""Ctrl-C during the calls that can run for seconds.

Each case runs in a child interpreter: it builds its input, says "ready", and
starts a call that would take many seconds. One second later the test sends
SIGINT and expects the child to report KeyboardInterrupt within half a second.
The inputs are made of one text repeated (so that building them is quick) and
sized to run well past the signal on a fast machine; a call that ignored the
signal would run to its end, and the child is killed after a deadline.
"""

from __future__ import annotations

import json
import os
import signal
import subprocess
import sys
import textwrap
import time
from pathlib import Path

import pytest

# Mostly stop words, so the calls make little output however long they run.
PROSE = "the of and to a in that it is was for on are as with his they at be " * 60 + "dogs "
SETUP = f"""
import wordmill
from wordmill.query import RewriteLoader, QueryAnalyzer, RewriteValidator
PROSE = {PROSE!r}
analyzer = wordmill.EnglishAnalyzer()
extractor = wordmill.TermExtractor(analyzer)
"""

# name: (input built before "ready", the call)
CASES = {
    "analyze_terms_batch": (
        "texts = [PROSE] * 2_000_000",
        "analyzer.analyze_terms_batch(texts, threads=2)",
    ),
    "analyze_terms_batch_one_thread": (
        "texts = [PROSE] * 2_000_000",
        "analyzer.analyze_terms_batch(texts, threads=1)",
    ),
    "count_terms_batch": (
        "texts = [PROSE] * 2_000_000",
        "analyzer.count_terms_batch(texts, threads=2)",
    ),
    "extract_batch": ("texts = [PROSE] * 2_000_000", "extractor.extract_batch(texts, threads=2)"),
    "analyze_batch": (
        "queries = ['+dogs -cats \"new york\" ' + PROSE[:400]] * 3_000_000\n"
        "query_analyzer = QueryAnalyzer(analyzer)",
        "query_analyzer.analyze_batch(queries, threads=2)",
    ),
    "analyze_terms_arrow": (
        "import pyarrow as pa\ntexts = pa.array([PROSE] * 400_000)",
        "analyzer.analyze_terms_arrow(texts, threads=1)",
    ),
    "count_terms_arrow": (
        "import pyarrow as pa\ntexts = pa.array([PROSE] * 400_000)",
        "analyzer.count_terms_arrow(texts, threads=2)",
    ),
    "extract_arrow": (
        "import pyarrow as pa\ntexts = pa.array([PROSE] * 400_000)",
        "extractor.extract_arrow(texts, threads=2)",
    ),
    "analyze_terms_huge_text": ("text = PROSE * 400_000", "analyzer.analyze_terms(text)"),
    "analyze_huge_text": ("text = PROSE * 200_000", "analyzer.analyze(text)"),
    "extract_huge_bytearray": (
        "text = bytearray(PROSE * 400_000, 'ascii')",
        "extractor.extract(text)",
    ),
    # A letter under two million combining marks is one word of 8,000
    # pieces: each call on it must end quickly, or ask the check.
    "analyze_terms_letter_under_marks": (
        "text = 'a' + '\\u0301' * 2_000_000",
        "while True: analyzer.analyze_terms(text)",
    ),
    # Few words, each long: a count of words alone would ask too seldom.
    "analyze_terms_long_words": (
        "text = ('a' + '\\u0301' * 2_000_000 + ' ') * 60",
        "analyzer.analyze_terms(text)",
    ),
    "rule_loading": (
        "rules = ''.join(f'w{i} x{i} -> y{i};\\n' for i in range(3_000_000))",
        "RewriteLoader().parse(rules)",
    ),
}


def run_child(
    code: str, tmp_path: Path, env: dict[str, str] | None = None
) -> subprocess.Popen[str]:
    script = tmp_path / "child.py"
    script.write_text(code, encoding="utf-8")
    return subprocess.Popen(
        [sys.executable, str(script)],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        env=env,
    )


def interrupt_one_second_in(child: subprocess.Popen[str]) -> float:
    """Seconds from SIGINT to the child's answer, once it said "ready"."""
    assert child.stdout is not None
    try:
        assert child.stdout.readline() == "ready\n", child.stderr.read() if child.stderr else ""
        time.sleep(1.0)
        child.send_signal(signal.SIGINT)
        sent = time.monotonic()
        answer = child.stdout.readline()
        answered = time.monotonic() - sent
        assert answer == "interrupted\n", answer
        return answered
    finally:
        try:
            child.wait(timeout=60)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()


@pytest.mark.alone
@pytest.mark.parametrize("name", list(CASES))
def test_sigint_one_second_into_a_long_call(name: str, tmp_path: Path) -> None:
    prepare, call = CASES[name]
    code = (
        SETUP
        + prepare
        + "\n"
        + textwrap.dedent(f"""
        import sys, threading, os
        # A call that ignored the signal ends the child here, long after the test gave up.
        threading.Timer(60, lambda: os._exit(3)).start()
        print("ready", flush=True)
        try:
            {call}
        except KeyboardInterrupt:
            print("interrupted", flush=True)
            os._exit(0)
        print("finished", flush=True)
        os._exit(1)
    """)
    )
    with run_child(code, tmp_path) as child:
        answered = interrupt_one_second_in(child)
    assert answered < 0.5


@pytest.mark.alone
def test_command_exits_130_on_sigint(tmp_path: Path) -> None:
    big = tmp_path / "big.txt"
    with big.open("w", encoding="ascii") as out:
        for _ in range(60):
            out.write(PROSE * 2_000)
    with subprocess.Popen(
        [sys.executable, "-m", "wordmill", "terms", "--count", "--file", str(big)],
        stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE,
        text=True,
    ) as child:
        time.sleep(1.5)
        child.send_signal(signal.SIGINT)
        sent = time.monotonic()
        try:
            status = child.wait(timeout=30)
        finally:
            if child.poll() is None:
                child.kill()
        waited = time.monotonic() - sent
        assert child.stderr is not None
        errors = child.stderr.read()
    assert waited < 0.5
    assert status == 130, errors
    assert "Traceback" not in errors


# Ctrl-C at random moments of the threaded calls, many times in one process.
# Each call below runs on two threads: a signal may land while a helper is in
# the middle of a chunk and the calling thread is ahead of it, or while
# results are being converted, or just as the call ends. A fault on that path
# frees memory that was never made, which ends the process with SIGSEGV only
# some of the time: hence many rounds, and a child, whose crash shows as a
# negative exit status.
SAMPLE = Path(__file__).resolve().parents[2] / "bench" / "data" / "english_sample.txt"
THREADED_ROUNDS = 40

# name: (texts per call, bytes per text, the call, its result as plain Python values)
THREADED_CALLS = {
    "analyze_terms_batch": (2000, 4096, "analyzer.analyze_terms_batch(texts, threads=2)", "result"),
    "extract_batch": (2000, 4096, "extractor.extract_batch(texts, threads=2)", "result"),
    "count_terms_batch": (2000, 4096, "analyzer.count_terms_batch(texts, threads=2)", "result"),
    "analyze_batch": (
        2000,
        128,
        "query_analyzer.analyze_batch(texts, threads=2)",
        "[render_analyzed(query) for query in result]",
    ),
    "analyze_terms_arrow": (
        2000,
        4096,
        "analyzer.analyze_terms_arrow(column, threads=2)",
        "result.to_pylist()",
    ),
    "extract_arrow": (
        2000,
        4096,
        "extractor.extract_arrow(column, threads=2)",
        "result.to_pylist()",
    ),
    "count_terms_arrow": (2000, 4096, "analyzer.count_terms_arrow(column, threads=2)", "result"),
}

RANDOM_INTERRUPTS = """
import json, os, random, signal, sys, threading, time
import pyarrow as pa
import wordmill
from wordmill.query import QueryAnalyzer
sys.path.insert(0, {tests!r})
from conftest import render_analyzed

threading.Timer(100, lambda: os._exit(3)).start()  # a call that hangs ends the child
# Pieces of prose, as a collection of documents (or of queries) would be cut.
sample = open({sample!r}, "rb").read()
size = {size}
pieces = [sample[i : i + size].decode("utf-8", "ignore") for i in range(0, len(sample), size)]
texts = (pieces * ({texts} // len(pieces) + 1))[:{texts}]
column = pa.array(texts)
analyzer = wordmill.EnglishAnalyzer()
extractor = wordmill.TermExtractor(analyzer)
query_analyzer = QueryAnalyzer(analyzer)

def call():
    return {call}

def plain(result):
    return {plain}

expected = plain(call())
started = time.monotonic()
call()
seconds = time.monotonic() - started

fired = False

def on_sigint(signum, frame):
    global fired
    fired = True
    raise KeyboardInterrupt

signal.signal(signal.SIGINT, on_sigint)
interrupted = completed = 0
for _ in range({rounds}):
    fired = False
    result = None
    # Anywhere from the start of the call to its usual end.
    timer = threading.Timer(random.uniform(0, seconds), os.kill, (os.getpid(), signal.SIGINT))
    try:
        timer.start()
        try:
            result = call()
        except KeyboardInterrupt:
            result = None
            interrupted += 1
        while not fired:
            time.sleep(0.001)
    except KeyboardInterrupt:
        pass  # before the call started, or after it returned
    timer.join()
    if result is not None:
        completed += 1
        assert plain(result) == expected, "a call that was not interrupted lost results"
assert plain(call()) == expected, "results differ after the interrupted calls"
print(json.dumps({{"interrupted": interrupted, "completed": completed}}), flush=True)
os._exit(0)
"""


@pytest.mark.parametrize("name", list(THREADED_CALLS))
def test_random_sigints_during_threaded_calls(name: str, tmp_path: Path) -> None:
    texts, size, call, plain = THREADED_CALLS[name]
    code = RANDOM_INTERRUPTS.format(
        tests=str(Path(__file__).resolve().parent),
        sample=str(SAMPLE),
        texts=texts,
        size=size,
        call=call,
        plain=plain,
        rounds=THREADED_ROUNDS,
    )
    # Memory that glibc hands out is filled with a byte other than zero: a
    # result read before it was made then holds pointers that cannot be
    # followed, instead of the zeros of fresh pages or a freed result, which
    # would hide it.
    env = dict(os.environ, MALLOC_PERTURB_="165")
    with run_child(code, tmp_path, env) as child:
        try:
            out, errors = child.communicate(timeout=120)
        finally:
            if child.poll() is None:
                child.kill()
    assert child.returncode == 0, f"exit status {child.returncode}\n{errors}"
    outcome = json.loads(out)
    # Every round's signal either interrupted its call or came after a call
    # that completed with every result. Signals are seen every 20 ms, so one
    # late in a call may find it done; most interrupt it.
    assert outcome["interrupted"] + outcome["completed"] <= THREADED_ROUNDS
    assert outcome["interrupted"] >= THREADED_ROUNDS // 4, outcome
