"""Rule files for the subcommands that use them (query, check, search):
loading them with the place of every rule, and showing rules and load errors
in one line each."""

from __future__ import annotations

import os

from ..query import (
    LocatedRewrite,
    RewriteInspection,
    RewriteJoin,
    RewriteLoader,
    RewriteLoadError,
    RewriteLoadFailure,
    RewriteLoadQuote,
    rewrite_operator,
)
from .shared import CommandError

# A statement that a rule file error quotes is shown whole in an error line
# when it is one line of at most QUOTE_LIMIT bytes, and otherwise shortened
# to its first QUOTE_HEAD bytes and its length. Paths are shown whole up to
# PATH_LIMIT bytes, more than any path the system opens.
QUOTE_LIMIT = 80
QUOTE_HEAD = 60
PATH_LIMIT = 4096


def shortened(text: str, limit: int) -> str:
    """`text` if it is one line of at most `limit` bytes, otherwise its first
    QUOTE_HEAD bytes (up to a line break), "... " and its length in bytes."""
    data = text.encode("utf-8", "surrogatepass")
    if len(data) <= limit and "\n" not in text and "\r" not in text:
        return text
    head = data[:QUOTE_HEAD].split(b"\n")[0].split(b"\r")[0]
    return f"{head.decode('utf-8', 'ignore')}... ({len(data)} bytes)"


def load_message(failure: RewriteLoadError | RewriteLoadFailure) -> str:
    """The message of a rule load's failure for an error line: the statement
    it quotes, or an over-long path, shortened so that the line stays a line
    (a 50 MB statement would otherwise be printed whole). The loader says
    what its message quotes and where."""
    message: str = failure.message
    if failure.quote == RewriteLoadQuote.NOTHING:
        return message
    limit = QUOTE_LIMIT if failure.quote == RewriteLoadQuote.STATEMENT else PATH_LIMIT
    offset: int = failure.quote_offset
    return message[:offset] + shortened(message[offset:], limit)


def load_rules(path: str, loader: RewriteLoader | None = None) -> list[LocatedRewrite]:
    """The rules of a rule file with its includes, each with its place, loaded
    within the limits of `loader` (the default ones without it). A file that
    does not load fails with the place of the statement at fault."""
    if loader is None:
        loader = RewriteLoader()
    try:
        # As bytes, so that a name that is not UTF-8 still names its file.
        rules = loader.load_file_located(os.fsencode(path))
    except RewriteLoadError as error:
        raise CommandError(load_message(error), error.file, error.line) from None
    except (ValueError, RuntimeError) as error:
        # Failures that are not the loader's own.
        raise CommandError(str(error), path) from None
    return rules


def load_errors(inspection: RewriteInspection) -> list[CommandError]:
    """An error for every statement or include of an inspection that does
    not load, each at its place."""
    return [
        CommandError(load_message(failure), failure.file, failure.line)
        for failure in inspection.failures
    ]


def inspect_rules(
    path: str, loader: RewriteLoader
) -> tuple[list[LocatedRewrite], list[CommandError], list[RewriteJoin]]:
    """The rules of a rule file that load, an error for every statement or
    include that does not, each at its place, and the joins of the rules:
    load_rules that goes on past its failures, for a report of all of them."""
    try:
        inspection = loader.inspect_file(os.fsencode(path))
    except (ValueError, RuntimeError) as error:
        return [], [CommandError(str(error), path)], []
    return list(inspection.rules), load_errors(inspection), list(inspection.joins)


def rule_texts(rule: LocatedRewrite) -> tuple[str, str]:
    """The match and rewrite texts of a rule."""
    return rule.definition.match, rule.definition.rewrite


def statement(rule: LocatedRewrite) -> str:
    """The rule as one line of rule text, its inner whitespace runs (line
    breaks of a statement that spans lines) shown as single spaces."""
    match, rewrite = rule_texts(rule)
    operator = rewrite_operator(rule.definition.kind)
    return " ".join([*match.split(), operator, *rewrite.split()])
