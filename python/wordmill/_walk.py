"""The files below a list of paths, walked as people expect a folder to be
walked: in name order, without hidden names, without what `.gitignore` and
`.ignore` files leave out, and without following symbolic links to
directories (which could loop)."""

from __future__ import annotations

import fnmatch
import os
from collections.abc import Callable, Iterable, Iterator, Sequence
from dataclasses import dataclass, field
from typing import TYPE_CHECKING

if TYPE_CHECKING:
    import pathspec

__all__ = ["IGNORE_FILES", "Skipped", "walk_files"]

# Read in this order in each directory; a later file's patterns win over an
# earlier one's, and a deeper directory's over a shallower one's.
IGNORE_FILES = (".gitignore", ".ignore")
# In a listing sorted by name, no ignore file comes after this name.
_LAST_IGNORE_FILE = max(IGNORE_FILES)
# A repository's own store is never documents, hidden or not.
_VCS_DIRECTORIES = frozenset({".git"})


@dataclass
class Skipped:
    """What a walk left out, counted as it goes. A directory left out counts
    once: what is in it is never looked at.

    hidden: names starting with "." (without `hidden`)
    ignored: entries an ignore file or the `.git` rule leaves out
    excluded: entries an `exclude` pattern leaves out
    unmatched: files whose name does not match `pattern`
    unreadable: (path, reason) of each directory or ignore file that could
        not be read; a directory that cannot be listed is walked no further
    """

    hidden: int = 0
    ignored: int = 0
    excluded: int = 0
    unmatched: int = 0
    unreadable: list[tuple[str, str]] = field(default_factory=list)


class _Rules:
    """The patterns of one directory's ignore files, matched against paths
    relative to that directory."""

    __slots__ = ("directory", "patterns")

    def __init__(self, directory: str, patterns: pathspec.GitIgnoreSpec) -> None:
        self.directory = directory
        self.patterns = patterns


def _relative(path: str, directory: str, is_directory: bool) -> str:
    # Every path of a walk is os.path.join of the directory given and the
    # names below it, so the rules' directory is a prefix of it.
    prefix = directory if directory.endswith(os.sep) else directory + os.sep
    relative = path[len(prefix) :].replace(os.sep, "/")
    # Patterns ending in "/" match directories only, which they tell by the
    # trailing slash.
    return relative + "/" if is_directory else relative


def _decision(rules: Sequence[_Rules], path: str, is_directory: bool) -> bool:
    """Whether the deepest rules that say anything about `path` leave it out
    (the last matching pattern of a file decides, "!" bringing a path back)."""
    for level in reversed(rules):
        result = level.patterns.check_file(_relative(path, level.directory, is_directory))
        if result.include is not None:
            return bool(result.include)
    return False


def _compiled(lines: list[str]) -> pathspec.GitIgnoreSpec:
    # Imported when first wanted: a folder without ignore files or
    # exclusions never needs it, and a command's start pays for each import.
    import pathspec

    return pathspec.GitIgnoreSpec.from_lines(lines)


def _read_rules(
    directory: str,
    names: Iterable[str],
    skipped: Skipped,
    on_error: Callable[[str, str], None] | None,
) -> _Rules | None:
    """The rules of the ignore files among `names`, the directory's own
    names, read in the order of IGNORE_FILES."""
    lines: list[str] = []
    present = set(names)
    for name in IGNORE_FILES:
        if name not in present:
            continue
        path = os.path.join(directory, name)
        try:
            with open(path, "rb") as stream:
                data = stream.read()
        except FileNotFoundError:
            continue
        except OSError as error:
            _unreadable(path, error, skipped, on_error)
            continue
        # Patterns name file names, which hold any bytes; decode them the way
        # Python decodes file names so that the two compare.
        lines += os.fsdecode(data).splitlines()
    if not lines:
        return None
    return _Rules(directory, _compiled(lines))


def _unreadable(
    path: str, error: OSError, skipped: Skipped, on_error: Callable[[str, str], None] | None
) -> None:
    reason = error.strerror or str(error)
    skipped.unreadable.append((path, reason))
    if on_error is not None:
        on_error(path, reason)


def walk_files(
    paths: Iterable[str | os.PathLike[str]],
    pattern: str | None = None,
    *,
    hidden: bool = False,
    ignore_files: bool = True,
    exclude: Iterable[str] = (),
    skipped: Skipped | None = None,
    on_error: Callable[[str, str], None] | None = None,
) -> Iterator[str]:
    """Each path given that is no directory, as given (hidden, ignored,
    excluded, a symbolic link or missing, it is always yielded), and the
    files below each directory given, as os.path.join of the directory given
    and the names below it. Order: the paths in the order given; within a
    directory, its files in name order, then each subdirectory's in name
    order (as `index.files_below`).

    Below a directory given:
    - a name starting with "." is left out, file or directory, unless
      `hidden`;
    - with `ignore_files`, the patterns of each `.gitignore` and `.ignore`
      file leave out what they match, with git's rules: relative to the
      directory of the file they are in, a deeper file's patterns over a
      shallower one's, `.ignore` over `.gitignore` in one directory, the last
      matching pattern deciding, "!" bringing back, a trailing "/" for
      directories only, a leading or inner "/" anchoring to the file's
      directory, "**" for any depth; nothing below a directory left out is
      looked at, so "!" cannot bring it back. Only the ignore files at or
      below the directory given are read. `.git` directories are left out
      too;
    - `exclude` holds patterns read as the lines of one more ignore file in
      the directory given (which wins over the others): "*.log" leaves out
      every file so named at any depth, "build/" every directory so named,
      "docs/*.tmp" or "/notes" only at that path below the directory given;
    - symbolic links to directories are not followed (they are left out,
      uncounted); other symbolic links are yielded as files;
    - with `pattern`, only files whose name matches it as fnmatch reads it.

    What is left out is counted in `skipped`, when given. A directory or
    ignore file that cannot be read is counted in `skipped.unreadable` and
    passed to `on_error(path, reason)`, and the walk goes on without it;
    nothing here raises OSError."""
    if skipped is None:
        skipped = Skipped()
    exclusions = list(exclude)
    for path in paths:
        name = os.fspath(path)
        if not os.path.isdir(name):
            yield name
            continue
        if exclusions:
            extra: _Rules | None = _Rules(name, _compiled(exclusions))
        else:
            extra = None
        # Depth first with a stack of its own: a tree deeper than Python's
        # recursion limit is walked like any other.
        stack: list[tuple[str, list[_Rules]]] = [(name, [])]
        while stack:
            directory, rules = stack.pop()
            files, subdirectories = _listing(
                directory, rules, extra, pattern, hidden, ignore_files, skipped, on_error
            )
            yield from files
            stack += reversed(subdirectories)


def _listing(
    directory: str,
    rules: list[_Rules],
    extra: _Rules | None,
    pattern: str | None,
    hidden: bool,
    ignore_files: bool,
    skipped: Skipped,
    on_error: Callable[[str, str], None] | None,
) -> tuple[list[str], list[tuple[str, list[_Rules]]]]:
    """The files of one directory that are kept, in name order, and its
    subdirectories to walk, with the rules that hold in them."""
    try:
        with os.scandir(directory) as listing:
            entries = sorted(listing, key=lambda entry: entry.name)
    except OSError as error:
        _unreadable(directory, error, skipped, on_error)
        return [], []
    if ignore_files:
        # Only the ignore files the listing holds are opened: trying each
        # name in every directory costs two failed opens a directory.
        present = []
        for entry in entries:
            if entry.name > _LAST_IGNORE_FILE:
                break
            if entry.name in IGNORE_FILES:
                present.append(entry.name)
        own = _read_rules(directory, present, skipped, on_error) if present else None
        if own is not None:
            rules = [*rules, own]
    files: list[str] = []
    subdirectories: list[tuple[str, list[_Rules]]] = []
    for entry in entries:
        try:
            is_directory = entry.is_dir(follow_symlinks=False)
            linked_directory = not is_directory and entry.is_symlink() and entry.is_dir()
        except OSError:
            is_directory = linked_directory = False
        if linked_directory:
            continue
        if not hidden and entry.name.startswith("."):
            skipped.hidden += 1
            continue
        if ignore_files and (
            (is_directory and entry.name in _VCS_DIRECTORIES)
            or (rules and _decision(rules, entry.path, is_directory))
        ):
            skipped.ignored += 1
            continue
        if extra is not None and _decision([extra], entry.path, is_directory):
            skipped.excluded += 1
            continue
        if is_directory:
            subdirectories.append((entry.path, rules))
        elif pattern is None or fnmatch.fnmatch(entry.name, pattern):
            files.append(entry.path)
        else:
            skipped.unmatched += 1
    return files, subdirectories
