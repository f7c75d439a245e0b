"""What the package's classes share in building on the classes of `_wordmill`.

The package's service classes are Python subclasses of the extension's
classes, so that the per-text calls (`analyze_terms`, `extract`, ...) are the
extension's functions themselves, with no Python frame in between; `native`
gives such an inherited function the package's signature and docstring
without wrapping it in Python code.
"""

from __future__ import annotations

import functools
import inspect
import operator
import os
from collections.abc import Callable, Iterable
from typing import Any, SupportsIndex, TypeAlias, TypeVar

import _wordmill

# Text parameters take str (encoded to UTF-8) or the raw bytes of a bytes or
# bytearray object, as the extension's do.
Text: TypeAlias = str | bytes | bytearray
# A file path: str, bytes or any os.PathLike of either.
StrOrBytesPath: TypeAlias = str | bytes | os.PathLike[str] | os.PathLike[bytes]

_F = TypeVar("_F", bound=Callable[..., Any])

# pybind11 attaches methods to its classes as `instancemethod` objects, the
# C-level descriptor that binds any callable as a method. Its type is not
# exposed by name.
_InstanceMethod: Any = type(_wordmill.EnglishAnalyzer.__dict__["analyze"])


def native(function: Callable[..., object]) -> Callable[[_F], _F]:
    """Makes the decorated definition stand for the extension's `function`.

    The definition is a declaration only: its signature and docstring are
    what `help()`, `inspect` and type checkers see, while calls go to
    `function` through a `functools.partial` without arguments, which
    forwards its arguments unchanged from C. Its body never runs.
    """

    def declare(declaration: _F) -> _F:
        forward: Any = functools.partial(function)
        forward.__name__ = declaration.__name__
        forward.__qualname__ = declaration.__qualname__
        forward.__module__ = declaration.__module__
        forward.__doc__ = declaration.__doc__
        forward.__signature__ = inspect.signature(declaration)
        method: _F = _InstanceMethod(forward)
        return method

    return declare


def reduce_as_new_object(
    instance: object, protocol: SupportsIndex = 2
) -> tuple[Any, ...]:
    """The pickle reduction of an instance of a subclass of an extension class
    that pickles through its __getstate__ and __setstate__: a new instance of
    the subclass given the extension's state.

    Protocol 2's form serves every protocol; the default reduction of
    protocols 0 and 1 would call the extension's base object constructor,
    which pybind11 cannot make.
    """
    reduction: tuple[Any, ...] = object.__reduce_ex__(instance, 2)  # type: ignore[assignment]
    return reduction


def state_of(instance: object) -> Any:
    """The state an extension object pickles with (its __getstate__)."""
    return instance.__getstate__()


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
        raise TypeError(
            f"{name} must be a collection of str, not a single {type(words).__name__}"
        )
    result = set()
    for word in words:
        if not isinstance(word, str):
            raise TypeError(f"{name} must hold str, not {type(word).__name__}")
        result.add(word)
    return result


def path_bytes(path: StrOrBytesPath) -> bytes:
    """A path for the extension's loader, which takes the bytes of a path:
    the file system's own encoding of a str or os.PathLike (so that a name
    that is not UTF-8 still names its file), bytes as they are."""
    return os.fsencode(path)


def analyzer_argument(analyzer: object) -> _wordmill.Analyzer:
    if not isinstance(analyzer, _wordmill.Analyzer):
        raise TypeError(f"analyzer must be an Analyzer, not {type(analyzer).__name__}")
    return analyzer
