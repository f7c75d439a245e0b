"""The release wheel as installed by pip into a fresh virtual environment
(scripts/test-wheel.sh sets that up and runs these tests with its
interpreter, from a copy of the tests outside the checkout): the modules come
from that environment, both native libraries find the ICU copied into the
package and no other, they are stripped, and the command gives its results.
"""

from __future__ import annotations

import importlib.metadata
import os
import pathlib
import re
import subprocess
import sys
import sysconfig
import textwrap
from dataclasses import dataclass

import _wordmill
import pytest
import wordmill
from wordmill import sqlite as wsqlite

SITE = pathlib.Path(sysconfig.get_paths()["platlib"]).resolve()
LIBS = SITE / "wordmill.libs"
WORDMILL = pathlib.Path(sys.executable).parent / "wordmill"
ICU_LIBRARIES = {"libicudata", "libicui18n", "libicuuc"}
# The two native libraries of the package: the extension module, and the
# SQLite extension, which links its own copy of the library and ICU.
BINARIES = [
    pytest.param(pathlib.Path(_wordmill.__file__), id="extension-module"),
    pytest.param(wsqlite.extension_path(), id="sqlite-extension"),
]
ICU_NAME = re.compile(r"(libicu[a-z0-9]+)[-.]")


def test_this_is_a_fresh_environment_with_the_installed_package() -> None:
    assert sys.prefix != sys.base_prefix
    assert SITE.is_relative_to(pathlib.Path(sys.prefix).resolve())
    for location in (_wordmill.__file__, wordmill.__file__, wsqlite.extension_path()):
        assert pathlib.Path(location).resolve().is_relative_to(SITE), location


def test_the_wheel_installed_its_stubs_and_the_icu_copies() -> None:
    files = {str(path) for path in importlib.metadata.files("wordmill") or []}
    for expected in (
        "_wordmill-stubs/__init__.pyi",
        "_wordmill-stubs/query.pyi",
        "wordmill/py.typed",
        "wordmill/libwordmill_sqlite.so",
    ):
        assert expected in files
    copied = {path for path in files if path.startswith("wordmill.libs/")}
    assert {
        ICU_NAME.match(pathlib.PurePath(path).name).group(1) for path in copied
    } == ICU_LIBRARIES
    assert len(copied) == len(ICU_LIBRARIES)


def ldd(binary: pathlib.Path) -> dict[str, str]:
    """Each library the dynamic loader would load for `binary`, by name, with
    the file it finds ("not found" when there is none)."""
    output = subprocess.run(["ldd", str(binary)], capture_output=True, text=True, check=True).stdout
    found = {}
    for line in output.splitlines():
        name, arrow, target = line.strip().partition(" => ")
        if arrow:
            found[name] = target.rsplit(" (", 1)[0]
    return found


@pytest.mark.parametrize("binary", BINARIES)
def test_every_icu_library_resolves_inside_the_package(binary: pathlib.Path) -> None:
    libraries = ldd(binary)
    assert "not found" not in libraries.values(), libraries
    icu = {name: target for name, target in libraries.items() if name.startswith("libicu")}
    assert {ICU_NAME.match(name).group(1) for name in icu} == ICU_LIBRARIES, libraries
    for name, target in icu.items():
        assert pathlib.Path(target).resolve().parent == LIBS, f"{name} => {target}"


def test_a_process_using_both_maps_only_the_packaged_icu(tmp_path: pathlib.Path) -> None:
    # ldd says what the loader would pick; this is what a process really
    # maps once the analyzer and the FTS5 tokenizer have run on text that
    # goes through ICU's normalizer, dictionary word break and transforms.
    program = textwrap.dedent(
        """
        import apsw, _wordmill
        from wordmill import sqlite
        options = _wordmill.EnglishAnalyzerOptions()
        options.ascii_folding = True
        assert _wordmill.EnglishAnalyzer(options).analyze_terms("Ｃafé 東京都") == ["cafe", "東京", "都"]
        db = apsw.Connection(":memory:")
        sqlite.load(db)
        db.execute("CREATE VIRTUAL TABLE t USING fts5(body, tokenize = 'wordmill fold')")
        db.execute("INSERT INTO t(body) VALUES ('Ｃafé 東京都')")
        assert db.execute("SELECT count(*) FROM t WHERE t MATCH 'cafe'").fetchall() == [(1,)]
        with open("/proc/self/maps") as maps:
            for line in maps:
                if "libicu" in line:
                    print(line.split(None, 5)[5].strip())
        """
    )
    run = subprocess.run(
        [sys.executable, "-c", program], cwd=tmp_path, capture_output=True, text=True, check=False
    )
    assert run.returncode == 0, run.stderr
    mapped = set(run.stdout.split())
    assert {
        ICU_NAME.match(pathlib.PurePath(path).name).group(1) for path in mapped
    } == ICU_LIBRARIES
    outside = [path for path in mapped if pathlib.Path(path).resolve().parent != LIBS]
    assert not outside


@pytest.mark.parametrize("binary", BINARIES)
def test_the_binaries_are_stripped(binary: pathlib.Path) -> None:
    sections = subprocess.run(
        ["readelf", "--section-headers", "--wide", str(binary)],
        capture_output=True,
        text=True,
        check=True,
    ).stdout
    assert ".dynsym" in sections
    assert not re.search(r"\s\.(symtab|debug_\w+)\s", sections)


# The interpreters of the other supported versions, os.pathsep apart
# (scripts/test-wheel.sh passes them).
OTHER_PYTHONS = [p for p in os.environ.get("WORDMILL_OTHER_PYTHONS", "").split(os.pathsep) if p]
LOAD_BY_PATH = textwrap.dedent(
    """
    import importlib.machinery, importlib.util, sys
    path = sys.argv[1]
    loader = importlib.machinery.ExtensionFileLoader("_wordmill", path)
    spec = importlib.util.spec_from_file_location("_wordmill", path, loader=loader)
    try:
        importlib.util.module_from_spec(spec)
    except ImportError as error:
        print(error)
    """
)


@pytest.mark.parametrize("other", OTHER_PYTHONS)
def test_another_interpreter_version_is_refused_by_the_version_check(other: str) -> None:
    # Loaded by its path, as its file name's tag keeps a plain import of
    # another version from finding it. The refusal must be the version
    # check's own, not the loader's "undefined symbol" for a function of the C
    # interface that the other version lacks.
    shown = subprocess.run(
        [other, "-c", "import sys; print(sys.version)"], capture_output=True, text=True, check=True
    ).stdout.rstrip("\n")
    assert not shown.startswith(f"{sys.version_info.major}.{sys.version_info.minor}.")
    run = subprocess.run(
        [other, "-I", "-c", LOAD_BY_PATH, _wordmill.__file__],
        capture_output=True,
        text=True,
        check=True,
    )
    compiled_for = f"{sys.version_info.major}.{sys.version_info.minor}"
    assert run.stdout == (
        f"Python version mismatch: module was compiled for Python {compiled_for},"
        f" but the interpreter version is incompatible: {shown}.\n"
    )


@dataclass
class Case:
    arguments: list[str]
    status: int
    stdout: str
    files: dict[str, str] | None = None


GOOD_RULES = "tv -> television;\ncafé => coffee shop;\n"
BAD_RULES = "grey -> gray;\ngrey -> silver;\nthe -> a;\n"

COMMAND_CASES = [
    pytest.param(
        # The README's example.
        Case(
            [
                "analyze",
                "The Harbour Street Library began in 1952 as two shelves of donated paperbacks",
            ],
            0,
            """\
term       start  end  position  increment  keyword
harbour        4   11         1          2
street        12   18         2          1
librari       19   26         3          1
began         27   32         4          1
1952          36   40         6          2
two           44   47         8          2
shelv         48   55         9          1
donat         59   66        11          2
paperback     67   77        12          1
""",
        ),
        id="analyze",
    ),
    pytest.param(
        # Full-width letters (NFKC), Japanese (ICU's dictionary word break),
        # accents in Latin and Greek (the folding transform): all from ICU's data.
        Case(
            ["analyze", "--fold", "Ｆｕｌｌ-width café 東京都に住んでいます naïve Ελληνικά"],
            0,
            """\
term      start  end  position  increment  keyword
full          0    4         0          1
width         5   10         1          1
cafe         11   15         2          1
東京         16   18         3          1
都           18   19         4          1
に           19   20         5          1
住           20   21         6          1
んて         21   23         7          1
い           23   24         8          1
ます         24   26         9          1
naiv         27   32        10          1
ελληνικα     33   41        11          1
""",
        ),
        id="analyze-icu-data",
    ),
    pytest.param(
        Case(
            ["check", "good.rules"],
            0,
            "1 file checked, 2 rules: 0 errors, 0 warnings\n",
            {"good.rules": GOOD_RULES},
        ),
        id="check-clean",
    ),
    pytest.param(
        Case(
            ["check", "bad.rules"],
            2,
            """\
bad.rules:2: error: canonical rewrites 0, 1 share analyzed match terms 'grei' but rewrite to different analyzed targets [CONFLICTING_CANONICAL_TARGET]
bad.rules:1: note: rule 0: grey -> gray
bad.rules:2: note: rule 1: grey -> silver
bad.rules:3: error: rule 2 analyzes to no match terms and can never trigger [EMPTY_MATCH_TERMS]
bad.rules:3: note: rule 2: the -> a
bad.rules:3: error: rule 2 analyzes to no rewrite terms and would produce no output [EMPTY_REWRITE_TERMS]
bad.rules:3: note: rule 2: the -> a
1 file checked, 3 rules: 3 errors, 0 warnings
""",
            {"bad.rules": BAD_RULES},
        ),
        id="check-findings",
    ),
    pytest.param(
        Case(
            ["query", '+Café -TV "東京 tower"', "--rules", "good.rules"],
            0,
            """\
query: +Café -TV "東京 tower"
  occur     clause        terms
  MUST      Café          café
                          => coffe shop
  MUST_NOT  TV            televis
  SHOULD    "東京 tower"  東京 tower
""",
            {"good.rules": GOOD_RULES},
        ),
        id="query",
    ),
]


@pytest.mark.parametrize("case", COMMAND_CASES)
def test_the_command(case: Case, tmp_path: pathlib.Path) -> None:
    for name, content in (case.files or {}).items():
        (tmp_path / name).write_text(content, encoding="utf-8")
    run = subprocess.run(
        [str(WORDMILL), *case.arguments], cwd=tmp_path, capture_output=True, text=True, check=False
    )
    # Findings go to standard output; standard error stays empty either way.
    assert (run.returncode, run.stdout, run.stderr) == (case.status, case.stdout, "")
