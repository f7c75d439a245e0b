"""Rules that are most likely two statements joined by a missing `;`.

Only `;` ends a statement, so a forgotten one makes the next statement part
of the rule before it, and the file still loads: `tv -> television`, a line
break and `colour -> color` is the one rule `tv` -> `television colour ->
color`. Such a rule holds a second rule operator, or a line that begins like
an include statement. The rule's text alone does not say on which line and
column that sits (the whitespace around its operator is gone), so the rule's
statement is found again in its file, from the line the loader gives.

The statement is found as the loader cuts statements: comments dropped
line by line, text cut at every `;`, each piece trimmed of the six ASCII
whitespace characters.
"""

from __future__ import annotations

import os
import stat
from dataclasses import dataclass

from ..query import LocatedRewrite
from .rules import OPERATORS, rule_texts

WHITESPACE = " \t\n\v\f\r"
INCLUDE = "include"

OPERATOR_CODE = "OPERATOR_IN_RULE_TEXT"
INCLUDE_CODE = "INCLUDE_IN_RULE_TEXT"


@dataclass
class JoinedStatement:
    """Where, in a rule's statement, the next statement seems to begin."""

    code: str  # OPERATOR_CODE or INCLUDE_CODE
    message: str
    line: int  # 1-based
    column: int  # 1-based, in characters; 0 when the statement was not found


def begins_include(line: str) -> bool:
    """Whether a line of rule text begins as an include statement does: the
    word `include` followed by whitespace, a double quote or nothing."""
    text = line.lstrip(WHITESPACE)
    return text.startswith(INCLUDE) and (
        len(text) == len(INCLUDE) or text[len(INCLUDE)] in WHITESPACE + '"'
    )


def may_be_joined(match: str, rewrite: str) -> bool:
    """A quick test on the rule's texts, true for every rule that can be
    found joined: only those have their file read."""
    texts = (match, rewrite)
    return any(op in text for op in OPERATORS.values() for text in texts) or any(
        INCLUDE in text for text in texts
    )


def first_operator(text: str, start: int, end: int) -> tuple[int, str] | None:
    found = [(text.find(op, start, end), op) for op in OPERATORS.values()]
    found = [(position, op) for position, op in found if position >= 0]
    return min(found) if found else None


class RuleFile:
    """A rule file's text as the loader cuts it into statements: without
    comments, with the offset of each line's start."""

    def __init__(self, data: bytes) -> None:
        # Bytes that are not UTF-8 (in comments; the rules themselves have
        # loaded as UTF-8) take one character each, as escapes.
        lines = data.decode("utf-8", "surrogateescape").split("\n")
        self.text = "\n".join(line.split("#", 1)[0] for line in lines)
        self.line_starts = [0]
        for position, char in enumerate(self.text):
            if char == "\n":
                self.line_starts.append(position + 1)

    def place(self, offset: int) -> tuple[int, int]:
        """The 1-based line and column of an offset."""
        low, high = 0, len(self.line_starts) - 1
        while low < high:
            middle = (low + high + 1) // 2
            if self.line_starts[middle] <= offset:
                low = middle
            else:
                high = middle - 1
        return low + 1, offset - self.line_starts[low] + 1

    def statements_on(self, line: int) -> list[tuple[int, int]]:
        """(start, end) of each trimmed statement that starts on `line`."""
        if not 1 <= line <= len(self.line_starts):
            return []
        line_start = self.line_starts[line - 1]
        line_end = self.line_starts[line] if line < len(self.line_starts) else len(self.text)
        position = self.text.rfind(";", 0, line_start) + 1
        found = []
        while position <= len(self.text):
            end = self.text.find(";", position)
            if end < 0:
                end = len(self.text)
            piece = self.text[position:end]
            start = position + (len(piece) - len(piece.lstrip(WHITESPACE)))
            stop = position + len(piece.rstrip(WHITESPACE))
            if start >= line_end:
                break
            if start < stop and start >= line_start:
                found.append((start, stop))
            position = end + 1
        return found


def statement_of(rule: LocatedRewrite, source: RuleFile, seen: int) -> tuple[int, int] | None:
    """The rule's statement in its file: one that starts on the rule's line
    and reads as its match text, its operator and its rewrite text. When
    several on the line read alike, the `seen`-th of them (counting from 0,
    over the rules alike seen before)."""
    match, rewrite = rule_texts(rule)
    operator = OPERATORS[rule.definition.kind]
    candidates = []
    for start, stop in source.statements_on(rule.line):
        text = source.text[start:stop]
        if not (text.startswith(match) and text.endswith(rewrite)):
            continue
        if len(match) + len(rewrite) > len(text):
            continue
        if text[len(match) : len(text) - len(rewrite)].strip(WHITESPACE) == operator:
            candidates.append((start, stop))
    if not candidates:
        return None
    return candidates[seen % len(candidates)]


def joined_in_file(
    number: int, rule: LocatedRewrite, source: RuleFile, statement: tuple[int, int]
) -> JoinedStatement | None:
    """The first place in the rule's statement where another statement
    seems to begin: a further operator after the rule's own, or a line after
    the statement's first that begins with `include`."""
    start, stop = statement
    own = first_operator(source.text, start, stop)
    if own is None:
        return None
    places = []
    further = first_operator(source.text, own[0] + len(own[1]), stop)
    if further is not None:
        places.append((further[0], OPERATOR_CODE, further[1]))
    line_break = source.text.find("\n", start, stop)
    while line_break >= 0:
        line_start = line_break + 1
        line_break = source.text.find("\n", line_start, stop)
        line = source.text[line_start : stop if line_break < 0 else line_break]
        if begins_include(line):
            offset = line_start + len(line) - len(line.lstrip(WHITESPACE))
            places.append((offset, INCLUDE_CODE, INCLUDE))
            break
    if not places:
        return None
    offset, code, word = min(places)
    part = "match" if offset < own[0] else "rewrite"
    line, column = source.place(offset)
    return JoinedStatement(code, message(number, code, word, part), line, column)


def joined_in_texts(number: int, rule: LocatedRewrite) -> JoinedStatement | None:
    """The same test on the rule's texts alone, placed at the rule's line:
    for a rule whose statement is no longer in its file as it was loaded."""
    match, rewrite = rule_texts(rule)
    for part, text in (("match", match), ("rewrite", rewrite)):
        further = first_operator(text, 0, len(text))
        if further is not None:
            return JoinedStatement(
                OPERATOR_CODE,
                message(number, OPERATOR_CODE, further[1], part),
                rule.line,
                0,
            )
        if any(begins_include(line) for line in text.split("\n")[1:]):
            return JoinedStatement(
                INCLUDE_CODE, message(number, INCLUDE_CODE, INCLUDE, part), rule.line, 0
            )
    return None


def message(number: int, code: str, word: str, part: str) -> str:
    if code == OPERATOR_CODE:
        return (
            f"rule {number} holds a second operator '{word}' in its {part} text; "
            "a missing ';' probably joined two rules into one"
        )
    return (
        f"rule {number} holds a line beginning with 'include' in its {part} text; "
        "a missing ';' probably joined a rule and an include statement"
    )


def read_rule_file(path: str) -> RuleFile | None:
    """The file again, if it is a regular file that can be read: a pipe or a
    device (/dev/stdin) gave its bytes to the loader and would give other
    ones now, or wait for a writer."""
    try:
        if not stat.S_ISREG(os.stat(path).st_mode):
            return None
        with open(path, "rb") as stream:
            return RuleFile(stream.read())
    except OSError:
        return None


def joined_statements(
    rules: list[LocatedRewrite], sources: dict[str, RuleFile | None] | None = None
) -> list[tuple[int, JoinedStatement]]:
    """(rule number, finding) of each rule that seems to be two statements.
    `sources` holds the text of rules that no file holds (standard input),
    by the name their rules give as their file; other files are read again."""
    found = []
    sources = dict(sources or {})
    seen: dict[tuple[str, int, str, str, int], int] = {}
    for number, rule in enumerate(rules):
        match, rewrite = rule_texts(rule)
        if not may_be_joined(match, rewrite):
            continue
        if rule.file not in sources:
            sources[rule.file] = read_rule_file(rule.file)
        source = sources[rule.file]
        key = (rule.file, rule.line, match, rewrite, int(rule.definition.kind))
        statement = None
        if source is not None:
            statement = statement_of(rule, source, seen.get(key, 0))
            seen[key] = seen.get(key, 0) + 1
        if source is not None and statement is not None:
            joined = joined_in_file(number, rule, source, statement)
        else:
            joined = joined_in_texts(number, rule)
        if joined is not None:
            found.append((number, joined))
    return found
