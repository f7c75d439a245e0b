"""The English analyzer's options on the command line, shared by every
subcommand, and the analyzer made from them."""

from __future__ import annotations

import argparse

from _wordmill import EnglishAnalyzer, EnglishAnalyzerOptions

from ._input import read_word_list, utf8_argument
from ._shared import CommandError


def add_analysis_arguments(parser: argparse.ArgumentParser) -> None:
    group = parser.add_argument_group(
        "analysis options",
        "The English analyzer runs, in order: tokenizer, Unicode normalization (NFKC), "
        "possessive stripping, lowercasing, stop-word removal, keyword marking, "
        "Porter stemming and ASCII folding. Folding is off by default, the rest on.",
    )
    group.add_argument(
        "--no-normalize",
        dest="unicode_normalization",
        action="store_false",
        help="do not NFKC-normalize tokens",
    )
    group.add_argument(
        "--no-possessive",
        dest="english_possessive",
        action="store_false",
        help="keep a trailing 's on tokens",
    )
    group.add_argument(
        "--no-lowercase",
        dest="lowercase",
        action="store_false",
        help="keep the case of tokens",
    )
    group.add_argument(
        "--no-stop",
        dest="stop_filter",
        action="store_false",
        help="keep stop words",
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
        "--no-stem",
        dest="stemming",
        action="store_false",
        help="do not Porter-stem tokens",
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
        "--fold",
        dest="ascii_folding",
        action="store_true",
        help="fold tokens to ASCII (café becomes cafe)",
    )


def analyzer_options(args: argparse.Namespace) -> EnglishAnalyzerOptions:
    options = EnglishAnalyzerOptions()
    options.unicode_normalization = args.unicode_normalization
    options.english_possessive = args.english_possessive
    options.lowercase = args.lowercase
    options.stop_filter = args.stop_filter
    options.stemming = args.stemming
    options.ascii_folding = args.ascii_folding
    stop_words = set(args.stop_word)
    for path in args.stop_words:
        stop_words |= read_word_list(path)
    if args.stop_words or args.stop_word:
        options.use_default_stop_words = False
        options.stop_words = stop_words
    keep = set(args.keep)
    for path in args.keep_file:
        keep |= read_word_list(path)
    options.stem_exclusion_set = keep
    return options


def make_analyzer(options: EnglishAnalyzerOptions) -> EnglishAnalyzer:
    try:
        return EnglishAnalyzer(options)
    except RuntimeError as error:  # ICU could not normalize a stop word or keyword
        raise CommandError(str(error)) from None
