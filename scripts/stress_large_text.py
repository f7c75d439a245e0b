"""Checks that texts beyond ICU's 32-bit string lengths are refused with a
clear error through Python rather than truncated, wrapped or crashing.

It needs about 5 GiB of memory and a minute, so it is not part of the test
command. Run it with the module installed into .venv:

    .venv/bin/python scripts/stress_large_text.py
"""

from __future__ import annotations

import sys

import _wordmill

LIMIT = 2**31 - 1
EXPECTED = f"text of {LIMIT + 1} bytes exceeds the {LIMIT}-byte limit of ICU strings"


def main() -> int:
    # Starts with a non-ASCII letter so that even the helpers with an ASCII
    # fast path have to go through ICU.
    text = b"\xc3\xa9" + b"a" * (LIMIT - 1)
    assert len(text) == LIMIT + 1
    analyzer = _wordmill.EnglishAnalyzer()
    extractor = _wordmill.TermExtractor(analyzer)
    calls = {
        "analyze": lambda: analyzer.analyze(text),
        "analyze_terms": lambda: analyzer.analyze_terms(text),
        "normalize": lambda: analyzer.normalize(text),
        "extract": lambda: extractor.extract(text),
    }
    failures = 0
    for name, call in calls.items():
        try:
            call()
        except ValueError as error:
            ok = str(error) == EXPECTED
            print(f"{name}: ValueError: {error}" + ("" if ok else "  <-- unexpected message"))
            failures += not ok
        else:
            print(f"{name}: no error  <-- expected ValueError")
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
