"""`wordmill check`: load rule files and report what the validator finds,
each finding at the place of its rules."""

from __future__ import annotations

import argparse
import json
import sys
from dataclasses import dataclass, field
from typing import Any

from _wordmill.query import (
    LocatedRewrite,
    QueryAnalysisOptions,
    RewriteValidationIssue,
    RewriteValidationSeverity,
    RewriteValidator,
)

from ._common import (
    EXIT_ERROR,
    EXIT_OK,
    EXIT_WARNINGS,
    CommandError,
    analyzer_options,
    display_path,
    load_rules,
    make_analyzer,
    rule_texts,
    statement,
    where,
    write_lines,
)


@dataclass
class Finding:
    severity: str  # "error" or "warning"
    code: str
    message: str
    file: str
    line: int
    # (rule number, rule) of every rule the finding names, in the order the
    # message names them.
    rules: list[tuple[int, LocatedRewrite]] = field(default_factory=list)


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
    return Finding(
        severity, issue.code.name, issue.message, primary.file, primary.line, named
    )


def check_file(path: str, args: argparse.Namespace, validator: RewriteValidator) -> FileReport:
    report = FileReport(display_path(path))
    try:
        rules = load_rules(path)
    except CommandError as error:
        report.loaded = False
        report.findings.append(
            Finding("error", "LOAD_ERROR", error.message, error.file or path, error.line)
        )
        return report
    report.rule_count = len(rules)
    options = QueryAnalysisOptions(
        rewrites=[rule.definition for rule in rules],
        deduplicate_alternatives=not args.no_dedup,
    )
    result = validator.validate(options)
    findings = [finding_of(issue, rules) for issue in result.issues]
    # In the order of the rule set as loaded (includes expanded), so that the
    # report reads like the files; ties keep the validator's order.
    findings.sort(key=lambda finding: finding.rules[-1][0])
    report.findings = findings
    return report


def text_lines(report: FileReport) -> list[str]:
    lines = []
    for finding in report.findings:
        tag = "" if finding.code == "LOAD_ERROR" else f" [{finding.code}]"
        lines.append(
            f"{where(finding.file, finding.line)}: {finding.severity}: {finding.message}{tag}"
        )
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
                "rules": [rule_record(number, rule) for number, rule in finding.rules],
            }
            for finding in report.findings
        ],
    }


def plural(count: int, word: str) -> str:
    return f"{count} {word}" if count == 1 else f"{count} {word}s"


def run_check(args: argparse.Namespace) -> int:
    validator = RewriteValidator(make_analyzer(analyzer_options(args)))
    reports = [check_file(path, args, validator) for path in args.files]

    findings = [finding for report in reports for finding in report.findings]
    errors = sum(finding.severity == "error" for finding in findings)
    warnings = len(findings) - errors
    if errors:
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
    write_lines([summary])
    return status
