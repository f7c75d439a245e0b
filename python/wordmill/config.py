"""Analyzer, extraction and query settings read from a TOML file.

A configuration file has up to four tables, each optional, each key
optional (the defaults are those of the options records)::

    [analyzer]                  # EnglishAnalyzerOptions
    stemming = false
    stop_words = ["the", "a"]
    stop_word_files = ["stop.txt"]          # one word a line, "#" comments
    stem_exclusion_set = ["running"]
    stem_exclusion_files = ["keep.txt"]
    stemmer = "porter"
    stem_override_files = ["stems.txt"]     # one "word => stem" a line

    [analyzer.stem_overrides]   # a word and the stem it gets
    news = "news"

    [extraction]                # TermExtractionOptions
    min_term_length = 3
    character_policy = "ALPHABETIC"         # ANY, ALPHABETIC or ASCII_ALPHABETIC

    [rules]                     # rule files and RewriteLoader's limits
    files = ["shop.rules"]
    max_load_files = 100

    [query]                     # QueryAnalysisOptions
    match_adjacent_clauses = true

Paths are relative to the directory of the configuration file. Stop words
given (inline, in files or both) replace the built-in ones, unless
`use_default_stop_words = true` says otherwise, which is then an error.

`load_config(path)` reads the file and returns a `Config` with the objects
made from it. A key that the file should not have, a value of the wrong
type or out of range, and a word or rule file that cannot be read raise
`ConfigError` (a ValueError) naming the file, the line and the key. Errors
inside a rule file raise the rule loader's `RewriteLoadError`, which names
the rule file and line.
"""

from __future__ import annotations

import difflib
import os
import pathlib
import re
from collections.abc import Iterable
from dataclasses import dataclass
from typing import Any

import _wordmill
from _wordmill import TermCharacterPolicy

from ._analysis import (
    ANALYZER_OPTIONS,
    EnglishAnalyzer,
    EnglishAnalyzerOptions,
    TermExtractionOptions,
    TermExtractor,
)
from ._native import (
    SIZE_MAX,
    NotRegularFileError,
    StrOrBytesPath,
    list_words,
    path_bytes,
    read_regular_file,
)
from ._records import LocatedRewrite
from .query import (
    QueryAnalysisOptions,
    QueryAnalyzer,
    RewriteFileError,
    RewriteLoader,
)

__all__ = ["Config", "ConfigError", "load_config"]


def __dir__() -> list[str]:
    # What dir() and tab completion offer: the public names not what
    # the module imports for its own use.
    return sorted(__all__)


class ConfigError(ValueError):
    """A configuration file that cannot be used. `file` is its path, `line`
    the 1-based line at fault (0 when there is none to name) and `key` the
    dotted name of the key at fault ("" for the file as a whole); str() of
    the error is `file:line: key: message`."""

    def __init__(self, message: str, file: str, line: int = 0, key: str = "") -> None:
        place = f"{file}:{line}" if line else file
        super().__init__(f"{place}: {key}: {message}" if key else f"{place}: {message}")
        self.message = message
        self.file = file
        self.line = line
        self.key = key


@dataclass(frozen=True, slots=True, eq=False)
class Config:
    """What a configuration file sets up, ready to use.

    path: the configuration file, absolute
    analyzer: the EnglishAnalyzer of [analyzer]
    extractor: the TermExtractor of [extraction], on that analyzer
    loader: the RewriteLoader with the limits of [rules]
    rule_files: the files of [rules] `files`, absolute, in order
    rules: the rules of those files (includes followed), in order, each
        with the file and line of its statement
    query_analyzer: the QueryAnalyzer of [query] with those rules, on the
        analyzer

    `analyzer_options`, `extraction_options` and `query_options` give new
    copies of the options the objects were made with.
    """

    path: pathlib.Path
    analyzer: EnglishAnalyzer
    extractor: TermExtractor
    loader: RewriteLoader
    rule_files: tuple[pathlib.Path, ...]
    rules: tuple[LocatedRewrite, ...]
    query_analyzer: QueryAnalyzer

    @property
    def analyzer_options(self) -> EnglishAnalyzerOptions:
        """A new copy of the analyzer's options."""
        return self.analyzer.options

    @property
    def extraction_options(self) -> TermExtractionOptions:
        """A new copy of the extractor's options."""
        return self.extractor.options

    @property
    def query_options(self) -> QueryAnalysisOptions:
        """A new copy of the query analyzer's options, the rules included."""
        return self.query_analyzer.options


# ---------------------------------------------------------------- key lines
#
# tomllib gives no places, so the line of a key is found in the text: the
# line of `key =` within its table's header, or of the dotted `table.key =`.
# The few layouts that this does not follow (a key inside an inline table or
# after a multi-line string that looks like a header) are given the line of
# the nearest enclosing key or table it does find.

_BARE = r"[A-Za-z0-9_-]+"
_QUOTED = r'"(?:[^"\\]|\\.)*"|\'[^\']*\''
_KEY = rf"(?:{_BARE}|{_QUOTED})(?:\s*\.\s*(?:{_BARE}|{_QUOTED}))*"
_HEADER = re.compile(rf"\s*\[\[?\s*({_KEY})\s*\]\]?\s*(?:#.*)?")
_ASSIGNMENT = re.compile(rf"\s*({_KEY})\s*=")
_PART = re.compile(rf"{_BARE}|{_QUOTED}")


def _key_parts(key: str) -> tuple[str, ...]:
    parts = []
    for part in _PART.findall(key):
        if part.startswith('"'):
            part = part[1:-1].encode("latin-1", "backslashreplace").decode("unicode_escape")
        elif part.startswith("'"):
            part = part[1:-1]
        parts.append(part)
    return tuple(parts)


def _key_lines(text: str) -> dict[tuple[str, ...], int]:
    """The first line of every table and key path the text names."""
    lines: dict[tuple[str, ...], int] = {}
    table: tuple[str, ...] = ()
    for number, line in enumerate(text.splitlines(), start=1):
        header = _HEADER.fullmatch(line)
        if header:
            table = _key_parts(header.group(1))
            path = table
        else:
            assignment = _ASSIGNMENT.match(line)
            if not assignment:
                continue
            path = table + _key_parts(assignment.group(1))
        for end in range(1, len(path) + 1):
            lines.setdefault(path[:end], number)
    return lines


# ---------------------------------------------------------------- reading


class _Reader:
    """Reads the values of one configuration file, raising ConfigError with
    the place of each problem."""

    def __init__(self, path: pathlib.Path, text: str) -> None:
        self.path = path
        self.directory = path.parent
        self.lines = _key_lines(text)

    def error(self, key: tuple[str, ...], message: str) -> ConfigError:
        line = 0
        for end in range(len(key), 0, -1):
            if key[:end] in self.lines:
                line = self.lines[key[:end]]
                break
        return ConfigError(message, str(self.path), line, ".".join(key))

    def table(
        self, values: dict[str, Any], key: tuple[str, ...], known: Iterable[str]
    ) -> dict[str, Any]:
        """The table at `key` of `values` (empty when it is not there), with
        every key of it known."""
        table = values.get(key[-1], {}) if key else values
        if not isinstance(table, dict):
            raise self.error(key, f"expected a table, got {_kind(table)}")
        names = list(known)
        for name in table:
            if name not in names:
                close = difflib.get_close_matches(name, names, n=1)
                hint = f" (did you mean {close[0]!r}?)" if close else ""
                expected = ", ".join(names)
                raise self.error(key + (name,), f"unknown key{hint}; expected one of {expected}")
        return table

    def flag(self, table: dict[str, Any], key: tuple[str, ...]) -> bool | None:
        value = table.get(key[-1])
        if value is None or isinstance(value, bool):
            return value
        raise self.error(key, f"expected true or false, got {_kind(value)}")

    def count(self, table: dict[str, Any], key: tuple[str, ...], least: int) -> int | None:
        value = table.get(key[-1])
        if value is None:
            return None
        if isinstance(value, bool) or not isinstance(value, int):
            raise self.error(key, f"expected an integer, got {_kind(value)}")
        if not least <= value <= SIZE_MAX:
            bound = f"at least {least}" if value < least else f"at most {SIZE_MAX}"
            raise self.error(key, f"must be {bound}, got {value}")
        return value

    def strings(self, table: dict[str, Any], key: tuple[str, ...]) -> list[str] | None:
        value = table.get(key[-1])
        if value is None:
            return None
        if not isinstance(value, list) or not all(isinstance(item, str) for item in value):
            raise self.error(key, f"expected an array of strings, got {_kind(value)}")
        return value

    def paths(self, table: dict[str, Any], key: tuple[str, ...]) -> list[pathlib.Path]:
        return [
            pathlib.Path(os.path.normpath(self.directory / name))
            for name in self.strings(table, key) or []
        ]

    def word_files(self, table: dict[str, Any], key: tuple[str, ...]) -> set[str]:
        words: set[str] = set()
        for path in self.paths(table, key):
            words |= self.word_file(path, key)
        return words

    def word_file(self, path: pathlib.Path, key: tuple[str, ...]) -> set[str]:
        """The words of a list file, read by the library's one reader: one a
        line, "#" comments, surrounding whitespace trimmed, only a regular
        file of bounded size."""
        try:
            return _wordmill.read_word_list(os.fsencode(path))
        except (RuntimeError, ValueError) as error:
            raise self.error(key, str(error)) from None

    def override_file(self, path: pathlib.Path, key: tuple[str, ...]) -> dict[str, str]:
        """The stem overrides of a list file, read by the library's one reader."""
        try:
            return _wordmill.read_stem_override_list(os.fsencode(path))
        except (RuntimeError, ValueError) as error:
            raise self.error(key, str(error)) from None

    def list_words(self, words: list[str], key: tuple[str, ...]) -> set[str]:
        """Words of an inline list, each trimmed as a line of a list file is."""
        try:
            return list_words(words)
        except ValueError as error:
            raise self.error(key, str(error)) from None


def _kind(value: object) -> str:
    names: dict[type, str] = {
        bool: "a boolean",
        int: "an integer",
        float: "a float",
        str: "a string",
        list: "an array",
        dict: "a table",
    }
    shown = names.get(type(value), f"a {type(value).__name__}")
    if isinstance(value, (bool, int, float, str)):
        return f"{shown} ({value!r})"
    return shown


# Each word set and mapping is given inline, or by list files under a key of
# its own named after its entries: stop_word_files, stem_override_files.
_LIST_FILE_KEYS = {
    option.name: option.entry.replace(" ", "_") + "_files"
    for option in ANALYZER_OPTIONS
    if option.kind in ("words", "mapping")
}
_ANALYZER_KEYS = tuple(
    key
    for option in ANALYZER_OPTIONS
    for key in (option.name, *([_LIST_FILE_KEYS[option.name]] if option.file_argument else []))
)
_EXTRACTION_KEYS = ("min_term_length", "keep_numeric_terms", "character_policy")
_RULES_KEYS = ("files", "max_load_files", "max_load_bytes", "max_load_rules")
_QUERY_KEYS = ("deduplicate_alternatives", "match_adjacent_clauses")
_TABLES = ("analyzer", "extraction", "rules", "query")


def _strings(value: object) -> bool:
    return isinstance(value, list) and all(isinstance(item, str) for item in value)


def _string_table(value: object) -> bool:
    return isinstance(value, dict) and all(isinstance(item, str) for item in value.values())


def _analyzer(reader: _Reader, values: dict[str, Any]) -> EnglishAnalyzer:
    key = ("analyzer",)
    table = reader.table(values, key, _ANALYZER_KEYS)
    settings: dict[str, Any] = {}
    for option in ANALYZER_OPTIONS:
        name = option.name
        files = _LIST_FILE_KEYS.get(name)
        if name not in table and (files is None or files not in table):
            continue
        # A value of the wrong kind goes to the library as it is, which
        # refuses it with the message every surface gives.
        value = table.get(name)
        if files is not None and option.kind == "words" and (value is None or _strings(value)):
            value = reader.list_words(value or [], key + (name,)) | reader.word_files(
                table, key + (files,)
            )
        elif option.kind == "mapping" and (value is None or _string_table(value)):
            overrides: dict[str, str] = {}
            for path in reader.paths(table, key + (files,)):
                overrides.update(reader.override_file(path, key + (files,)))
            overrides.update(value or {})
            value = overrides
        settings[name] = value
    try:
        # The library's one conversion and its rules: a value of the
        # option's kind, stop words given replacing the built-in ones, a
        # choice among its values.
        return EnglishAnalyzer(**settings)
    except (TypeError, ValueError) as error:
        option_name = getattr(error, "option", "")
        given = option_name if option_name in table else _LIST_FILE_KEYS.get(option_name, "")
        raise reader.error(key + ((given,) if given else ()), str(error)) from None


def _character_policy(reader: _Reader, table: dict[str, Any]) -> TermCharacterPolicy | None:
    key = ("extraction", "character_policy")
    value = table.get(key[-1])
    if value is None:
        return None
    members = TermCharacterPolicy.__members__
    if not isinstance(value, str) or value.upper() not in members:
        raise reader.error(key, f"expected one of {', '.join(members)}, got {_kind(value)}")
    return members[value.upper()]


def _extractor(reader: _Reader, values: dict[str, Any], analyzer: EnglishAnalyzer) -> TermExtractor:
    key = ("extraction",)
    table = reader.table(values, key, _EXTRACTION_KEYS)
    return TermExtractor(
        analyzer,
        min_term_length=reader.count(table, key + ("min_term_length",), least=1),
        keep_numeric_terms=reader.flag(table, key + ("keep_numeric_terms",)),
        character_policy=_character_policy(reader, table),
    )


def _rules(
    reader: _Reader, values: dict[str, Any]
) -> tuple[RewriteLoader, list[pathlib.Path], list[LocatedRewrite]]:
    key = ("rules",)
    table = reader.table(values, key, _RULES_KEYS)
    loader = RewriteLoader(
        max_load_files=reader.count(table, key + ("max_load_files",), least=0),
        max_load_bytes=reader.count(table, key + ("max_load_bytes",), least=0),
        max_load_rules=reader.count(table, key + ("max_load_rules",), least=0),
    )
    files = reader.paths(table, key + ("files",))
    rules: list[LocatedRewrite] = []
    for path in files:
        try:
            rules += loader.load_file_located(path)
        except RewriteFileError as error:
            # Line 0 is the file itself, which the configuration names; a
            # failure further in is the rule file's, with its own place.
            if error.line != 0:
                raise
            raise reader.error(key + ("files",), error.message) from error
    return loader, files, rules


def _query_analyzer(
    reader: _Reader,
    values: dict[str, Any],
    analyzer: EnglishAnalyzer,
    rules: list[LocatedRewrite],
) -> QueryAnalyzer:
    key = ("query",)
    table = reader.table(values, key, _QUERY_KEYS)
    return QueryAnalyzer(
        analyzer,
        rules=rules,
        deduplicate_alternatives=reader.flag(table, key + ("deduplicate_alternatives",)),
        match_adjacent_clauses=reader.flag(table, key + ("match_adjacent_clauses",)),
    )


def _parsed(path: pathlib.Path, data: bytes) -> tuple[str, dict[str, Any]]:
    # Imported here: a command run without a configuration file never
    # parses TOML, and pays at its start for every module imported.
    import tomllib

    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        line = data.count(b"\n", 0, error.start) + 1
        raise ConfigError(
            f"not valid UTF-8 text (byte 0x{data[error.start]:02x})", str(path), line
        ) from None
    try:
        return text, tomllib.loads(text)
    except tomllib.TOMLDecodeError as error:
        found = re.search(r"\(at line (\d+), column \d+\)", str(error))
        raise ConfigError(
            f"invalid TOML: {error}", str(path), int(found.group(1)) if found else 0
        ) from None


# A configuration is a page of settings; anything larger is no configuration.
MAX_CONFIG_BYTES = 1 << 20


def _read_config_file(path: pathlib.Path) -> bytes:
    """The bytes of the configuration file. Only a regular file of at most
    MAX_CONFIG_BYTES is read, so that a device (/dev/zero) or a FIFO is a
    ConfigError at once rather than reading forever or waiting for a writer."""
    try:
        return read_regular_file(path, MAX_CONFIG_BYTES)
    except NotRegularFileError:
        raise ConfigError("not a regular file", str(path)) from None
    except ValueError:
        raise ConfigError(
            f"larger than the limit of {MAX_CONFIG_BYTES} bytes for a configuration",
            str(path),
        ) from None


def load_config(path: StrOrBytesPath) -> Config:
    """Reads the TOML configuration file at `path` (str, bytes or
    os.PathLike) and makes the analyzer, extractor, rule loader, rules and
    query analyzer it describes.

    Raises ConfigError (a ValueError) for a file that is not valid TOML, a
    key it should not have, a value of the wrong type or out of range, and a
    word or rule file it names that cannot be read, and for a configuration
    file that is no regular file (a device, a FIFO) or is larger than
    MAX_CONFIG_BYTES; RewriteLoadError for a rule file with an error in it;
    OSError when the configuration file itself cannot be opened or read.
    """
    config_path = pathlib.Path(os.path.abspath(os.fsdecode(path_bytes(path))))
    text, values = _parsed(config_path, _read_config_file(config_path))
    reader = _Reader(config_path, text)
    reader.table(values, (), _TABLES)
    analyzer = _analyzer(reader, values)
    extractor = _extractor(reader, values, analyzer)
    loader, files, rules = _rules(reader, values)
    query_analyzer = _query_analyzer(reader, values, analyzer, rules)
    return Config(
        path=config_path,
        analyzer=analyzer,
        extractor=extractor,
        loader=loader,
        rule_files=tuple(files),
        rules=tuple(rules),
        query_analyzer=query_analyzer,
    )
