"""`wordmill check`: load rule files and report what the validator finds,
each finding at the place of its rules."""

from __future__ import annotations

import argparse
import dataclasses
import json
import sys
from collections.abc import Sequence
from dataclasses import dataclass, field
from typing import Any

from .. import EnglishAnalyzer
from .._native import read_regular_file
from ..query import (
    LocatedRewrite,
    QueryAnalysisOptions,
    QueryParser,
    RewriteJoin,
    RewriteKind,
    RewriteLoader,
    RewriteValidationIssue,
    RewriteValidationResult,
    RewriteValidationSeverity,
    RewriteValidator,
    rewrite_operator,
)
from .analysis_options import add_analysis_arguments, analyzer_options, make_analyzer
from .configuration import (
    add_config_argument,
    command_config,
    query_switch,
    rule_loader,
    rule_paths,
)
from .input import STDIN_NAME, read_stdin_bytes
from .rules import inspect_rules, load_message, rule_texts, statement
from .shared import (
    EXIT_ERROR,
    EXIT_OK,
    EXIT_WARNINGS,
    CommandError,
    display_path,
    where,
    write_lines,
)


def add_parser(subparsers: Any) -> None:
    parser = subparsers.add_parser(
        "check",
        help="load and validate rewrite rule files",
        description="Load each rule file with its includes and validate its rules with "
        "the analyzer: one line per finding, 'file:line: error: message', "
        "'file:line: warning: message' or 'file:line: note: message' (notes, such as "
        "a match of several words that bare queries fire only with 'query --adjacent', "
        "never fail the check), followed by a note with the place of every "
        "rule the finding names. Exit status: 0 when clean (or only warnings), "
        "1 with only warnings under --strict, 2 on errors or a file that does not load, "
        "and under --strict also on a rule that a missing ';' joined to the next.",
    )
    parser.add_argument(
        "files",
        nargs="*",
        metavar="FILE",
        help="a rule file to check; - reads rule text from standard input, where include "
        "statements are refused (default: the rule files of --config)",
    )
    parser.add_argument(
        "--strict",
        action="store_true",
        help="exit with status 1 when there are warnings (2 for a missing ';')",
    )
    parser.add_argument(
        "--dedup",
        dest="deduplicate_alternatives",
        action=argparse.BooleanOptionalAction,
        default=None,
        help="check for a query analyzer that drops repeated alternatives (default), or "
        "with --no-dedup for one that keeps them (leaves out the deduplication findings)",
    )
    parser.add_argument("--json", action="store_true", help="print a JSON report")
    add_config_argument(
        parser,
        "the analyzer options, the rule files and limits ([rules]) and "
        "deduplicate_alternatives ([query])",
    )
    add_analysis_arguments(parser)
    parser.set_defaults(run=run, usage_error=parser.error)


@dataclass
class Finding:
    severity: str  # "error", "warning" or "note"
    code: str
    message: str
    file: str
    line: int
    # (rule number, rule) of every rule the finding names, in the order the
    # message names them.
    rules: list[tuple[int, LocatedRewrite]] = field(default_factory=list)
    # 1-based, in characters, for a finding at a
    # place inside a rule's statement; 0 for one that concerns the rule as a
    # whole.
    column: int = 0


@dataclass
class FileReport:
    path: str
    loaded: bool = True
    rule_count: int = 0
    findings: list[Finding] = field(default_factory=list)


def finding_of(issue: RewriteValidationIssue, rules: list[LocatedRewrite]) -> Finding:
    """The issue placed at its last named rule: the later rule of a shadowed or
    duplicated pair, the last of a conflicting group, the one that closes a
    cycle in file order; single-rule issues have only the one."""
    named = [(index, rules[index]) for index in issue.rule_indices]
    index, primary = named[-1]
    severity = "error" if issue.severity == RewriteValidationSeverity.ERROR else "warning"
    return Finding(severity, issue.code.name, issue.message, primary.file, primary.line, named)


MULTI_WORD_MATCH = "MULTI_WORD_MATCH"


def fires_on_one_clause(match: str, terms: Sequence[str], analyzer: EnglishAnalyzer) -> bool:
    """Whether the match text, typed as a query, has a clause of its own that
    analyzes to all of the match terms (a quoted phrase, or one word that the
    analyzer splits)."""
    clauses = QueryParser().parse(match).clauses
    return any(analyzer.analyze_terms(clause.text) == list(terms) for clause in clauses)


def multi_word_notes(
    result: RewriteValidationResult, rules: list[LocatedRewrite], analyzer: EnglishAnalyzer
) -> list[Finding]:
    """A note for each rule that can fire but whose match, typed as it is
    written, is several clauses: only a quoted phrase or a query analyzer
    that joins adjacent clauses gives it one clause to match."""
    notes = []
    for rewrite in result.rewrites:
        match, target = rewrite.analyzed_match_terms, rewrite.analyzed_rewrite_terms
        rule = rules[rewrite.rule_index]
        no_op = rule.definition.kind == RewriteKind.CANONICAL and match == target
        if len(match) < 2 or not target or no_op:
            continue
        if fires_on_one_clause(rule.definition.match, match, analyzer):
            continue
        message = (
            f"rule {rewrite.rule_index} matches several words; a bare query fires it only "
            "with adjacent clauses joined (wordmill query --adjacent), or as a quoted phrase"
        )
        notes.append(
            Finding(
                "note",
                MULTI_WORD_MATCH,
                message,
                rule.file,
                rule.line,
                [(rewrite.rule_index, rule)],
            )
        )
    return notes


OPERATOR_CODE = "OPERATOR_IN_RULE_TEXT"
INCLUDE_CODE = "INCLUDE_IN_RULE_TEXT"
JOINED_CODES = (OPERATOR_CODE, INCLUDE_CODE)


def joined_message(join: RewriteJoin) -> tuple[str, str]:
    """The code and message of a rule whose statement seems to be two: only
    `;` ends a statement, so a forgotten one makes the next statement part
    of the rule before it, and the file still loads: `tv -> television`, a
    line break and `colour -> color` is the one rule `tv` -> `television
    colour -> color`. The loader finds where the second statement begins."""
    part = "match" if join.in_match else "rewrite"
    if join.operator is not None:
        return OPERATOR_CODE, (
            f"rule {join.rule} holds a second operator '{rewrite_operator(join.operator)}' "
            f"in its {part} text; a missing ';' probably joined two rules into one"
        )
    return INCLUDE_CODE, (
        f"rule {join.rule} holds a line beginning with 'include' in its {part} text; "
        "a missing ';' probably joined a rule and an include statement"
    )


def rule_text_of(path: str, limit: int) -> bytes | None:
    """The bytes of a rule file, to count a line's characters in, or None for
    a pipe or a device (/dev/stdin), which cannot be read again, for a file
    that can no longer be read and for one that has grown past `limit`, the
    loader's byte limit."""
    try:
        return read_regular_file(path, limit)
    except (OSError, ValueError):
        return None


def character_column(text: bytes, line: int, byte_column: int) -> int:
    """The column, in characters, of the byte at `byte_column` (1-based) of
    a line of the text: the loader counts bytes, the user reads characters."""
    lines = text.split(b"\n")
    if not 1 <= line <= len(lines):
        return byte_column
    before = lines[line - 1][: byte_column - 1]
    return len(before.decode("utf-8", "replace")) + 1


def joined_findings(
    rules: list[LocatedRewrite],
    joins: list[RewriteJoin],
    texts: dict[str, bytes | None],
    limit: int,
) -> list[Finding]:
    """A warning for each rule that seems to be two statements, at the place
    where the second one begins, its column in characters. A rule read from
    a pipe or a device (/dev/stdin) is placed at its line only, as the guide
    to rule files says: such a file cannot be read again to count a column."""
    findings = []
    for join in joins:
        number, rule = join.rule, rules[join.rule]
        code, message = joined_message(join)
        line, column = join.line, join.column
        if rule.file not in texts:
            texts[rule.file] = rule_text_of(rule.file, limit)
        text = texts[rule.file]
        if text is None:
            line, column = rule.line, 0
        else:
            column = character_column(text, line, column)
        findings.append(
            Finding("warning", code, message, rule.file, line, [(number, rule)], column)
        )
    return findings


def stdin_rules(
    loader: RewriteLoader,
) -> tuple[list[LocatedRewrite], bytes, list[CommandError], list[RewriteJoin]]:
    """The rules of the rule text on standard input that load, each placed in
    STDIN_NAME, its bytes, an error for each statement that does not, and the
    joins of the rules. It is parsed as rule text, not loaded as a file: an
    include statement is an error, as there is no directory to resolve it
    against that the user would expect. Input past the loader's byte limit is
    refused as it is read."""
    data = read_stdin_bytes(loader.max_load_bytes)
    inspection = loader.inspect_text(data)
    errors = [
        CommandError(load_message(failure), STDIN_NAME, failure.line)
        for failure in inspection.failures
    ]
    rules = [dataclasses.replace(rule, file=STDIN_NAME) for rule in inspection.rules]
    return rules, data, errors, list(inspection.joins)


def check_file(
    path: str,
    args: argparse.Namespace,
    validator: RewriteValidator,
    analyzer: EnglishAnalyzer,
    loader: RewriteLoader,
) -> FileReport:
    report = FileReport(STDIN_NAME if path == "-" else display_path(path))
    texts: dict[str, bytes | None] = {}
    errors: list[CommandError] = []
    joins: list[RewriteJoin] = []
    if path == "-":
        try:
            rules, texts[STDIN_NAME], errors, joins = stdin_rules(loader)
        except CommandError as error:
            rules, errors = [], [error]
    else:
        # Every statement and include that does not load is reported, and
        # the rules that do are validated as usual.
        rules, errors, joins = inspect_rules(path, loader)
    for error in errors:
        place = error.file or (STDIN_NAME if path == "-" else path)
        report.findings.append(Finding("error", "LOAD_ERROR", error.message, place, error.line))
    report.loaded = not errors
    report.rule_count = len(rules)
    options = QueryAnalysisOptions(
        rewrites=[rule.definition for rule in rules],
        deduplicate_alternatives=query_switch(
            args, "deduplicate_alternatives", command_config(args), True
        ),
    )
    result = validator.validate(options)
    findings = [finding_of(issue, rules) for issue in result.issues]
    # What the loader took for one rule but reads as two statements: seen in
    # the rules' texts, not in the analyzed terms.
    findings += joined_findings(rules, joins, texts, loader.max_load_bytes)
    findings += multi_word_notes(result, rules, analyzer)
    # In the order of the rule set as loaded (includes expanded), so that the
    # report reads like the files; ties keep the validator's order.
    findings.sort(key=lambda finding: finding.rules[-1][0])
    report.findings += findings
    return report


def text_lines(report: FileReport) -> list[str]:
    lines = []
    for finding in report.findings:
        tag = "" if finding.code == "LOAD_ERROR" else f" [{finding.code}]"
        place = where(finding.file, finding.line, finding.column)
        lines.append(f"{place}: {finding.severity}: {finding.message}{tag}")
        for number, rule in finding.rules:
            lines.append(f"{where(rule.file, rule.line)}: note: rule {number}: {statement(rule)}")
    return lines


def rule_record(number: int, rule: LocatedRewrite) -> dict[str, Any]:
    match, rewrite = rule_texts(rule)
    return {
        "index": number,
        "file": display_path(rule.file),
        "line": rule.line,
        "kind": rule.definition.kind.name,
        "match": match,
        "rewrite": rewrite,
    }


def json_record(report: FileReport) -> dict[str, Any]:
    return {
        "path": report.path,
        "loaded": report.loaded,
        "rules": report.rule_count,
        "findings": [
            {
                "severity": finding.severity,
                "code": finding.code,
                "message": finding.message,
                "file": display_path(finding.file),
                "line": finding.line or None,
                "column": finding.column or None,
                "rules": [rule_record(number, rule) for number, rule in finding.rules],
            }
            for finding in report.findings
        ],
    }


def plural(count: int, word: str) -> str:
    return f"{count} {word}" if count == 1 else f"{count} {word}s"


def run(args: argparse.Namespace) -> int:
    config = command_config(args)
    files = rule_paths(args.files, config)
    if not files:
        # Without a configuration to name them, FILE is a required argument.
        message = "the following arguments are required: FILE"
        if config is not None:
            message = f"{message} (the configuration names no [rules] files)"
        args.usage_error(message)
    if files.count("-") > 1:
        raise CommandError("standard input (-) can be checked only once")
    analyzer = make_analyzer(analyzer_options(args))
    validator = RewriteValidator(analyzer)
    loader = rule_loader(config)
    reports = [check_file(path, args, validator, analyzer, loader) for path in files]

    findings = [finding for report in reports for finding in report.findings]
    errors = sum(finding.severity == "error" for finding in findings)
    warnings = sum(finding.severity == "warning" for finding in findings)
    notes = sum(finding.severity == "note" for finding in findings)
    # Under --strict a rule that swallowed the next one fails like an error:
    # the rule set is not the one its author wrote.
    joined = sum(finding.code in JOINED_CODES for finding in findings)
    if errors or (joined and args.strict):
        status = EXIT_ERROR
    elif warnings and args.strict:
        status = EXIT_WARNINGS
    else:
        status = EXIT_OK

    if args.json:
        document = {
            "files": [json_record(report) for report in reports],
            "errors": errors,
            "warnings": warnings,
            "status": status,
        }
        sys.stdout.write(json.dumps(document, ensure_ascii=False, indent=2) + "\n")
        return status

    for report in reports:
        write_lines(text_lines(report))
    unloaded = sum(not report.loaded for report in reports)
    rules = sum(report.rule_count for report in reports)
    summary = f"{plural(len(reports), 'file')} checked, {plural(rules, 'rule')}"
    if unloaded:
        summary += f" ({unloaded} did not load)"
    summary += f": {plural(errors, 'error')}, {plural(warnings, 'warning')}"
    # Notes never fail a check, and a rule set without any keeps its summary.
    if notes:
        summary += f", {plural(notes, 'note')}"
    write_lines([summary])
    return status
