"""A small program on the wordmill package, checked by mypy --strict and run
by test_typing.py: keyword settings, path objects, records and their
to_dict(), and a configuration file."""

from __future__ import annotations

import json
import pathlib
import sys
from collections.abc import Sequence

from wordmill import (
    ALPHABETIC,
    Config,
    ConfigError,
    EnglishAnalyzer,
    EnglishAnalyzerOptions,
    TermExtractor,
    load_config,
)
from wordmill.query import (
    MUST,
    AnalyzedClause,
    AnalyzedQuery,
    LocatedRewrite,
    QueryAnalyzer,
    RewriteDefinition,
    RewriteLoader,
    RewriteLoadError,
    RewriteValidationResult,
    RewriteValidator,
)


def index_terms(texts: Sequence[str]) -> list[list[str]]:
    analyzer = EnglishAnalyzer(stemming=False, stop_words=["the", "a"])
    options: EnglishAnalyzerOptions = analyzer.options
    assert options.use_default_stop_words is False
    extractor = TermExtractor(analyzer, min_term_length=3, character_policy=ALPHABETIC)
    return [extractor.extract(text) for text in texts] + extractor.extract_batch(texts, threads=1)


def required_terms(analyzed: AnalyzedQuery) -> list[str]:
    clauses: tuple[AnalyzedClause, ...] = analyzed.clauses
    return [term for clause in clauses if clause.occur == MUST for term in clause.terms]


def load(
    directory: pathlib.Path,
) -> tuple[list[LocatedRewrite], RewriteValidationResult]:
    loader = RewriteLoader(max_load_files=10)
    try:
        rules = loader.load_file_located(directory / "shop.rules")
    except RewriteLoadError as error:
        raise SystemExit(f"{error.file}:{error.line}: {error.message}") from None
    plain: list[RewriteDefinition] = loader.load_file(directory / "shop.rules")
    assert [rule.definition for rule in rules] == plain
    return rules, RewriteValidator(EnglishAnalyzer()).validate(rules)


def configured(path: pathlib.Path) -> Config | None:
    try:
        return load_config(path)
    except ConfigError as error:
        print(f"{error.file}:{error.line}: {error.key}: {error.message}", file=sys.stderr)
        return None


def main(directory: pathlib.Path) -> int:
    (directory / "shop.rules").write_text("tv -> television;\npaperbacks => softcover;\n")
    (directory / "shop.toml").write_text('[rules]\nfiles = ["shop.rules"]\n')
    (directory / "typo.toml").write_text("[rules]\nfile = []\n")
    rules, result = load(directory)
    queries = QueryAnalyzer(EnglishAnalyzer(), rules=rules, match_adjacent_clauses=True)
    analyzed = queries.analyze("+tv paperbacks")
    report = {
        "terms": index_terms(["The cat sat on a mat", "Running 300 miles"]),
        "required": required_terms(analyzed),
        "query": analyzed.to_dict(),
        "rules": [rule.to_dict() for rule in rules],
        "issues": [issue.to_dict() for issue in result.issues],
    }
    config = configured(directory / "shop.toml")
    assert config is not None and configured(directory / "typo.toml") is None
    report["configured"] = config.query_analyzer.analyze("tv").to_dict()
    print(json.dumps(report, sort_keys=True))
    return 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1])))
