"""`--config FILE`: the settings of a TOML configuration file (see
wordmill.config) for a subcommand. Each option given on the command line
wins over the file's setting for it; list options (stop words, keywords,
rule files) given there replace the file's lists rather than adding to them.
"""

from __future__ import annotations

import argparse
from collections.abc import Sequence

from ..config import Config, ConfigError, load_config
from ..query import LocatedRewrite, RewriteLoader, RewriteLoadError
from .rules import load_message, load_rules
from .shared import CommandError, os_error_reason

LIMITS = ("max_load_files", "max_load_bytes", "max_load_rules")


def add_config_argument(parser: argparse.ArgumentParser, what: str, note: str = "") -> None:
    """--config, reading `what`; `note` is a clause said after the rest."""
    parser.add_argument(
        "--config",
        metavar="FILE",
        help=f"read {what} from the TOML configuration FILE; options given here win over it"
        + (f"; {note}" if note else ""),
    )


def add_rule_arguments(parser: argparse.ArgumentParser) -> None:
    """--rules and --adjacent, for the subcommands that analyze queries."""
    parser.add_argument(
        "-r",
        "--rules",
        metavar="FILE",
        action="append",
        default=[],
        help="rewrite rules from FILE, includes followed; may be repeated, earlier files win "
        "(given, they replace the rule files of --config)",
    )
    parser.add_argument(
        "--adjacent",
        dest="match_adjacent_clauses",
        action=argparse.BooleanOptionalAction,
        default=None,
        help="join adjacent bare clauses whose terms together are a rule's match "
        "into one clause, so that 'north face' fires a rule for \"north face\" "
        "(default: not)",
    )


def command_config(args: argparse.Namespace) -> Config | None:
    """The configuration named by --config, read once per command, or None."""
    path = getattr(args, "config", None)
    if path is None:
        return None
    loaded: Config | None = getattr(args, "loaded_config", None)
    if loaded is None:
        loaded = read_config(path)
        args.loaded_config = loaded
    return loaded


def read_config(path: str) -> Config:
    try:
        return load_config(path)
    except ConfigError as error:
        message = f"{error.key}: {error.message}" if error.key else error.message
        raise CommandError(message, error.file, error.line) from None
    except RewriteLoadError as error:
        # An error inside a rule file the configuration names: its own place.
        raise CommandError(load_message(error), error.file, error.line) from None
    except OSError as error:
        raise CommandError(f"cannot read file: {os_error_reason(error)}", path) from None
    except RuntimeError as error:  # ICU could not normalize a stop word or keyword
        raise CommandError(str(error), path) from None


def rule_loader(config: Config | None) -> RewriteLoader:
    """A rule loader with the limits of the configuration's [rules] table
    (the loader's defaults without one)."""
    loader = RewriteLoader()
    if config is not None:
        for name in LIMITS:
            setattr(loader, name, getattr(config.loader, name))
    return loader


def rule_paths(given: Sequence[str], config: Config | None) -> list[str]:
    """The rule files of --rules, or else those of the configuration."""
    if given or config is None:
        return list(given)
    return [str(path) for path in config.rule_files]


def command_rules(given: Sequence[str], config: Config | None) -> list[LocatedRewrite]:
    """The rules of the files of --rules, loaded with the configuration's
    limits; without any, those the configuration loaded already."""
    if given or config is None:
        loader = rule_loader(config)
        return [rule for path in given for rule in load_rules(path, loader)]
    return list(config.rules)


def query_switch(args: argparse.Namespace, name: str, config: Config | None, default: bool) -> bool:
    """A QueryAnalysisOptions flag: the command line's, the configuration's, or the default."""
    value = getattr(args, name, None)
    if value is not None:
        return bool(value)
    if config is not None:
        return bool(getattr(config.query_options, name))
    return default
