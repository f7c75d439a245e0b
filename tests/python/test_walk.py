"""The walk of folders: name order, hidden names, .gitignore and .ignore
files read with git's rules, exclusions, symbolic links and unreadable
directories, on real trees."""

from __future__ import annotations

import contextlib
import os
import pathlib
import shutil
import sys
from collections.abc import Iterator
from typing import Any

import pytest
from wordmill._walk import Skipped, walk_files
from wordmill.index import files_below

# One tree for every case: each line a file (with its content), a symbolic
# link ("-> target") or an empty directory (ending in "/").
TREE = {
    ".git/HEAD": "ref: refs/heads/main\n",
    ".gitignore": "*.log\n!keep.log\nbuild/\n/top_only.txt\n*.tmp\n",
    # .ignore wins over .gitignore in the same directory.
    ".ignore": "secret.txt\n!wanted.tmp\n",
    ".hidden.txt": "h",
    ".hiddendir/x.txt": "x",
    "a.txt": "a",
    "b.log": "b",
    "keep.log": "k",
    "other.tmp": "o",
    "secret.txt": "s",
    "top_only.txt": "t",
    "wanted.tmp": "w",
    "build/out.txt": "o",
    "other/readme.md": "r",
    "other/secret.txt": "s",
    # Relative to sub/: brings back *.log files, leaves out Markdown at any
    # depth below sub/ but not in other/.
    "sub/.gitignore": "!b.log\n*.md\n",
    "sub/b.log": "b",
    # "build/" is for directories only, so a file of that name stays.
    "sub/build": "b",
    "sub/link.txt": "-> ../a.txt",
    "sub/loop": "-> ..",
    "sub/selfloop": "-> selfloop",
    "sub/readme.md": "r",
    "sub/top_only.txt": "t",
    "sub/deeper/c.md": "c",
    "sub/deeper/d.txt": "d",
}


def make_tree(root: pathlib.Path, tree: dict[str, str]) -> None:
    for name, content in tree.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        if content.startswith("-> "):
            path.symlink_to(content.removeprefix("-> "))
        elif name.endswith("/"):
            path.mkdir(exist_ok=True)
        else:
            path.write_text(content)


@pytest.fixture
def tree(tmp_path: pathlib.Path) -> pathlib.Path:
    root = tmp_path / "root"
    make_tree(root, TREE)
    return root


def relative(root: pathlib.Path, names: list[str]) -> list[str]:
    return [os.path.relpath(name, root) for name in names]


DEFAULT = [
    "a.txt",
    "keep.log",
    "wanted.tmp",
    "other/readme.md",
    "sub/b.log",
    "sub/build",
    "sub/link.txt",
    "sub/selfloop",
    "sub/top_only.txt",
    "sub/deeper/d.txt",
]
NOT_IGNORED = [
    "a.txt",
    "b.log",
    "keep.log",
    "other.tmp",
    "secret.txt",
    "top_only.txt",
    "wanted.tmp",
    "build/out.txt",
    "other/readme.md",
    "other/secret.txt",
    "sub/b.log",
    "sub/build",
    "sub/link.txt",
    "sub/readme.md",
    "sub/selfloop",
    "sub/top_only.txt",
    "sub/deeper/c.md",
    "sub/deeper/d.txt",
]


def without(names: list[str], *left_out: str) -> list[str]:
    assert set(left_out) <= set(names)
    return [name for name in names if name not in left_out]


CASES: list[tuple[str, dict[str, Any], list[str]]] = [
    ("defaults", {}, DEFAULT),
    (
        "hidden names too, .git never",
        {"hidden": True},
        [
            ".gitignore",
            ".hidden.txt",
            ".ignore",
            *DEFAULT[:3],
            ".hiddendir/x.txt",
            "other/readme.md",
            "sub/.gitignore",
            *DEFAULT[4:],
        ],
    ),
    ("no ignore files", {"ignore_files": False}, NOT_IGNORED),
    (
        "everything",
        {"ignore_files": False, "hidden": True},
        [
            ".gitignore",
            ".hidden.txt",
            ".ignore",
            *NOT_IGNORED[:7],
            ".git/HEAD",
            ".hiddendir/x.txt",
            *NOT_IGNORED[7:10],
            "sub/.gitignore",
            *NOT_IGNORED[10:],
        ],
    ),
    ("pattern on names", {"pattern": "*.log"}, ["keep.log", "sub/b.log"]),
    (
        "exclude a name at any depth",
        {"exclude": ["*.txt"]},
        without(DEFAULT, "a.txt", "sub/link.txt", "sub/top_only.txt", "sub/deeper/d.txt"),
    ),
    (
        "exclude a directory",
        {"exclude": ["sub/"]},
        ["a.txt", "keep.log", "wanted.tmp", "other/readme.md"],
    ),
    ("exclude a directory at any depth", {"exclude": ["deeper/"]}, DEFAULT[:-1]),
    ("exclude an anchored path", {"exclude": ["/sub/build"]}, without(DEFAULT, "sub/build")),
    (
        "exclude a glob below a directory",
        {"exclude": ["sub/*.txt"]},
        without(DEFAULT, "sub/link.txt", "sub/top_only.txt"),
    ),
    ("exclude with a negation", {"exclude": ["*.log", "!keep.log"]}, without(DEFAULT, "sub/b.log")),
    (
        "exclude without ignore files",
        {"ignore_files": False, "exclude": ["build/", "*.md"]},
        without(
            NOT_IGNORED, "build/out.txt", "other/readme.md", "sub/readme.md", "sub/deeper/c.md"
        ),
    ),
]


@pytest.mark.parametrize(
    ("options", "expected"), [case[1:] for case in CASES], ids=[case[0] for case in CASES]
)
def test_walk_leaves_out_what_the_options_say(
    tree: pathlib.Path, options: dict[str, Any], expected: list[str]
) -> None:
    assert relative(tree, list(walk_files([tree], **options))) == expected


def test_what_is_left_out_is_counted(tree: pathlib.Path) -> None:
    skipped = Skipped()
    list(walk_files([tree], pattern="*.txt", exclude=["other/"], skipped=skipped))
    # Hidden: .git, .gitignore, .hidden.txt, .hiddendir, .ignore,
    # sub/.gitignore. Ignored: b.log, build, other.tmp, secret.txt,
    # top_only.txt, sub/readme.md, sub/deeper/c.md (other/ is excluded
    # whole, so other/secret.txt is never looked at). Unmatched: keep.log,
    # wanted.tmp, sub/b.log, sub/build, sub/selfloop.
    assert (skipped.hidden, skipped.ignored, skipped.excluded, skipped.unmatched) == (6, 7, 1, 5)
    assert skipped.unreadable == []


def test_paths_given_are_yielded_whatever_they_are(tree: pathlib.Path) -> None:
    given = [
        tree / ".hidden.txt",
        tree / "b.log",
        tree / "sub" / "readme.md",
        tree / "sub" / "link.txt",
        tree / "missing.txt",
    ]
    assert list(walk_files(given, pattern="*.nothing", exclude=["*"])) == [str(p) for p in given]


def test_a_linked_directory_given_is_walked_one_below_it_is_not(tree: pathlib.Path) -> None:
    names = relative(tree, list(walk_files([tree / "sub" / "loop"])))
    # The link's own target, walked once, with its loop back left alone.
    assert names[:3] == ["sub/loop/a.txt", "sub/loop/keep.log", "sub/loop/wanted.tmp"]
    assert not any(name.startswith("sub/loop/sub/loop/") for name in names)


def os_walk_order(paths: list[pathlib.Path]) -> list[str]:
    """The order the index walked directories in before ignore files: each
    directory's files by name, then its subdirectories by name, as os.walk
    goes top-down with its list of subdirectories sorted."""
    found = []
    for path in paths:
        for directory, subdirectories, files in os.walk(path):
            subdirectories.sort()
            found.extend(os.path.join(directory, name) for name in sorted(files))
    return found


def test_order_is_that_of_os_walk_sorted(tmp_path: pathlib.Path) -> None:
    make_tree(
        tmp_path,
        {
            name: "x"
            for name in ["b", "a/z", "a/b/c", "a/B", "A", "_x", "a b/1", "é", "z/y/x/w", "a/b/d"]
        },
    )
    paths = [tmp_path, tmp_path / "a"]
    assert list(walk_files(paths)) == os_walk_order(paths)
    assert files_below is walk_files


def test_a_tree_deeper_than_the_recursion_limit(tmp_path: pathlib.Path) -> None:
    depth = sys.getrecursionlimit() + 50
    deepest = str(tmp_path)
    for _ in range(depth):
        deepest += "/d"
        os.mkdir(deepest)
    leaf = os.path.join(deepest, "leaf.txt")
    with open(leaf, "w") as stream:
        stream.write("x")
    try:
        assert list(walk_files([tmp_path])) == [leaf]
    finally:
        # pytest's cleanup of tmp_path recurses as deep as the tree.
        os.unlink(leaf)
        for _ in range(depth):
            os.rmdir(deepest)
            deepest = os.path.dirname(deepest)


@contextlib.contextmanager
def as_nobody() -> Iterator[None]:
    """Permissions hold for this block, which they do not for root."""
    if os.geteuid() != 0:
        yield
        return
    os.seteuid(65534)
    try:
        yield
    finally:
        os.seteuid(0)


def test_unreadable_directories_and_ignore_files_are_reported(tmp_path: pathlib.Path) -> None:
    # Under /tmp rather than pytest's own folder, which only root may enter.
    root = pathlib.Path(os.environ.get("TMPDIR", "/tmp")) / f"walk-{os.getpid()}-{tmp_path.name}"
    make_tree(
        root,
        {
            "a.txt": "a",
            "locked/inside.txt": "i",
            "shut/.gitignore": "*.txt\n",
            "shut/seen.txt": "s",
            # An ignore file that is a directory cannot be read by anyone.
            "odd/.ignore/": "",
            "odd/kept.txt": "k",
            "z.txt": "z",
        },
    )
    try:
        for directory, _, _ in os.walk(root):
            os.chmod(directory, 0o755)
        os.chmod(root / "locked", 0)
        os.chmod(root / "shut" / ".gitignore", 0)
        errors: list[tuple[str, str]] = []
        skipped = Skipped()
        with as_nobody():
            names = list(
                walk_files([root], skipped=skipped, on_error=lambda *error: errors.append(error))
            )
        assert relative(root, names) == ["a.txt", "z.txt", "odd/kept.txt", "shut/seen.txt"]
        assert errors == skipped.unreadable
        assert [(os.path.relpath(path, root), reason) for path, reason in errors] == [
            ("locked", "Permission denied"),
            ("odd/.ignore", "Is a directory"),
            ("shut/.gitignore", "Permission denied"),
        ]
    finally:
        os.chmod(root / "locked", 0o755)
        shutil.rmtree(root)


def test_a_directory_named_with_a_slash_or_relative_is_matched_alike(
    tree: pathlib.Path, monkeypatch: pytest.MonkeyPatch
) -> None:
    monkeypatch.chdir(tree.parent)
    expected = without(DEFAULT, "sub/build", "keep.log")
    for given in [f"{tree}/", "root", "root/", "./root"]:
        names = list(walk_files([given], exclude=["/sub/build", "/keep.log"]))
        assert [os.path.relpath(name, given) for name in names] == expected, given


# The tree above and more of what a walk can trip on: names that sort before
# the ignore files, an ignore file that is a link (followed) or leads
# nowhere, deeper negations of a shallower file's patterns, hidden
# directories holding ignore files of their own, an ignore file that is a
# directory (unreadable), a linked directory beside a linked file.
TRICKY = {
    **TREE,
    "!bang.txt": "b",
    "#hash.log": "h",
    "-dash.md": "d",
    "deep/.ignore": "*.txt\n!keep*.txt\n",
    "deep/a.txt": "a",
    "deep/keep1.txt": "k",
    "deep/n/.gitignore": "!a.txt\nkeep1.txt\nsub/\n",
    "deep/n/a.txt": "a",
    "deep/n/keep1.txt": "k",
    "deep/n/b.log": "b",
    "deep/n/sub/x.txt": "x",
    "deep/n/sub.txt": "s",
    "deep/m/.gitignore/": "",
    "deep/m/c.txt": "c",
    "linked/.gitignore": "-> ../deep/.ignore",
    "linked/a.txt": "a",
    "linked/keep2.txt": "k",
    "linked/dir": "-> ../deep",
    "linked/file.md": "-> ../a.txt",
    "broken/.gitignore": "-> nowhere",
    "broken/a.log": "a",
    ".hid/.gitignore": "*.md\n",
    ".hid/x.md": "x",
    ".hid/y.txt": "y",
    "space name/.ignore": "!*.log\n",
    "space name/z z.log": "z",
}


def reference_walk(
    root: str,
    pattern: str | None = None,
    *,
    hidden: bool = False,
    ignore_files: bool = True,
    exclude: list[str] | None = None,
) -> tuple[list[str], tuple[int, int, int, int], list[str]]:
    """The walk as its rules read, done the plain way: recursion, listdir,
    a stat for each name, each ignore file tried by name; the files, the
    counts of what was left out and the unreadable paths."""
    import fnmatch

    import pathspec

    files: list[str] = []
    counts = {"hidden": 0, "ignored": 0, "excluded": 0, "unmatched": 0}
    unreadable: list[str] = []

    def decides(levels: list[tuple[str, Any]], path: str, is_directory: bool) -> bool:
        for directory, patterns in reversed(levels):
            name = os.path.relpath(path, directory) + ("/" if is_directory else "")
            include = patterns.check_file(name).include
            if include is not None:
                return bool(include)
        return False

    extra = [(root, pathspec.GitIgnoreSpec.from_lines(exclude))] if exclude else []

    def walk(directory: str, levels: list[tuple[str, Any]]) -> None:
        names = sorted(os.listdir(directory))
        if ignore_files:
            lines: list[str] = []
            for ignore_name in (".gitignore", ".ignore"):
                path = os.path.join(directory, ignore_name)
                if os.path.isdir(path):
                    unreadable.append(path)
                elif os.path.exists(path):
                    lines += pathlib.Path(path).read_text().splitlines()
            if lines:
                levels = [*levels, (directory, pathspec.GitIgnoreSpec.from_lines(lines))]
        below = []
        for name in names:
            path = os.path.join(directory, name)
            is_directory = os.path.isdir(path) and not os.path.islink(path)
            if os.path.islink(path) and os.path.isdir(path):
                continue
            if not hidden and name.startswith("."):
                counts["hidden"] += 1
            elif ignore_files and (
                (is_directory and name == ".git") or decides(levels, path, is_directory)
            ):
                counts["ignored"] += 1
            elif decides(extra, path, is_directory):
                counts["excluded"] += 1
            elif is_directory:
                below.append(path)
            elif pattern is None or fnmatch.fnmatch(name, pattern):
                files.append(path)
            else:
                counts["unmatched"] += 1
        for path in below:
            walk(path, levels)

    walk(root, [])
    left_out = (counts["hidden"], counts["ignored"], counts["excluded"], counts["unmatched"])
    return files, left_out, unreadable


@pytest.mark.parametrize(
    "options",
    [
        {},
        {"hidden": True},
        {"ignore_files": False},
        {"hidden": True, "ignore_files": False},
        {"exclude": ["*.md", "deep/n/", "!-dash.md"]},
        {"hidden": True, "exclude": ["/linked", "*.log"], "pattern": "*.txt"},
        {"pattern": "*.log"},
    ],
    ids=repr,
)
def test_the_walk_is_that_of_a_plain_recursive_reading_of_its_rules(
    tmp_path: pathlib.Path, options: dict[str, Any]
) -> None:
    root = tmp_path / "root"
    make_tree(root, TRICKY)
    skipped = Skipped()
    walked = list(walk_files([root], skipped=skipped, **options))
    files, counts, unreadable = reference_walk(str(root), **options)
    assert files, "the tree holds files for every set of options"
    assert walked == files
    assert (skipped.hidden, skipped.ignored, skipped.excluded, skipped.unmatched) == counts
    assert [path for path, _ in skipped.unreadable] == unreadable
