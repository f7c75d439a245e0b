"""What the subcommands of the `wordmill` tool share: reporting errors,
reading input, building the analyzer from the command line, loading rule
files and printing aligned tables."""

from __future__ import annotations

import argparse
import os
import sys
import unicodedata
from collections.abc import Iterable, Sequence
from typing import BinaryIO

from _wordmill import EnglishAnalyzer, EnglishAnalyzerOptions
from _wordmill.query import LocatedRewrite, RewriteKind, RewriteLoader, RewriteLoadError

PROG = "wordmill"

# Exit statuses: 0 success (and a clean check), 1 a check with warnings under
# --strict, 2 errors of every kind (bad input, rules that do not load, a
# check with errors). argparse also exits with 2 on a usage error.
EXIT_OK = 0
EXIT_WARNINGS = 1
EXIT_ERROR = 2

OPERATORS = {
    RewriteKind.CANONICAL: "->",
    RewriteKind.EQUIVALENT: "=>",
    RewriteKind.EXPANSION: "~>",
}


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


# Texts are analyzed with ICU, which indexes a text with a signed 32-bit
# count; longer input is refused as it is read, before it takes the memory.
MAX_TEXT_BYTES = 2**31 - 1
READ_CHUNK = 1 << 20

# A statement that a rule file error quotes is shown whole in an error line
# when it is one line of at most QUOTE_LIMIT bytes, and otherwise shortened
# to its first QUOTE_HEAD bytes and its length. Paths are shown whole up to
# PATH_LIMIT bytes, more than any path the system opens.
QUOTE_LIMIT = 80
QUOTE_HEAD = 60
PATH_LIMIT = 4096
STATEMENT_MESSAGE = "invalid rewrite statement: "


def printable_name(path: str) -> str:
    """A file name as text: bytes that are not UTF-8 (given to Python as lone
    surrogates) are shown as \\xNN escapes."""
    return path.encode("utf-8", "surrogateescape").decode("utf-8", "backslashreplace")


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


def report(line: str) -> None:
    """Writes one line to standard error, if there is one to write to."""
    if sys.stderr is None:
        return
    try:
        sys.stderr.write(line + "\n")
        sys.stderr.flush()
    except OSError:
        pass


def where(file: str, line: int) -> str:
    shown = display_path(file)
    return f"{shown}:{line}" if line > 0 else shown


def os_error_reason(error: OSError) -> str:
    return error.strerror or str(error)


def decode_utf8(data: bytes, name: str) -> str:
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as error:
        line = data.count(b"\n", 0, error.start) + 1
        raise CommandError(
            f"not valid UTF-8 text (byte 0x{data[error.start]:02x} at offset {error.start})",
            name,
            line,
        ) from None


def read_limited(stream: BinaryIO, name: str) -> bytes:
    """All bytes of the stream, read in chunks and refused past MAX_TEXT_BYTES,
    so that a source without end (/dev/zero) fails there."""
    chunks = []
    total = 0
    while True:
        chunk = stream.read(min(READ_CHUNK, MAX_TEXT_BYTES + 1 - total))
        if not chunk:
            return b"".join(chunks)
        total += len(chunk)
        if total > MAX_TEXT_BYTES:
            raise CommandError(f"text is longer than the limit of {MAX_TEXT_BYTES} bytes", name)
        chunks.append(chunk)


def read_text_file(path: str) -> str:
    """The UTF-8 text of the file, or of standard input for "-"."""
    if path == "-":
        return read_stdin()
    try:
        with open(path, "rb") as stream:
            data = read_limited(stream, path)
    except OSError as error:
        raise CommandError(f"cannot read file: {os_error_reason(error)}", path) from None
    return decode_utf8(data, path)


def read_stdin() -> str:
    name = "<stdin>"
    if sys.stdin is None:
        raise CommandError("standard input is closed", name)
    try:
        data = read_limited(sys.stdin.buffer, name)
    except OSError as error:
        raise CommandError(f"cannot read: {os_error_reason(error)}", name) from None
    return decode_utf8(data, name)


def utf8_argument(value: str) -> str:
    """An argument that is text to analyze. Arguments arrive decoded with
    their bytes that are not UTF-8 kept as lone surrogates, which no analyzer
    call takes; like a file that is not UTF-8, such an argument is refused."""
    try:
        value.encode("utf-8")
    except UnicodeEncodeError as error:
        offset = len(os.fsencode(value[: error.start]))
        byte = os.fsencode(value[error.start])[0]
        raise argparse.ArgumentTypeError(
            f"not valid UTF-8 text (byte 0x{byte:02x} at offset {offset})"
        ) from None
    return value


def input_text(texts: Sequence[str], file: str | None) -> str:
    """The text of a subcommand: its TEXT arguments joined by spaces, the file
    named by --file, or else standard input."""
    if texts and file is not None:
        raise CommandError("give the text as arguments or with --file, not both")
    if file is not None:
        return read_text_file(file)
    if texts:
        return " ".join(texts)
    return read_stdin()


def read_word_list(path: str) -> set[str]:
    """Words of a list file: one per line, blank lines and lines starting with
    "#" skipped, surrounding whitespace removed."""
    words = set()
    for line in read_text_file(path).splitlines():
        word = line.strip()
        if word and not word.startswith("#"):
            words.add(word)
    return words


def add_analysis_arguments(parser: argparse.ArgumentParser) -> None:
    """The options of the English analyzer, shared by every subcommand."""
    group = parser.add_argument_group(
        "analysis options",
        "The English analyzer runs, in order: tokenizer, Unicode normalization (NFKC), "
        "possessive stripping, lowercasing, stop-word removal, keyword marking, "
        "Porter stemming and ASCII folding. Folding is off by default, the rest on.",
    )
    group.add_argument(
        "--no-normalize",
        dest="unicode_normalization",
        action="store_false",
        help="do not NFKC-normalize tokens",
    )
    group.add_argument(
        "--no-possessive",
        dest="english_possessive",
        action="store_false",
        help="keep a trailing 's on tokens",
    )
    group.add_argument(
        "--no-lowercase", dest="lowercase", action="store_false", help="keep the case of tokens"
    )
    group.add_argument(
        "--no-stop", dest="stop_filter", action="store_false", help="remove no stop words"
    )
    group.add_argument(
        "--stop-words",
        metavar="FILE",
        action="append",
        default=[],
        help="take the stop words from FILE (one a line, # comments) instead of the "
        "33 built-in English ones; may be repeated",
    )
    group.add_argument(
        "--stop-word",
        metavar="WORD",
        action="append",
        default=[],
        type=utf8_argument,
        help="a stop word, added to those of --stop-words and likewise replacing the "
        "built-in ones; may be repeated",
    )
    group.add_argument(
        "--no-stem", dest="stemming", action="store_false", help="do not Porter-stem tokens"
    )
    group.add_argument(
        "--keep",
        metavar="WORD",
        action="append",
        default=[],
        type=utf8_argument,
        help="mark tokens of WORD as keywords, which are not stemmed; may be repeated",
    )
    group.add_argument(
        "--keep-file",
        metavar="FILE",
        action="append",
        default=[],
        help="mark the words of FILE (one a line) as keywords; may be repeated",
    )
    group.add_argument(
        "--fold",
        dest="ascii_folding",
        action="store_true",
        help="fold tokens to ASCII (café becomes cafe)",
    )


def analyzer_options(args: argparse.Namespace) -> EnglishAnalyzerOptions:
    options = EnglishAnalyzerOptions()
    options.unicode_normalization = args.unicode_normalization
    options.english_possessive = args.english_possessive
    options.lowercase = args.lowercase
    options.stop_filter = args.stop_filter
    options.stemming = args.stemming
    options.ascii_folding = args.ascii_folding
    stop_words = set(args.stop_word)
    for path in args.stop_words:
        stop_words |= read_word_list(path)
    if args.stop_words or args.stop_word:
        options.use_default_stop_words = False
        options.stop_words = stop_words
    keep = set(args.keep)
    for path in args.keep_file:
        keep |= read_word_list(path)
    options.stem_exclusion_set = keep
    return options


def make_analyzer(options: EnglishAnalyzerOptions) -> EnglishAnalyzer:
    try:
        return EnglishAnalyzer(options)
    except RuntimeError as error:  # ICU could not normalize a stop word or keyword
        raise CommandError(str(error)) from None


def load_rules(path: str) -> list[LocatedRewrite]:
    """The rules of a rule file with its includes, each with its place. A file
    that does not load fails with the place of the statement at fault."""
    try:
        # As bytes, so that a name that is not UTF-8 still names its file.
        rules = RewriteLoader().load_file_located(os.fsencode(path))
    except RewriteLoadError as error:
        raise CommandError(load_message(error.message), error.file, error.line) from None
    except (ValueError, RuntimeError) as error:
        # Failures of the file system itself, such as a working directory
        # that no longer exists.
        raise CommandError(load_message(str(error)), path) from None
    for rule in rules:
        rule_texts(rule)
        rule_file(rule, path)
    return rules


def rule_file(rule: LocatedRewrite, path: str) -> str:
    """The file a rule comes from. Its name is read as UTF-8, so a rule set
    with a file name that is not is refused, at the file given."""
    try:
        return rule.file
    except UnicodeDecodeError:
        raise CommandError("a rule file's name is not valid UTF-8", path) from None


def rule_texts(rule: LocatedRewrite) -> tuple[str, str]:
    """The match and rewrite texts of a rule; text that is not UTF-8 is an
    error at the rule's statement."""
    try:
        return rule.definition.match, rule.definition.rewrite
    except UnicodeDecodeError:
        raise CommandError("rule text is not valid UTF-8", rule.file, rule.line) from None


def statement(rule: LocatedRewrite) -> str:
    """The rule as one line of rule text, its inner whitespace runs (line
    breaks of a statement that spans lines) shown as single spaces."""
    match, rewrite = rule_texts(rule)
    return " ".join([*match.split(), OPERATORS[rule.definition.kind], *rewrite.split()])


def display_width(text: str) -> int:
    """Terminal columns taken by `text`: wide East Asian characters take two,
    combining marks none."""
    width = 0
    for char in text:
        if unicodedata.combining(char):
            continue
        width += 2 if unicodedata.east_asian_width(char) in "WF" else 1
    return width


def table(
    headers: Sequence[str], rows: Iterable[Sequence[str]], right: Sequence[bool]
) -> list[str]:
    """Lines of an aligned table, columns two spaces apart; a column whose
    `right` flag is set is right-aligned. Lines carry no trailing spaces."""
    all_rows = [list(headers), *(list(row) for row in rows)]
    widths = [max(display_width(row[i]) for row in all_rows) for i in range(len(headers))]
    lines = []
    for row in all_rows:
        cells = []
        for cell, width, align_right in zip(row, widths, right):
            pad = " " * (width - display_width(cell))
            cells.append(pad + cell if align_right else cell + pad)
        lines.append("  ".join(cells).rstrip())
    return lines


def write_lines(lines: Iterable[str]) -> None:
    for line in lines:
        sys.stdout.write(line + "\n")
