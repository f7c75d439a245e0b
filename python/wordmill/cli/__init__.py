"""The `wordmill` command: look at what the English analyzer does to a text,
at how queries are parsed and rewritten, and check rewrite rule files.

    wordmill analyze TEXT...      tokens with offsets, positions, increments
    wordmill explain TEXT...      the tokens after every stage of the analyzer
    wordmill terms TEXT...        the extracted index terms
    wordmill query QUERY          parsed and analyzed clauses, with --rules
    wordmill check FILE...        load and validate rule files
    wordmill index DB FILE...     add files to a full-text index in SQLite
    wordmill search DB QUERY      search that index, with --rules
    wordmill sources DB           list the sources that index holds
    wordmill remove DB PATH...    remove documents from it by source or path

Run `wordmill SUBCOMMAND --help` for the options of each. Each subcommand
lives in a module of its own named after it (`analyze`, `explain`, ...),
which adds its parser and runs it through the public `wordmill` package;
the other modules here are helpers they share, and no subcommand imports
another. This one puts them together and runs the command.
"""

from __future__ import annotations

import argparse
import contextlib
import io
import os
import signal
import sys
from collections.abc import Sequence
from typing import Any

from . import analyze, check, explain, index, query, remove, search, sources, terms
from .shared import EXIT_ERROR, PROG, CommandError, os_error_reason, report

# 128 + SIGPIPE.
EXIT_BROKEN_PIPE = 141

# In the order `wordmill --help` lists them.
SUBCOMMANDS = [analyze, explain, terms, query, check, index, search, sources, remove]


class SubcommandParser(argparse.ArgumentParser):
    """The parser of one subcommand. argparse hands the arguments a
    subcommand does not know back to the top-level parser, which would
    report them under its own usage; here the subcommand reports them, with
    its usage, like its other errors.

    With `dashed_words` set, an argument that begins with a single "-" and
    is none of the parser's options (exactly, or a long one with "=VALUE"
    or abbreviated) is a positional argument: a query's prohibited word
    (`-udp`) reads as one, not as an unknown option."""

    dashed_words = False

    def _parse_optional(self, arg_string: str) -> Any:
        if self.dashed_words and self._dashed_word(arg_string):
            return None
        return super()._parse_optional(arg_string)

    def _dashed_word(self, argument: str) -> bool:
        if len(argument) < 2 or argument[0] != "-" or argument[1] == "-":
            return False
        options = self._option_string_actions
        return argument not in options and argument.split("=", 1)[0] not in options

    def parse_known_args(  # type: ignore[override]
        self, args: Sequence[str] | None = None, namespace: argparse.Namespace | None = None
    ) -> tuple[argparse.Namespace, list[str]]:
        parsed, extras = super().parse_known_args(args, namespace)
        if extras:
            self.error(f"unrecognized arguments: {' '.join(extras)}")
        return parsed, extras


class _Version(argparse._VersionAction):
    """--version, the version read only when asked for (see the package's
    __getattr__): every other run of the command goes without it."""

    def __call__(
        self,
        parser: argparse.ArgumentParser,
        namespace: argparse.Namespace,
        values: str | Sequence[Any] | None,
        option_string: str | None = None,
    ) -> None:
        from .. import __version__

        self.version = f"{PROG} {__version__}"
        super().__call__(parser, namespace, values, option_string)


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog=PROG,
        description="Look at English text analysis, queries and rewrite rules.",
        epilog="Offsets count UTF-16 code units of the text. "
        "Run 'wordmill SUBCOMMAND --help' for the options of each subcommand.",
    )
    parser.add_argument("--version", action=_Version)
    subparsers = parser.add_subparsers(
        dest="command", metavar="SUBCOMMAND", required=True, parser_class=SubcommandParser
    )
    for subcommand in SUBCOMMANDS:
        subcommand.add_parser(subparsers)
    return parser


def use_utf8(stream: Any) -> None:
    # Terms and rule texts are UTF-8 whatever the locale says; characters
    # that cannot be written come out escaped rather than failing.
    if isinstance(stream, io.TextIOWrapper):
        stream.reconfigure(encoding="utf-8", errors="backslashreplace")


def run(argv: Sequence[str] | None) -> int:
    try:
        args = build_parser().parse_args(argv)
        status: int = args.run(args)
    except SystemExit as stop:
        # --help and --version (0), usage errors (2, already reported), also
        # those a subcommand finds only once it knows its configuration.
        return stop.code if isinstance(stop.code, int) else EXIT_ERROR
    return status


def discard_output() -> None:
    # What is still buffered goes nowhere, so that the interpreter does not
    # fail again while flushing at exit.
    os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())


def program() -> int:
    """main() as the `wordmill` command and `python -m wordmill` run it, the
    process ending with its status."""
    status = 130
    try:
        status = main()
    except KeyboardInterrupt:
        status = 130
    finally:
        # The outcome is decided and the index, if any, closed: a Ctrl-C
        # from now on, while the interpreter shuts down, would only print a
        # traceback over it, so it stays blocked until the process is gone.
        while True:
            try:
                with contextlib.suppress(ValueError, OSError):
                    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
                break
            except KeyboardInterrupt:
                # One that came just before, handled in the call itself (as
                # it begins or returns): the outcome stands, and the
                # blocking is done again.
                continue
    return status


def main(argv: Sequence[str] | None = None) -> int:
    if sys.stdout is None:
        # Started with standard output closed (`wordmill ... >&-`).
        report(f"{PROG}: error: standard output is closed")
        return EXIT_ERROR
    use_utf8(sys.stdout)
    use_utf8(sys.stderr)
    try:
        try:
            status = run(argv)
        finally:
            sys.stdout.flush()
    except CommandError as error:
        report(str(error))
        return EXIT_ERROR
    except KeyboardInterrupt:
        return 130
    except BrokenPipeError:
        # The reader went away (`wordmill ... | head`): stop quietly, with the
        # status the shell reports for a program that the broken pipe's
        # signal ended, as it would have ended most programs.
        discard_output()
        return EXIT_BROKEN_PIPE
    except OSError as error:
        # Files and standard input are read where their errors are reported,
        # so what fails here is writing standard output (`> /dev/full`).
        discard_output()
        report(f"{PROG}: error: cannot write standard output: {os_error_reason(error)}")
        return EXIT_ERROR
    return status


if __name__ == "__main__":
    raise SystemExit(program())
