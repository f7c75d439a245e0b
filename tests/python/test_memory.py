"""Calling every binding many times must not grow the process: a reference
leaked by a binding keeps its object alive, so memory traced by the
interpreter grows with the number of calls.

The first rounds warm caches (ICU data, the tokenizer's per-thread iterator,
interned strings); growth is measured over the rounds after them.
"""

from __future__ import annotations

import gc
import subprocess
import sys
import tracemalloc
from pathlib import Path

import _wordmill
from _wordmill import query

TEXT = "The dog's bowl: Søren's café serves naïve crêpes ﬁnest ＡＢＣ 日本語 e-mail:support"
RULES = "tv -> television; big apple -> nyc; car => automobile; car ~> auto; a -> b; b -> a;"


def exercise_every_binding(rule_file: Path) -> None:
    options = _wordmill.EnglishAnalyzerOptions()
    options.stop_words = {"dog"}
    options.stem_exclusion_set = frozenset({"running"})
    options.ascii_folding = True
    analyzer = _wordmill.EnglishAnalyzer(options)
    default_analyzer = _wordmill.EnglishAnalyzer()
    for token in analyzer.analyze(TEXT):
        (
            token.text,
            token.start_offset,
            token.end_offset,
            token.position,
            token.position_increment,
            token.keyword,
        )
    analyzer.analyze_terms(TEXT)
    analyzer.analyze_terms(TEXT.encode())
    analyzer.analyze_term(TEXT)
    analyzer.analyze_to_string(TEXT, separator="|")
    analyzer.normalize(TEXT)
    _wordmill.EnglishAnalyzer.default_stop_words()
    (options.stop_words, options.stem_exclusion_set, options.lowercase)

    extraction = _wordmill.TermExtractionOptions()
    extraction.min_term_length = 2
    extraction.character_policy = _wordmill.ALPHABETIC
    extractor = _wordmill.TermExtractor(default_analyzer, extraction)
    extractor.extract(TEXT)
    extractor.extract_one(TEXT)
    extractor.extract_joined(TEXT)
    try:
        extraction.min_term_length = 0
        _wordmill.TermExtractor(default_analyzer, extraction)
    except ValueError:
        pass

    loader = query.RewriteLoader()
    rules = loader.parse(RULES)
    loader.load_file(str(rule_file))
    try:
        loader.parse("include x")
    except ValueError:
        pass
    parsed = query.QueryParser().parse('+"big apple" -tv car')
    for clause in parsed.clauses:
        (clause.occur, clause.text, clause.quoted)
    analysis_options = query.QueryAnalysisOptions(rewrites=rules, deduplicate_alternatives=True)
    query_analyzer = query.QueryAnalyzer(default_analyzer, analysis_options)
    analyzed = query_analyzer.analyze('+"big apple" -tv car')
    query_analyzer.analyze(parsed)
    for clause in analyzed.clauses:
        for alternative in clause.alternatives:
            (alternative.terms, alternative.kind)
    query_analyzer.options.rewrites
    validator = query.RewriteValidator(default_analyzer)
    result = validator.validate(rules)
    validator.validate(analysis_options)
    for rewrite in result.rewrites:
        (rewrite.definition.match, rewrite.analyzed_match_terms)
    for issue in result.issues:
        (issue.severity, issue.code, issue.rule_indices, issue.message)
    result.has_errors()
    result.has_warnings()
    validator.analyzer


def traced_growth(directory: Path, rounds: int) -> int:
    """Bytes of traced memory gained over `rounds` calls of every binding,
    after warm-up rounds."""
    rule_file = directory / "main.rules"
    rule_file.write_text(RULES + "include more.rules;", encoding="utf-8")
    (directory / "more.rules").write_text("x => y;", encoding="utf-8")

    for _ in range(20):
        exercise_every_binding(rule_file)
    gc.collect()
    tracemalloc.start()
    try:
        for _ in range(10):
            exercise_every_binding(rule_file)
        gc.collect()
        before, _ = tracemalloc.get_traced_memory()
        for _ in range(rounds):
            exercise_every_binding(rule_file)
        gc.collect()
        after, _ = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    return after - before


def test_repeated_calls_do_not_grow_traced_memory(tmp_path: Path) -> None:
    # In an interpreter of its own: what earlier tests leave in this process
    # (a distributed cluster's state, say) can keep objects allocated during
    # these calls alive for a while, and would be counted as growth.
    rounds = 300
    run = subprocess.run(
        [sys.executable, __file__, str(tmp_path), str(rounds)],
        capture_output=True,
        text=True,
        timeout=600,
        check=False,
    )
    assert run.returncode == 0, run.stderr
    growth = int(run.stdout)
    # One leaked str or list per call would cost well over 10 kB over these
    # rounds; noise from the interpreter's own caches stays far below it.
    assert growth < 10_000, f"traced memory grew by {growth} bytes over {rounds} rounds"


if __name__ == "__main__":
    print(traced_growth(Path(sys.argv[1]), int(sys.argv[2])))
