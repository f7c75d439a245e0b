"""Rule files for the subcommands that use them (query, check, search):
loading them with the place of every rule, and showing rules and load errors
in one line each."""

from __future__ import annotations

import os

from ..query import LocatedRewrite, RewriteKind, RewriteLoader, RewriteLoadError
from .shared import CommandError

OPERATORS = {
    RewriteKind.CANONICAL: "->",
    RewriteKind.EQUIVALENT: "=>",
    RewriteKind.EXPANSION: "~>",
}

# A statement that a rule file error quotes is shown whole in an error line
# when it is one line of at most QUOTE_LIMIT bytes, and otherwise shortened
# to its first QUOTE_HEAD bytes and its length. Paths are shown whole up to
# PATH_LIMIT bytes, more than any path the system opens.
QUOTE_LIMIT = 80
QUOTE_HEAD = 60
PATH_LIMIT = 4096
STATEMENT_MESSAGE = "invalid rewrite statement: "


def shortened(text: str, limit: int) -> str:
    """`text` if it is one line of at most `limit` bytes, otherwise its first
    QUOTE_HEAD bytes (up to a line break), "... " and its length in bytes."""
    data = text.encode("utf-8", "surrogatepass")
    if len(data) <= limit and "\n" not in text and "\r" not in text:
        return text
    head = data[:QUOTE_HEAD].split(b"\n")[0].split(b"\r")[0]
    return f"{head.decode('utf-8', 'ignore')}... ({len(data)} bytes)"


def load_message(message: str) -> str:
    """A message of the rule loader for an error line: the statement it
    quotes, or an over-long path, shortened so that the line stays a line
    (a 50 MB statement would otherwise be printed whole)."""
    if message.startswith(STATEMENT_MESSAGE):
        return STATEMENT_MESSAGE + shortened(message[len(STATEMENT_MESSAGE) :], QUOTE_LIMIT)
    prefix, separator, subject = message.partition(": ")
    if not separator:
        return message
    return prefix + separator + shortened(subject, PATH_LIMIT)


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
        raise CommandError(load_message(error.message), error.file, error.line) from None
    except (ValueError, RuntimeError) as error:
        # Failures of the file system itself, such as a working directory
        # that no longer exists.
        raise CommandError(load_message(str(error)), path) from None
    return rules


def load_rules_reporting(
    path: str, loader: RewriteLoader | None = None
) -> tuple[list[LocatedRewrite], list[CommandError]]:
    """The rules of a rule file that load, and an error for every statement
    or include that does not, each at its place: load_rules that goes on
    past its failures, for a report of all of them."""
    if loader is None:
        loader = RewriteLoader()
    try:
        rules, failures = loader.load_file_reporting(os.fsencode(path))
    except (ValueError, RuntimeError) as error:
        return [], [CommandError(load_message(str(error)), path)]
    errors = [
        CommandError(load_message(failure.message), failure.file, failure.line)
        for failure in failures
    ]
    return rules, errors


def rule_texts(rule: LocatedRewrite) -> tuple[str, str]:
    """The match and rewrite texts of a rule."""
    return rule.definition.match, rule.definition.rewrite


def statement(rule: LocatedRewrite) -> str:
    """The rule as one line of rule text, its inner whitespace runs (line
    breaks of a statement that spans lines) shown as single spaces."""
    match, rewrite = rule_texts(rule)
    return " ".join([*match.split(), OPERATORS[rule.definition.kind], *rewrite.split()])
