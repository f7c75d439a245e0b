"""What the package's classes share in building on the classes of `_wordmill`.

The package's service classes are Python subclasses of the extension's
classes, so that the per-text calls (`analyze_terms`, `extract`, ...) are the
extension's functions themselves, with no Python frame in between. They are
inherited as they are: any object put in their place to carry a docstring of
the package's, even a `functools.partial` forwarding from C, would put a
second call in front of every text, which on a short line weighs beside the
analysis itself (bench/python_package.py measures it).
"""

from __future__ import annotations

import operator
import os
import stat
from collections.abc import Iterable
from typing import IO, Any, SupportsIndex, TypeAlias

import _wordmill

# Text parameters take str (encoded to UTF-8) or the raw bytes of a bytes or
# bytearray object, as the extension's do.
Text: TypeAlias = str | bytes | bytearray
# A file path: str, bytes or any os.PathLike of either.
StrOrBytesPath: TypeAlias = str | bytes | os.PathLike[str] | os.PathLike[bytes]


def member_of(enum: Any, value: object, where: str) -> Any:
    """A member of one of the extension's enums, given as the member or as
    its name in any case ("equivalent", "ascii-alphabetic"), as keywords and
    configuration files give it. TypeError for another type, ValueError for
    a name the enum does not have, both naming `where`."""
    if isinstance(value, enum):
        return value
    if not isinstance(value, str):
        raise TypeError(
            f"{where} must be a {enum.__name__} or its name, not {type(value).__name__}"
        )
    members = enum.__members__
    name = value.upper().replace("-", "_")
    if name not in members:
        raise ValueError(f"{where} must be one of {', '.join(members)}, got {value!r}")
    return members[name]


def state_of(instance: object) -> Any:
    """The state an extension object pickles with (its __getstate__)."""
    return instance.__getstate__()


def _slot_values(instance: object) -> dict[str, Any]:
    """The values of the slots a user's subclass declared, by the names they
    are stored under."""
    values = {}
    for cls in type(instance).__mro__:
        slots = cls.__dict__.get("__slots__", ())
        for name in (slots,) if isinstance(slots, str) else slots:
            if name in ("__dict__", "__weakref__"):
                continue
            # A private slot is stored under its mangled name.
            if name.startswith("__") and not name.endswith("__"):
                name = f"_{cls.__name__.lstrip('_')}{name}"
            try:
                values[name] = getattr(instance, name)
            except AttributeError:
                pass  # never assigned
    return values


def reduce_with_own_attributes(instance: object, reduced: Any) -> Any:
    """What pickle, copy and deepcopy make of `instance`, given its class's
    own reduction: that reduction when the instance holds no attributes of a
    user's subclass (its __dict__, or slots the subclass declares; the
    package's and the extension's classes have neither), so that such pickles
    stay as they were; otherwise a call of _rebuild, which makes the object
    as the reduction does and gives it those attributes back."""
    own = dict(getattr(instance, "__dict__", {}))
    slots = _slot_values(instance)
    if not own and not slots:
        return reduced
    make, arguments, state = (*reduced, None)[:3]
    return (_rebuild, (make, arguments, state, own, slots))


class KeepsOwnAttributes:
    """The first base of the package's service and options classes, before
    the extension's class, whose __reduce_ex__ it wraps: a user's subclass of
    one keeps its own attributes through pickle, copy and deepcopy (see
    reduce_with_own_attributes)."""

    __slots__ = ()

    def __reduce_ex__(self, protocol: SupportsIndex) -> Any:
        return reduce_with_own_attributes(self, super().__reduce_ex__(protocol))


def _rebuild(
    make: Any, arguments: tuple[Any, ...], state: Any, own: dict[str, Any], slots: dict[str, Any]
) -> Any:
    made = make(*arguments)
    if state is not None:
        made.__setstate__(state)
    # Into the __dict__ itself, as pickle restores one, past any property.
    if own:
        made.__dict__.update(own)
    for name, value in slots.items():
        setattr(made, name, value)
    return made


# The largest count the extension takes (a std::size_t).
SIZE_MAX = 2**64 - 1


def count(name: str, value: SupportsIndex, least: int = 0) -> int:
    """`value` as an int from `least` to SIZE_MAX, or a ValueError naming
    `name`. A value that is no integer (no __index__, or a bool) is a
    TypeError."""
    if isinstance(value, bool):
        raise TypeError(f"{name} must be an int, not bool")
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an int, not {type(value).__name__}") from None
    if number < least:
        raise ValueError(f"{name} must be at least {least}, got {number}")
    if number > SIZE_MAX:
        raise ValueError(f"{name} must be at most {SIZE_MAX}, got {number}")
    return number


def flag(name: str, value: object) -> bool:
    """`value` if it is a bool, or a TypeError naming `name`."""
    if not isinstance(value, bool):
        raise TypeError(f"{name} must be a bool, not {type(value).__name__}")
    return value


def word_set(name: str, words: Iterable[str]) -> set[str]:
    """The words of an iterable of str as a set; a str itself, which would
    give its characters, is a TypeError."""
    if isinstance(words, (str, bytes, bytearray)):
        raise TypeError(f"{name} must be a collection of str, not a single {type(words).__name__}")
    if not isinstance(words, Iterable):
        raise TypeError(f"{name} must be a collection of str, not {type(words).__name__}")
    result = set()
    for word in words:
        if not isinstance(word, str):
            raise TypeError(f"{name} must hold str, not {type(word).__name__}")
        result.add(word)
    return result


def list_words(words: Iterable[str]) -> set[str]:
    """Words given one by one (options, a configuration's inline list), each
    trimmed as the library trims a line of a word list; blank ones dropped.
    A word that still holds whitespace or a control character can never be
    a token: ValueError naming it."""
    kept = set()
    for word in words:
        try:
            clean = _wordmill.list_word(word)
        except ValueError as error:
            reason = str(error).removeprefix("word ")
            raise ValueError(f"{word!r} {reason} and can never match a token") from None
        if clean:
            kept.add(clean)
    return kept


def read_bounded(stream: IO[bytes], limit: int) -> bytes:
    """All bytes of the stream, read in pieces and refused past `limit`
    (ValueError), so that a source without end (/dev/zero) fails there."""
    chunks: list[bytes] = []
    total = 0
    while True:
        chunk = stream.read(min(_READ_PIECE, limit + 1 - total))
        if not chunk:
            return b"".join(chunks)
        total += len(chunk)
        if total > limit:
            raise ValueError(f"text is longer than the limit of {limit} bytes")
        chunks.append(chunk)


_READ_PIECE = 1 << 20


class NotRegularFileError(OSError):
    """What opens as a FIFO, a device, a socket or a directory (directly or
    through symbolic links), refused before a byte of it is read."""

    def __init__(self, path: StrOrBytesPath) -> None:
        super().__init__(None, "not a regular file", os.fsdecode(path))

    def __str__(self) -> str:
        return f"{self.strerror}: {self.filename}"


def open_regular_file(path: StrOrBytesPath) -> IO[bytes]:
    """The file at `path` opened for reading, if it is a regular file, as
    the library's word-list and rule-file readers open theirs: without
    waiting (a FIFO without a writer would hold the open, and whatever lock
    the caller holds, forever), then refused by what fstat says of the open
    file unless it is a regular file (NotRegularFileError), so that a
    device such as /dev/zero is refused rather than read without end and a
    path switched after a look at it cannot get past. OSError when it
    cannot be opened."""
    _refuse_plainly_irregular(path)
    # The file object owns the descriptor from the moment it is opened: were
    # it opened first and wrapped after, a Ctrl-C as the wrapping returned
    # would have the object close it as it went, and the handler that
    # closes a descriptor not yet wrapped would close it again (EBADF, which
    # reads as a file that cannot be read), or close another file's.
    try:
        stream = open(path, "rb", opener=_open_without_waiting)
    except IsADirectoryError:
        raise NotRegularFileError(path) from None
    try:
        if not stat.S_ISREG(os.fstat(stream.fileno()).st_mode):
            raise NotRegularFileError(path)
    except BaseException:
        stream.close()
        raise
    return stream


def open_regular_descriptor(path: StrOrBytesPath) -> tuple[int, os.stat_result]:
    """A descriptor of the file at `path` open for reading and its fstat,
    by the rules of open_regular_file, for a reader that wants the raw
    descriptor and the file's size and time (the index's folder reading).
    The caller closes the descriptor."""
    _refuse_plainly_irregular(path)
    descriptor = _open_without_waiting(path, os.O_RDONLY)
    try:
        status = os.fstat(descriptor)
        if not stat.S_ISREG(status.st_mode):
            raise NotRegularFileError(path)
    except BaseException:
        os.close(descriptor)
        raise
    return descriptor, status


def _refuse_plainly_irregular(path: StrOrBytesPath) -> None:
    # Some devices act on being opened (a watchdog starts counting), so what
    # is plainly no regular file is not opened at all; the check that counts
    # is the one on the open file, as the path may be switched in between.
    try:
        plainly_not_regular = not stat.S_ISREG(os.stat(path).st_mode)
    except OSError:
        plainly_not_regular = False  # the open says why
    if plainly_not_regular:
        raise NotRegularFileError(path)


def _open_without_waiting(path: str | bytes, flags: int) -> int:
    return os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC | os.O_NOCTTY)


def read_regular_file(path: StrOrBytesPath, limit: int) -> bytes:
    """All bytes of the regular file at `path` (see open_regular_file),
    refused past `limit` bytes (ValueError, as read_bounded)."""
    with open_regular_file(path) as stream:
        return read_bounded(stream, limit)


def path_bytes(path: StrOrBytesPath, name: str = "path") -> bytes:
    """A path for the extension's loader, which takes the bytes of a path:
    the file system's own encoding of a str or os.PathLike (so that a name
    that is not UTF-8 still names its file), bytes as they are. TypeError
    naming `name` for anything else."""
    try:
        return os.fsencode(path)
    except TypeError:
        raise TypeError(
            f"{name} must be a str, bytes or os.PathLike, not {type(path).__name__}"
        ) from None


def texts_argument(name: str, texts: object) -> Any:
    """`texts` for a batch call: anything iterable. The extension refuses a
    single text and items that are no text with errors of its own."""
    if not isinstance(texts, Iterable):
        raise TypeError(f"{name} must be an iterable of texts, not {type(texts).__name__}")
    return texts


def analyzer_argument(analyzer: object) -> _wordmill.Analyzer:
    if not isinstance(analyzer, _wordmill.Analyzer):
        raise TypeError(f"analyzer must be an Analyzer, not {type(analyzer).__name__}")
    return analyzer
