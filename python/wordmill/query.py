"""Query parsing and analysis, rewrite rules and their validation.

The service classes here are subclasses of those of `_wordmill.query` that
take keyword arguments and paths of any kind, and return the package's
immutable records (ParsedQuery, AnalyzedQuery, RewriteDefinition,
LocatedRewrite, RewriteValidationResult and the records they hold) in place
of the extension's mutable ones. The enums and the load errors are those of
`_wordmill.query` itself.

`RewriteLoader.load_file_located` and `parse_located` give every rule with
the file and line of its statement, and fail with `RewriteLoadError`
(`RewriteRuleError`, also a ValueError, or `RewriteFileError`, also a
RuntimeError), whose `file` and `line` name the statement that failed.
`inspect_file` and `inspect_text` give a checker of rule files what the
loader sees in them: the rules, every failure, and where a statement seems
to hold the start of another (`RewriteJoin`); `rewrite_operator` gives the
operator of a kind and a failure's `quote` what its message quotes.
"""

from __future__ import annotations

import os
from collections.abc import Iterable
from dataclasses import dataclass, field
from typing import Any, SupportsIndex

import _wordmill
from _wordmill import query as _native
from _wordmill.query import (
    CANONICAL,
    CANONICAL_CYCLE,
    CONFLICTING_CANONICAL_TARGET,
    DUPLICATE_ALTERNATIVE_RULE,
    EMPTY_MATCH_TERMS,
    EMPTY_REWRITE_TERMS,
    EQUIVALENT,
    ERROR,
    EXPANSION,
    MUST,
    MUST_NOT,
    NO_OP_CANONICAL_RULE,
    SHADOWED_ALTERNATIVE_RULE,
    SHADOWED_CANONICAL_RULE,
    SHOULD,
    WARNING,
    ClauseOccur,
    RewriteFileError,
    RewriteKind,
    RewriteLoadError,
    RewriteLoadQuote,
    RewriteRuleError,
    RewriteValidationCode,
    RewriteValidationSeverity,
    rewrite_operator,
)

from ._native import (
    KeepsOwnAttributes,
    StrOrBytesPath,
    Text,
    analyzer_argument,
    count,
    flag,
    path_bytes,
    state_of,
    texts_argument,
)
from ._records import (
    AnalyzedAlternative,
    AnalyzedClause,
    AnalyzedQuery,
    LocatedRewrite,
    ParsedClause,
    ParsedQuery,
    RewriteDefinition,
    RewriteValidationIssue,
    RewriteValidationResult,
    Rule,
    ValidatedRewrite,
    analyzed_query_of,
    definition_of,
    located_of,
    native_definitions,
    native_parsed_query,
    parsed_query_of,
    validation_result_of,
)

__all__ = [
    "CANONICAL",
    "CANONICAL_CYCLE",
    "CONFLICTING_CANONICAL_TARGET",
    "DUPLICATE_ALTERNATIVE_RULE",
    "EMPTY_MATCH_TERMS",
    "EMPTY_REWRITE_TERMS",
    "EQUIVALENT",
    "ERROR",
    "EXPANSION",
    "MUST",
    "MUST_NOT",
    "NO_OP_CANONICAL_RULE",
    "SHADOWED_ALTERNATIVE_RULE",
    "SHADOWED_CANONICAL_RULE",
    "SHOULD",
    "WARNING",
    "AnalyzedAlternative",
    "AnalyzedClause",
    "AnalyzedQuery",
    "ClauseOccur",
    "LocatedRewrite",
    "ParsedClause",
    "ParsedQuery",
    "QueryAnalysisOptions",
    "QueryAnalyzer",
    "QueryParser",
    "RewriteDefinition",
    "RewriteFileError",
    "RewriteInspection",
    "RewriteJoin",
    "RewriteKind",
    "RewriteLoadError",
    "RewriteLoadFailure",
    "RewriteLoadQuote",
    "RewriteLoader",
    "RewriteRuleError",
    "RewriteValidationCode",
    "RewriteValidationIssue",
    "RewriteValidationResult",
    "RewriteValidationSeverity",
    "RewriteValidator",
    "ValidatedRewrite",
    "rewrite_operator",
]


def __dir__() -> list[str]:
    # What dir() and tab completion offer: the public names not what
    # the module imports for its own use.
    return sorted(__all__)


# The extension's attribute, which reads and assigns lists of its own rules.
_NATIVE_REWRITES: Any = _native.QueryAnalysisOptions.__dict__["rewrites"]


class QueryParser(KeepsOwnAttributes, _native.QueryParser):
    """Splits a query into bare-word and quoted clauses with optional "+" or
    "-" prefixes."""

    __slots__ = ()

    def __init__(self) -> None:
        """A parser; it has no state."""
        super().__init__()

    def parse(self, text: Text, /) -> ParsedQuery:  # type: ignore[override]
        """The clauses of the query as a ParsedQuery; never fails."""
        return parsed_query_of(super().parse(text))

    def __reduce__(self) -> tuple[Any, ...]:
        return (type(self), ())


class QueryAnalysisOptions(KeepsOwnAttributes, _native.QueryAnalysisOptions):
    """Options of QueryAnalyzer, a mutable record:

    rewrites: the rules in priority order (earlier wins), RewriteDefinition
        or LocatedRewrite records of this package or of `_wordmill.query`;
        read as a new list of RewriteDefinition
    deduplicate_alternatives: whether repeated alternatives are suppressed;
        default True
    match_adjacent_clauses: whether a run of adjacent bare clauses of one
        occur whose terms together equal a rule's match terms is joined
        into one clause before rules apply; default False

    A query analyzer copies its options when it is made. Options compare
    equal when their fields are.
    """

    __slots__ = ()

    def __init__(
        self,
        rewrites: Iterable[Rule] = (),
        deduplicate_alternatives: bool = True,
        match_adjacent_clauses: bool = False,
    ) -> None:
        """Options with the given fields, the others at their defaults."""
        super().__init__(
            native_definitions(rewrites),
            flag("deduplicate_alternatives", deduplicate_alternatives),
            flag("match_adjacent_clauses", match_adjacent_clauses),
        )

    @property  # type: ignore[override]
    def rewrites(self) -> list[RewriteDefinition]:
        """The rules in priority order, as a new list of RewriteDefinition."""
        rules: list[_native.RewriteDefinition] = _NATIVE_REWRITES.__get__(self)
        return [definition_of(rule) for rule in rules]

    @rewrites.setter
    def rewrites(self, rules: Iterable[Rule]) -> None:
        _NATIVE_REWRITES.__set__(self, native_definitions(rules))

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, _native.QueryAnalysisOptions):
            return NotImplemented
        return _query_options_fields(self) == _query_options_fields(other)

    __hash__ = None  # type: ignore[assignment]  # a mutable record

    def __repr__(self) -> str:
        rules, deduplicate, adjacent = _query_options_fields(self)
        return (
            f"QueryAnalysisOptions(rewrites={rules!r}, deduplicate_alternatives="
            f"{deduplicate!r}, match_adjacent_clauses={adjacent!r})"
        )


def _query_options_fields(options: _native.QueryAnalysisOptions) -> tuple[Any, ...]:
    rules: list[_native.RewriteDefinition] = _NATIVE_REWRITES.__get__(options)
    return (
        [definition_of(rule) for rule in rules],
        options.deduplicate_alternatives,
        options.match_adjacent_clauses,
    )


def _copied_query_options(
    options: _native.QueryAnalysisOptions,
) -> QueryAnalysisOptions:
    copy: Any = QueryAnalysisOptions.__new__(QueryAnalysisOptions)
    copy.__setstate__(state_of(options))
    made: QueryAnalysisOptions = copy
    return made


class QueryAnalyzer(KeepsOwnAttributes, _native.QueryAnalyzer):
    """Analyzes queries into terms per clause, with canonical rewrites and
    alternatives.

    QueryAnalyzer(analyzer, rules=..., deduplicate_alternatives=...,
    match_adjacent_clauses=...) takes the rules (RewriteDefinition or
    LocatedRewrite records) and the other fields of QueryAnalysisOptions as
    keyword arguments; QueryAnalyzer(analyzer, options) copies an options
    record, and keywords given with it replace its fields. The rules are
    analyzed once, here. The query analyzer keeps its analyzer alive;
    `analyzer` gives it back and `options` a copy of the options.
    """

    __slots__ = ()

    def __init__(
        self,
        analyzer: _wordmill.Analyzer,
        options: _native.QueryAnalysisOptions | None = None,
        *,
        rules: Iterable[Rule] | None = None,
        deduplicate_alternatives: bool | None = None,
        match_adjacent_clauses: bool | None = None,
    ) -> None:
        """A query analyzer on `analyzer` with a copy of `options` (or the defaults),
        the given fields replaced."""
        if options is None:
            made = QueryAnalysisOptions()
        elif isinstance(options, _native.QueryAnalysisOptions):
            made = _copied_query_options(options)
        else:
            raise TypeError(f"options must be a QueryAnalysisOptions, not {type(options).__name__}")
        if rules is not None:
            made.rewrites = rules
        if deduplicate_alternatives is not None:
            made.deduplicate_alternatives = flag(
                "deduplicate_alternatives", deduplicate_alternatives
            )
        if match_adjacent_clauses is not None:
            made.match_adjacent_clauses = flag("match_adjacent_clauses", match_adjacent_clauses)
        super().__init__(analyzer_argument(analyzer), made)

    @property
    def analyzer(self) -> _wordmill.Analyzer:
        """The analyzer object given to the constructor."""
        analyzer: _wordmill.Analyzer = state_of(self)[0]
        return analyzer

    @property
    def options(self) -> QueryAnalysisOptions:
        """A new copy of the options the query analyzer holds."""
        return _copied_query_options(super().options)

    def parse(self, text: Text, /) -> ParsedQuery:  # type: ignore[override]
        """The query split into clauses, as QueryParser does."""
        return parsed_query_of(super().parse(text))

    def analyze(  # type: ignore[override]
        self, query: Text | ParsedQuery | _native.ParsedQuery, /
    ) -> AnalyzedQuery:
        """The analyzed query of a query text or of a parsed query."""
        if isinstance(query, ParsedQuery):
            return analyzed_query_of(super().analyze(native_parsed_query(query)))
        return analyzed_query_of(super().analyze(query))

    def analyze_batch(  # type: ignore[override]
        self, queries: Iterable[Text], threads: SupportsIndex = 0
    ) -> list[AnalyzedQuery]:
        """analyze of every query text, in input order, computed on `threads`
        threads (0: one per usable CPU) without holding the interpreter
        lock."""
        analyzed = super().analyze_batch(
            texts_argument("queries", queries), count("threads", threads)
        )
        return [analyzed_query_of(query) for query in analyzed]


_LIMITS = ("max_load_files", "max_load_bytes", "max_load_rules")
_NATIVE_LIMITS: dict[str, Any] = {name: _native.RewriteLoader.__dict__[name] for name in _LIMITS}


def _limit(loader: _native.RewriteLoader, name: str) -> int:
    value: int = _NATIVE_LIMITS[name].__get__(loader)
    return value


def _set_limit(loader: _native.RewriteLoader, name: str, value: SupportsIndex) -> None:
    # A ValueError that names a negative or too large limit, where the
    # extension gives a generic TypeError.
    _NATIVE_LIMITS[name].__set__(loader, count(name, value))


class RewriteLoader(KeepsOwnAttributes, _native.RewriteLoader):
    """Reads rewrite rules from rule text or rule files.

    A load from a file is bounded as a whole, over the top file and all its
    includes, by three limits, keyword arguments of the constructor and
    attributes:

    max_load_files: the most files one load reads, every inclusion of a file
        counting again (default 10,000)
    max_load_bytes: the most bytes one load reads over all its files
        (default 268,435,456, that is 256 MiB)
    max_load_rules: the most rules one load collects (default 16,777,216)
    """

    __slots__ = ()

    def __init__(
        self,
        *,
        max_load_files: SupportsIndex | None = None,
        max_load_bytes: SupportsIndex | None = None,
        max_load_rules: SupportsIndex | None = None,
    ) -> None:
        """A loader with the given limits, the others at their defaults."""
        super().__init__()
        if max_load_files is not None:
            self.max_load_files = max_load_files
        if max_load_bytes is not None:
            self.max_load_bytes = max_load_bytes
        if max_load_rules is not None:
            self.max_load_rules = max_load_rules

    @property
    def max_load_files(self) -> int:
        """The most files one load_file call reads, every inclusion of a file
        counting again."""
        return _limit(self, "max_load_files")

    @max_load_files.setter
    def max_load_files(self, value: SupportsIndex) -> None:
        _set_limit(self, "max_load_files", value)

    @property
    def max_load_bytes(self) -> int:
        """The most bytes one load_file call reads over all its files."""
        return _limit(self, "max_load_bytes")

    @max_load_bytes.setter
    def max_load_bytes(self, value: SupportsIndex) -> None:
        _set_limit(self, "max_load_bytes", value)

    @property
    def max_load_rules(self) -> int:
        """The most rules one load_file call collects."""
        return _limit(self, "max_load_rules")

    @max_load_rules.setter
    def max_load_rules(self, value: SupportsIndex) -> None:
        _set_limit(self, "max_load_rules", value)

    def __reduce__(self) -> tuple[Any, ...]:
        return (type(self), (), {name: getattr(self, name) for name in _LIMITS})

    def __setstate__(self, state: dict[str, int]) -> None:
        for name in _LIMITS:
            setattr(self, name, state[name])

    def parse(self, text: Text, /) -> list[RewriteDefinition]:  # type: ignore[override]
        """The rules of the text; include statements are refused.

        Raises ValueError for malformed rule text.
        """
        return [definition_of(rule) for rule in super().parse(text)]

    def load_file(self, path: StrOrBytesPath, /) -> list[RewriteDefinition]:  # type: ignore[override]
        """The rules of the file at this path (str, bytes or os.PathLike),
        with includes followed.

        Raises ValueError for malformed rule text or a cyclic include and
        RuntimeError for a file that cannot be opened or a load past one of
        the limits.
        """
        return [definition_of(rule) for rule in super().load_file(path_bytes(path))]

    def parse_located(self, text: Text, /) -> list[LocatedRewrite]:  # type: ignore[override]
        """The rules of the text as parse gives them, each with the line its
        statement starts on (and an empty file).

        Raises RewriteRuleError (a ValueError) where parse raises ValueError.
        """
        return _located_rules(super().parse_located(text), "")

    def load_file_located(  # type: ignore[override]
        self, path: StrOrBytesPath, /
    ) -> list[LocatedRewrite]:
        """The rules of the file as load_file gives them, each with the file
        and line its statement starts on, through includes.

        Raises RewriteRuleError (a ValueError) or RewriteFileError (a
        RuntimeError) where load_file raises ValueError or RuntimeError, with
        the same message; their file and line name the statement that failed.
        """
        return _located_rules(super().load_file_located(path_bytes(path)), os.fsdecode(path))

    def load_file_reporting(  # type: ignore[override]
        self, path: StrOrBytesPath, /
    ) -> tuple[list[LocatedRewrite], list[RewriteLoadFailure]]:
        """load_file_located that goes on past its failures: the rules that
        loaded, and every failure in the order met, each with the message,
        file and line that load_file_located would raise it with. A malformed
        statement or an include that cannot be loaded is skipped and the load
        goes on; a load past a limit ends with that failure and gives no
        rules; a top file that cannot be read is the one failure. A rule whose
        text is not UTF-8 is a failure at its statement."""
        report = _report(super().load_file_reporting(path_bytes(path)), os.fsdecode(path))
        return list(report.rules), list(report.failures)

    def parse_reporting(  # type: ignore[override]
        self, text: Text, /
    ) -> tuple[list[LocatedRewrite], list[RewriteLoadFailure]]:
        """parse_located that goes on past its failures as
        load_file_reporting does; a failure's file is empty."""
        report = _report(super().parse_reporting(text), "")
        return list(report.rules), list(report.failures)

    def inspect_file(self, path: StrOrBytesPath, /) -> RewriteInspection:
        """load_file_reporting, and where each rule's statement seems to hold
        the start of another statement (see RewriteJoin): what a checker of
        rule files needs, as the loader itself reads the files."""
        return _report(super().load_file_reporting(path_bytes(path), True), os.fsdecode(path))

    def inspect_text(self, text: Text, /) -> RewriteInspection:
        """inspect_file of rule text, as parse_reporting reads it."""
        return _report(super().parse_reporting(text, True), "")


def _report(
    report: tuple[
        list[_native.LocatedRewrite],
        list[tuple[bytes, bytes, int, RewriteLoadQuote, int]],
        list[tuple[int, bool, RewriteKind, int, int, bool]],
    ],
    top: str,
) -> RewriteInspection:
    """The package's records of a report of the extension's: its rules, its
    failures, to which a rule whose text or file name is not UTF-8 adds one
    at its statement (or at `top`, for a name), and the joins of the rules
    kept, numbered as those are."""
    natives, failed, joined = report
    failures = [
        RewriteLoadFailure(
            message.decode("utf-8", "backslashreplace"), os.fsdecode(file), line, quote, offset
        )
        for message, file, line, quote, offset in failed
    ]
    rules = []
    # The package's number of each rule of the extension's that it keeps.
    numbers: dict[int, int] = {}
    for number, native in enumerate(natives):
        try:
            rules.append(located_of(native))
            numbers[number] = len(rules) - 1
        except UnicodeDecodeError:
            try:
                failures.append(
                    RewriteLoadFailure("rule text is not valid UTF-8", native.file, native.line)
                )
            except UnicodeDecodeError:
                failures.append(RewriteLoadFailure("a rule file's name is not valid UTF-8", top, 0))
    joins = [
        RewriteJoin(numbers[rule], None if include else kind, line, column, in_match)
        for rule, include, kind, line, column, in_match in joined
        if rule in numbers
    ]
    return RewriteInspection(tuple(rules), tuple(failures), tuple(joins))


class UndecodableRuleError(RewriteRuleError, UnicodeDecodeError):
    """A located load whose rule text or file name is not UTF-8, which the
    package's records cannot hold: a RewriteRuleError at the statement (or
    the file given), and still the UnicodeDecodeError it was."""

    def __str__(self) -> str:
        return str(self.message)


@dataclass(frozen=True)
class RewriteLoadFailure:
    """One failure that RewriteLoader.load_file_reporting went on past: the
    message, and the file and line of the statement at fault (line 0 for a
    file that no statement names), as its RewriteLoadError would say. A file
    name that is not UTF-8 holds surrogate escapes, as os.fsdecode gives it.

    quote: what the message quotes after its fixed text (the statement at
        fault, a path, or nothing), and quote_offset where in the message
        the quote begins, so that a long one can be shortened (the
        message's length, the default, when it quotes nothing)
    """

    message: str
    file: str
    line: int
    quote: RewriteLoadQuote = RewriteLoadQuote.NOTHING
    quote_offset: int = -1

    def __post_init__(self) -> None:
        if self.quote_offset < 0:
            object.__setattr__(self, "quote_offset", len(self.message))


@dataclass(frozen=True)
class RewriteJoin:
    """Where a rule's statement seems to hold the start of another, which is
    what a forgotten ";" leaves: only ";" ends a statement, so `tv ->
    television`, a line break and `colour -> color` load as the one rule
    `tv` -> `television colour -> color`. The place is the first of a
    further operator in the rewrite text (the rule's own being the
    statement's leftmost) and of a line after the statement's first that
    begins, past whitespace, as an include statement does.

    rule: the rule's number in the rules it came with
    operator: the kind of the further operator, or None for an include line
    line, column: where it begins, counted as LocatedRewrite counts
    in_match: whether it stands in the match text (before the rule's
        operator) rather than in the rewrite text
    """

    rule: int
    operator: RewriteKind | None
    line: int
    column: int
    in_match: bool


@dataclass(frozen=True)
class RewriteInspection:
    """What RewriteLoader.inspect_file finds: the rules that loaded, every
    failure (as load_file_reporting gives them) and the joins of the rules,
    in rule order, at most one a rule."""

    rules: tuple[LocatedRewrite, ...] = ()
    failures: tuple[RewriteLoadFailure, ...] = ()
    joins: tuple[RewriteJoin, ...] = field(default=())


def _undecodable(
    cause: UnicodeDecodeError, message: str, file: str, line: int
) -> UndecodableRuleError:
    error = UndecodableRuleError(*cause.args)
    error.message, error.file, error.line = message, file, line
    error.quote, error.quote_offset = RewriteLoadQuote.NOTHING, len(message)
    return error


def _located_rules(natives: list[_native.LocatedRewrite], top: str) -> list[LocatedRewrite]:
    """The package's records of located rules. The records hold text, so
    rules whose text or file name is not UTF-8 fail as a located load does:
    at the rule's statement, or at the file given for a name."""
    rules = []
    for native in natives:
        try:
            file = native.file
        except UnicodeDecodeError as cause:
            raise _undecodable(cause, "a rule file's name is not valid UTF-8", top, 0) from None
        try:
            rules.append(located_of(native))
        except UnicodeDecodeError as cause:
            raise _undecodable(cause, "rule text is not valid UTF-8", file, native.line) from None
    return rules


class RewriteValidator(KeepsOwnAttributes, _native.RewriteValidator):
    """Reports rules that are empty, no-ops, conflicting, shadowed, cyclic or
    duplicated once analyzed. The validator keeps its analyzer alive;
    `analyzer` gives it back."""

    __slots__ = ()

    def __init__(self, analyzer: _wordmill.Analyzer) -> None:
        """A validator that analyzes the rules with this analyzer."""
        super().__init__(analyzer_argument(analyzer))

    def __reduce__(self) -> tuple[Any, ...]:
        return (type(self), (self.analyzer,))

    def validate(  # type: ignore[override]
        self, rules: _native.QueryAnalysisOptions | Iterable[Rule], /
    ) -> RewriteValidationResult:
        """Validates a list of rules (RewriteDefinition or LocatedRewrite
        records), with the deduplication checks on, or the rules of a
        QueryAnalysisOptions, with the deduplication checks as it says.
        Rule numbers in the result are positions in the list."""
        if isinstance(rules, _native.QueryAnalysisOptions):
            return validation_result_of(super().validate(rules))
        return validation_result_of(super().validate(native_definitions(rules)))


# The records and classes are shown, documented and pickled under the module
# that users import them from.
for _public in (
    AnalyzedAlternative,
    AnalyzedClause,
    AnalyzedQuery,
    LocatedRewrite,
    ParsedClause,
    ParsedQuery,
    RewriteDefinition,
    RewriteValidationIssue,
    RewriteValidationResult,
    ValidatedRewrite,
):
    _public.__module__ = __name__
