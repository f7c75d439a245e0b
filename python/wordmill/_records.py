"""The package's query, rule and validation records.

Immutable value records (frozen dataclasses with slots) with the fields of
the extension's records of the same names, in the same order and with the
same defaults. Lists of the extension's records become tuples, enum fields
keep the extension's enum members. The records compare by value, hash, pickle
and print as the expression that makes them; `to_dict()` gives the plain
form that `wordmill query --json` prints (enum members by name, tuples as
lists).

The functions below convert at the package's boundary: `*_of` makes a
package record from an extension record, `native_*` the other way.
"""

from __future__ import annotations

from collections.abc import Callable, Iterable, Sequence
from dataclasses import dataclass, fields
from typing import Any, ClassVar, TypeAlias, TypeVar

from _wordmill import query as _native
from _wordmill.query import (
    ClauseOccur,
    RewriteKind,
    RewriteValidationCode,
    RewriteValidationSeverity,
)

from ._native import member_of

_ENUMS = (ClauseOccur, RewriteKind, RewriteValidationSeverity, RewriteValidationCode)


def _shown(value: object) -> str:
    # Enum members as the expression that names them (`RewriteKind.CANONICAL`)
    # rather than pybind11's `<RewriteKind.CANONICAL: 0>`.
    if isinstance(value, _ENUMS):
        return str(value)
    if isinstance(value, tuple):
        items = ", ".join(_shown(item) for item in value)
        return f"({items},)" if len(value) == 1 else f"({items})"
    return repr(value)


def _plain(value: object) -> object:
    if isinstance(value, _ENUMS):
        return value.name
    if isinstance(value, tuple):
        return [_plain(item) for item in value]
    if isinstance(value, _Record):
        return value.to_dict()
    return value


def _fielded(record: object) -> Any:
    # Every record is a dataclass; their base class itself is not one.
    return record


class _Record:
    """What every record shares: the readable repr, to_dict and the checks of
    field types when a record is made."""

    __slots__ = ()
    # Field name -> what it must hold: an enum type, or "text", "flag",
    # "count", "texts", "counts" or a record type for a tuple of records.
    _kinds: ClassVar[dict[str, Any]] = {}

    def __post_init__(self) -> None:
        for name, kind in self._kinds.items():
            value = getattr(self, name)
            checked = _checked(type(self).__name__, name, kind, value)
            if checked is not value:
                object.__setattr__(self, name, checked)

    def __repr__(self) -> str:
        shown = ", ".join(
            f"{f.name}={_shown(getattr(self, f.name))}" for f in fields(_fielded(self))
        )
        return f"{type(self).__name__}({shown})"

    def to_dict(self) -> dict[str, Any]:
        """The record as plain values (str, int, bool, lists and dicts), as
        the `wordmill` command prints it in JSON: enum members by name."""
        return {f.name: _plain(getattr(self, f.name)) for f in fields(_fielded(self))}


def type_name(value: object) -> str:
    """The name of the value's type, with its module unless it is built in
    or the package's (so that the package's records and the extension's,
    which share names, can be told apart)."""
    kind = type(value)
    if kind.__module__ == "builtins" or kind.__module__.startswith("wordmill"):
        return kind.__qualname__
    return f"{kind.__module__}.{kind.__qualname__}"


def _checked(record: str, name: str, kind: Any, value: object) -> object:
    def refuse(expected: str, found: object) -> TypeError:
        return TypeError(f"{record}.{name} must be {expected}, not {type_name(found)}")

    if kind == "text":
        if not isinstance(value, str):
            raise refuse("a str", value)
        return value
    if kind == "flag":
        if not isinstance(value, bool):
            raise refuse("a bool", value)
        return value
    if kind == "count":
        if isinstance(value, bool) or not isinstance(value, int):
            raise refuse("an int", value)
        if value < 0:
            raise ValueError(f"{record}.{name} must be at least 0, got {value}")
        return value
    if isinstance(kind, type) and issubclass(kind, _ENUMS):
        return member_of(kind, value, f"{record}.{name}")
    # A tuple of items; any other sequence is taken as one, but a str (a
    # sequence of characters) is refused.
    if isinstance(value, (str, bytes, bytearray)) or not isinstance(value, Iterable):
        raise refuse("a tuple", value)
    items = value if type(value) is tuple else tuple(value)
    item_kind = {"texts": "text", "counts": "count"}.get(kind, kind)
    for index, item in enumerate(items):
        if isinstance(item_kind, str):
            _checked(record, f"{name}[{index}]", item_kind, item)
        elif not isinstance(item, item_kind):
            raise refuse(f"a tuple of {item_kind.__name__}", item)
    return items


# ---------------------------------------------------------------- queries


@dataclass(frozen=True, slots=True, repr=False)
class ParsedClause(_Record):
    """One clause of a parsed query.

    occur: from the clause's prefix: SHOULD (none), MUST ("+") or MUST_NOT ("-")
    text: the clause as written, without its prefix and enclosing quotes
    quoted: whether the clause was written between double quotes
    """

    occur: ClauseOccur = ClauseOccur.SHOULD
    text: str = ""
    quoted: bool = False

    _kinds: ClassVar[dict[str, Any]] = {
        "occur": ClauseOccur,
        "text": "text",
        "quoted": "flag",
    }


@dataclass(frozen=True, slots=True, repr=False)
class ParsedQuery(_Record):
    """A query split into clauses.

    text: the whole query as given
    clauses: the ParsedClause records in text order
    """

    text: str = ""
    clauses: tuple[ParsedClause, ...] = ()

    _kinds: ClassVar[dict[str, Any]] = {"text": "text", "clauses": ParsedClause}


@dataclass(frozen=True, slots=True, repr=False)
class AnalyzedAlternative(_Record):
    """An alternative term sequence of an analyzed clause.

    terms: the analyzed rewrite terms of the rule that produced it
    kind: the kind of that rule, EQUIVALENT or EXPANSION
    """

    terms: tuple[str, ...] = ()
    kind: RewriteKind = RewriteKind.EQUIVALENT

    _kinds: ClassVar[dict[str, Any]] = {"terms": "texts", "kind": RewriteKind}

    def to_dict(self) -> dict[str, Any]:
        """The alternative as `wordmill query --json` prints it: `kind` (by
        name) before `terms`."""
        return {"kind": self.kind.name, "terms": list(self.terms)}


@dataclass(frozen=True, slots=True, repr=False)
class AnalyzedClause(_Record):
    """One clause after analysis.

    occur, text, quoted: those of the parsed clause
    terms: the analyzed terms, after canonical rewriting
    alternatives: the AnalyzedAlternative records, in rule order
    """

    occur: ClauseOccur = ClauseOccur.SHOULD
    text: str = ""
    quoted: bool = False
    terms: tuple[str, ...] = ()
    alternatives: tuple[AnalyzedAlternative, ...] = ()

    _kinds: ClassVar[dict[str, Any]] = {
        "occur": ClauseOccur,
        "text": "text",
        "quoted": "flag",
        "terms": "texts",
        "alternatives": AnalyzedAlternative,
    }


@dataclass(frozen=True, slots=True, repr=False)
class AnalyzedQuery(_Record):
    """A query after analysis; `to_dict()` is the object that
    `wordmill query --json` prints for it.

    text: the query as given
    clauses: one AnalyzedClause per parsed clause, in order
    """

    text: str = ""
    clauses: tuple[AnalyzedClause, ...] = ()

    _kinds: ClassVar[dict[str, Any]] = {"text": "text", "clauses": AnalyzedClause}


# ---------------------------------------------------------------- rules


@dataclass(frozen=True, slots=True, repr=False)
class RewriteDefinition(_Record):
    """One rewrite rule as written.

    match: the text a clause must analyze to
    rewrite: the text whose analyzed terms are substituted or offered
    kind: CANONICAL ("->", replaces), EQUIVALENT ("=>") or EXPANSION ("~>")
    """

    match: str = ""
    rewrite: str = ""
    kind: RewriteKind = RewriteKind.EQUIVALENT

    _kinds: ClassVar[dict[str, Any]] = {
        "match": "text",
        "rewrite": "text",
        "kind": RewriteKind,
    }


def _rule_fields(definition: RewriteDefinition) -> dict[str, Any]:
    # A record that holds a rule lays the rule's fields out beside its own,
    # as the rules of `wordmill check --json` are printed.
    return {
        "kind": definition.kind.name,
        "match": definition.match,
        "rewrite": definition.rewrite,
    }


@dataclass(frozen=True, slots=True, repr=False)
class LocatedRewrite(_Record):
    """A rule with the places of its statement. Lines are 1-based and end at
    line feeds; columns are 1-based and count bytes from the start of the
    line (a tab one, a character of several UTF-8 bytes as many). A record
    that was not loaded has 0 for all of them.

    definition: the rule, a RewriteDefinition
    file: normalized absolute path of the file holding the statement;
        empty for rules parsed from text
    line, column: where the statement's first byte after trimming stands,
        which is where its match text begins
    operator_line, operator_column: where the operator's first byte stands
    rewrite_line, rewrite_column: where the rewrite text's first byte stands
    """

    definition: RewriteDefinition = RewriteDefinition()
    file: str = ""
    line: int = 0
    column: int = 0
    operator_line: int = 0
    operator_column: int = 0
    rewrite_line: int = 0
    rewrite_column: int = 0

    _kinds: ClassVar[dict[str, Any]] = {
        "file": "text",
        "line": "count",
        "column": "count",
        "operator_line": "count",
        "operator_column": "count",
        "rewrite_line": "count",
        "rewrite_column": "count",
    }

    def __post_init__(self) -> None:
        if not isinstance(self.definition, RewriteDefinition):
            raise TypeError(
                "LocatedRewrite.definition must be a RewriteDefinition, "
                f"not {type_name(self.definition)}"
            )
        _Record.__post_init__(self)

    def __setstate__(self, state: Sequence[Any]) -> None:
        # Records pickled before the columns and the places of the operator
        # and the rewrite text were fields hold only the first three; the
        # others take their defaults.
        for index, field in enumerate(fields(_fielded(self))):
            value = state[index] if index < len(state) else field.default
            object.__setattr__(self, field.name, value)

    def to_dict(self) -> dict[str, Any]:
        """`file` and the places, then the rule's `kind` (by name), `match`
        and `rewrite`. The rules of `wordmill check --json` have these keys
        but the places after `line`, and the rule's number besides (their
        file is relative to the working directory)."""
        return {
            "file": self.file,
            "line": self.line,
            "column": self.column,
            "operator_line": self.operator_line,
            "operator_column": self.operator_column,
            "rewrite_line": self.rewrite_line,
            "rewrite_column": self.rewrite_column,
            **_rule_fields(self.definition),
        }


# ---------------------------------------------------------------- validation


@dataclass(frozen=True, slots=True, repr=False)
class ValidatedRewrite(_Record):
    """One validated rule with its analyzed texts.

    rule_index: zero-based position of the rule in the validated list
    definition: the rule, a RewriteDefinition
    analyzed_match_terms: the analyzed match text
    analyzed_rewrite_terms: the analyzed rewrite text
    """

    rule_index: int = 0
    definition: RewriteDefinition = RewriteDefinition()
    analyzed_match_terms: tuple[str, ...] = ()
    analyzed_rewrite_terms: tuple[str, ...] = ()

    _kinds: ClassVar[dict[str, Any]] = {
        "rule_index": "count",
        "analyzed_match_terms": "texts",
        "analyzed_rewrite_terms": "texts",
    }

    def __post_init__(self) -> None:
        if not isinstance(self.definition, RewriteDefinition):
            raise TypeError(
                "ValidatedRewrite.definition must be a RewriteDefinition, "
                f"not {type_name(self.definition)}"
            )
        _Record.__post_init__(self)

    def to_dict(self) -> dict[str, Any]:
        """`rule_index`, the rule's `kind` (by name), `match` and `rewrite`,
        then the analyzed terms."""
        return {
            "rule_index": self.rule_index,
            **_rule_fields(self.definition),
            "analyzed_match_terms": list(self.analyzed_match_terms),
            "analyzed_rewrite_terms": list(self.analyzed_rewrite_terms),
        }


@dataclass(frozen=True, slots=True, repr=False)
class RewriteValidationIssue(_Record):
    """One problem found by the validator.

    severity: ERROR or WARNING
    code: what was found, a RewriteValidationCode
    rule_indices: the rules concerned, by zero-based position
    message: English text naming the rules by the same numbers
    """

    severity: RewriteValidationSeverity = RewriteValidationSeverity.WARNING
    code: RewriteValidationCode = RewriteValidationCode.DUPLICATE_ALTERNATIVE_RULE
    rule_indices: tuple[int, ...] = ()
    message: str = ""

    _kinds: ClassVar[dict[str, Any]] = {
        "severity": RewriteValidationSeverity,
        "code": RewriteValidationCode,
        "rule_indices": "counts",
        "message": "text",
    }


@dataclass(frozen=True, slots=True, repr=False)
class RewriteValidationResult(_Record):
    """The validator's report.

    rewrites: one ValidatedRewrite per input rule, in input order
    issues: every RewriteValidationIssue found
    """

    rewrites: tuple[ValidatedRewrite, ...] = ()
    issues: tuple[RewriteValidationIssue, ...] = ()

    _kinds: ClassVar[dict[str, Any]] = {
        "rewrites": ValidatedRewrite,
        "issues": RewriteValidationIssue,
    }

    def has_errors(self) -> bool:
        """Whether any issue is an ERROR."""
        return any(i.severity == RewriteValidationSeverity.ERROR for i in self.issues)

    def has_warnings(self) -> bool:
        """Whether any issue is a WARNING."""
        return any(i.severity == RewriteValidationSeverity.WARNING for i in self.issues)


# ---------------------------------------------------------------- conversions
#
# The extension's records hold fields of the right types already, so the
# conversions make the package's records without __post_init__'s checks,
# which would double the time a query analysis takes from Python.

_R = TypeVar("_R", bound=_Record)


def _maker(cls: type[_R]) -> Callable[..., _R]:
    """A constructor of `cls` from its field values in order, without the
    checks of __post_init__."""
    names = tuple(f.name for f in fields(_fielded(cls)))
    new = object.__new__
    assign = object.__setattr__

    def make(*values: Any) -> _R:
        record = new(cls)
        for name, value in zip(names, values):
            assign(record, name, value)
        return record

    return make


_parsed_clause = _maker(ParsedClause)
_parsed_query = _maker(ParsedQuery)
_definition = _maker(RewriteDefinition)
_located = _maker(LocatedRewrite)
_validated = _maker(ValidatedRewrite)
_issue = _maker(RewriteValidationIssue)
_result = _maker(RewriteValidationResult)


def parsed_query_of(native: _native.ParsedQuery) -> ParsedQuery:
    clauses = tuple(_parsed_clause(c.occur, c.text, c.quoted) for c in native.clauses)
    return _parsed_query(native.text, clauses)


def analyzed_query_of(native: _native.AnalyzedQuery) -> AnalyzedQuery:
    # Written out rather than through _maker: this runs for every query that
    # the package's QueryAnalyzer analyzes, and the loops of _maker add a
    # fifth to its time.
    new = object.__new__
    assign = object.__setattr__
    clauses = []
    for clause in native.clauses:
        made = new(AnalyzedClause)
        assign(made, "occur", clause.occur)
        assign(made, "text", clause.text)
        assign(made, "quoted", clause.quoted)
        assign(made, "terms", tuple(clause.terms))
        alternatives = []
        for alternative in clause.alternatives:
            other = new(AnalyzedAlternative)
            assign(other, "terms", tuple(alternative.terms))
            assign(other, "kind", alternative.kind)
            alternatives.append(other)
        assign(made, "alternatives", tuple(alternatives))
        clauses.append(made)
    query = new(AnalyzedQuery)
    assign(query, "text", native.text)
    assign(query, "clauses", tuple(clauses))
    return query


def definition_of(native: _native.RewriteDefinition) -> RewriteDefinition:
    return _definition(native.match, native.rewrite, native.kind)


def located_of(native: _native.LocatedRewrite) -> LocatedRewrite:
    return _located(
        definition_of(native.definition),
        native.file,
        native.line,
        native.column,
        native.operator_line,
        native.operator_column,
        native.rewrite_line,
        native.rewrite_column,
    )


def validation_result_of(
    native: _native.RewriteValidationResult,
) -> RewriteValidationResult:
    rewrites = tuple(
        _validated(
            r.rule_index,
            definition_of(r.definition),
            tuple(r.analyzed_match_terms),
            tuple(r.analyzed_rewrite_terms),
        )
        for r in native.rewrites
    )
    issues = tuple(
        _issue(i.severity, i.code, tuple(i.rule_indices), i.message) for i in native.issues
    )
    return _result(rewrites, issues)


Rule: TypeAlias = (
    RewriteDefinition | LocatedRewrite | _native.RewriteDefinition | _native.LocatedRewrite
)


def native_definition(rule: Rule) -> _native.RewriteDefinition:
    """An extension rule of a package or extension rule record, located or not."""
    if isinstance(rule, (LocatedRewrite, _native.LocatedRewrite)):
        definition: RewriteDefinition | _native.RewriteDefinition = rule.definition
    else:
        definition = rule
    if isinstance(definition, _native.RewriteDefinition):
        # Taken as it is (the extension copies it), so that text that is not
        # UTF-8 passes through as the bytes it is.
        return definition
    if isinstance(definition, RewriteDefinition):
        return _native.RewriteDefinition(definition.match, definition.rewrite, definition.kind)
    raise TypeError(f"a rule must be a RewriteDefinition or LocatedRewrite, not {type_name(rule)}")


def native_definitions(rules: Iterable[Rule]) -> list[_native.RewriteDefinition]:
    if isinstance(rules, (str, bytes, bytearray)):
        raise TypeError(f"rules must be a sequence of rules, not a single {type_name(rules)}")
    if not isinstance(rules, Iterable):
        raise TypeError(f"rules must be a sequence of rules, not {type_name(rules)}")
    return [native_definition(rule) for rule in rules]


def native_parsed_query(parsed: ParsedQuery) -> _native.ParsedQuery:
    return _native.ParsedQuery(
        parsed.text,
        [_native.ParsedClause(c.occur, c.text, c.quoted) for c in parsed.clauses],
    )


__all__: Sequence[str] = [
    "AnalyzedAlternative",
    "AnalyzedClause",
    "AnalyzedQuery",
    "LocatedRewrite",
    "ParsedClause",
    "ParsedQuery",
    "RewriteDefinition",
    "RewriteValidationIssue",
    "RewriteValidationResult",
    "ValidatedRewrite",
]
