"""The English analyzer's options on the command line, shared by every
subcommand, and the analyzer made from them."""

from __future__ import annotations

import argparse
from typing import Any

from .. import EnglishAnalyzer, EnglishAnalyzerOptions
from .._analysis import ANALYZER_OPTIONS, _set_english
from .configuration import command_config
from .input import list_words, read_stem_override_list, read_word_list, utf8_argument
from .shared import CommandError

# The switch that refines a stage's work without being a stage, and the
# stage whose flag its own follows.
_REFINES = {"split_at_joiners": "split_word_parts"}
_STAGE_ORDER = {option.name: option.stage_order for option in ANALYZER_OPTIONS}


def _switch_order(option: Any) -> float:
    if option.name in _REFINES:
        return _STAGE_ORDER[_REFINES[option.name]] + 0.5
    return float(option.stage_order)


# (option, options field, help) of the stages switched on the command line,
# in chain order, each refinement after its stage; each has its --no- form,
# and neither given leaves the stage as the configuration file (or else the
# default) has it.
SWITCHES = [
    (
        "--" + option.argument.replace("_", "-"),
        option.name,
        f"{option.help} (default) or not" if option.default else f"{option.help} (default: not)",
    )
    for option in sorted(ANALYZER_OPTIONS, key=_switch_order)
    if option.kind == "switch" and (option.stage or option.name in _REFINES)
]


# (option, options field, choices, help) of the choices, each a flag taking
# its value.
CHOICES = [
    ("--" + option.argument.replace("_", "-"), option.name, option.choices, option.help)
    for option in ANALYZER_OPTIONS
    if option.kind == "choice"
]


def _override(value: str) -> tuple[str, str]:
    word, equals, stem = utf8_argument(value).partition("=")
    if not equals:
        raise argparse.ArgumentTypeError(f"expected WORD=STEM, got {value!r}")
    return word, stem


def add_analysis_arguments(parser: argparse.ArgumentParser) -> None:
    group = parser.add_argument_group(
        "analysis options",
        "The English analyzer runs, in order: tokenizer, word parts, apostrophes, "
        "Unicode normalization (NFKC), possessive stripping, lowercasing, stop-word "
        "removal, keyword marking, stemming and ASCII folding. Word parts (and their "
        "cuts at joiners), apostrophes and folding are off by default, the rest on. "
        "Options given here win over the [analyzer] table of --config.",
    )
    for option, field, help_text in SWITCHES:
        group.add_argument(
            option, dest=field, action=argparse.BooleanOptionalAction, default=None, help=help_text
        )
    for option, field, choices, help_text in CHOICES:
        group.add_argument(
            option,
            dest=field,
            choices=choices,
            default=None,
            help=f"{help_text} (default: {choices[0]})",
        )
    group.add_argument(
        "--stop-words",
        metavar="FILE",
        action="append",
        default=[],
        help="take the stop words from FILE (one per line, # comments) instead of the "
        "33 built-in English ones; may be repeated",
    )
    group.add_argument(
        "--stop-word",
        metavar="WORD",
        action="append",
        default=[],
        type=utf8_argument,
        help="a stop word, added to those of --stop-words and likewise replacing the "
        "built-in ones; may be repeated",
    )
    group.add_argument(
        "--keep",
        metavar="WORD",
        action="append",
        default=[],
        type=utf8_argument,
        help="mark tokens of WORD as keywords, which are not stemmed; may be repeated",
    )
    group.add_argument(
        "--keep-file",
        metavar="FILE",
        action="append",
        default=[],
        help="mark the words of FILE (one per line) as keywords; may be repeated",
    )
    group.add_argument(
        "--stem-override",
        metavar="WORD=STEM",
        action="append",
        default=[],
        type=_override,
        help="stem WORD to STEM instead of what the stemmer gives it; may be repeated",
    )
    group.add_argument(
        "--stem-overrides",
        metavar="FILE",
        action="append",
        default=[],
        help="the stem overrides of FILE (one 'word => stem' per line, # comments); "
        "may be repeated, --stem-override winning",
    )


def analyzer_options(
    args: argparse.Namespace, base: EnglishAnalyzerOptions | None = None
) -> EnglishAnalyzerOptions:
    """The options of --config's [analyzer] table (or else `base`, or else
    the defaults), with those given on the command line in their place.
    Stop words or keywords given on the command line replace the file's
    list."""
    config = command_config(args)
    if config is not None:
        options = config.analyzer_options
    else:
        options = base if base is not None else EnglishAnalyzerOptions()
    changes: dict[str, Any] = {}
    for _, field, *_ in (*SWITCHES, *CHOICES):
        value = getattr(args, field)
        if value is not None:
            changes[field] = value
    if args.stop_words or args.stop_word:
        stop_words = list_words("--stop-word", args.stop_word)
        for path in args.stop_words:
            stop_words |= read_word_list(path)
        changes["stop_words"] = stop_words
    if args.keep or args.keep_file:
        keep = list_words("--keep", args.keep)
        for path in args.keep_file:
            keep |= read_word_list(path)
        changes["stem_exclusion_set"] = keep
    if args.stem_override or args.stem_overrides:
        overrides: dict[str, str] = {}
        for path in args.stem_overrides:
            overrides.update(read_stem_override_list(path))
        overrides.update(args.stem_override)
        changes["stem_overrides"] = overrides
    try:
        # The library's rules, as for keywords and the configuration; the
        # stop words given replace the built-in ones.
        _set_english(options, changes)
    except ValueError as error:
        # Named by the flag that gave the value, as the user wrote it.
        given = typed_options(args).get(getattr(error, "option", ""))
        raise CommandError(f"{given}: {error}" if given else str(error)) from None
    return options


def typed_options(args: argparse.Namespace) -> dict[str, str]:
    """The analyzer options given on the command line, each options field
    they set to the option as the user wrote it (--no-fold, --keep)."""
    typed = {}
    for option, field, _ in SWITCHES:
        value = getattr(args, field, None)
        if value is not None:
            typed[field] = option if value else "--no-" + option.removeprefix("--")
    for option, field, *_ in CHOICES:
        value = getattr(args, field, None)
        if value is not None:
            typed[field] = f"{option} {value}"
    for field, names in (
        ("stop_words", ("stop_word", "stop_words")),
        ("stem_exclusion_set", ("keep", "keep_file")),
        ("stem_overrides", ("stem_override", "stem_overrides")),
    ):
        given = [name for name in names if getattr(args, name, None)]
        if given:
            typed[field] = "/".join("--" + name.replace("_", "-") for name in given)
    return typed


def make_analyzer(options: EnglishAnalyzerOptions) -> EnglishAnalyzer:
    try:
        return EnglishAnalyzer(options)
    except RuntimeError as error:  # ICU could not normalize a stop word or keyword
        raise CommandError(str(error)) from None
