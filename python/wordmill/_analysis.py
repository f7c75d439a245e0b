"""The English analyzer and the term extractor with their options, as the
package gives them: subclasses of the extension's classes that take their
settings as keyword arguments.
"""

from __future__ import annotations

import bisect
import re
import textwrap
from collections.abc import Iterable, Mapping
from typing import TYPE_CHECKING, Any, NamedTuple, SupportsIndex, TypeVar

import _wordmill
from _wordmill import ANY, TermCharacterPolicy, TermColumn, TermCounts, Token

from ._native import (
    KeepsOwnAttributes,
    Text,
    analyzer_argument,
    count,
    flag,
    member_of,
    state_of,
    texts_argument,
)

if TYPE_CHECKING:
    from _wordmill import _ArrowTexts

_Options = TypeVar("_Options", "EnglishAnalyzerOptions", "TermExtractionOptions")


class AnalyzerOption(NamedTuple):
    """One option of EnglishAnalyzerOptions as the library's table gives it:
    the one list from which the package's keywords and docstrings, the
    configuration's keys, the command's flags and explain's stages are
    made. The rules and the tokenizer arguments are the library's own
    (`_wordmill.set_english_options`, `_wordmill.tokenizer_text`)."""

    name: str
    kind: str  # "switch", "words", "choice" or "mapping"
    default: Any  # the record's default: a bool, a str, an empty set or dict
    stage: str  # the stage it switches on, as `wordmill explain` names it, or ""
    stage_order: int  # that stage's place after the tokenizer, or 0
    argument: str  # the tokenizer's argument: a switch's own, a choice's name, a list's
    file_argument: str  # the tokenizer argument of a list file, or ""
    entry: str  # one entry as messages name it ("stop word")
    entry_flag: str  # the command's flag of one entry, or ""
    choices: tuple[str, ...]  # a choice's values
    help: str


ANALYZER_OPTIONS = tuple(AnalyzerOption(*row) for row in _wordmill.EnglishAnalyzerOptions.OPTIONS)
_ENGLISH_FIELDS = tuple(option.name for option in ANALYZER_OPTIONS)
# The switches of the chain's stages; use_default_stop_words only changes
# what the stop-word stage removes.
_ENGLISH_FLAGS = tuple(
    option.name for option in ANALYZER_OPTIONS if option.kind == "switch" and option.stage
)
_TERM_FIELDS = ("min_term_length", "keep_numeric_terms", "character_policy")


def _from_state(cls: type[_Options], state: object) -> _Options:
    # Options records, analyzers and extractors pickle their options as the
    # options record's own state, so that state makes a copy of them.
    options: Any = cls.__new__(cls)
    options.__setstate__(state)
    made: _Options = options
    return made


def _set_english(options: _wordmill.EnglishAnalyzerOptions, changes: dict[str, Any]) -> None:
    # The library's one conversion and its rules, shared with the
    # configuration, the command line and the tokenizer arguments.
    _wordmill.set_english_options(options, changes)


def _set_terms(options: _wordmill.TermExtractionOptions, changes: dict[str, Any]) -> None:
    if "min_term_length" in changes:
        options.min_term_length = count("min_term_length", changes["min_term_length"], least=1)
    if "keep_numeric_terms" in changes:
        options.keep_numeric_terms = flag("keep_numeric_terms", changes["keep_numeric_terms"])
    if "character_policy" in changes:
        options.character_policy = _policy(changes["character_policy"])


def _policy(value: object) -> TermCharacterPolicy:
    """A TermCharacterPolicy, or its name in any case ("alphabetic"), as a
    configuration file names it."""
    policy: TermCharacterPolicy = member_of(TermCharacterPolicy, value, "character_policy")
    return policy


def _given(values: dict[str, Any]) -> dict[str, Any]:
    return {name: value for name, value in values.items() if value is not None}


def _shown_value(value: object) -> str:
    if isinstance(value, dict):
        return "{" + ", ".join(f"{k!r}: {value[k]!r}" for k in sorted(value)) + "}"
    if isinstance(value, set):
        return "{" + ", ".join(repr(word) for word in sorted(value)) + "}" if value else "set()"
    if isinstance(value, TermCharacterPolicy):
        return str(value)
    return repr(value)


def _options_repr(options: object, fields: tuple[str, ...], defaults: object) -> str:
    # The fields that differ from the defaults, which is what makes the
    # options these ones.
    shown = [
        f"{name}={_shown_value(getattr(options, name))}"
        for name in fields
        if getattr(options, name) != getattr(defaults, name)
    ]
    return f"{type(options).__name__}({', '.join(shown)})"


class EnglishAnalyzerOptions(KeepsOwnAttributes, _wordmill.EnglishAnalyzerOptions):
    # The docstring, made from the library's table of options, is set below.

    __slots__ = ()

    def __init__(
        self,
        *,
        unicode_normalization: bool | None = None,
        lowercase: bool | None = None,
        english_possessive: bool | None = None,
        stop_filter: bool | None = None,
        stemming: bool | None = None,
        ascii_folding: bool | None = None,
        use_default_stop_words: bool | None = None,
        stop_words: Iterable[str] | None = None,
        stem_exclusion_set: Iterable[str] | None = None,
        split_word_parts: bool | None = None,
        split_at_joiners: bool | None = None,
        unify_apostrophes: bool | None = None,
        stemmer: str | None = None,
        stem_overrides: Mapping[str, str] | None = None,
    ) -> None:
        """Options with the given fields, the others at their defaults."""
        super().__init__()
        _set_english(
            self,
            _given(
                {
                    "unicode_normalization": unicode_normalization,
                    "lowercase": lowercase,
                    "english_possessive": english_possessive,
                    "stop_filter": stop_filter,
                    "stemming": stemming,
                    "ascii_folding": ascii_folding,
                    "use_default_stop_words": use_default_stop_words,
                    "stop_words": stop_words,
                    "stem_exclusion_set": stem_exclusion_set,
                    "split_word_parts": split_word_parts,
                    "split_at_joiners": split_at_joiners,
                    "unify_apostrophes": unify_apostrophes,
                    "stemmer": stemmer,
                    "stem_overrides": stem_overrides,
                }
            ),
        )

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, _wordmill.EnglishAnalyzerOptions):
            return NotImplemented
        return all(getattr(self, name) == getattr(other, name) for name in _ENGLISH_FIELDS)

    __hash__ = None  # type: ignore[assignment]  # a mutable record

    def __repr__(self) -> str:
        return _options_repr(self, _ENGLISH_FIELDS, _wordmill.EnglishAnalyzerOptions())


def _options_doc() -> str:
    fields = []
    for option in ANALYZER_OPTIONS:
        if option.kind in ("switch", "choice"):
            default = repr(option.default)
        elif option.kind == "words":
            default = "none (any collection of str)"
        else:
            default = "none (a mapping of str to str)"
        if option.choices:
            entry_choices = ", ".join(repr(choice) for choice in option.choices)
            option = option._replace(help=f"{option.help}, one of {entry_choices}")
        entry = f"{option.name}: {option.help}; default {default}"
        fields.append(textwrap.fill(entry, width=76, initial_indent="", subsequent_indent="    "))
    return (
        "Options of EnglishAnalyzer, a mutable record; the fields are keyword\n"
        "arguments of the constructor and attributes:\n\n"
        + "\n".join(fields)
        + "\n\nStop words given make use_default_stop_words False. An analyzer copies\n"
        "its options when it is made, so changing them later has no effect on it.\n"
        "Set attributes are read as copies: change them by assigning a new set.\n"
        "Options compare equal when their fields are."
    )


EnglishAnalyzerOptions.__doc__ = _options_doc()


class EnglishAnalyzer(KeepsOwnAttributes, _wordmill.EnglishAnalyzer):
    """English analysis: word-break tokens, NFKC, possessives, lowercase, stop
    words, stem exclusions, stemming (Porter's, or a word's override) and
    optional ASCII folding; on
    request, the word parts of identifiers and one apostrophe.

    EnglishAnalyzer(stemming=False, stop_words=["a", "the"]) takes the fields
    of EnglishAnalyzerOptions as keyword arguments; EnglishAnalyzer(options)
    copies an options record, and keywords given with it replace its fields.
    The analyzer never changes after it is made; `options` gives a copy of
    its options.

    The calls on one text are the extension's own functions, inherited
    unchanged so that they cost what they cost on `_wordmill.EnglishAnalyzer`
    (their help() is pybind11's signature); their bound methods pickle, also
    with cloudpickle and dill, so `a.analyze_terms` can be handed to worker
    processes. A text is a str, or the UTF-8 bytes of a bytes or bytearray
    object:

    analyzer(text): analyze_terms(text), so that an analyzer is a function of a text.
    analyze(text): The tokens of the text, with UTF-16 offsets, positions and increments.
    analyze_terms(text): The terms of analyze(text), in order.
    analyze_term(text): The first term of the text, or None when no token remains.
    analyze_to_string(text, separator=" "): The terms joined with the separator.
    normalize(text): The whole text normalized (NFKC, lowercase, folding as switched on), not tokenized.

    str_offsets(text, tokens) gives the tokens' UTF-16 offsets as str indices.
    """

    __slots__ = ()

    def __init__(
        self,
        options: _wordmill.EnglishAnalyzerOptions | None = None,
        /,
        *,
        unicode_normalization: bool | None = None,
        lowercase: bool | None = None,
        english_possessive: bool | None = None,
        stop_filter: bool | None = None,
        stemming: bool | None = None,
        ascii_folding: bool | None = None,
        use_default_stop_words: bool | None = None,
        stop_words: Iterable[str] | None = None,
        stem_exclusion_set: Iterable[str] | None = None,
        split_word_parts: bool | None = None,
        split_at_joiners: bool | None = None,
        unify_apostrophes: bool | None = None,
        stemmer: str | None = None,
        stem_overrides: Mapping[str, str] | None = None,
    ) -> None:
        """An analyzer with a copy of `options` (or the defaults), the given fields replaced."""
        if options is None:
            made = EnglishAnalyzerOptions()
        elif isinstance(options, _wordmill.EnglishAnalyzerOptions):
            made = _from_state(EnglishAnalyzerOptions, state_of(options))
        else:
            raise TypeError(
                f"options must be an EnglishAnalyzerOptions, not {type(options).__name__}"
            )
        _set_english(
            made,
            _given(
                {
                    "unicode_normalization": unicode_normalization,
                    "lowercase": lowercase,
                    "english_possessive": english_possessive,
                    "stop_filter": stop_filter,
                    "stemming": stemming,
                    "ascii_folding": ascii_folding,
                    "use_default_stop_words": use_default_stop_words,
                    "stop_words": stop_words,
                    "stem_exclusion_set": stem_exclusion_set,
                    "split_word_parts": split_word_parts,
                    "split_at_joiners": split_at_joiners,
                    "unify_apostrophes": unify_apostrophes,
                    "stemmer": stemmer,
                    "stem_overrides": stem_overrides,
                }
            ),
        )
        super().__init__(made)

    @property
    def options(self) -> EnglishAnalyzerOptions:
        """A new copy of the options the analyzer was made from."""
        return _from_state(EnglishAnalyzerOptions, state_of(self))

    def __repr__(self) -> str:
        return repr(self.options).replace("EnglishAnalyzerOptions(", "EnglishAnalyzer(", 1)

    @staticmethod
    def default_stop_words() -> set[str]:
        """A new set holding the 33 built-in English stop words."""
        return _wordmill.EnglishAnalyzer.default_stop_words()

    def analyze_terms_batch(
        self, texts: Iterable[Text], threads: SupportsIndex = 0
    ) -> list[list[str]]:
        """analyze_terms of every text, in input order, computed on `threads`
        threads (0: one per usable CPU) without holding the interpreter
        lock."""
        return super().analyze_terms_batch(
            texts_argument("texts", texts), count("threads", threads)
        )

    def count_terms_batch(
        self, texts: Iterable[Text] | _ArrowTexts, threads: SupportsIndex = 0
    ) -> dict[str, int]:
        """How often each term occurs in the analyze_terms of all the texts
        together, keys in order of first occurrence (as collections.Counter
        over analyze_terms_batch gives them), counted on `threads` threads
        (0: one per usable CPU) without holding the interpreter lock; the
        texts and errors are those of analyze_terms_batch. An Arrow column is counted
        as count_terms_arrow counts it."""
        return super().count_terms_batch(texts_argument("texts", texts), count("threads", threads))

    def count_terms_arrow(self, texts: _ArrowTexts, threads: SupportsIndex = 0) -> dict[str, int]:
        """count_terms_batch of the texts of an Arrow column of strings, read
        in place (a null text has no terms); TypeError for a column of
        another type."""
        return super().count_terms_arrow(texts, count("threads", threads))

    def count_terms_table(
        self, texts: Iterable[Text] | _ArrowTexts, threads: SupportsIndex = 0
    ) -> TermCounts:
        """count_terms_batch as an Arrow table of columns term (string) and
        count (int64), in the same order, for pyarrow.table, polars.DataFrame
        or DuckDB to take through __arrow_c_stream__."""
        return super().count_terms_table(texts_argument("texts", texts), count("threads", threads))

    def analyze_terms_arrow(
        self, texts: _ArrowTexts, threads: SupportsIndex = 0, large: bool = True
    ) -> TermColumn:
        """analyze_terms of every text of an Arrow column of strings (a null
        text gives a null list), read in place and computed on `threads`
        threads (0: one per usable CPU) without holding the interpreter lock;
        TypeError for a column of another type. The column is
        large_list<large_string>, or list<string> when `large` is False
        (ValueError if its terms do not fit 32-bit offsets)."""
        return super().analyze_terms_arrow(texts, count("threads", threads), flag("large", large))


class TermExtractionOptions(KeepsOwnAttributes, _wordmill.TermExtractionOptions):
    """Options of TermExtractor, a mutable record; the fields are keyword
    arguments of the constructor and attributes:

    min_term_length: least number of code points of a kept term, at least 1;
        default 1
    keep_numeric_terms: when False, terms made only of decimal digits are
        dropped; default True
    character_policy: which characters a kept term may hold, a
        TermCharacterPolicy or its name in any case ("alphabetic"); default ANY

    An extractor copies its options when it is made. Options compare equal
    when their fields are.
    """

    __slots__ = ()

    def __init__(
        self,
        *,
        min_term_length: SupportsIndex = 1,
        keep_numeric_terms: bool = True,
        character_policy: TermCharacterPolicy | str = ANY,
    ) -> None:
        """Options with the given fields, the others at their defaults."""
        super().__init__()
        _set_terms(
            self,
            {
                "min_term_length": min_term_length,
                "keep_numeric_terms": keep_numeric_terms,
                "character_policy": character_policy,
            },
        )

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, _wordmill.TermExtractionOptions):
            return NotImplemented
        return all(getattr(self, name) == getattr(other, name) for name in _TERM_FIELDS)

    __hash__ = None  # type: ignore[assignment]  # a mutable record

    def __repr__(self) -> str:
        return _options_repr(self, _TERM_FIELDS, _wordmill.TermExtractionOptions())


class TermExtractor(KeepsOwnAttributes, _wordmill.TermExtractor):
    """Index terms: the analyzer's terms that pass the length, numeric and
    character tests.

    TermExtractor(analyzer, min_term_length=3) takes the fields of
    TermExtractionOptions as keyword arguments; TermExtractor(analyzer,
    options) copies an options record, and keywords given with it replace
    its fields. The extractor keeps its analyzer alive; `analyzer` gives it
    back and `options` a copy of the options.

    The calls on one text are the extension's own functions, inherited
    unchanged so that they cost what they cost on `_wordmill.TermExtractor`
    (their help() is pybind11's signature); their bound methods pickle, also
    with cloudpickle and dill:

    extract(text): The kept terms of the text, in order, duplicates kept.
    extract_one(text): The first kept term, or None.
    extract_joined(text, separator=" "): The kept terms joined with the separator.
    keep_term(term): Whether extract keeps an analyzed term (the length, numeric and character tests).
    """

    __slots__ = ()

    def __init__(
        self,
        analyzer: _wordmill.Analyzer,
        options: _wordmill.TermExtractionOptions | None = None,
        *,
        min_term_length: SupportsIndex | None = None,
        keep_numeric_terms: bool | None = None,
        character_policy: TermCharacterPolicy | str | None = None,
    ) -> None:
        """An extractor on `analyzer` with a copy of `options` (or the defaults), the
        given fields replaced; ValueError for a min_term_length below 1."""
        if options is None:
            made = TermExtractionOptions()
        elif isinstance(options, _wordmill.TermExtractionOptions):
            made = _from_state(TermExtractionOptions, state_of(options))
        else:
            raise TypeError(
                f"options must be a TermExtractionOptions, not {type(options).__name__}"
            )
        _set_terms(
            made,
            _given(
                {
                    "min_term_length": min_term_length,
                    "keep_numeric_terms": keep_numeric_terms,
                    "character_policy": character_policy,
                }
            ),
        )
        super().__init__(analyzer_argument(analyzer), made)

    @property
    def analyzer(self) -> _wordmill.Analyzer:
        """The analyzer object given to the constructor."""
        analyzer: _wordmill.Analyzer = state_of(self)[0]
        return analyzer

    @property
    def options(self) -> TermExtractionOptions:
        """A new copy of the options the extractor was made with."""
        return _from_state(TermExtractionOptions, state_of(self)[1])

    def __repr__(self) -> str:
        shown = repr(self.options)[len("TermExtractionOptions(") : -1]
        return f"TermExtractor({self.analyzer!r}{', ' + shown if shown else ''})"

    def extract_batch(self, texts: Iterable[Text], threads: SupportsIndex = 0) -> list[list[str]]:
        """extract of every text, in input order, computed on `threads`
        threads (0: one per usable CPU) without holding the interpreter
        lock."""
        return super().extract_batch(texts_argument("texts", texts), count("threads", threads))

    def extract_arrow(
        self, texts: _ArrowTexts, threads: SupportsIndex = 0, large: bool = True
    ) -> TermColumn:
        """extract of every text of an Arrow column of strings (a null text
        gives a null list), read in place and computed on `threads` threads
        (0: one per usable CPU) without holding the interpreter lock;
        TypeError for a column of another type. `large` as for
        analyze_terms_arrow."""
        return super().extract_arrow(texts, count("threads", threads), flag("large", large))


# The characters that UTF-16 writes as two code units.
_BEYOND_BMP = re.compile("[\U00010000-\U0010ffff]")


def str_offsets(text: str, tokens: Iterable[Token]) -> list[tuple[int, int]]:
    """Each token's (start, end) as indices into the str `text`, so that
    text[start:end] is the text the token was made from.

    A token's start_offset and end_offset count the UTF-16 code units of
    the analyzed text, as search engines and browsers count them; a
    character beyond the Basic Multilingual Plane (an emoji, most
    historic scripts) is one str character but two UTF-16 units. `text`
    must be the text the tokens came from. ValueError for an offset
    beyond the end of the text or inside such a character's pair of
    units.
    """
    if not isinstance(text, str):
        raise TypeError(f"text must be a str, not {type(text).__name__}")
    # The UTF-16 offset of each character beyond the BMP, in order: the
    # character's str index plus the one extra unit of each before it.
    wide = [match.start() + rank for rank, match in enumerate(_BEYOND_BMP.finditer(text))]
    units = len(text) + len(wide)
    offsets = []
    for number, token in enumerate(tokens):
        pair = []
        for name, offset in (("start", token.start_offset), ("end", token.end_offset)):
            if offset > units:
                raise ValueError(
                    f"token {number} {name}s at UTF-16 offset {offset},"
                    f" beyond the text's {units} UTF-16 code units"
                )
            before = bisect.bisect_left(wide, offset) if wide else 0
            if before and wide[before - 1] + 1 == offset:
                raise ValueError(
                    f"token {number} {name}s at UTF-16 offset {offset}, inside the"
                    f" surrogate pair of {text[offset - before]!r}"
                )
            pair.append(offset - before)
        offsets.append((pair[0], pair[1]))
    return offsets
