"""Query parsing and analysis helpers"""

from collections.abc import Iterable, Sequence
from typing import ClassVar, SupportsIndex, TypeAlias, overload

from . import Analyzer, _pybind11_object

# Text parameters take str (encoded to UTF-8) or the raw bytes of a bytes or
# bytearray object.
_Text: TypeAlias = str | bytes | bytearray

# Records define no equality of their own: == compares identity. Attributes of
# record-list type are read as a new list of views into the record (changing a
# view's attributes changes the record; changing the list does not), other
# attributes as copies.

class ClauseOccur(_pybind11_object):
    """How a clause takes part in a query, from its prefix."""

    SHOULD: ClassVar[ClauseOccur]
    """No prefix."""
    MUST: ClassVar[ClauseOccur]
    """Prefix "+"."""
    MUST_NOT: ClassVar[ClauseOccur]
    """Prefix "-"."""
    __members__: ClassVar[dict[str, ClauseOccur]]
    """The members by name."""

    def __init__(self, value: SupportsIndex) -> None:
        """The member with this value; any int is accepted (other values are named "???")."""
    def __eq__(self, other: object, /) -> bool:
        """Equal only to a ClauseOccur of the same value; never equal to an int."""
    def __ne__(self, other: object, /) -> bool: ...
    def __hash__(self, /) -> int: ...
    def __index__(self, /) -> int: ...
    def __int__(self, /) -> int: ...
    def __getstate__(self, /) -> int: ...
    def __setstate__(self, state: SupportsIndex, /) -> None: ...
    @property
    def name(self, /) -> str:
        """The member name, or "???" for a value that is no member."""
    @property
    def value(self) -> int:
        """The integer value."""

SHOULD: ClauseOccur
MUST: ClauseOccur
MUST_NOT: ClauseOccur

class RewriteKind(_pybind11_object):
    """What a rewrite rule does."""

    CANONICAL: ClassVar[RewriteKind]
    """"->": the clause's terms are replaced."""
    EQUIVALENT: ClassVar[RewriteKind]
    """"=>": offered as an equivalent alternative."""
    EXPANSION: ClassVar[RewriteKind]
    """"~>": offered as an expansion alternative."""
    __members__: ClassVar[dict[str, RewriteKind]]
    """The members by name."""

    def __init__(self, value: SupportsIndex) -> None:
        """The member with this value; any int is accepted (other values are named "???")."""
    def __eq__(self, other: object, /) -> bool:
        """Equal only to a RewriteKind of the same value; never equal to an int."""
    def __ne__(self, other: object, /) -> bool: ...
    def __hash__(self, /) -> int: ...
    def __index__(self, /) -> int: ...
    def __int__(self, /) -> int: ...
    def __getstate__(self, /) -> int: ...
    def __setstate__(self, state: SupportsIndex, /) -> None: ...
    @property
    def name(self, /) -> str:
        """The member name, or "???" for a value that is no member."""
    @property
    def value(self) -> int:
        """The integer value."""

CANONICAL: RewriteKind
EQUIVALENT: RewriteKind
EXPANSION: RewriteKind

class RewriteValidationSeverity(_pybind11_object):
    """Severity of a validation issue."""

    WARNING: ClassVar[RewriteValidationSeverity]
    ERROR: ClassVar[RewriteValidationSeverity]
    __members__: ClassVar[dict[str, RewriteValidationSeverity]]
    """The members by name."""

    def __init__(self, value: SupportsIndex) -> None:
        """The member with this value; any int is accepted (other values are named "???")."""
    def __eq__(self, other: object, /) -> bool:
        """Equal only to a RewriteValidationSeverity of the same value; never equal to an int."""
    def __ne__(self, other: object, /) -> bool: ...
    def __hash__(self, /) -> int: ...
    def __index__(self, /) -> int: ...
    def __int__(self, /) -> int: ...
    def __getstate__(self, /) -> int: ...
    def __setstate__(self, state: SupportsIndex, /) -> None: ...
    @property
    def name(self, /) -> str:
        """The member name, or "???" for a value that is no member."""
    @property
    def value(self) -> int:
        """The integer value."""

WARNING: RewriteValidationSeverity
ERROR: RewriteValidationSeverity

class RewriteValidationCode(_pybind11_object):
    """What a validation issue found."""

    EMPTY_MATCH_TERMS: ClassVar[RewriteValidationCode]
    """The match text analyzes to no terms (ERROR)."""
    EMPTY_REWRITE_TERMS: ClassVar[RewriteValidationCode]
    """The rewrite text analyzes to no terms (ERROR)."""
    NO_OP_CANONICAL_RULE: ClassVar[RewriteValidationCode]
    """A canonical rule whose texts analyze alike (WARNING)."""
    CONFLICTING_CANONICAL_TARGET: ClassVar[RewriteValidationCode]
    """Canonical rules with one match and different targets (ERROR)."""
    CANONICAL_CYCLE: ClassVar[RewriteValidationCode]
    """Canonical rules that rewrite in a circle (ERROR)."""
    SHADOWED_CANONICAL_RULE: ClassVar[RewriteValidationCode]
    """A canonical rule that an earlier one hides (WARNING)."""
    DUPLICATE_ALTERNATIVE_RULE: ClassVar[RewriteValidationCode]
    """Alternative rules that repeat each other (WARNING)."""
    SHADOWED_ALTERNATIVE_RULE: ClassVar[RewriteValidationCode]
    """Alternative rules that can never add an alternative (WARNING)."""
    __members__: ClassVar[dict[str, RewriteValidationCode]]
    """The members by name."""

    def __init__(self, value: SupportsIndex) -> None:
        """The member with this value; any int is accepted (other values are named "???")."""
    def __eq__(self, other: object, /) -> bool:
        """Equal only to a RewriteValidationCode of the same value; never equal to an int."""
    def __ne__(self, other: object, /) -> bool: ...
    def __hash__(self, /) -> int: ...
    def __index__(self, /) -> int: ...
    def __int__(self, /) -> int: ...
    def __getstate__(self, /) -> int: ...
    def __setstate__(self, state: SupportsIndex, /) -> None: ...
    @property
    def name(self, /) -> str:
        """The member name, or "???" for a value that is no member."""
    @property
    def value(self) -> int:
        """The integer value."""

EMPTY_MATCH_TERMS: RewriteValidationCode
EMPTY_REWRITE_TERMS: RewriteValidationCode
NO_OP_CANONICAL_RULE: RewriteValidationCode
CONFLICTING_CANONICAL_TARGET: RewriteValidationCode
CANONICAL_CYCLE: RewriteValidationCode
SHADOWED_CANONICAL_RULE: RewriteValidationCode
DUPLICATE_ALTERNATIVE_RULE: RewriteValidationCode
SHADOWED_ALTERNATIVE_RULE: RewriteValidationCode

class ParsedClause(_pybind11_object):
    """One clause of a parsed query."""

    @overload
    def __init__(self) -> None:
        """A SHOULD, unquoted clause with empty text."""
    @overload
    def __init__(
        self, occur: ClauseOccur = ClauseOccur.SHOULD, text: _Text = "", quoted: bool = False
    ) -> None:
        """The record with these fields; the defaults are those of the record."""
    occur: ClauseOccur
    """From the clause's prefix."""
    text: str
    """The clause text as written, without prefix and enclosing quotes."""
    quoted: bool
    """Whether the clause was written between double quotes."""

class ParsedQuery(_pybind11_object):
    """A query split into clauses."""

    @overload
    def __init__(self) -> None:
        """An empty query."""
    @overload
    def __init__(self, text: _Text = "", clauses: Sequence[ParsedClause] = []) -> None:
        """The record with these fields; the defaults are those of the record."""
    text: str
    """The whole query as given."""
    @property
    def clauses(self) -> list[ParsedClause]:
        """The clauses in text order: a new list of views into this query."""
    @clauses.setter
    def clauses(self, value: Sequence[ParsedClause], /) -> None: ...

class RewriteDefinition(_pybind11_object):
    """One rewrite rule as written."""

    @overload
    def __init__(self) -> None:
        """Empty texts, kind EQUIVALENT."""
    @overload
    def __init__(
        self, match: _Text = "", rewrite: _Text = "", kind: RewriteKind = RewriteKind.EQUIVALENT
    ) -> None:
        """The record with these fields; the defaults are those of the record."""
    match: str
    """The text a clause must analyze to."""
    rewrite: str
    """The text whose analyzed terms are substituted or offered."""
    kind: RewriteKind
    """What the rule does."""

class QueryAnalysisOptions(_pybind11_object):
    """Options of QueryAnalyzer, and input of RewriteValidator.validate."""

    @overload
    def __init__(self) -> None:
        """No rewrites, deduplication on, adjacent clauses never joined."""
    @overload
    def __init__(
        self,
        rewrites: Sequence[RewriteDefinition] = [],
        deduplicate_alternatives: bool = True,
        match_adjacent_clauses: bool = False,
    ) -> None:
        """The record with these fields; the defaults are those of the record."""
    @property
    def rewrites(self) -> list[RewriteDefinition]:
        """The rules in priority order (earlier wins): a new list of views into these options."""
    @rewrites.setter
    def rewrites(self, value: Sequence[RewriteDefinition], /) -> None: ...
    deduplicate_alternatives: bool
    """Whether repeated alternatives are suppressed."""
    match_adjacent_clauses: bool
    """Whether a run of adjacent bare clauses of one occur whose terms together
    equal a rule's match terms is joined into one clause before rules apply."""

class AnalyzedAlternative(_pybind11_object):
    """An alternative term sequence of an analyzed clause."""

    @overload
    def __init__(self) -> None:
        """No terms, kind EQUIVALENT."""
    @overload
    def __init__(
        self, terms: Sequence[str] = [], kind: RewriteKind = RewriteKind.EQUIVALENT
    ) -> None:
        """The record with these fields; the defaults are those of the record."""
    terms: list[str]
    """The analyzed rewrite terms of the rule that produced it (a copy)."""
    kind: RewriteKind
    """The kind of that rule."""

class AnalyzedClause(_pybind11_object):
    """One clause after analysis."""

    @overload
    def __init__(self) -> None:
        """A SHOULD, unquoted clause with no text, terms or alternatives."""
    @overload
    def __init__(
        self,
        occur: ClauseOccur = ClauseOccur.SHOULD,
        text: _Text = "",
        quoted: bool = False,
        terms: Sequence[str] = [],
        alternatives: Sequence[AnalyzedAlternative] = [],
    ) -> None:
        """The record with these fields; the defaults are those of the record."""
    occur: ClauseOccur
    """Copied from the parsed clause."""
    text: str
    """Copied from the parsed clause."""
    quoted: bool
    """Copied from the parsed clause."""
    terms: list[str]
    """The analyzed terms after canonical rewriting (a copy)."""
    @property
    def alternatives(self) -> list[AnalyzedAlternative]:
        """Alternatives in rule order: a new list of views into this clause."""
    @alternatives.setter
    def alternatives(self, value: Sequence[AnalyzedAlternative], /) -> None: ...

class AnalyzedQuery(_pybind11_object):
    """A query after analysis."""

    @overload
    def __init__(self) -> None:
        """An empty analyzed query."""
    @overload
    def __init__(self, text: _Text = "", clauses: Sequence[AnalyzedClause] = []) -> None:
        """The record with these fields; the defaults are those of the record."""
    text: str
    """Copied from the parsed query."""
    @property
    def clauses(self) -> list[AnalyzedClause]:
        """One per parsed clause, in order: a new list of views into this query."""
    @clauses.setter
    def clauses(self, value: Sequence[AnalyzedClause], /) -> None: ...

class ValidatedRewrite(_pybind11_object):
    """One input rule with its analyzed texts."""

    @overload
    def __init__(self) -> None:
        """Rule 0, a default RewriteDefinition, no terms."""
    @overload
    def __init__(
        self,
        rule_index: SupportsIndex = 0,
        definition: RewriteDefinition = RewriteDefinition(),
        analyzed_match_terms: Sequence[str] = [],
        analyzed_rewrite_terms: Sequence[str] = [],
    ) -> None:
        """The record with these fields; the defaults are those of the record."""
    @property
    def rule_index(self) -> int:
        """Zero-based position of the rule in the validated list."""
    @rule_index.setter
    def rule_index(self, value: SupportsIndex, /) -> None: ...
    @property
    def definition(self) -> RewriteDefinition:
        """The rule: a view into this record. Assigning copies the given rule in."""
    @definition.setter
    def definition(self, value: RewriteDefinition, /) -> None: ...
    analyzed_match_terms: list[str]
    """The analyzed match text (a copy)."""
    analyzed_rewrite_terms: list[str]
    """The analyzed rewrite text (a copy)."""

class RewriteValidationIssue(_pybind11_object):
    """One problem found by the validator."""

    @overload
    def __init__(self) -> None:
        """A WARNING with code DUPLICATE_ALTERNATIVE_RULE, no rules and no message."""
    @overload
    def __init__(
        self,
        severity: RewriteValidationSeverity = RewriteValidationSeverity.WARNING,
        code: RewriteValidationCode = RewriteValidationCode.DUPLICATE_ALTERNATIVE_RULE,
        rule_indices: Sequence[SupportsIndex] = [],
        message: _Text = "",
    ) -> None:
        """The record with these fields; the defaults are those of the record."""
    severity: RewriteValidationSeverity
    """ERROR or WARNING."""
    code: RewriteValidationCode
    """What was found."""
    @property
    def rule_indices(self) -> list[int]:
        """The rules concerned, by zero-based position (a copy)."""
    @rule_indices.setter
    def rule_indices(self, value: Sequence[SupportsIndex], /) -> None: ...
    message: str
    """English text naming the rules by the same numbers."""

class RewriteValidationResult(_pybind11_object):
    """The validator's report."""

    def __init__(self) -> None:
        """No rewrites and no issues."""
    @property
    def rewrites(self) -> list[ValidatedRewrite]:
        """One per input rule, in input order: a new list of views into this result."""
    @rewrites.setter
    def rewrites(self, value: Sequence[ValidatedRewrite], /) -> None: ...
    @property
    def issues(self) -> list[RewriteValidationIssue]:
        """All issues found: a new list of views into this result."""
    @issues.setter
    def issues(self, value: Sequence[RewriteValidationIssue], /) -> None: ...
    def has_errors(self) -> bool:
        """Whether any issue is an ERROR."""
    def has_warnings(self) -> bool:
        """Whether any issue is a WARNING."""

class QueryParser(_pybind11_object):
    """Splits a query into bare-word and quoted clauses with optional "+" or "-" prefixes."""

    def __init__(self) -> None:
        """A parser; it has no state."""
    def parse(self, arg0: _Text, /) -> ParsedQuery:
        """The clauses of the query; never fails."""

class RewriteLoader(_pybind11_object):
    """Reads rewrite rules from rule text or rule files."""

    def __init__(self) -> None:
        """A loader with the default limits."""
    max_load_files: int
    """The most files one load_file call reads, every inclusion of a file
    counting again (default 10,000); it ends a fan-out of includes early."""
    max_load_bytes: int
    """The most bytes one load_file call reads over all its files (default
    268,435,456, that is 256 MiB); it also stops a file without end such as
    /dev/zero."""
    max_load_rules: int
    """The most rules one load_file call collects (default 16,777,216)."""
    def parse(self, arg0: _Text, /) -> list[RewriteDefinition]:
        """The rules of the text; include statements are refused.

        Raises ValueError for malformed rule text.
        """
    def load_file(self, arg0: _Text, /) -> list[RewriteDefinition]:
        """The rules of the file at this path (a str or bytes, not a path object),
        with includes followed.

        Raises ValueError for malformed rule text or a cyclic include and
        RuntimeError for a file that cannot be opened or a load past one of
        the limits max_load_files, max_load_bytes and max_load_rules, which
        count over the top file and all its includes.
        """
    def parse_located(self, arg0: _Text, /) -> list[LocatedRewrite]:
        """The rules of the text as parse gives them, each with the places of
        its statement (and an empty file).

        Raises RewriteRuleError (a ValueError) where parse raises ValueError.
        """
    def load_file_located(self, arg0: _Text, /) -> list[LocatedRewrite]:
        """The rules of the file as load_file gives them, each with the file and
        places of its statement, through includes.

        Raises RewriteRuleError (a ValueError) or RewriteFileError (a
        RuntimeError) where load_file raises ValueError or RuntimeError, with
        the same message; their file and line name the statement that failed.
        """
    def load_file_reporting(
        self, path: _Text, statements: bool = False
    ) -> tuple[
        list[LocatedRewrite],
        list[tuple[bytes, bytes, int, RewriteLoadQuote, int]],
        list[tuple[int, bool, RewriteKind, int, int, bool]],
    ]:
        """load_file_located that goes on past a failing statement or include:
        the rules that loaded, (message, file, line, quote, quote_offset) of
        every failure, in the order met, as the RewriteLoadError of each would
        give them (a message and a file as bytes, which need not be UTF-8), and,
        with `statements`, (rule, include, operator kind, line, column,
        in match) of each rule whose statement seems to hold the start of
        another: at a further operator of that kind in the rewrite text, or
        (include true) at a line after the statement's first that begins as an
        include statement does. A load past a limit ends with that failure and
        gives no rules; a top file that cannot be read is the one failure."""
    def parse_reporting(
        self, text: _Text, statements: bool = False
    ) -> tuple[
        list[LocatedRewrite],
        list[tuple[bytes, bytes, int, RewriteLoadQuote, int]],
        list[tuple[int, bool, RewriteKind, int, int, bool]],
    ]:
        """parse_located that goes on past a failing statement as
        load_file_reporting does; the file of each failure is empty."""

class RewriteLoadQuote(_pybind11_object):
    """What the message of a failed load quotes after its fixed text: the
    statement at fault, a path, or nothing."""

    NOTHING: ClassVar[RewriteLoadQuote]
    STATEMENT: ClassVar[RewriteLoadQuote]
    PATH: ClassVar[RewriteLoadQuote]
    __members__: ClassVar[dict[str, RewriteLoadQuote]]
    """The members by name."""

    def __init__(self, value: SupportsIndex) -> None:
        """The member with this value; any int is accepted (other values are named "???")."""
    def __eq__(self, other: object, /) -> bool:
        """Equal only to a RewriteLoadQuote of the same value; never equal to an int."""
    def __ne__(self, other: object, /) -> bool: ...
    def __hash__(self, /) -> int: ...
    def __index__(self, /) -> int: ...
    def __int__(self, /) -> int: ...
    def __getstate__(self, /) -> int: ...
    def __setstate__(self, state: SupportsIndex, /) -> None: ...
    @property
    def name(self, /) -> str:
        """The member name, or "???" for a value that is no member."""
    @property
    def value(self) -> int:
        """The integer value."""

def rewrite_operator(kind: RewriteKind) -> str:
    """The operator that writes a rule of this kind ("->", "=>" or "~>");
    ValueError for a value that is no kind."""

class LocatedRewrite(_pybind11_object):
    """A rule with the places of its statement: where it starts, where its
    operator stands and where its rewrite text begins. Lines are 1-based and
    end at line feeds; columns are 1-based and count bytes from the start of
    the line (a tab one, a character of several UTF-8 bytes as many); 0 in a
    record that was not loaded."""

    @overload
    def __init__(self) -> None:
        """A default RewriteDefinition, no file, every place 0."""
    @overload
    def __init__(
        self,
        definition: RewriteDefinition = RewriteDefinition(),
        file: _Text = "",
        line: SupportsIndex = 0,
        column: SupportsIndex = 0,
        operator_line: SupportsIndex = 0,
        operator_column: SupportsIndex = 0,
        rewrite_line: SupportsIndex = 0,
        rewrite_column: SupportsIndex = 0,
    ) -> None: ...
    @property
    def definition(self) -> RewriteDefinition:
        """The rule: a view into this record. Assigning copies the given rule in."""
    @definition.setter
    def definition(self, value: RewriteDefinition, /) -> None: ...
    file: str
    """Normalized absolute path of the file holding the statement; empty for text."""
    @property
    def line(self) -> int:
        """1-based line of the statement's first byte after trimming, where its
        match text begins."""
    @line.setter
    def line(self, value: SupportsIndex, /) -> None: ...
    @property
    def column(self) -> int:
        """1-based byte column of the statement's first byte."""
    @column.setter
    def column(self, value: SupportsIndex, /) -> None: ...
    @property
    def operator_line(self) -> int:
        """1-based line of the operator's first byte."""
    @operator_line.setter
    def operator_line(self, value: SupportsIndex, /) -> None: ...
    @property
    def operator_column(self) -> int:
        """1-based byte column of the operator's first byte."""
    @operator_column.setter
    def operator_column(self, value: SupportsIndex, /) -> None: ...
    @property
    def rewrite_line(self) -> int:
        """1-based line of the rewrite text's first byte."""
    @rewrite_line.setter
    def rewrite_line(self, value: SupportsIndex, /) -> None: ...
    @property
    def rewrite_column(self) -> int:
        """1-based byte column of the rewrite text's first byte."""
    @rewrite_column.setter
    def rewrite_column(self, value: SupportsIndex, /) -> None: ...

class RewriteLoadError(Exception):
    """A located load failed. str() of it is the message of parse or load_file
    for the same failure."""

    file: str
    """Normalized absolute path of the file holding the failing statement (for a
    file that cannot be read, cycles and too deep includes, the include
    statement that named it; for the top file itself, that file); empty for
    text."""
    line: int
    """1-based line of the failing statement, or 0 for the top file itself."""
    message: str
    """The library's message."""
    quote: RewriteLoadQuote
    """What the message quotes after its fixed text."""
    quote_offset: int
    """Where in the message the quote begins (its length when it quotes
    nothing)."""

class RewriteRuleError(RewriteLoadError, ValueError):
    """Malformed rule text, a cyclic include or includes nested too deep."""

class RewriteFileError(RewriteLoadError, RuntimeError):
    """A rule file that cannot be opened or read."""

class RewriteValidator(_pybind11_object):
    """Reports rules that are empty, no-ops, conflicting, shadowed, cyclic or duplicated
    once analyzed. The validator keeps its analyzer alive."""

    def __init__(self, analyzer: Analyzer) -> None:
        """A validator that analyzes the rules with this analyzer."""
    @overload
    def validate(self, arg0: QueryAnalysisOptions, /) -> RewriteValidationResult:
        """Validates options.rewrites, with deduplication checks as the options say."""
    @overload
    def validate(self, arg0: Sequence[RewriteDefinition], /) -> RewriteValidationResult:
        """Validates the rules with deduplication checks on."""
    @property
    def analyzer(self) -> Analyzer:
        """The analyzer object given to the constructor."""

class QueryAnalyzer(_pybind11_object):
    """Analyzes queries into terms per clause, with canonical rewrites and alternatives.

    The query analyzer keeps its analyzer alive and holds a copy of its options.
    """

    def __init__(
        self, analyzer: Analyzer, options: QueryAnalysisOptions = QueryAnalysisOptions()
    ) -> None:
        """A query analyzer with a copy of the options; the rules are analyzed here, once."""
    def parse(self, arg0: _Text, /) -> ParsedQuery:
        """The query split into clauses, as QueryParser does."""
    @overload
    def analyze(self, arg0: _Text, /) -> AnalyzedQuery:
        """The analyzed query of the text."""
    @overload
    def analyze(self, arg0: ParsedQuery, /) -> AnalyzedQuery:
        """The analyzed query of a parsed query."""
    @property
    def options(self) -> QueryAnalysisOptions:
        """A new copy of the options the analyzer holds."""
    def analyze_batch(
        self, queries: Iterable[_Text], threads: SupportsIndex = 0
    ) -> list[AnalyzedQuery]:
        """analyze of every query text, in input order, computed on `threads` threads
        (0: one per core) without holding the interpreter lock."""
