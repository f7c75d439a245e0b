"""Reading what the subcommands work on: text from arguments, a file or
standard input, and word lists; each refused with one error line when it is
not UTF-8 or longer than ICU analyzes."""

from __future__ import annotations

import argparse
import os
import re
import sys
from collections.abc import Sequence
from typing import BinaryIO

from .. import read_stem_override_list as read_overrides
from .. import read_word_list as read_words
from .._native import list_words as native_list_words
from .._native import open_regular_file, read_bounded
from .shared import CommandError, os_error_reason

# Texts are analyzed with ICU, which indexes a text with a signed 32-bit
# count; longer input is refused as it is read, before it takes the memory.
MAX_TEXT_BYTES = 2**31 - 1
# How errors and reports name standard input.
STDIN_NAME = "<stdin>"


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


def read_limited(stream: BinaryIO, name: str, limit: int | None = None) -> bytes:
    """All bytes of the stream, refused past `limit` (MAX_TEXT_BYTES without
    one), so that a source without end (/dev/zero) fails there."""
    try:
        return read_bounded(stream, MAX_TEXT_BYTES if limit is None else limit)
    except ValueError as error:
        raise CommandError(str(error), name) from None


def read_text_file(path: str) -> str:
    """The UTF-8 text of the file, or of standard input for "-"."""
    if path == "-":
        return read_stdin()
    try:
        # Only a regular file: a FIFO would wait for a writer, a device
        # (/dev/zero) would be read up to the limit.
        with open_regular_file(path) as stream:
            data = read_limited(stream, path)
    except OSError as error:
        raise CommandError(f"cannot read file: {os_error_reason(error)}", path) from None
    return decode_utf8(data, path)


def read_stdin() -> str:
    return decode_utf8(read_stdin_bytes(), STDIN_NAME)


def read_stdin_bytes(limit: int | None = None) -> bytes:
    """The bytes of standard input, refused past `limit` (as read_limited)."""
    if sys.stdin is None:
        raise CommandError("standard input is closed", STDIN_NAME)
    try:
        return read_limited(sys.stdin.buffer, STDIN_NAME, limit)
    except OSError as error:
        raise CommandError(f"cannot read: {os_error_reason(error)}", STDIN_NAME) from None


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


def add_text_arguments(parser: argparse.ArgumentParser, several_files: bool = False) -> None:
    """TEXT... and --file, the text of a subcommand that analyzes one."""
    parser.add_argument(
        "text",
        nargs="*",
        metavar="TEXT",
        type=utf8_argument,
        help="the text, several arguments joined by spaces (default: standard input)",
    )
    parser.add_argument(
        "-f",
        "--file",
        metavar="FILE",
        action="append",
        default=[],
        help="read the text from FILE (UTF-8; - for standard input)"
        + ("; may be repeated, the files' texts one after another" if several_files else ""),
    )


def input_text(texts: Sequence[str], files: Sequence[str], several_files: bool = False) -> str:
    """The text of a subcommand: its TEXT arguments joined by spaces, the
    files named by --file (each its own lines, when the subcommand takes
    several), or else standard input."""
    if texts and files:
        raise CommandError("give the text as arguments or with --file, not both")
    if len(files) > 1 and not several_files:
        raise CommandError("give one --file: the offsets are those of one text")
    if files:
        # A line feed between them: no word runs on from one file to the next.
        return "\n".join(read_text_file(file) for file in files)
    if texts:
        return " ".join(texts)
    return read_stdin()


def read_word_list(path: str) -> set[str]:
    """Words of a list file, read as the library reads them everywhere: one
    a line, "#" comments, surrounding whitespace trimmed; only a regular
    file of bounded size."""
    try:
        return read_words(os.fsencode(path))
    except (RuntimeError, ValueError) as error:
        raise placed_error(str(error), path) from None


def read_stem_override_list(path: str) -> dict[str, str]:
    """Stem overrides of a list file, one `word => stem` a line, read as the
    library reads them everywhere."""
    try:
        return read_overrides(os.fsencode(path))
    except (RuntimeError, ValueError) as error:
        raise placed_error(str(error), path) from None


def placed_error(message: str, path: str) -> CommandError:
    """A message of the library's word-list reader, which ends in ": PATH"
    and may say "at line N", as the command places errors: at the file and
    line."""
    suffix = ": " + path
    if not message.endswith(suffix):
        return CommandError(message)
    head = message[: -len(suffix)]
    at_line = re.search(r" at line (\d+)$", head)
    if at_line is None:
        return CommandError(head, path)
    return CommandError(head[: at_line.start()], path, int(at_line.group(1)))


def list_words(option: str, words: Sequence[str]) -> set[str]:
    """Words given with `option`, trimmed as the lines of a list file are."""
    try:
        return native_list_words(words)
    except ValueError as error:
        raise CommandError(f"{option}: {error}") from None
