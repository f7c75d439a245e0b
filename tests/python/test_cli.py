"""The `wordmill` command as a user runs it: the installed console script (and
`python -m wordmill`) in a subprocess, on real files in a scratch directory.

Paths in the output are shown relative to the working directory, which is
the scratch directory, so expectations name files as the tests wrote them.
"""

from __future__ import annotations

import json
import os
import pathlib
import subprocess
import sys
import tomllib
from dataclasses import dataclass

import pytest

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
WORDMILL = pathlib.Path(sys.executable).parent / "wordmill"


@dataclass
class Run:
    status: int
    stdout: str
    stderr: str


def wordmill(
    *arguments: str,
    cwd: pathlib.Path,
    stdin: bytes | str = b"",
    module: bool = False,
) -> Run:
    command = [sys.executable, "-m", "wordmill"] if module else [str(WORDMILL)]
    environment = dict(os.environ, COLUMNS="80")
    completed = subprocess.run(
        [*command, *arguments],
        cwd=cwd,
        input=stdin.encode() if isinstance(stdin, str) else stdin,
        capture_output=True,
        env=environment,
        check=False,
    )
    run = Run(
        completed.returncode,
        completed.stdout.decode("utf-8"),
        completed.stderr.decode("utf-8"),
    )
    assert "Traceback" not in run.stderr, run.stderr
    return run


def write(directory: pathlib.Path, relative: str, content: str | bytes) -> pathlib.Path:
    path = directory / relative
    path.parent.mkdir(parents=True, exist_ok=True)
    if isinstance(content, bytes):
        path.write_bytes(content)
    else:
        path.write_text(content, encoding="utf-8")
    return path


# ---------------------------------------------------------------- the command


def test_the_console_script_is_installed_beside_the_interpreter() -> None:
    assert WORDMILL.is_file()
    assert os.access(WORDMILL, os.X_OK)


@pytest.mark.parametrize("module", [False, True], ids=["script", "python-m"])
def test_both_ways_of_running_give_the_version(tmp_path: pathlib.Path, module: bool) -> None:
    # pyproject.toml is the one place the version is written.
    with open(REPOSITORY / "pyproject.toml", "rb") as project:
        version = tomllib.load(project)["project"]["version"]
    assert version.count(".") == 2
    run = wordmill("--version", cwd=tmp_path, module=module)
    assert (run.status, run.stdout, run.stderr) == (0, f"wordmill {version}\n", "")


@pytest.mark.parametrize("subcommand", ["analyze", "explain", "terms", "query", "check"])
def test_every_subcommand_has_help(tmp_path: pathlib.Path, subcommand: str) -> None:
    run = wordmill(subcommand, "--help", cwd=tmp_path)
    assert run.status == 0
    assert run.stdout.startswith(f"usage: wordmill {subcommand} [-h]")
    assert "analysis options:" in run.stdout
    assert "--no-stem" in run.stdout and "--stop-words FILE" in run.stdout


@pytest.mark.parametrize(
    ("arguments", "message"),
    [
        pytest.param([], "the following arguments are required: SUBCOMMAND", id="no-subcommand"),
        pytest.param(["stem"], "argument SUBCOMMAND: invalid choice: 'stem'", id="unknown"),
        pytest.param(
            ["terms", "--min-length", "0", "x"],
            "argument --min-length: must be a whole number of at least 1, not '0'",
            id="min-length-0",
        ),
        pytest.param(
            ["terms", "--policy", "latin", "x"],
            "argument --policy: invalid choice: 'latin'",
            id="bad-policy",
        ),
        pytest.param(
            ["analyze", "--terms", "--json", "x"],
            "argument --json: not allowed with argument --terms",
            id="terms-and-json",
        ),
        pytest.param(["check"], "the following arguments are required: FILE", id="check-no-file"),
    ],
)
def test_usage_errors_exit_2_with_the_usage(
    tmp_path: pathlib.Path, arguments: list[str], message: str
) -> None:
    run = wordmill(*arguments, cwd=tmp_path)
    assert run.status == 2
    assert run.stdout == ""
    assert run.stderr.startswith("usage: wordmill")
    assert f": error: {message}" in run.stderr


# ---------------------------------------------------------------- analyze

DOG_TABLE = (
    "term  start  end  position  increment  keyword\n"
    "dog       4    9         1          2\n"
    "bowl     10   14         2          1\n"
)


@pytest.mark.parametrize("module", [False, True], ids=["script", "python-m"])
def test_analyze_prints_an_aligned_table(tmp_path: pathlib.Path, module: bool) -> None:
    run = wordmill("analyze", "The dog's bowl", cwd=tmp_path, module=module)
    assert (run.status, run.stdout, run.stderr) == (0, DOG_TABLE, "")


def test_analyze_reads_arguments_standard_input_or_a_file(tmp_path: pathlib.Path) -> None:
    write(tmp_path, "dog.txt", "The dog's bowl")
    # Several arguments are joined by single spaces, so the offsets agree.
    assert wordmill("analyze", "The", "dog's", "bowl", cwd=tmp_path).stdout == DOG_TABLE
    assert wordmill("analyze", cwd=tmp_path, stdin="The dog's bowl").stdout == DOG_TABLE
    assert wordmill("analyze", "--file", "dog.txt", cwd=tmp_path).stdout == DOG_TABLE
    assert wordmill("analyze", "-f", "-", cwd=tmp_path, stdin="The dog's bowl").stdout == DOG_TABLE


def test_analyze_json_has_one_object_per_token(tmp_path: pathlib.Path) -> None:
    run = wordmill("analyze", "--json", "--keep", "bowl", cwd=tmp_path, stdin="The dog's bowl")
    assert run.status == 0
    assert [json.loads(line) for line in run.stdout.splitlines()] == [
        {
            "text": "dog",
            "start_offset": 4,
            "end_offset": 9,
            "position": 1,
            "position_increment": 2,
            "keyword": False,
        },
        {
            "text": "bowl",
            "start_offset": 10,
            "end_offset": 14,
            "position": 2,
            "position_increment": 1,
            "keyword": True,
        },
    ]


def test_analyze_counts_offsets_in_utf16_units_and_marks_keywords(tmp_path: pathlib.Path) -> None:
    # U+1D11E (musical symbol G clef) takes two UTF-16 units.
    run = wordmill("analyze", "--keep", "running", "\U0001d11e running café", cwd=tmp_path)
    assert run.stdout == (
        "term     start  end  position  increment  keyword\n"
        "running      3   10         0          1  yes\n"
        "café        11   15         1          1\n"
    )


def test_analyze_of_nothing_prints_the_header_only(tmp_path: pathlib.Path) -> None:
    run = wordmill("analyze", cwd=tmp_path, stdin="the of, and ...")
    assert run.stdout == "term  start  end  position  increment  keyword\n"
    assert wordmill("analyze", "--terms", cwd=tmp_path, stdin="").stdout == ""


TEXT = "The Running dog's ﬁne Café crème"


@pytest.mark.parametrize(
    ("options", "terms"),
    [
        pytest.param([], "run dog fine café crème", id="defaults"),
        pytest.param(["--no-stem"], "running dog fine café crème", id="no-stem"),
        pytest.param(["--fold"], "run dog fine cafe creme", id="fold"),
        pytest.param(["--no-lowercase"], "The Run dog fine Café crème", id="no-lowercase"),
        pytest.param(["--no-stop"], "the run dog fine café crème", id="no-stop"),
        pytest.param(["--no-possessive"], "run dog' fine café crème", id="no-possessive"),
        pytest.param(["--no-normalize"], "run dog ﬁne café crème", id="no-normalize"),
        pytest.param(["--keep", "RUNNING"], "running dog fine café crème", id="keep"),
        pytest.param(["--keep-file", "keep.txt"], "running dog fine cafés crème", id="keep-file"),
        pytest.param(["--stop-word", "dog"], "the run fine café crème", id="stop-word"),
        pytest.param(
            ["--stop-words", "stop.txt", "--stop-word", "the"],
            "run dog crème",
            id="stop-words-file-and-word",
        ),
    ],
)
def test_analyzer_options(tmp_path: pathlib.Path, options: list[str], terms: str) -> None:
    write(tmp_path, "keep.txt", "# words left unstemmed\n\n  running  \ncafés\n")
    write(tmp_path, "stop.txt", "# our own list\nfine\n\ncafé\n")
    text = TEXT.replace("Café", "Cafés") if "keep.txt" in options else TEXT
    run = wordmill("analyze", "--terms", *options, text, cwd=tmp_path)
    assert (run.status, run.stdout.split(), run.stderr) == (0, terms.split(), "")


# ---------------------------------------------------------------- explain

EXPLAINED = (
    "offsets  tokenizer  normalization  possessive  lowercase  stop_words  stemming\n"
    "    0-3  The        The            The         the        -           -\n"
    "    4-9  dog's      dog's          dog         dog        dog         dog\n"
    "  10-15  Bowls      Bowls          Bowls       bowls      bowls       bowl\n"
    "\n"
    "- removed; off: word_parts, apostrophes, keyword_marks, folding\n"
)


def test_explain_shows_every_stage_side_by_side(tmp_path: pathlib.Path) -> None:
    run = wordmill("explain", "The dog's Bowls", cwd=tmp_path)
    assert (run.status, run.stdout, run.stderr) == (0, EXPLAINED, "")
    assert wordmill("explain", cwd=tmp_path, stdin="The dog's Bowls").stdout == EXPLAINED


def test_explain_marks_keywords_and_leaves_out_stages_that_are_off(
    tmp_path: pathlib.Path,
) -> None:
    run = wordmill(
        "explain",
        "--no-stop",
        "--no-normalize",
        "--fold",
        "--keep",
        "cafés",
        "the Cafés",
        cwd=tmp_path,
    )
    assert run.stdout == (
        "offsets  tokenizer  possessive  lowercase  keyword_marks  stemming  folding\n"
        "    0-3  the        the         the        the            the       the\n"
        "    4-9  Cafés      Cafés       cafés      cafés*         cafés*    cafes*\n"
        "\n"
        "* keyword (not stemmed); off: word_parts, apostrophes, normalization, stop_words\n"
    )


def test_explain_gives_each_part_of_a_token_a_row(tmp_path: pathlib.Path) -> None:
    # The tokenizer column holds the whole token on each of its parts' rows.
    run = wordmill(
        "explain",
        "--split-word-parts",
        "--unify-apostrophes",
        "The is_open HTTPServer don\u2019t",
        cwd=tmp_path,
    )
    assert (run.status, run.stderr) == (0, "")
    assert run.stdout == (
        "offsets  tokenizer   word_parts  apostrophes  normalization  possessive  lowercase"
        "  stop_words  stemming\n"
        "    0-3  The         The         The          The            The         the"
        "        -           -\n"
        "    4-6  is_open     is          is           is             is          is"
        "         -           -\n"
        "   7-11  is_open     open        open         open           open        open"
        "       open        open\n"
        "  12-16  HTTPServer  HTTP        HTTP         HTTP           HTTP        http"
        "       http        http\n"
        "  16-22  HTTPServer  Server      Server       Server         Server      server"
        "     server      server\n"
        "  23-28  don\u2019t       don\u2019t       don't        don't          don't"
        "       don't      don't       don't\n"
        "\n"
        "- removed; off: keyword_marks, folding\n"
    )
    document = json.loads(
        wordmill("explain", "--json", "--split-word-parts", "a_B", cwd=tmp_path).stdout
    )
    assert [
        (token["start_offset"], token["end_offset"], token["stages"]["tokenizer"])
        for token in document["tokens"]
    ] == [(0, 1, "a_B"), (2, 3, "a_B")]
    assert [token["stages"]["stemming"] for token in document["tokens"]] == [None, "b"]


def test_explain_json(tmp_path: pathlib.Path) -> None:
    run = wordmill("explain", "--json", "The dogs", cwd=tmp_path)
    stages = ["tokenizer", "normalization", "possessive", "lowercase", "stop_words", "stemming"]
    assert json.loads(run.stdout) == {
        "text": "The dogs",
        "stages": stages,
        "off": ["word_parts", "apostrophes", "keyword_marks", "folding"],
        "tokens": [
            {
                "start_offset": 0,
                "end_offset": 3,
                "stages": dict(zip(stages, ["The", "The", "The", "the", None, None])),
                "keyword": False,
            },
            {
                "start_offset": 4,
                "end_offset": 8,
                "stages": dict(zip(stages, ["dogs", "dogs", "dogs", "dogs", "dogs", "dog"])),
                "keyword": False,
            },
        ],
    }


# ---------------------------------------------------------------- terms

TERMS_TEXT = "In 1952, two shelves of paperbacks, 3D maps, a café and the 1990s"


@pytest.mark.parametrize(
    ("options", "terms"),
    [
        pytest.param([], "1952 two shelv paperback 3d map café 1990", id="defaults"),
        pytest.param(["--min-length", "4"], "1952 shelv paperback café 1990", id="min-length"),
        pytest.param(["--no-numbers"], "two shelv paperback 3d map café", id="no-numbers"),
        pytest.param(["--policy", "alphabetic"], "two shelv paperback map café", id="alphabetic"),
        pytest.param(
            ["--policy", "ascii-alphabetic"], "two shelv paperback map", id="ascii-alphabetic"
        ),
        pytest.param(
            ["--policy", "ascii-alphabetic", "--fold"],
            "two shelv paperback map cafe",
            id="ascii-alphabetic-folded",
        ),
    ],
)
def test_terms_options(tmp_path: pathlib.Path, options: list[str], terms: str) -> None:
    run = wordmill("terms", *options, TERMS_TEXT, cwd=tmp_path)
    assert (run.status, run.stdout, run.stderr) == (0, "\n".join(terms.split()) + "\n", "")


def test_terms_json_from_standard_input(tmp_path: pathlib.Path) -> None:
    run = wordmill("terms", "--json", "--min-length", "5", cwd=tmp_path, stdin=TERMS_TEXT)
    assert json.loads(run.stdout) == ["shelv", "paperback"]


# ---------------------------------------------------------------- query

SHOP_RULES = """\
# shop rules
tv -> television;
paperback => softcover;
paperback ~> softcovers;
audiobook ~> book on cd;
big apple -> nyc;
nyc ~> new york city;
"""


def test_query_shows_occur_terms_and_alternatives(tmp_path: pathlib.Path) -> None:
    write(tmp_path, "shop.rules", SHOP_RULES)
    run = wordmill(
        "query", '+TV -"big apple" paperbacks the', "--rules", "shop.rules", cwd=tmp_path
    )
    assert (run.status, run.stderr) == (0, "")
    assert run.stdout == (
        'query: +TV -"big apple" paperbacks the\n'
        "  occur     clause       terms\n"
        "  MUST      TV           televis\n"
        '  MUST_NOT  "big apple"  nyc\n'
        "                         ~> new york citi\n"
        "  SHOULD    paperbacks   paperback\n"
        "                         => softcov\n"
        "  SHOULD    the          (no terms)\n"
    )


def test_query_without_deduplication_keeps_repeated_alternatives(tmp_path: pathlib.Path) -> None:
    write(tmp_path, "shop.rules", SHOP_RULES)
    run = wordmill("query", "paperback", "--no-dedup", "--rules", "shop.rules", cwd=tmp_path)
    assert run.stdout == (
        "query: paperback\n"
        "  occur   clause     terms\n"
        "  SHOULD  paperback  paperback\n"
        "                     => softcov\n"
        "                     ~> softcov\n"
    )


def test_query_rule_files_are_used_in_order(tmp_path: pathlib.Path) -> None:
    write(tmp_path, "first.rules", "tv -> television")
    write(tmp_path, "second.rules", "tv -> telly; telly ~> tv set")
    run = wordmill(
        "query", "tv", "telly", "-r", "first.rules", "-r", "second.rules", "--json", cwd=tmp_path
    )
    assert json.loads(run.stdout) == {
        "text": "tv telly",
        "clauses": [
            {
                "occur": "SHOULD",
                "text": "tv",
                "quoted": False,
                "terms": ["televis"],
                "alternatives": [],
            },
            {
                "occur": "SHOULD",
                "text": "telly",
                "quoted": False,
                "terms": ["telli"],
                "alternatives": [{"kind": "EXPANSION", "terms": ["tv", "set"]}],
            },
        ],
    }


def test_query_reads_one_query_per_line_of_standard_input(tmp_path: pathlib.Path) -> None:
    run = wordmill("query", cwd=tmp_path, stdin="+dogs\n\n   \n-cats birds\n")
    assert run.stdout == (
        "query: +dogs\n"
        "  occur  clause  terms\n"
        "  MUST   dogs    dog\n"
        "\n"
        "query: -cats birds\n"
        "  occur     clause  terms\n"
        "  MUST_NOT  cats    cat\n"
        "  SHOULD    birds   bird\n"
    )
    lines = wordmill("query", "--json", cwd=tmp_path, stdin="a\n+b c\n").stdout.splitlines()
    assert [json.loads(line)["text"] for line in lines] == ["a", "+b c"]


def test_query_joins_adjacent_words_only_with_adjacent(tmp_path: pathlib.Path) -> None:
    write(tmp_path, "shop.rules", SHOP_RULES)
    joined = wordmill("query", "big apple -TV", "--adjacent", "-r", "shop.rules", cwd=tmp_path)
    assert (joined.status, joined.stderr) == (0, "")
    assert joined.stdout == (
        "query: big apple -TV\n"
        "  occur     clause     terms\n"
        "  SHOULD    big apple  nyc\n"
        "                       ~> new york citi\n"
        "  MUST_NOT  TV         televis\n"
    )
    apart = wordmill("query", "big apple", "--json", "-r", "shop.rules", cwd=tmp_path)
    assert [c["text"] for c in json.loads(apart.stdout)["clauses"]] == ["big", "apple"]


def test_query_of_whitespace_has_no_clauses(tmp_path: pathlib.Path) -> None:
    run = wordmill("query", "  ", cwd=tmp_path)
    assert run.stdout == "query:   \n  (no clauses)\n"


# ---------------------------------------------------------------- check

# Each kind of finding, with the rules concerned in an included file (and
# some in the including file): the files, the exact report and the status.
CHECK_CASES = [
    pytest.param(
        {
            "main.rules": "ok -> fine;\ninclude sub/inc.rules;\n",
            "sub/inc.rules": "\n  the -> article;",
        },
        [
            "sub/inc.rules:2: error: rule 1 analyzes to no match terms and can never trigger"
            " [EMPTY_MATCH_TERMS]",
            "sub/inc.rules:2: note: rule 1: the -> article",
            "1 file checked, 2 rules: 1 error, 0 warnings",
        ],
        2,
        id="EMPTY_MATCH_TERMS",
    ),
    pytest.param(
        {"main.rules": "include sub/inc.rules", "sub/inc.rules": "# x\narticle\n  -> the"},
        [
            "sub/inc.rules:2: error: rule 0 analyzes to no rewrite terms and would produce no"
            " output [EMPTY_REWRITE_TERMS]",
            "sub/inc.rules:2: note: rule 0: article -> the",
            "1 file checked, 1 rule: 1 error, 0 warnings",
        ],
        2,
        id="EMPTY_REWRITE_TERMS",
    ),
    pytest.param(
        {"main.rules": "include sub/inc.rules", "sub/inc.rules": "x -> y;\nColour -> colours;"},
        [
            "sub/inc.rules:2: warning: rule 1 is a no-op after analysis and has no effect"
            " [NO_OP_CANONICAL_RULE]",
            "sub/inc.rules:2: note: rule 1: Colour -> colours",
            "1 file checked, 2 rules: 0 errors, 1 warning",
        ],
        0,
        id="NO_OP_CANONICAL_RULE",
    ),
    pytest.param(
        {
            "main.rules": "tv -> television;\ninclude sub/inc.rules;",
            "sub/inc.rules": "\n\nTV -> telly;",
        },
        [
            "sub/inc.rules:3: error: canonical rewrites 0, 1 share analyzed match terms 'tv' but"
            " rewrite to different analyzed targets [CONFLICTING_CANONICAL_TARGET]",
            "main.rules:1: note: rule 0: tv -> television",
            "sub/inc.rules:3: note: rule 1: TV -> telly",
            "1 file checked, 2 rules: 1 error, 0 warnings",
        ],
        2,
        id="CONFLICTING_CANONICAL_TARGET",
    ),
    pytest.param(
        {
            "main.rules": "include sub/inc.rules;\nnovel -> fiction;",
            "sub/inc.rules": "fiction -> novels;",
        },
        [
            "main.rules:2: error: canonical rewrites 0, 1 form a cycle [CANONICAL_CYCLE]",
            "sub/inc.rules:1: note: rule 0: fiction -> novels",
            "main.rules:2: note: rule 1: novel -> fiction",
            "1 file checked, 2 rules: 1 error, 0 warnings",
        ],
        2,
        id="CANONICAL_CYCLE",
    ),
    pytest.param(
        {
            "main.rules": "tv -> television;\ninclude sub/inc.rules;",
            "sub/inc.rules": "x -> y; TV\n-> televisions;",
        },
        [
            "sub/inc.rules:1: warning: rule 2 is shadowed by earlier canonical rule 0"
            " [SHADOWED_CANONICAL_RULE]",
            "main.rules:1: note: rule 0: tv -> television",
            "sub/inc.rules:1: note: rule 2: TV -> televisions",
            "1 file checked, 3 rules: 0 errors, 1 warning",
        ],
        0,
        id="SHADOWED_CANONICAL_RULE",
    ),
    pytest.param(
        {
            "main.rules": "paperback => softcover;\ninclude sub/inc.rules;",
            "sub/inc.rules": "\nPaperbacks => softcovers;",
        },
        [
            "sub/inc.rules:2: warning: alternative rewrites 0, 1 are exact analyzed duplicates"
            " [DUPLICATE_ALTERNATIVE_RULE]",
            "main.rules:1: note: rule 0: paperback => softcover",
            "sub/inc.rules:2: note: rule 1: Paperbacks => softcovers",
            "1 file checked, 2 rules: 0 errors, 1 warning",
        ],
        0,
        id="DUPLICATE_ALTERNATIVE_RULE",
    ),
    pytest.param(
        {"main.rules": "include sub/inc.rules", "sub/inc.rules": "colour => colours"},
        [
            "sub/inc.rules:1: warning: rule 0 rewrites to the same analyzed terms and is"
            " suppressed by deduplication [SHADOWED_ALTERNATIVE_RULE]",
            "sub/inc.rules:1: note: rule 0: colour => colours",
            "1 file checked, 1 rule: 0 errors, 1 warning",
        ],
        0,
        id="SHADOWED_ALTERNATIVE_RULE-one",
    ),
    pytest.param(
        {
            "main.rules": "paperback => softcover;\ninclude sub/inc.rules;",
            "sub/inc.rules": "paperback ~> softcover",
        },
        [
            "sub/inc.rules:1: warning: alternative rewrites 0, 1 collapse to one analyzed"
            " alternative when deduplication is enabled [SHADOWED_ALTERNATIVE_RULE]",
            "main.rules:1: note: rule 0: paperback => softcover",
            "sub/inc.rules:1: note: rule 1: paperback ~> softcover",
            "1 file checked, 2 rules: 0 errors, 1 warning",
        ],
        0,
        id="SHADOWED_ALTERNATIVE_RULE-group",
    ),
]


def write_files(directory: pathlib.Path, files: dict[str, str]) -> None:
    for name, content in files.items():
        write(directory, name, content)


@pytest.mark.parametrize(("files", "report", "status"), CHECK_CASES)
def test_check_places_each_finding_at_its_rules(
    tmp_path: pathlib.Path, files: dict[str, str], report: list[str], status: int
) -> None:
    write_files(tmp_path, files)
    run = wordmill("check", "main.rules", cwd=tmp_path)
    assert (run.status, run.stderr) == (status, "")
    assert run.stdout.splitlines() == report
    # Warnings fail the check only under --strict; errors always.
    strict = wordmill("check", "--strict", "main.rules", cwd=tmp_path)
    assert strict.status == (2 if status == 2 else 1)


@pytest.mark.parametrize(("files", "report", "status"), CHECK_CASES)
def test_check_json_reports_the_same_findings(
    tmp_path: pathlib.Path, files: dict[str, str], report: list[str], status: int
) -> None:
    write_files(tmp_path, files)
    run = wordmill("check", "--json", "main.rules", cwd=tmp_path)
    document = json.loads(run.stdout)
    assert run.status == document["status"] == status
    [file_report] = document["files"]
    assert file_report["path"] == "main.rules"
    assert file_report["loaded"] is True
    [finding] = file_report["findings"]
    # The JSON finding rebuilds the text report line for line.
    severity, code = finding["severity"], finding["code"]
    lines = [f"{finding['file']}:{finding['line']}: {severity}: {finding['message']} [{code}]"]
    lines += [
        f"{rule['file']}:{rule['line']}: note: rule {rule['index']}: "
        f"{rule['match']} {dict(CANONICAL='->', EQUIVALENT='=>', EXPANSION='~>')[rule['kind']]} "
        f"{' '.join(rule['rewrite'].split())}"
        for rule in finding["rules"]
    ]
    assert lines == report[:-1]
    assert (document["errors"], document["warnings"]) == ((1, 0) if severity == "error" else (0, 1))


def test_check_of_a_clean_rule_set_passes_even_when_strict(tmp_path: pathlib.Path) -> None:
    write(tmp_path, "shop.rules", SHOP_RULES.replace("paperback ~> softcovers;\n", ""))
    run = wordmill("check", "--strict", "shop.rules", cwd=tmp_path)
    assert (run.status, run.stderr) == (0, "")
    # The note on the phrase rule is no finding that fails a check.
    assert run.stdout.splitlines() == [
        "shop.rules:5: note: rule 3 matches several words; a bare query fires it only with"
        " adjacent clauses joined (wordmill query --adjacent), or as a quoted phrase"
        " [MULTI_WORD_MATCH]",
        "shop.rules:5: note: rule 3: big apple -> nyc",
        "1 file checked, 5 rules: 0 errors, 0 warnings, 1 note",
    ]


def test_check_of_several_files_reports_each_and_exits_with_the_worst(
    tmp_path: pathlib.Path,
) -> None:
    write(tmp_path, "clean.rules", "x -> y")
    write(tmp_path, "warn.rules", "colour => colours")
    write(tmp_path, "broken.rules", "x -> y;\nc d")
    run = wordmill("check", "clean.rules", "warn.rules", "broken.rules", cwd=tmp_path)
    assert run.status == 2
    assert run.stdout.splitlines() == [
        "warn.rules:1: warning: rule 0 rewrites to the same analyzed terms and is suppressed"
        " by deduplication [SHADOWED_ALTERNATIVE_RULE]",
        "warn.rules:1: note: rule 0: colour => colours",
        "broken.rules:2: error: invalid rewrite statement: c d",
        "3 files checked, 3 rules (1 did not load): 1 error, 1 warning",
    ]
    assert wordmill("check", "clean.rules", "warn.rules", cwd=tmp_path).status == 0
    assert wordmill("check", "--strict", "clean.rules", "warn.rules", cwd=tmp_path).status == 1


def test_check_follows_the_analyzer_and_deduplication_options(tmp_path: pathlib.Path) -> None:
    write(tmp_path, "r.rules", "the -> article;\ncolour => colours")
    assert wordmill("check", "r.rules", cwd=tmp_path).status == 2
    run = wordmill("check", "--no-stop", "--no-dedup", "r.rules", cwd=tmp_path)
    assert (run.status, run.stdout) == (0, "1 file checked, 2 rules: 0 errors, 0 warnings\n")


def test_check_notes_multi_word_matches_without_failing(tmp_path: pathlib.Path) -> None:
    # Only rules that can fire and whose match, typed as written, is several
    # clauses get a note: not a word the analyzer splits, not a phrase of one
    # word and stop words, not a no-op.
    write(
        tmp_path,
        "main.rules",
        "sci-fi -> science fiction;\nthe tides => sea;\nnorth face -> the north face;\n"
        "include sub/inc.rules;\n",
    )
    write(tmp_path, "sub/inc.rules", "\ncrime\nfiction => detective story;\nbank of america ~> boa")
    note = (
        "matches several words; a bare query fires it only with adjacent clauses joined"
        " (wordmill query --adjacent), or as a quoted phrase"
    )
    report = [
        "main.rules:3: warning: rule 2 is a no-op after analysis and has no effect"
        " [NO_OP_CANONICAL_RULE]",
        "main.rules:3: note: rule 2: north face -> the north face",
        f"sub/inc.rules:2: note: rule 3 {note} [MULTI_WORD_MATCH]",
        "sub/inc.rules:2: note: rule 3: crime fiction => detective story",
        f"sub/inc.rules:4: note: rule 4 {note} [MULTI_WORD_MATCH]",
        "sub/inc.rules:4: note: rule 4: bank of america ~> boa",
        "1 file checked, 5 rules: 0 errors, 1 warning, 2 notes",
    ]
    run = wordmill("check", "main.rules", cwd=tmp_path)
    assert (run.status, run.stderr, run.stdout.splitlines()) == (0, "", report)
    # Notes do not fail a strict check; only the warning does.
    write(tmp_path, "main.rules", "include sub/inc.rules;")
    strict = wordmill("check", "--strict", "main.rules", cwd=tmp_path)
    assert (strict.status, strict.stdout.splitlines()[-1]) == (
        0,
        "1 file checked, 2 rules: 0 errors, 0 warnings, 2 notes",
    )
    document = json.loads(wordmill("check", "--json", "main.rules", cwd=tmp_path).stdout)
    assert (document["errors"], document["warnings"], document["status"]) == (0, 0, 0)
    findings = document["files"][0]["findings"]
    assert [(f["severity"], f["code"], f["line"], f["message"]) for f in findings] == [
        ("note", "MULTI_WORD_MATCH", 2, f"rule 0 {note}"),
        ("note", "MULTI_WORD_MATCH", 4, f"rule 1 {note}"),
    ]
    assert [[r["index"] for r in f["rules"]] for f in findings] == [[0], [1]]


OPERATOR_WARNING = (
    "warning: rule {rule} holds a second operator '{op}' in its {part} text; a missing ';'"
    " probably joined two rules into one [OPERATOR_IN_RULE_TEXT]"
)
INCLUDE_WARNING = (
    "warning: rule {rule} holds a line beginning with 'include' in its {part} text; a missing"
    " ';' probably joined a rule and an include statement [INCLUDE_IN_RULE_TEXT]"
)

# Rule files where a missing ";" joined two statements into one rule, and the
# findings: the warning at the line and column where the second statement
# seems to begin (FILE:LINE:COLUMN, the column in characters), then the note
# with the rule as loaded. The rule sets load as they always did.
JOINED_CASES = [
    pytest.param(
        {"main.rules": "tv -> television\ncolour -> color\n"},
        [
            "main.rules:2:8: " + OPERATOR_WARNING.format(rule=0, op="->", part="rewrite"),
            "main.rules:1: note: rule 0: tv -> television colour -> color",
        ],
        id="next-line",
    ),
    pytest.param(
        {"main.rules": "tv -> television\r\ncolour -> color\r\n"},
        [
            "main.rules:2:8: " + OPERATOR_WARNING.format(rule=0, op="->", part="rewrite"),
            "main.rules:1: note: rule 0: tv -> television colour -> color",
        ],
        id="crlf",
    ),
    pytest.param(
        {"main.rules": "x -> y; paperback => softcover hardback ~> book;"},
        [
            "main.rules:1:41: " + OPERATOR_WARNING.format(rule=1, op="~>", part="rewrite"),
            "main.rules:1: note: rule 1: paperback => softcover hardback ~> book",
        ],
        id="same-line",
    ),
    pytest.param(
        {
            "main.rules": "include sub/inc.rules;",
            "sub/inc.rules": "# caf\xe9 comment\nnovel -> fiction   # note\n\n"
            "  # the next rule\n   grey => gray;\n",
        },
        [
            "sub/inc.rules:5:9: " + OPERATOR_WARNING.format(rule=0, op="=>", part="rewrite"),
            "sub/inc.rules:2: note: rule 0: novel -> fiction grey => gray",
        ],
        id="included-file-and-comments",
    ),
    pytest.param(
        {"main.rules": "books -> novels\n  include other.rules;\nx -> y;"},
        [
            "main.rules:2:3: " + INCLUDE_WARNING.format(rule=0, part="rewrite"),
            "main.rules:1: note: rule 0: books -> novels include other.rules",
        ],
        id="include",
    ),
    pytest.param(
        {"main.rules": 'books\ninclude"x.rules" -> novels'},
        [
            "main.rules:2:1: " + INCLUDE_WARNING.format(rule=0, part="match"),
            'main.rules:1: note: rule 0: books include"x.rules" -> novels',
        ],
        id="include-in-match",
    ),
    pytest.param(
        {"main.rules": "tv -> set tele -> set; tv -> set tele -> set;"},
        [
            "main.rules:1:16: " + OPERATOR_WARNING.format(rule=0, op="->", part="rewrite"),
            "main.rules:1: note: rule 0: tv -> set tele -> set",
            "main.rules:1:39: " + OPERATOR_WARNING.format(rule=1, op="->", part="rewrite"),
            "main.rules:1: note: rule 1: tv -> set tele -> set",
        ],
        id="alike-statements-on-one-line",
    ),
    pytest.param(
        {"main.rules": "book ->\n  included works;\nbig\napple -> nyc\ncity;"},
        [],
        id="statements-that-span-lines",
    ),
]


@pytest.mark.parametrize(("files", "findings"), JOINED_CASES)
def test_check_warns_of_statements_joined_by_a_missing_semicolon(
    tmp_path: pathlib.Path, files: dict[str, str], findings: list[str]
) -> None:
    for name, content in files.items():
        write(tmp_path, name, content.encode("utf-8", "surrogateescape"))
    run = wordmill("check", "--no-stop", "main.rules", cwd=tmp_path)
    # Each warning with the note that follows it; other findings (duplicates,
    # notes) are left to their own tests.
    lines = run.stdout.splitlines()
    joined = []
    for number, line in enumerate(lines):
        if line.endswith("_IN_RULE_TEXT]"):
            joined += lines[number : number + 2]
    assert (run.stderr, joined) == ("", findings)
    warnings = sum(1 for line in findings if ": warning: " in line)
    assert run.status == 0
    # A joined rule fails a strict check as an error does.
    assert wordmill("check", "--strict", "--no-stop", "main.rules", cwd=tmp_path).status == (
        2 if warnings else 0
    )
    # --json gives the same place and the rule as loaded.
    document = json.loads(
        wordmill("check", "--json", "--no-stop", "main.rules", cwd=tmp_path).stdout
    )
    records = [
        f"{f['file']}:{f['line']}:{f['column']}: {f['severity']}: {f['message']} [{f['code']}]"
        for f in document["files"][0]["findings"]
        if f["code"].endswith("_IN_RULE_TEXT")
    ]
    assert records == [line for line in findings if ": warning: " in line]


# Rule texts where blanks or line breaks follow the operator, or characters
# of several bytes come before the place, and the warning on them: columns
# count characters, though the loader's places count bytes.
JOINED_PLACES = [
    pytest.param(
        "tv ->   set tele -> set;",
        "main.rules:1:18: " + OPERATOR_WARNING.format(rule=0, op="->", part="rewrite"),
        id="blanks-after-the-operator",
    ),
    pytest.param(
        "tv ->\n  television\n  colour -> color",
        "main.rules:3:10: " + OPERATOR_WARNING.format(rule=0, op="->", part="rewrite"),
        id="rewrite-on-the-next-line",
    ),
    pytest.param(
        "books ->\n  include other.rules;",
        "main.rules:2:3: " + INCLUDE_WARNING.format(rule=0, part="rewrite"),
        id="include-after-the-operator",
    ),
    pytest.param("books\ninclude-> novels", None, id="include-joined-to-the-operator"),
    pytest.param(
        "caf\u00e9 -> coffee th\u00e9 -> tea",
        "main.rules:1:20: " + OPERATOR_WARNING.format(rule=0, op="->", part="rewrite"),
        id="bytes-before-the-operator",
    ),
    pytest.param(
        "\u00e9 -> e; tv -> set tele -> set;",
        "main.rules:1:24: " + OPERATOR_WARNING.format(rule=1, op="->", part="rewrite"),
        id="bytes-before-the-statement",
    ),
    pytest.param(
        "\u65e5\u672c -> \u306b\u307b\u3093 \u6771\u4eac ~> \u3068\u3046",
        "main.rules:1:14: " + OPERATOR_WARNING.format(rule=0, op="~>", part="rewrite"),
        id="characters-of-three-bytes",
    ),
    pytest.param(
        "\U0001f600 -> smile \U0001f601 => grin",
        "main.rules:1:14: " + OPERATOR_WARNING.format(rule=0, op="=>", part="rewrite"),
        id="characters-of-four-bytes",
    ),
    pytest.param(
        "\ufeffa -> b\nc -> d",
        "main.rules:2:3: " + OPERATOR_WARNING.format(rule=0, op="->", part="rewrite"),
        id="byte-order-mark",
    ),
    pytest.param(
        "a -> b # comment -> x\nc => d",
        "main.rules:2:3: " + OPERATOR_WARNING.format(rule=0, op="=>", part="rewrite"),
        id="operator-in-a-comment",
    ),
    pytest.param(
        "w" * 5000 + " -> x\ny -> z",
        "main.rules:2:3: " + OPERATOR_WARNING.format(rule=0, op="->", part="rewrite"),
        id="after-a-long-line",
    ),
    pytest.param(
        "x -> " + "w" * 5000 + " y -> z",
        "main.rules:1:5009: " + OPERATOR_WARNING.format(rule=0, op="->", part="rewrite"),
        id="far-along-a-long-line",
    ),
    pytest.param(
        "books ->\n\tinclude\tx; a ->\n\vinclude x; b ->\n\finclude x; c ->\n\rinclude x",
        [
            f"main.rules:{line}:2: " + INCLUDE_WARNING.format(rule=rule, part="rewrite")
            for rule, line in enumerate(range(2, 6))
        ],
        id="whitespace-before-include",
    ),
    pytest.param(
        "books -> x\ninclude",
        "main.rules:2:1: " + INCLUDE_WARNING.format(rule=0, part="rewrite"),
        id="include-ending-the-statement",
    ),
    pytest.param(
        "books\ninclude\n-> novels",
        "main.rules:2:1: " + INCLUDE_WARNING.format(rule=0, part="match"),
        id="include-ending-the-match",
    ),
    pytest.param(
        "books\r\ninclude x\r\n-> y",
        "main.rules:2:1: " + INCLUDE_WARNING.format(rule=0, part="match"),
        id="include-in-the-match-crlf",
    ),
    pytest.param("books -> x\nincludes y; a -> x\nInclude y", None, id="not-the-keyword"),
    pytest.param("books -> x\n\u00a0include y", None, id="no-break-space-before-include"),
]


@pytest.mark.parametrize(("text", "warning"), JOINED_PLACES)
def test_check_places_a_joined_statement_by_line_and_byte_column(
    tmp_path: pathlib.Path, text: str, warning: str | list[str] | None
) -> None:
    write(tmp_path, "main.rules", text)
    expected = [warning] if isinstance(warning, str) else warning or []
    run = wordmill("check", "--no-stop", "main.rules", cwd=tmp_path)
    warnings = [line for line in run.stdout.splitlines() if line.endswith("_IN_RULE_TEXT]")]
    assert (run.stderr, warnings) == ("", expected)
    # Rule text on standard input is placed alike.
    run = wordmill("check", "--no-stop", "-", cwd=tmp_path, stdin=text)
    warnings = [line for line in run.stdout.splitlines() if line.endswith("_IN_RULE_TEXT]")]
    assert (run.stderr, warnings) == ("", [w.replace("main.rules:", "<stdin>:") for w in expected])


def test_check_json_of_a_file_that_does_not_load(tmp_path: pathlib.Path) -> None:
    write(tmp_path, "main.rules", "ab -> cd;\ninclude gone.rules")
    run = wordmill("check", "--json", "main.rules", cwd=tmp_path)
    assert run.status == 2
    assert json.loads(run.stdout) == {
        "files": [
            {
                "path": "main.rules",
                "loaded": False,
                "rules": 1,
                "findings": [
                    {
                        "severity": "error",
                        "code": "LOAD_ERROR",
                        "message": f"failed to open rewrite file: {tmp_path}/gone.rules",
                        "file": "main.rules",
                        "line": 2,
                        "column": None,
                        "rules": [],
                    }
                ],
            }
        ],
        "errors": 1,
        "warnings": 0,
        "status": 2,
    }


def test_check_shows_paths_outside_the_working_directory_as_absolute(
    tmp_path: pathlib.Path,
) -> None:
    write(tmp_path, "rules/r.rules", "x")
    (tmp_path / "elsewhere").mkdir()
    run = wordmill("check", "../rules/r.rules", cwd=tmp_path / "elsewhere")
    assert run.stdout.splitlines()[0] == (
        f"{tmp_path}/rules/r.rules:1: error: invalid rewrite statement: x"
    )


# ---------------------------------------------------------------- errors


@pytest.fixture
def broken_files(tmp_path: pathlib.Path) -> pathlib.Path:
    write(tmp_path, "missing_include.rules", "ab -> cd;\n\ninclude sub/gone.rules;")
    write(tmp_path, "syntax.rules", "ab -> cd;\ninclude sub/syntax.rules;")
    write(tmp_path, "sub/syntax.rules", "c => d;\n# comment\n\n  e -> ;\n")
    write(tmp_path, "cycle.rules", "include sub/cycle.rules")
    write(tmp_path, "sub/cycle.rules", "ab -> cd;\ninclude ../cycle.rules")
    write(tmp_path, "binary.rules", b"ab -> cd;\nc\xff -> d;\n")
    write(tmp_path, "binary.txt", b"fine\ntext \xff here")
    (tmp_path / "directory.rules").mkdir()
    return tmp_path


# Rule files that do not load, and the one line of error each gives.
RULE_LOAD_ERRORS = [
    pytest.param(
        "missing.rules",
        "missing.rules: error: failed to open rewrite file: {root}/missing.rules",
        id="missing",
    ),
    pytest.param(
        "directory.rules",
        "directory.rules: error: rewrite file is not a regular file: {root}/directory.rules",
        id="unreadable",
    ),
    pytest.param(
        "missing_include.rules",
        "missing_include.rules:3: error: failed to open rewrite file: {root}/sub/gone.rules",
        id="missing-include",
    ),
    pytest.param(
        "syntax.rules",
        "sub/syntax.rules:4: error: rewrite statements require non-empty match and rewrite text",
        id="syntax-error",
    ),
    pytest.param(
        "cycle.rules",
        "sub/cycle.rules:2: error: cyclic rewrite include detected for file: {root}/cycle.rules",
        id="cyclic-include",
    ),
    pytest.param(
        "binary.rules", "binary.rules:2: error: rule text is not valid UTF-8", id="not-utf8"
    ),
]


@pytest.mark.parametrize(("rule_file", "error"), RULE_LOAD_ERRORS)
def test_query_with_rules_that_do_not_load(
    broken_files: pathlib.Path, rule_file: str, error: str
) -> None:
    run = wordmill("query", "x", "--rules", rule_file, cwd=broken_files)
    assert (run.status, run.stdout) == (2, "")
    assert run.stderr == error.format(root=broken_files) + "\n"


# The rules that do load of each file of RULE_LOAD_ERRORS, which check validates.
LOADED_RULES = {
    "missing.rules": "0 rules",
    "directory.rules": "0 rules",
    "missing_include.rules": "1 rule",
    "syntax.rules": "2 rules",
    "cycle.rules": "1 rule",
    "binary.rules": "1 rule",
}


@pytest.mark.parametrize(("rule_file", "error"), RULE_LOAD_ERRORS)
def test_check_reports_files_that_do_not_load(
    broken_files: pathlib.Path, rule_file: str, error: str
) -> None:
    run = wordmill("check", rule_file, cwd=broken_files)
    assert (run.status, run.stderr) == (2, "")
    assert run.stdout.splitlines() == [
        error.format(root=broken_files),
        f"1 file checked, {LOADED_RULES[rule_file]} (1 did not load): 1 error, 0 warnings",
    ]


def test_check_reports_every_load_error_and_validates_the_rules_that_load(
    tmp_path: pathlib.Path,
) -> None:
    write(
        tmp_path,
        "main.rules",
        "tv -> television;\ninclude gone.rules;\nno operator;\ninclude sub/b.rules;\ntv -> telly;\n",
    )
    write(tmp_path, "sub/b.rules", "x => ;\nnyc ~> new york city;\ninclude ../main.rules;\n")
    write(tmp_path, "other.rules", "a b c;\ncolour -> color;\n")
    run = wordmill("check", "main.rules", "other.rules", cwd=tmp_path)
    assert (run.status, run.stderr) == (2, "")
    assert run.stdout.splitlines() == [
        f"main.rules:2: error: failed to open rewrite file: {tmp_path}/gone.rules",
        "main.rules:3: error: invalid rewrite statement: no operator",
        "sub/b.rules:1: error: rewrite statements require non-empty match and rewrite text",
        f"sub/b.rules:3: error: cyclic rewrite include detected for file: {tmp_path}/main.rules",
        "main.rules:5: error: canonical rewrites 0, 2 share analyzed match terms 'tv' but "
        "rewrite to different analyzed targets [CONFLICTING_CANONICAL_TARGET]",
        "main.rules:1: note: rule 0: tv -> television",
        "main.rules:5: note: rule 2: tv -> telly",
        "other.rules:1: error: invalid rewrite statement: a b c",
        "2 files checked, 4 rules (2 did not load): 6 errors, 0 warnings",
    ]


# Text and word list files that cannot be read, and mistakes on the command
# line: (arguments, the one line of error).
ERROR_CASES = [
    pytest.param(
        ["analyze", "--file", "missing.txt"],
        "missing.txt: error: cannot read file: No such file or directory",
        id="analyze-missing-file",
    ),
    pytest.param(
        ["explain", "--file", "directory.rules"],
        "directory.rules: error: cannot read file: not a regular file",
        id="explain-unreadable-file",
    ),
    pytest.param(
        ["terms", "--file", "binary.txt"],
        "binary.txt:2: error: not valid UTF-8 text (byte 0xff at offset 10)",
        id="terms-text-not-utf8",
    ),
    pytest.param(
        ["analyze", "--stop-words", "missing.txt", "x"],
        "missing.txt: error: failed to open word list",
        id="missing-stop-words",
    ),
    pytest.param(
        ["check", "x", "--keep-file", "binary.txt"],
        "binary.txt:2: error: word list is not valid UTF-8",
        id="keep-file-not-utf8",
    ),
    pytest.param(
        ["analyze", "--file", "binary.txt", "more text"],
        "wordmill: error: give the text as arguments or with --file, not both",
        id="text-and-file",
    ),
]


@pytest.mark.parametrize(("arguments", "error"), ERROR_CASES)
def test_errors_are_one_line_with_file_and_line(
    broken_files: pathlib.Path, arguments: list[str], error: str
) -> None:
    run = wordmill(*arguments, cwd=broken_files)
    assert (run.status, run.stdout) == (2, "")
    assert run.stderr == error.format(root=broken_files) + "\n"


def test_standard_input_that_is_not_utf8(tmp_path: pathlib.Path) -> None:
    run = wordmill("analyze", cwd=tmp_path, stdin=b"caf\xe9")
    assert (run.status, run.stdout) == (2, "")
    assert run.stderr == "<stdin>:1: error: not valid UTF-8 text (byte 0xe9 at offset 3)\n"


@pytest.mark.parametrize(
    "arguments",
    [["analyze", "--terms", "--file", "long.txt"], ["terms", "--file", "long.txt"]],
    ids=["analyze", "terms"],
)
def test_a_reader_that_goes_away_ends_the_output_quietly(
    tmp_path: pathlib.Path, arguments: list[str]
) -> None:
    write(tmp_path, "long.txt", "lighthouse keepers " * 100_000)
    with subprocess.Popen(
        [str(WORDMILL), *arguments],
        cwd=tmp_path,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
    ) as process:
        assert process.stdout is not None and process.stderr is not None
        assert process.stdout.readline() == b"lighthous\n"
        process.stdout.close()
        stderr = process.stderr.read().decode()
        process.wait()
    # Nothing on standard error, and the status a shell shows for a program
    # that SIGPIPE ended (128 + 13).
    assert stderr == ""
    assert process.returncode == 141


# ---------------------------------------------------------------- the examples

EXAMPLES = REPOSITORY / "examples"


def test_the_example_rule_set_is_clean_and_the_drafts_show_every_kind_of_mistake() -> None:
    clean = wordmill("check", "--strict", "rules/catalogue.rules", cwd=EXAMPLES)
    assert (clean.status, clean.stdout.splitlines()) == (
        0,
        [
            "rules/subjects.rules:8: note: rule 18 matches several words; a bare query fires it"
            " only with adjacent clauses joined (wordmill query --adjacent), or as a quoted phrase"
            " [MULTI_WORD_MATCH]",
            "rules/subjects.rules:8: note: rule 18: crime fiction => detective story",
            "1 file checked, 20 rules: 0 errors, 0 warnings, 1 note",
        ],
    )
    drafts = wordmill("check", "--json", "rules/drafts.rules", cwd=EXAMPLES)
    document = json.loads(drafts.stdout)
    assert drafts.status == 2
    findings = document["files"][0]["findings"]
    assert [(f["file"], f["line"], f["code"]) for f in findings] == [
        ("rules/drafts.rules", 6, "SHADOWED_CANONICAL_RULE"),
        ("rules/drafts.rules", 7, "CONFLICTING_CANONICAL_TARGET"),
        ("rules/drafts.rules", 8, "EMPTY_MATCH_TERMS"),
        ("rules/drafts.rules", 10, "CANONICAL_CYCLE"),
        ("rules/drafts.rules", 12, "DUPLICATE_ALTERNATIVE_RULE"),
        ("rules/drafts.rules", 13, "NO_OP_CANONICAL_RULE"),
    ]
    # The shadowing and the conflict are with rules of the included file.
    assert [r["file"] for r in findings[0]["rules"]] == [
        "rules/spelling.rules",
        "rules/drafts.rules",
    ]


def test_the_example_text_analyzes_from_its_file() -> None:
    run = wordmill("terms", "--file", "catalogue.txt", cwd=EXAMPLES)
    terms = run.stdout.split()
    assert run.status == 0
    assert terms[:5] == ["harbour", "street", "librari", "bookshop", "guid"]
    assert "catalogu" in terms and "the" not in terms


# ---------------------------------------------------------------- usage of each subcommand


@pytest.mark.parametrize(
    ("arguments", "message"),
    [
        (["analyze", "--bogus", "x"], "unrecognized arguments: --bogus"),
        (["explain", "x", "--count"], "unrecognized arguments: --count"),
        (["terms", "--rules", "r.rules", "x"], "unrecognized arguments: --rules"),
        (["query", "--file"], "unrecognized arguments: --file"),
        (["query", "--rules"], "argument -r/--rules: expected one argument"),
        (["check", "--lines", "r.rules"], "unrecognized arguments: --lines"),
        (["index", "db", "f.txt", "--rules", "r.rules"], "unrecognized arguments: --rules r.rules"),
        (["search", "db", "x", "--stem"], "unrecognized arguments: --stem"),
        (["search", "db"], "the following arguments are required: QUERY"),
    ],
)
def test_usage_errors_show_the_usage_of_their_subcommand(
    tmp_path: pathlib.Path, arguments: list[str], message: str
) -> None:
    run = wordmill(*arguments, cwd=tmp_path)
    subcommand = arguments[0]
    assert (run.status, run.stdout) == (2, "")
    assert run.stderr.startswith(f"usage: wordmill {subcommand} [-h]")
    assert run.stderr.endswith(f"\nwordmill {subcommand}: error: {message}\n")


# ---------------------------------------------------------------- --config

CONFIG = """\
[analyzer]
stemming = false
stop_word_files = ["words/stop.txt"]
stem_exclusion_set = ["running"]

[extraction]
min_term_length = 4

[rules]
files = ["shop.rules"]

[query]
match_adjacent_clauses = true
"""

CONFIG_FILES = {
    "conf/wordmill.toml": CONFIG,
    # Relative to the configuration file's directory.
    "conf/words/stop.txt": "# our own\nthe\nof\n",
    "conf/shop.rules": 'gray -> grey;\n"north face" => northface;\n',
}


@pytest.mark.parametrize(
    ("arguments", "stdout"),
    [
        pytest.param(
            ["analyze", "--terms", "The gray of the dogs and a keeper's logbooks"],
            "gray\ndogs\nand\na\nkeeper\nlogbooks\n",
            id="analyze",
        ),
        pytest.param(
            ["terms", "The gray of the dogs and a keeper's logbooks"],
            "gray\ndogs\nkeeper\nlogbooks\n",
            id="terms",
        ),
        pytest.param(
            ["query", "--json", "gray north face"],
            '{"text": "gray north face", "clauses": [{"occur": "SHOULD", "text": "gray", '
            '"quoted": false, "terms": ["grey"], "alternatives": []}, {"occur": "SHOULD", '
            '"text": "north face", "quoted": false, "terms": ["north", "face"], '
            '"alternatives": [{"kind": "EQUIVALENT", "terms": ["northface"]}]}]}\n',
            id="query",
        ),
        pytest.param(["check"], "1 file checked, 2 rules: 0 errors, 0 warnings\n", id="check"),
    ],
)
def test_config_sets_up_each_subcommand(
    tmp_path: pathlib.Path, arguments: list[str], stdout: str
) -> None:
    write_files(tmp_path, CONFIG_FILES)
    run = wordmill(*arguments, "--config", "conf/wordmill.toml", cwd=tmp_path)
    assert (run.status, run.stderr, run.stdout) == (0, "", stdout)


@pytest.mark.parametrize(
    ("arguments", "stdout"),
    [
        pytest.param(["analyze", "--terms", "--stem"], "grai\ndog\nand\na\n", id="stem"),
        pytest.param(
            ["analyze", "--terms", "--stop-word", "and"], "the\ngray\ndogs\na\n", id="stop"
        ),
        pytest.param(
            ["analyze", "--terms", "--no-stop"], "the\ngray\ndogs\nand\na\n", id="no-stop"
        ),
        pytest.param(["terms", "--min-length", "1"], "gray\ndogs\nand\na\n", id="min-length"),
        pytest.param(
            ["terms", "--min-length", "1", "--policy", "any"], "gray\ndogs\nand\na\n", id="policy"
        ),
    ],
)
def test_command_line_options_win_over_the_config(
    tmp_path: pathlib.Path, arguments: list[str], stdout: str
) -> None:
    write_files(tmp_path, CONFIG_FILES)
    run = wordmill(
        *arguments, "--config", "conf/wordmill.toml", "The gray dogs and a", cwd=tmp_path
    )
    assert (run.status, run.stderr, run.stdout) == (0, "", stdout)


def test_command_line_rules_and_query_options_win_over_the_config(tmp_path: pathlib.Path) -> None:
    write_files(tmp_path, CONFIG_FILES)
    write(tmp_path, "other.rules", "gray -> silver;\n")
    config = ["--config", "conf/wordmill.toml", "--json"]
    run = wordmill("query", *config, "--rules", "other.rules", "gray", cwd=tmp_path)
    assert json.loads(run.stdout)["clauses"][0]["terms"] == ["silver"]
    run = wordmill("query", *config, "--no-adjacent", "north face", cwd=tmp_path)
    assert [clause["text"] for clause in json.loads(run.stdout)["clauses"]] == ["north", "face"]
    # check: the files given replace those of the configuration.
    run = wordmill("check", "--config", "conf/wordmill.toml", "other.rules", cwd=tmp_path)
    assert run.stdout == "1 file checked, 1 rule: 0 errors, 0 warnings\n"


@pytest.mark.parametrize(
    ("config", "arguments", "error"),
    [
        pytest.param(
            '[analyzer]\nlowercase = true\nstemming = "no"\n',
            ["analyze", "x"],
            "conf/wordmill.toml:3: error: analyzer.stemming: stemming must be a bool, not str",
            id="wrong-type",
        ),
        pytest.param(
            "[analyzer]\n\n[extracton]\nmin_term_length = 2\n",
            ["terms", "x"],
            "conf/wordmill.toml:3: error: extracton: unknown key (did you mean 'extraction'?); "
            "expected one of analyzer, extraction, rules, query",
            id="unknown-table",
        ),
        pytest.param(
            "[extraction]\nmin_term_length = 0\n",
            ["terms", "x"],
            "conf/wordmill.toml:2: error: extraction.min_term_length: must be at least 1, got 0",
            id="out-of-range",
        ),
        pytest.param(
            "[analyzer]\nstemming = \n",
            ["explain", "x"],
            "conf/wordmill.toml:2: error: invalid TOML: Invalid value (at line 2, column 12)",
            id="not-toml",
        ),
        pytest.param(
            '[rules]\nfiles = ["broken.rules"]\n',
            ["query", "x"],
            "conf/broken.rules:2: error: invalid rewrite statement: a b",
            id="rule-file-error",
        ),
        pytest.param(
            '[analyzer]\nstop_word_files = ["none.txt"]\n',
            ["index", "db", "f.txt"],
            "conf/wordmill.toml:2: error: analyzer.stop_word_files: failed to open word list: "
            "{tmp}/conf/none.txt",
            id="missing-word-file",
        ),
        pytest.param(
            None,
            ["check", "-"],
            "conf/wordmill.toml: error: cannot read file: No such file or directory",
            id="missing-config",
        ),
    ],
)
def test_config_errors_are_one_line_with_file_line_and_key(
    tmp_path: pathlib.Path, config: str | None, arguments: list[str], error: str
) -> None:
    if config is not None:
        write(tmp_path, "conf/wordmill.toml", config)
    write(tmp_path, "conf/broken.rules", "a -> b;\na b;\n")
    run = wordmill(*arguments, "--config", "conf/wordmill.toml", cwd=tmp_path)
    assert (run.status, run.stdout) == (2, "")
    assert run.stderr == error.format(tmp=tmp_path) + "\n"


def test_search_takes_rules_and_query_options_from_the_config(tmp_path: pathlib.Path) -> None:
    pytest.importorskip("apsw")
    write_files(tmp_path, CONFIG_FILES)
    write(tmp_path, "notes.txt", "The harbour lights were grey.\nRunning the North Face trail.\n")
    config = ["--config", "conf/wordmill.toml"]
    run = wordmill("index", "harbour.db", "notes.txt", "--lines", *config, cwd=tmp_path)
    assert (run.status, run.stderr) == (0, "")
    # The index keeps the configuration's analysis options (no stemming, its
    # stop words): 'lights' matches as written only.
    assert wordmill("search", "harbour.db", "light", cwd=tmp_path).stdout == "no match\n"
    assert wordmill("search", "harbour.db", "lights", cwd=tmp_path).status == 0
    # Its rules ('gray -> grey') and adjacent clauses come with --config only.
    assert wordmill("search", "harbour.db", "gray", cwd=tmp_path).status == 1
    run = wordmill("search", "harbour.db", "gray", "--json", *config, cwd=tmp_path)
    assert [match["line"] for match in json.loads(run.stdout)["matches"]] == [1]
    run = wordmill("search", "harbour.db", "north face", "--explain", *config, cwd=tmp_path)
    assert "=> northface" in run.stdout
    # Indexing again with an option other than the index's is refused, named as typed.
    run = wordmill("index", "harbour.db", "notes.txt", *config, "--stem", cwd=tmp_path)
    assert run.status == 2
    assert "--stem given; harbour.db was made with stemming=False" in run.stderr


# ---------------------------------------------------------------- check -


def test_check_reads_rules_from_standard_input(tmp_path: pathlib.Path) -> None:
    rules = "gray -> grey;\ncolour => color\ntv => television;\ngray -> grey;\n"
    write(tmp_path, "r.rules", rules)
    from_file = wordmill("check", "r.rules", cwd=tmp_path)
    run = wordmill("check", "-", cwd=tmp_path, stdin=rules)
    # The same findings, joined statements placed by column too, at <stdin>.
    assert run.status == from_file.status == 0
    assert run.stdout == from_file.stdout.replace("r.rules:", "<stdin>:")
    assert "<stdin>:3:4: warning: rule 1 holds a second operator '=>'" in run.stdout
    document = json.loads(wordmill("check", "--json", "-", cwd=tmp_path, stdin=rules).stdout)
    assert document["files"][0]["path"] == "<stdin>"
    assert {finding["file"] for finding in document["files"][0]["findings"]} == {"<stdin>"}


@pytest.mark.parametrize(
    ("arguments", "stdin", "stdout", "stderr"),
    [
        pytest.param(
            ["check", "-"],
            "ab -> cd;\ninclude other.rules;\nno operator;\n",
            "<stdin>:2: error: rewrite include statements are only supported when loading "
            "from a file\n<stdin>:3: error: invalid rewrite statement: no operator\n"
            "1 file checked, 1 rule (1 did not load): 2 errors, 0 warnings\n",
            "",
            id="include-refused",
        ),
        pytest.param(
            ["check", "-"],
            b"ab -> cd;\nc \xff -> d;\n",
            "<stdin>:2: error: rule text is not valid UTF-8\n"
            "1 file checked, 1 rule (1 did not load): 1 error, 0 warnings\n",
            "",
            id="not-utf8",
        ),
        pytest.param(
            ["check", "-", "-"],
            "a -> b;\n",
            "",
            "wordmill: error: standard input (-) can be checked only once\n",
            id="twice",
        ),
    ],
)
def test_check_of_standard_input_that_does_not_load(
    tmp_path: pathlib.Path, arguments: list[str], stdin: str | bytes, stdout: str, stderr: str
) -> None:
    write(tmp_path, "other.rules", "x -> y;\n")
    run = wordmill(*arguments, cwd=tmp_path, stdin=stdin)
    assert (run.status, run.stdout, run.stderr) == (2, stdout, stderr)


# ---------------------------------------------------------------- terms --count

COUNTED_TEXT = (REPOSITORY / "bench" / "data" / "english_sample.txt").read_text("utf-8")[
    :20000
] + "\r\nSøren's café ﬁnest €12\n\nthe the 1887 ＢＢＣ naïve\n\u0301word\ttabs\r\n"


@pytest.mark.parametrize(
    "options",
    [
        pytest.param([], id="defaults"),
        pytest.param(["--config", "conf/wordmill.toml"], id="config"),
        pytest.param(
            ["--config", "conf/wordmill.toml", "--no-numbers", "--policy", "alphabetic"],
            id="config-and-options",
        ),
        pytest.param(["--fold", "--min-length", "2"], id="fold"),
    ],
)
def test_terms_count_counts_the_terms_that_terms_prints(
    tmp_path: pathlib.Path, options: list[str]
) -> None:
    write_files(tmp_path, CONFIG_FILES)
    write(tmp_path, "f.txt", COUNTED_TEXT)
    listed = wordmill("terms", *options, "--file", "f.txt", cwd=tmp_path)
    counted = wordmill("terms", "--count", *options, "--file", "f.txt", cwd=tmp_path)
    assert listed.status == counted.status == 0
    tally: dict[str, int] = {}
    for term in listed.stdout.splitlines():
        tally[term] = tally.get(term, 0) + 1
    expected = sorted(tally.items(), key=lambda item: (-item[1], item[0]))
    assert counted.stdout == "".join(f"{count}\t{term}\n" for term, count in expected)
    assert len(expected) > 100 and expected[0][1] > 1
    as_json = wordmill("terms", "--count", "--json", *options, "--file", "f.txt", cwd=tmp_path)
    assert list(json.loads(as_json.stdout).items()) == expected


def test_terms_count_of_a_text_without_terms(tmp_path: pathlib.Path) -> None:
    assert wordmill("terms", "--count", "the", cwd=tmp_path).stdout == ""
    assert wordmill("terms", "--count", "--json", cwd=tmp_path, stdin="").stdout == "{}\n"
    run = wordmill("terms", "-c", "b x b c x b", cwd=tmp_path)
    assert run.stdout == "3\tb\n2\tx\n1\tc\n"


@pytest.mark.parametrize(
    ("arguments", "status", "stdout", "stderr"),
    [
        # Every file counts, as if their texts stood one after the other.
        (["terms", "--count", "--file", "a.txt", "--file", "b.txt"], 0, "3\tdog\n1\tcat\n", ""),
        (["terms", "--file", "a.txt", "--file", "b.txt"], 0, "dog\ncat\ndog\ndog\n", ""),
        # Offsets are of one text, so analyze and explain take one file.
        (
            ["analyze", "--file", "a.txt", "--file", "b.txt"],
            2,
            "",
            "wordmill: error: give one --file: the offsets are those of one text\n",
        ),
        (
            ["explain", "-f", "a.txt", "-f", "b.txt"],
            2,
            "",
            "wordmill: error: give one --file: the offsets are those of one text\n",
        ),
    ],
)
def test_repeated_file_options(
    tmp_path: pathlib.Path, arguments: list[str], status: int, stdout: str, stderr: str
) -> None:
    write(tmp_path, "a.txt", "dogs and cats")
    write(tmp_path, "b.txt", "dog\ndogs\n")
    run = wordmill(*arguments, cwd=tmp_path)
    assert (run.status, run.stdout, run.stderr) == (status, stdout, stderr)
