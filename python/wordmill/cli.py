"""The `wordmill` command: look at what the English analyzer does to a text,
at how queries are parsed and rewritten, and check rewrite rule files.

    wordmill analyze TEXT...      tokens with offsets, positions, increments
    wordmill explain TEXT...      the tokens after every stage of the analyzer
    wordmill terms TEXT...        the extracted index terms
    wordmill query QUERY          parsed and analyzed clauses, with --rules
    wordmill check FILE...        load and validate rule files
    wordmill index DB FILE...     add files to a full-text index in SQLite
    wordmill search DB QUERY      search that index, with --rules

Run `wordmill SUBCOMMAND --help` for the options of each.
"""

from __future__ import annotations

import argparse
import io
import json
import os
import sys
from collections.abc import Sequence
from typing import Any

from _wordmill import (
    EnglishAnalyzer,
    EnglishAnalyzerOptions,
    TermCharacterPolicy,
    TermExtractionOptions,
    TermExtractor,
    Token,
)
from _wordmill.query import AnalyzedQuery, QueryAnalysisOptions, QueryAnalyzer, RewriteKind

from . import _check, _search
from ._common import (
    EXIT_ERROR,
    EXIT_OK,
    OPERATORS,
    PROG,
    CommandError,
    add_analysis_arguments,
    analyzer_options,
    input_text,
    load_rules,
    make_analyzer,
    os_error_reason,
    read_stdin,
    report,
    table,
    utf8_argument,
    write_lines,
)

# ---------------------------------------------------------------- analyze


def token_record(token: Token) -> dict[str, Any]:
    return {
        "text": token.text,
        "start_offset": token.start_offset,
        "end_offset": token.end_offset,
        "position": token.position,
        "position_increment": token.position_increment,
        "keyword": token.keyword,
    }


def run_analyze(args: argparse.Namespace) -> int:
    options = analyzer_options(args)
    text = input_text(args.text, args.file)
    tokens = make_analyzer(options).analyze(text)
    if args.terms:
        write_lines(token.text for token in tokens)
    elif args.json:
        write_lines(json.dumps(token_record(token), ensure_ascii=False) for token in tokens)
    else:
        rows = [
            [
                token.text,
                str(token.start_offset),
                str(token.end_offset),
                str(token.position),
                str(token.position_increment),
                "yes" if token.keyword else "",
            ]
            for token in tokens
        ]
        headers = ["term", "start", "end", "position", "increment", "keyword"]
        write_lines(table(headers, rows, [False, True, True, True, True, False]))
    return EXIT_OK


# ---------------------------------------------------------------- explain

# The analyzer's stages in chain order, each with the option that switches it
# (None: always on; "stem_exclusion_set": on when keywords were given).
STAGES = [
    ("tokenizer", None),
    ("normalization", "unicode_normalization"),
    ("possessive", "english_possessive"),
    ("lowercase", "lowercase"),
    ("stop_words", "stop_filter"),
    ("keyword_marks", "stem_exclusion_set"),
    ("stemming", "stemming"),
    ("folding", "ascii_folding"),
]


def stage_is_on(options: EnglishAnalyzerOptions, switch: str | None) -> bool:
    if switch is None:
        return True
    if switch == "stem_exclusion_set":
        return bool(options.stem_exclusion_set)
    return bool(getattr(options, switch))


def stage_analyzers(options: EnglishAnalyzerOptions) -> list[tuple[str, EnglishAnalyzer]]:
    """An analyzer for each stage that is on: the chain cut after that stage.

    The chain runs its steps in a fixed order and each option only switches
    its own step, so an analyzer with the options of the first stages and the
    later ones off shows the tokens exactly as they leave that stage.
    """
    partial = EnglishAnalyzerOptions()
    partial.use_default_stop_words = options.use_default_stop_words
    partial.stop_words = options.stop_words
    for _, switch in STAGES[1:]:
        if switch == "stem_exclusion_set":
            partial.stem_exclusion_set = set()
        elif switch is not None:
            setattr(partial, switch, False)
    analyzers = []
    for name, switch in STAGES:
        if not stage_is_on(options, switch):
            continue
        if switch == "stem_exclusion_set":
            partial.stem_exclusion_set = options.stem_exclusion_set
        elif switch is not None:
            setattr(partial, switch, True)
        analyzers.append((name, make_analyzer(partial)))
    return analyzers


def run_explain(args: argparse.Namespace) -> int:
    options = analyzer_options(args)
    text = input_text(args.text, args.file)
    stages = stage_analyzers(options)
    names = [name for name, _ in stages]
    off = [name for name, switch in STAGES if not stage_is_on(options, switch)]
    # Filters change token texts and drop tokens but never move their
    # offsets, so the offsets of a tokenizer token find it at every stage.
    by_stage = [
        {(t.start_offset, t.end_offset): t for t in analyzer.analyze(text)}
        for _, analyzer in stages
    ]
    spans = list(by_stage[0])

    if args.json:
        tokens = []
        for span in spans:
            texts: dict[str, str | None] = {}
            for name, found in zip(names, by_stage):
                texts[name] = found[span].text if span in found else None
            last = by_stage[-1].get(span)
            tokens.append(
                {
                    "start_offset": span[0],
                    "end_offset": span[1],
                    "stages": texts,
                    "keyword": bool(last and last.keyword),
                }
            )
        document = {"text": text, "stages": names, "off": off, "tokens": tokens}
        sys.stdout.write(json.dumps(document, ensure_ascii=False, indent=2) + "\n")
        return EXIT_OK

    rows = []
    removed = keywords = False
    for span in spans:
        row = [f"{span[0]}-{span[1]}"]
        for found in by_stage:
            token = found.get(span)
            if token is None:
                row.append("-")
                removed = True
            elif token.keyword:
                row.append(token.text + "*")
                keywords = True
            else:
                row.append(token.text)
        rows.append(row)
    write_lines(table(["offsets", *names], rows, [True] + [False] * len(names)))
    notes = []
    if removed:
        notes.append("- removed")
    if keywords:
        notes.append("* keyword (not stemmed)")
    if off:
        notes.append("off: " + ", ".join(off))
    if notes:
        write_lines(["", "; ".join(notes)])
    return EXIT_OK


# ---------------------------------------------------------------- terms

POLICIES = {
    "any": TermCharacterPolicy.ANY,
    "alphabetic": TermCharacterPolicy.ALPHABETIC,
    "ascii-alphabetic": TermCharacterPolicy.ASCII_ALPHABETIC,
}


# The largest value the term extractor's options hold (a size_t).
MAX_COUNT = 2**64 - 1


def positive_int(value: str) -> int:
    try:
        number = int(value)
    except ValueError:
        number = 0
    if number < 1:
        raise argparse.ArgumentTypeError(f"must be a whole number of at least 1, not {value!r}")
    if number > MAX_COUNT:
        raise argparse.ArgumentTypeError(f"must be at most {MAX_COUNT}, not {value!r}")
    return number


def run_terms(args: argparse.Namespace) -> int:
    options = analyzer_options(args)
    text = input_text(args.text, args.file)
    extraction = TermExtractionOptions()
    extraction.min_term_length = args.min_length
    extraction.keep_numeric_terms = not args.no_numbers
    extraction.character_policy = POLICIES[args.policy]
    terms = TermExtractor(make_analyzer(options), extraction).extract(text)
    if args.json:
        sys.stdout.write(json.dumps(terms, ensure_ascii=False) + "\n")
    else:
        write_lines(terms)
    return EXIT_OK


# ---------------------------------------------------------------- query

KIND_NAMES = {
    RewriteKind.CANONICAL: "canonical",
    RewriteKind.EQUIVALENT: "equivalent",
    RewriteKind.EXPANSION: "expansion",
}


def query_record(analyzed: AnalyzedQuery) -> dict[str, Any]:
    return {
        "text": analyzed.text,
        "clauses": [
            {
                "occur": clause.occur.name,
                "text": clause.text,
                "quoted": clause.quoted,
                "terms": clause.terms,
                "alternatives": [
                    {"kind": alternative.kind.name, "terms": alternative.terms}
                    for alternative in clause.alternatives
                ],
            }
            for clause in analyzed.clauses
        ],
    }


def terms_text(terms: Sequence[str]) -> str:
    return " ".join(terms) if terms else "(no terms)"


def query_lines(analyzed: AnalyzedQuery) -> list[str]:
    """The query, then one line per clause (occur, clause as written, its
    terms) and one line per alternative below the terms, marked with the
    operator of the rule kind that gave it."""
    rows = []
    for clause in analyzed.clauses:
        written = f'"{clause.text}"' if clause.quoted else clause.text
        rows.append([clause.occur.name, written, terms_text(clause.terms)])
        for alternative in clause.alternatives:
            rows.append(["", "", f"{OPERATORS[alternative.kind]} {terms_text(alternative.terms)}"])
    lines = [f"query: {analyzed.text}"]
    if rows:
        lines += ["  " + line for line in table(["occur", "clause", "terms"], rows, [False] * 3)]
    else:
        lines.append("  (no clauses)")
    return lines


def run_query(args: argparse.Namespace) -> int:
    options = analyzer_options(args)
    rules = [rule for path in args.rules for rule in load_rules(path)]
    analyzer = make_analyzer(options)
    query_options = QueryAnalysisOptions(
        rewrites=[rule.definition for rule in rules],
        deduplicate_alternatives=not args.no_dedup,
        match_adjacent_clauses=args.adjacent,
    )
    query_analyzer = QueryAnalyzer(analyzer, query_options)
    if args.query:
        queries = [" ".join(args.query)]
    else:
        queries = [line for line in read_stdin().splitlines() if line.strip()]
    for number, text in enumerate(queries):
        analyzed = query_analyzer.analyze(text)
        if args.json:
            sys.stdout.write(json.dumps(query_record(analyzed), ensure_ascii=False) + "\n")
        else:
            write_lines(([""] if number else []) + query_lines(analyzed))
    return EXIT_OK


# ---------------------------------------------------------------- parser


def text_arguments(parser: argparse.ArgumentParser) -> None:
    parser.add_argument(
        "text",
        nargs="*",
        metavar="TEXT",
        type=utf8_argument,
        help="the text, several arguments joined by spaces (default: standard input)",
    )
    parser.add_argument(
        "-f", "--file", metavar="FILE", help="read the text from FILE (UTF-8; - for standard input)"
    )


def build_parser() -> argparse.ArgumentParser:
    from . import __version__

    parser = argparse.ArgumentParser(
        prog=PROG,
        description="Look at English text analysis, queries and rewrite rules.",
        epilog="Offsets count UTF-16 code units of the text. "
        "Run 'wordmill SUBCOMMAND --help' for the options of each subcommand.",
    )
    parser.add_argument("--version", action="version", version=f"{PROG} {__version__}")
    subparsers = parser.add_subparsers(dest="command", metavar="SUBCOMMAND", required=True)

    analyze = subparsers.add_parser(
        "analyze",
        help="tokens of a text with offsets, positions and increments",
        description="Analyze a text and print its tokens: term, start and end offset "
        "(UTF-16 code units), position, position increment and keyword mark.",
    )
    text_arguments(analyze)
    output = analyze.add_mutually_exclusive_group()
    output.add_argument("--terms", action="store_true", help="print only the terms, one a line")
    output.add_argument(
        "--json", action="store_true", help="print one JSON object per token, one a line"
    )
    add_analysis_arguments(analyze)
    analyze.set_defaults(run=run_analyze)

    explain = subparsers.add_parser(
        "explain",
        help="the tokens after every stage of the analyzer, side by side",
        description="Show each token of a text after every stage of the analyzer, side "
        "by side, to see which stage changed or removed it. A '-' marks a removed "
        "token, a '*' a keyword that stemming leaves alone; stages that are off are "
        "left out.",
    )
    text_arguments(explain)
    explain.add_argument("--json", action="store_true", help="print a JSON document")
    add_analysis_arguments(explain)
    explain.set_defaults(run=run_explain)

    terms = subparsers.add_parser(
        "terms",
        help="the index terms of a text",
        description="Print the index terms of a text, one a line: the analyzed terms "
        "that pass the length, number and character tests.",
    )
    text_arguments(terms)
    terms.add_argument(
        "--min-length",
        type=positive_int,
        default=1,
        metavar="N",
        help="drop terms shorter than N characters (code points; default 1)",
    )
    terms.add_argument(
        "--no-numbers", action="store_true", help="drop terms made only of digits"
    )
    terms.add_argument(
        "--policy",
        choices=list(POLICIES),
        default="any",
        help="keep any term (default), only terms of letters, or only of ASCII letters",
    )
    terms.add_argument("--json", action="store_true", help="print a JSON list")
    add_analysis_arguments(terms)
    terms.set_defaults(run=run_terms)

    query = subparsers.add_parser(
        "query",
        help="parse and analyze a query, with rewrite rules",
        description="Parse and analyze a query: each clause with its occur (MUST for '+', "
        "MUST_NOT for '-', SHOULD otherwise), its analyzed terms after canonical "
        "rewrites ('->'), and the alternatives that equivalent ('=>') and expansion "
        "('~>') rules add. Without QUERY, every non-blank line of standard input is "
        "a query.",
    )
    query.add_argument(
        "query",
        nargs="*",
        metavar="QUERY",
        type=utf8_argument,
        help="the query, several arguments joined by spaces (quote it for the shell)",
    )
    query.add_argument(
        "-r",
        "--rules",
        metavar="FILE",
        action="append",
        default=[],
        help="rewrite rules from FILE, includes followed; may be repeated, earlier "
        "files win",
    )
    query.add_argument(
        "--no-dedup",
        action="store_true",
        help="keep alternatives that repeat the clause's terms or one another",
    )
    query.add_argument(
        "--adjacent",
        action="store_true",
        help="join adjacent bare clauses whose terms together are a rule's match "
        "into one clause, so that 'north face' fires a rule for \"north face\"",
    )
    query.add_argument("--json", action="store_true", help="print one JSON object per query")
    add_analysis_arguments(query)
    query.set_defaults(run=run_query)

    check = subparsers.add_parser(
        "check",
        help="load and validate rewrite rule files",
        description="Load each rule file with its includes and validate its rules with "
        "the analyzer: one line per finding, 'file:line: error: message', "
        "'file:line: warning: message' or 'file:line: note: message' (notes, such as "
        "a match of several words that bare queries fire only with 'query --adjacent', "
        "never fail the check), followed by a note with the place of every "
        "rule the finding names. Exit status: 0 when clean (or only warnings), "
        "1 with only warnings under --strict, 2 on errors or a file that does not load.",
    )
    check.add_argument("files", nargs="+", metavar="FILE", help="a rule file to check")
    check.add_argument(
        "--strict", action="store_true", help="exit with status 1 when there are warnings"
    )
    check.add_argument(
        "--no-dedup",
        action="store_true",
        help="check for a query analyzer that keeps repeated alternatives "
        "(leaves out the deduplication findings)",
    )
    check.add_argument("--json", action="store_true", help="print a JSON report")
    add_analysis_arguments(check)
    check.set_defaults(run=_check.run_check)

    index = subparsers.add_parser(
        "index",
        help="add files to a full-text index in an SQLite database",
        description="Add each FILE as one document (each non-blank line with --lines) to the "
        "full-text index in the SQLite database DB, made on first use with the analysis "
        "options given; indexing a file again replaces its documents. Needs APSW "
        "(pip install apsw) or a Python whose sqlite3 module can load extensions.",
    )
    index.add_argument("database", metavar="DB", help="the SQLite database file")
    index.add_argument("files", nargs="+", metavar="FILE", help="a UTF-8 text file to index")
    index.add_argument(
        "--lines", action="store_true", help="index each non-blank line as a document of its own"
    )
    add_analysis_arguments(index)
    index.set_defaults(run=_search.run_index)

    search = subparsers.add_parser(
        "search",
        help="search a full-text index made by 'wordmill index'",
        description="Analyze QUERY as 'wordmill query' does, with the analysis options the "
        "index was made with, and print the matching documents, best first (FTS5's bm25), "
        "each with its file (and line) and a snippet with the matched words in [brackets]. "
        "Exit status: 0 when something matched, 1 when nothing did, 2 on errors.",
    )
    search.add_argument("database", metavar="DB", help="the SQLite database file")
    search.add_argument(
        "query",
        nargs="+",
        metavar="QUERY",
        type=utf8_argument,
        help="the query, several arguments joined by spaces (quote it for the shell)",
    )
    search.add_argument(
        "-r",
        "--rules",
        metavar="FILE",
        action="append",
        default=[],
        help="rewrite rules from FILE, includes followed; may be repeated",
    )
    search.add_argument(
        "--adjacent",
        action="store_true",
        help="join adjacent bare clauses whose terms together are a rule's match",
    )
    search.add_argument(
        "--limit", metavar="N", type=positive_int, default=10, help="at most N matches (10)"
    )
    search.add_argument(
        "--explain",
        action="store_true",
        help="first print the analyzed query and the FTS5 expression searched for",
    )
    search.add_argument("--json", action="store_true", help="print one JSON object")
    search.set_defaults(run=_search.run_search)
    return parser


def use_utf8(stream: Any) -> None:
    # Terms and rule texts are UTF-8 whatever the locale says; characters
    # that cannot be written come out escaped rather than failing.
    if isinstance(stream, io.TextIOWrapper):
        stream.reconfigure(encoding="utf-8", errors="backslashreplace")


def run(argv: Sequence[str] | None) -> int:
    try:
        args = build_parser().parse_args(argv)
    except SystemExit as stop:
        # --help and --version (0), usage errors (2, already reported).
        return stop.code if isinstance(stop.code, int) else EXIT_ERROR
    status: int = args.run(args)
    return status


def discard_output() -> None:
    # What is still buffered goes nowhere, so that the interpreter does not
    # fail again while flushing at exit.
    os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())


def main(argv: Sequence[str] | None = None) -> int:
    if sys.stdout is None:
        # Started with standard output closed (`wordmill ... >&-`).
        report(f"{PROG}: error: standard output is closed")
        return EXIT_ERROR
    use_utf8(sys.stdout)
    use_utf8(sys.stderr)
    try:
        try:
            status = run(argv)
        finally:
            sys.stdout.flush()
    except CommandError as error:
        report(str(error))
        return EXIT_ERROR
    except KeyboardInterrupt:
        return 130
    except BrokenPipeError:
        # The reader went away (`wordmill ... | head`): stop quietly.
        discard_output()
        return EXIT_ERROR
    except OSError as error:
        # Files and standard input are read where their errors are reported,
        # so what fails here is writing standard output (`> /dev/full`).
        discard_output()
        report(f"{PROG}: error: cannot write standard output: {os_error_reason(error)}")
        return EXIT_ERROR
    return status


if __name__ == "__main__":
    raise SystemExit(main())
