"""Python bindings for the wordmill English analysis library"""

import os
from collections.abc import Iterable, Iterator
from collections.abc import Set as AbstractSet
from typing import ClassVar, Protocol, SupportsIndex, TypeAlias, overload

from typing_extensions import CapsuleType

from . import query as query

class _pybind11_type(type):
    """The metaclass of the module's classes (pybind11_builtins.pybind11_type)."""

class _pybind11_object(metaclass=_pybind11_type):
    """The base of the module's classes (pybind11_builtins.pybind11_object)."""

# Text parameters take str (encoded to UTF-8) or the raw bytes of a bytes or
# bytearray object.
_Text: TypeAlias = str | bytes | bytearray

# Arrow columns, exported through Arrow's PyCapsule interface (pyarrow arrays
# and chunked arrays, polars series, DuckDB results, ...).
class _ArrowArrayExporter(Protocol):
    def __arrow_c_array__(
        self, requested_schema: object | None = None
    ) -> tuple[CapsuleType, CapsuleType]: ...

class _ArrowStreamExporter(Protocol):
    def __arrow_c_stream__(self, requested_schema: object | None = None) -> CapsuleType: ...

_ArrowTexts: TypeAlias = _ArrowArrayExporter | _ArrowStreamExporter

class Token(_pybind11_object):
    """One token of an analyzed text, as returned by EnglishAnalyzer.analyze.

    An immutable value: its attributes are read-only, tokens compare equal
    and hash alike when all their fields are equal, and the repr is the
    constructor call that makes an equal token.
    """

    def __init__(
        self,
        text: str,
        start_offset: SupportsIndex,
        end_offset: SupportsIndex,
        position: SupportsIndex = 0,
        position_increment: SupportsIndex = 1,
        keyword: bool = False,
    ) -> None:
        """A token with these fields; the counts are ints of at least 0, and
        end_offset is not before start_offset."""
    def __eq__(self, arg0: object, /) -> bool: ...
    def __hash__(self) -> int: ...
    @property
    def text(self) -> str:
        """The normalized (possibly stemmed or folded) term."""
    @property
    def start_offset(self) -> int:
        """Start in the analyzed text, in UTF-16 code units."""
    @property
    def end_offset(self) -> int:
        """End (exclusive) in the analyzed text, in UTF-16 code units."""
    @property
    def position(self) -> int:
        """Zero-based position in the token stream."""
    @property
    def position_increment(self) -> int:
        """Distance in positions from the previous token; above 1 after removed stop words."""
    @property
    def keyword(self) -> bool:
        """True for tokens in the stem exclusion set, which are never stemmed."""

class TermCharacterPolicy(_pybind11_object):
    """Which characters a term kept by TermExtractor may hold.

    Values that are not members behave like ANY.
    """

    ANY: ClassVar[TermCharacterPolicy]
    """No test."""
    ALPHABETIC: ClassVar[TermCharacterPolicy]
    """Non-empty, and every code point is a Unicode letter."""
    ASCII_ALPHABETIC: ClassVar[TermCharacterPolicy]
    """Non-empty, and every byte is A-Z or a-z."""
    __members__: ClassVar[dict[str, TermCharacterPolicy]]
    """The members by name."""

    def __init__(self, value: SupportsIndex) -> None:
        """The member with this value; any int is accepted (other values are named "???")."""
    def __eq__(self, other: object, /) -> bool:
        """Equal only to a TermCharacterPolicy of the same value; never equal to an int."""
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

ANY: TermCharacterPolicy
"""TermCharacterPolicy.ANY"""
ALPHABETIC: TermCharacterPolicy
"""TermCharacterPolicy.ALPHABETIC"""
ASCII_ALPHABETIC: TermCharacterPolicy
"""TermCharacterPolicy.ASCII_ALPHABETIC"""

class Analyzer(_pybind11_object):
    """Base class of the analyzers; accepted wherever an analyzer is expected.

    It cannot be instantiated; use EnglishAnalyzer.
    """

class EnglishAnalyzerOptions(_pybind11_object):
    """Options of EnglishAnalyzer; a plain mutable record.

    An analyzer copies its options when it is made, so changing them later has
    no effect on it. Set attributes are read as copies: change them by
    assigning a new set.
    """

    def __init__(self) -> None:
        """The defaults: every step on except ascii_folding, default stop words, no exclusions."""
    OPTIONS: ClassVar[
        tuple[tuple[str, str, object, str, int, str, str, str, str, tuple[str, ...], str], ...]
    ]
    """The library's table of the fields, in their order: (name, kind: "switch",
    "words", "choice" or "mapping", the default, the stage it switches on or "",
    the stage's place after the tokenizer or 0, its tokenizer argument, its list
    file's tokenizer argument or "", the name of one entry, the command's flag of
    one entry or "", a choice's values, one line of help)."""
    unicode_normalization: bool
    """NFKC-normalize each token (and the text in normalize). Default True."""
    lowercase: bool
    """Lowercase each token (and the text in normalize). Default True."""
    english_possessive: bool
    """Strip a trailing apostrophe-s from each token. Default True."""
    stop_filter: bool
    """Remove stop words. Default True."""
    stemming: bool
    """Stem tokens that are not keywords, with the stemmer chosen or a word's
    override. Default True."""
    ascii_folding: bool
    """Fold tokens (and the text in normalize) to ASCII. Default False."""
    use_default_stop_words: bool
    """Use EnglishAnalyzer.default_stop_words() and ignore stop_words. Default True."""
    @property
    def stop_words(self) -> set[str]:
        """Stop words used when use_default_stop_words is False (a copy). Default empty."""
    @stop_words.setter
    def stop_words(self, value: AbstractSet[str], /) -> None: ...
    @property
    def stem_exclusion_set(self) -> set[str]:
        """Words whose tokens are marked keyword and not stemmed (a copy). Default empty."""
    @stem_exclusion_set.setter
    def stem_exclusion_set(self, value: AbstractSet[str], /) -> None: ...
    split_word_parts: bool
    """Replace a token of several word parts by its parts, each a token: cut at
    "_", at "." between letters, between a lower-case and an upper-case letter,
    before the last capital of a run that a lower-case letter follows, and
    between letters and digits. Default False."""
    split_at_joiners: bool
    """With split_word_parts, also cut at "@" between letters or digits and at
    an apostrophe between letters unless a final s follows it (John's stays
    whole), dropping them: jloup@gzip.org to jloup gzip org, gzip'd to gzip d.
    An analyzer refuses it without split_word_parts. Default False."""
    unify_apostrophes: bool
    """Read U+2019 and U+FF07 in a token (and the text in normalize) as the
    apostrophe "'", before the possessive is stripped. Default False."""
    stemmer: str
    """The stemming algorithm, one of the table's choices. Default "porter"."""
    @property
    def stem_overrides(self) -> dict[str, str]:
        """Words and the stems they get instead of the stemmer's (a copy). Default empty."""
    @stem_overrides.setter
    def stem_overrides(self, value: dict[str, str], /) -> None: ...

def set_english_options(options: EnglishAnalyzerOptions, settings: dict[str, object]) -> None:
    """Sets the options named in `settings` by the library's rules: stop words
    replace the built-in ones, split_word_parts set False turns split_at_joiners
    off unless that is set too, a choice takes only its values. TypeError for a
    value of the wrong kind, ValueError for an unknown name, a value not
    allowed or split_at_joiners without split_word_parts; either has an
    `option` attribute naming the option."""

def tokenizer_text(options: EnglishAnalyzerOptions) -> str:
    """The `tokenize` text of an FTS5 table analyzed with the options; ValueError
    for a word that can never be a token, or split_at_joiners without
    split_word_parts."""

def options_from_tokenizer_text(text: str) -> EnglishAnalyzerOptions:
    """The options of a `tokenize` text of the wordmill tokenizer, read as the
    tokenizer reads it, files refused; ValueError for a text it refuses."""

def read_stem_override_list(
    path: str | bytes | os.PathLike[str] | os.PathLike[bytes],
) -> dict[str, str]:
    """The stem overrides of a list file, one `word => stem` a line, read with the
    bounds and refusals of read_word_list."""

class EnglishAnalyzer(Analyzer):
    """English analysis: word-break tokens, NFKC, possessives, lowercase, stop words,
    stem exclusions, stemming and optional ASCII folding."""

    @overload
    def __init__(self) -> None:
        """An analyzer with the default options."""
    @overload
    def __init__(self, arg0: EnglishAnalyzerOptions, /) -> None:
        """An analyzer with a copy of the given options."""
    def analyze(self, arg0: _Text, /) -> list[Token]:
        """The tokens of the text, with UTF-16 offsets, positions and increments."""
    def analyze_terms(self, arg0: _Text, /) -> list[str]:
        """The terms of analyze(text), in order."""
    def __call__(self, arg0: _Text, /) -> list[str]:
        """analyze_terms(text): an analyzer is a function from a text to its terms."""
    def analyze_term(self, arg0: _Text, /) -> str | None:
        """The first term of the text, or None when no token remains."""
    def analyze_to_string(self, text: _Text, separator: _Text = " ") -> str:
        """The terms joined with the separator."""
    def normalize(self, arg0: _Text, /) -> str:
        """The whole text normalized (NFKC, lowercase, folding as switched on), not tokenized."""
    @staticmethod
    def default_stop_words() -> set[str]:
        """A new set holding the 33 built-in English stop words."""
    def analyze_terms_batch(
        self, texts: Iterable[_Text], threads: SupportsIndex = 0
    ) -> list[list[str]]:
        """analyze_terms of every text, in input order, computed on `threads` threads
        (0: one per usable CPU) without holding the interpreter lock."""
    def count_terms_batch(
        self, texts: Iterable[_Text] | _ArrowTexts, threads: SupportsIndex = 0
    ) -> dict[str, int]:
        """How often each term occurs in the analyze_terms of all the texts together,
        keys in order of first occurrence (as collections.Counter over
        analyze_terms_batch gives them), counted on `threads` threads (0: one per usable CPU)
        without holding the interpreter lock. Errors as analyze_terms_batch. An Arrow
        column is counted as count_terms_arrow counts it."""
    def count_terms_arrow(self, texts: _ArrowTexts, threads: SupportsIndex = 0) -> dict[str, int]:
        """count_terms_batch of the texts of an Arrow column of strings, read in place
        (null texts have no terms); TypeError for a column of another type."""
    def count_terms_table(
        self, texts: Iterable[_Text] | _ArrowTexts, threads: SupportsIndex = 0
    ) -> TermCounts:
        """count_terms_batch as an Arrow table of columns term (string) and count (int64),
        in the same order, taken through __arrow_c_stream__."""
    def analyze_terms_arrow(
        self, texts: _ArrowTexts, threads: SupportsIndex = 0, large: bool = True
    ) -> TermColumn:
        """analyze_terms of every text of an Arrow column of strings (a null text gives a
        null list), read in place and computed on `threads` threads (0: one per usable CPU)
        without holding the interpreter lock; TypeError for a column of another type. The
        column is large_list<large_string>, or list<string> when `large` is False
        (ValueError if its terms do not fit 32-bit offsets)."""

class TermExtractionOptions(_pybind11_object):
    """Options of TermExtractor; a plain mutable record, copied by the extractor."""

    def __init__(self) -> None:
        """The defaults: min_term_length 1, keep_numeric_terms True, character_policy ANY."""
    @property
    def min_term_length(self) -> int:
        """Least number of code points of a kept term; the extractor refuses 0."""
    @min_term_length.setter
    def min_term_length(self, value: SupportsIndex, /) -> None: ...
    keep_numeric_terms: bool
    """When False, terms made only of decimal digits are dropped."""
    character_policy: TermCharacterPolicy
    """Which characters a kept term may hold."""

class TermExtractor(_pybind11_object):
    """Index terms: the analyzer's terms that pass the length, numeric and character tests.

    The extractor keeps its analyzer alive.
    """

    def __init__(
        self, analyzer: Analyzer, options: TermExtractionOptions = TermExtractionOptions()
    ) -> None:
        """Raises ValueError when options.min_term_length is 0."""
    def extract(self, arg0: _Text, /) -> list[str]:
        """The kept terms of the text, in order, duplicates kept."""
    def extract_one(self, arg0: _Text, /) -> str | None:
        """The first kept term, or None."""
    def extract_joined(self, text: _Text, separator: _Text = " ") -> str:
        """The kept terms joined with the separator."""
    def keep_term(self, arg0: _Text, /) -> bool:
        """Whether extract keeps an analyzed term (the length, numeric and character tests)."""
    def extract_batch(self, texts: Iterable[_Text], threads: SupportsIndex = 0) -> list[list[str]]:
        """extract of every text, in input order, computed on `threads` threads
        (0: one per usable CPU) without holding the interpreter lock."""
    def extract_arrow(
        self, texts: _ArrowTexts, threads: SupportsIndex = 0, large: bool = True
    ) -> TermColumn:
        """extract of every text of an Arrow column of strings (a null text gives a
        null list), read in place and computed on `threads` threads (0: one per usable CPU)
        without holding the interpreter lock; TypeError for a column of another type.
        `large` as for analyze_terms_arrow."""

class TermColumn(_pybind11_object):
    """The term lists of a column of texts as an Arrow column of type
    large_list<large_string>, or list<string> (made with large=False), made by
    analyze_terms_arrow and extract_arrow.

    Arrow consumers (pyarrow.array, polars.Series, DuckDB) take it without a copy,
    and in any of list or large_list of string or large_string when they ask for
    one. It is a read-only collections.abc.Sequence of the lists (each a list of
    str, a null list None): a slice is a new TermColumn. It pickles as its Arrow
    buffers and cannot be made from Python otherwise.
    """

    def __len__(self) -> int:
        """The number of lists, null ones included."""
    @overload
    def __getitem__(self, arg0: SupportsIndex, /) -> list[str] | None: ...
    @overload
    def __getitem__(self, arg0: slice, /) -> TermColumn: ...
    def __iter__(self) -> Iterator[list[str] | None]: ...
    def __reversed__(self) -> Iterator[list[str] | None]: ...
    def __contains__(self, arg0: object, /) -> bool: ...
    def count(self, arg0: object, /) -> int: ...
    def index(
        self, value: object, start: SupportsIndex = 0, stop: SupportsIndex = 9223372036854775807
    ) -> int: ...
    def to_pylist(self) -> list[list[str] | None]:
        """Each list as a list of str, a null list as None."""
    def __arrow_c_schema__(self) -> CapsuleType:
        """An "arrow_schema" capsule describing the column's own type."""
    def __arrow_c_array__(
        self, requested_schema: object | None = None
    ) -> tuple[CapsuleType, CapsuleType]:
        """Capsules "arrow_schema" and "arrow_array" of the column, which keep it
        alive, in the requested list or large_list of string or large_string (its
        own type for None); TypeError for a request of another type, ValueError
        when the terms do not fit the requested 32-bit offsets."""

class TermCounts(_pybind11_object):
    """The counts of count_terms_table: an Arrow table of columns term (string)
    and count (int64), one row per distinct term in order of first occurrence,
    that pyarrow.table, polars.DataFrame and DuckDB take through
    __arrow_c_stream__. It pickles as its Arrow buffers and cannot be made from
    Python otherwise.
    """

    def __len__(self) -> int:
        """The number of distinct terms."""
    def __arrow_c_schema__(self) -> CapsuleType:
        """An "arrow_schema" capsule describing struct<term: string, count: int64>."""
    def __arrow_c_stream__(self, requested_schema: object | None = None) -> CapsuleType:
        """An "arrow_array_stream" capsule of the table, with the term column as string
        or large_string and the field names as requested; TypeError for a request of
        another type."""

def read_word_list(path: str | bytes | os.PathLike[str] | os.PathLike[bytes]) -> set[str]:
    """The words of a word-list file: UTF-8 text with one word a line, each line
    trimmed of Unicode whitespace, blank lines and lines starting with "#" skipped.

    Only a regular file of at most 64 MiB is read, so a device or a FIFO fails at
    once. RuntimeError when the file cannot be opened or read, is no regular file
    or is larger; ValueError when it is not UTF-8 or a word holds whitespace or a
    control character, with the line. Messages end with ": " and the path; a path
    holding a NUL byte is a TypeError."""

def parse_word_list(text: _Text, name: _Text = "<text>") -> set[str]:
    """The words of a word list given as its text, read as read_word_list reads a
    file; `name` stands for it in messages. ValueError as read_word_list."""

def list_word(word: _Text) -> str:
    """One word given on its own (an option, an entry of a configuration's list),
    trimmed as a line of a word list is, "#" kept; "" when nothing is left.
    ValueError when it is not UTF-8 or what is left holds whitespace or a
    control character."""

def _html_visible_text(page: bytes, check_utf8: bool = False) -> tuple[str, str] | None:
    """The package's one-pass reading of an HTML page's UTF-8 bytes: its
    visible text and its title ("" for none), or None for a page the reading
    does not follow (and, with check_utf8, for bytes that are not UTF-8)."""

def _porter2_stem(word: str) -> str:
    """The porter2 stem of one lowercased word, for tests against another
    implementation of the algorithm."""
