"""What every subcommand of the `wordmill` command shares: its name, the exit
statuses, the error it reports, how a place in a file is shown, and writing
lines to standard output."""

from __future__ import annotations

import argparse
import os
import sys
import unicodedata
from collections.abc import Iterable, Sequence

from ..index import file_source, path_text

PROG = "wordmill"

# Exit statuses: 0 success (and a clean check), 1 a check with warnings under
# --strict (and a search without matches), 2 errors of every kind (bad input,
# rules that do not load, a check with errors). argparse also exits with 2 on
# a usage error.
EXIT_OK = 0
EXIT_WARNINGS = 1
EXIT_ERROR = 2


class CommandError(Exception):
    """A failure reported as one line, `file:line: error: message` when it
    belongs to a file (line 0: no line), otherwise `wordmill: error: message`."""

    def __init__(self, message: str, file: str | None = None, line: int = 0) -> None:
        super().__init__(message)
        self.message = message
        self.file = file
        self.line = line

    def __str__(self) -> str:
        if self.file is None:
            return f"{PROG}: error: {self.message}"
        return f"{where(self.file, self.line)}: error: {self.message}"


def report(line: str) -> None:
    """Writes one line to standard error, if there is one to write to, shown
    as `visible` shows it."""
    if sys.stderr is None:
        return
    try:
        sys.stderr.write(visible(line) + "\n")
        sys.stderr.flush()
    except OSError:
        pass


def printable_name(path: str) -> str:
    """A file name as text, written as the index writes the sources of files
    (wordmill.index.path_text): a backslash doubled, bytes that are not
    UTF-8 as \\xNN escapes, so that no two names look alike."""
    try:
        return path_text(path)
    except ValueError:  # a lone surrogate that no file name decodes to
        return path.encode("utf-8", "backslashreplace").decode("utf-8")


# Characters that a terminal acts on or hides rather than shows: C0 and C1
# controls and DEL (Cc; ESC starts the sequences that move the cursor, clear
# the screen or set the title), format characters (Cf: bidirectional
# overrides and isolates, which reorder what follows them, zero-width and
# tag characters, which hide text), line and paragraph separators, and lone
# surrogates. The zero-width joiner and non-joiner stay: emoji sequences and
# Persian and Indic words are written with them.
HIDDEN_CATEGORIES = frozenset({"Cc", "Cf", "Zl", "Zp", "Cs"})
JOINERS = frozenset({"\u200c", "\u200d"})
SHORT_ESCAPES = {"\t": "\\t", "\n": "\\n", "\r": "\\r"}


def escaped_char(char: str) -> str:
    if char in SHORT_ESCAPES:
        return SHORT_ESCAPES[char]
    code = ord(char)
    # \xNN only below 0x80: above, it is how a file name writes a byte
    # that is not UTF-8, which a C1 control must not be taken for.
    if code < 0x80:
        return f"\\x{code:02x}"
    return f"\\u{code:04x}" if code < 0x10000 else f"\\U{code:08x}"


def visible(text: str) -> str:
    """`text` as the command prints it in its text output (not in --json):
    each character that a terminal would act on or hide, such as ESC, a line
    break or a right-to-left override, written as an escape (\\x1b, \\n,
    \\u202e), so that neither a document nor a file name can move the cursor,
    rewrite the screen or break a table's line."""
    if text.isprintable():
        return text
    return "".join(
        escaped_char(char)
        if unicodedata.category(char) in HIDDEN_CATEGORIES and char not in JOINERS
        else char
        for char in text
    )


def display_path(path: str) -> str:
    """A path as shown to the user: relative to the working directory when the
    file lies below it (as the user most likely named it), otherwise as given."""
    if not path or not os.path.isabs(path):
        return printable_name(path)
    try:
        relative = os.path.relpath(path)
    except (ValueError, OSError):  # OSError: the working directory is gone
        return printable_name(path)
    if relative == os.pardir or relative.startswith(os.pardir + os.sep):
        return printable_name(path)
    return printable_name(relative)


def where(file: str, line: int, column: int = 0) -> str:
    """`file:line:column`, without the column when it is 0 and without the
    line when that is 0 too."""
    shown = display_path(file)
    if line <= 0:
        return shown
    return f"{shown}:{line}:{column}" if column > 0 else f"{shown}:{line}"


def os_error_reason(error: OSError) -> str:
    return error.strerror or str(error)


# The largest value the term extractor's options hold (a size_t).
MAX_COUNT = 2**64 - 1


def positive_int(value: str) -> int:
    """An argument that counts something: a whole number from 1 to MAX_COUNT."""
    try:
        number = int(value)
    except ValueError:
        number = 0
    if number < 1:
        raise argparse.ArgumentTypeError(f"must be a whole number of at least 1, not {value!r}")
    if number > MAX_COUNT:
        raise argparse.ArgumentTypeError(f"must be at most {MAX_COUNT}, not {value!r}")
    return number


def write_lines(lines: Iterable[str]) -> None:
    """Lines of text output, each shown as `visible` shows it."""
    for line in lines:
        sys.stdout.write(visible(line) + "\n")


def write_fields(rows: Iterable[Sequence[str]]) -> None:
    """Lines of fields separated by tabs, each field shown as `visible`
    shows it (a tab in a field is escaped, the separators are not)."""
    for row in rows:
        sys.stdout.write("\t".join(visible(field) for field in row) + "\n")


def shown_source(source: str) -> str:
    """A source as the command shows it: a file's (an absolute path, written
    as wordmill.index.file_source writes it) relative to the working
    directory when the file lies below it, as display_path shows paths;
    any other as it is. A source is already text that tells files apart, so
    it is not escaped again."""
    if not os.path.isabs(source):
        return source
    try:
        here = file_source(os.getcwd())
    except OSError:  # the working directory is gone
        return source
    prefix = here if here.endswith("/") else here + "/"
    return source[len(prefix) :] if source.startswith(prefix) else source
