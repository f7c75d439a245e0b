"""`wordmill explain`: each token of a text after every stage of the
analyzer, side by side."""

from __future__ import annotations

import argparse
import bisect
import json
import sys
from typing import Any

from .. import EnglishAnalyzer, EnglishAnalyzerOptions
from .._analysis import ANALYZER_OPTIONS
from .analysis_options import add_analysis_arguments, analyzer_options, make_analyzer
from .configuration import add_config_argument
from .input import add_text_arguments, input_text
from .shared import EXIT_OK, write_lines
from .table import table

# The analyzer's stages in chain order, each with the option that switches it
# (None: always on; a word set: on when it holds words).
STAGES = [("tokenizer", None)] + [
    (option.stage, option.name)
    for option in sorted(ANALYZER_OPTIONS, key=lambda option: option.stage_order)
    if option.stage
]
WORD_SETS = {option.name for option in ANALYZER_OPTIONS if option.kind == "words"}
# Options that change what a stage's switch does and are refused without it
# (the joiners' cuts need word parts): on with their stage, from it on.
REFINEMENTS = {"split_word_parts": "split_at_joiners"}
# The options that only change a stage another switches (which stop words,
# which stemmer, the overrides): every cut of the chain keeps them.
MODIFIERS = [
    option.name
    for option in ANALYZER_OPTIONS
    if not option.stage and option.name not in REFINEMENTS.values()
]


def add_parser(subparsers: Any) -> None:
    parser = subparsers.add_parser(
        "explain",
        help="the tokens after every stage of the analyzer, side by side",
        description="Show each token of a text after every stage of the analyzer, side "
        "by side, to see which stage changed or removed it. A '-' marks a removed "
        "token, a '*' a keyword that stemming leaves alone; stages that are off are "
        "left out.",
    )
    add_text_arguments(parser)
    parser.add_argument("--json", action="store_true", help="print a JSON document")
    add_config_argument(parser, "the analyzer options ([analyzer])")
    add_analysis_arguments(parser)
    parser.set_defaults(run=run)


def stage_is_on(options: EnglishAnalyzerOptions, switch: str | None) -> bool:
    if switch is None:
        return True
    return bool(getattr(options, switch))


def stage_analyzers(
    options: EnglishAnalyzerOptions,
) -> list[tuple[str, EnglishAnalyzer]]:
    """An analyzer for each stage that is on: the chain cut after that stage.

    The chain runs its steps in a fixed order and each option only switches
    its own step, so an analyzer with the options of the first stages and the
    later ones off shows the tokens exactly as they leave that stage.
    """
    partial = EnglishAnalyzerOptions()
    for name in MODIFIERS:
        setattr(partial, name, getattr(options, name))
    for _, switch in STAGES[1:]:
        if switch in WORD_SETS:
            setattr(partial, switch, set())
        elif switch is not None:
            setattr(partial, switch, False)
    analyzers = []
    for name, switch in STAGES:
        if not stage_is_on(options, switch):
            continue
        if switch in WORD_SETS:
            setattr(partial, switch, getattr(options, switch))
        elif switch is not None:
            setattr(partial, switch, True)
            if switch in REFINEMENTS:
                setattr(partial, REFINEMENTS[switch], getattr(options, REFINEMENTS[switch]))
        analyzers.append((name, make_analyzer(partial)))
    return analyzers


Span = tuple[int, int]
# The stage after which a tokenizer token may stand as several parts, each
# with offsets of its own.
PARTS_STAGE = next(option.stage for option in ANALYZER_OPTIONS if option.name == "split_word_parts")


def token_rows(by_stage: list[dict[Span, Any]]) -> list[tuple[Span, list[Span]]]:
    """A row for each tokenizer token: its offsets, and where each stage has it."""
    return [(span, [span] * len(by_stage)) for span in by_stage[0]]


def part_rows(by_stage: list[dict[Span, Any]]) -> list[tuple[Span, list[Span]]]:
    """A row for each part of each tokenizer token (its tokenizer column the
    whole token), or for the token itself when it left no part."""
    parts = sorted(by_stage[1])
    rows = []
    for token in by_stage[0]:
        # Parts lie inside their token and tokens do not overlap.
        first = bisect.bisect_left(parts, (token[0], token[0]))
        last = bisect.bisect_right(parts, (token[1], token[1]))
        inside = [part for part in parts[first:last] if part[1] <= token[1]]
        for part in inside or [token]:
            rows.append((part, [token] + [part] * (len(by_stage) - 1)))
    return rows


def run(args: argparse.Namespace) -> int:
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
    rows_of = part_rows(by_stage) if PARTS_STAGE in names else token_rows(by_stage)

    if args.json:
        tokens = []
        for span, spans in rows_of:
            texts: dict[str, str | None] = {}
            for at, name, found in zip(spans, names, by_stage):
                texts[name] = found[at].text if at in found else None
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
    for span, spans in rows_of:
        row = [f"{span[0]}-{span[1]}"]
        for at, found in zip(spans, by_stage):
            token = found.get(at)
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
