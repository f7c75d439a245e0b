"""Every option of the library's table, away from its default, written
through each surface that sets options (keywords, TOML, the command's flags,
the tokenizer argument, an index) and read back: each surface must give the
same options, so that a fault in any one encoding shows here. And an index
keeps its settings: moved, it is searched with exactly those it was made
with."""

from __future__ import annotations

import argparse
import json
import pathlib
import shutil
from typing import Any

import _wordmill
import apsw
import pytest
import wordmill
from wordmill import EnglishAnalyzer, EnglishAnalyzerOptions, Index, load_config, sqlite
from wordmill._analysis import ANALYZER_OPTIONS
from wordmill.cli.analysis_options import add_analysis_arguments, analyzer_options
from wordmill.cli.configuration import add_config_argument


def changed_value(option: Any) -> Any:
    """A value of the option's kind that is not its default."""
    if option.kind == "switch":
        return not option.default
    if option.kind == "words":
        return {"it's", "caf\u00e9", option.name[:4]}
    if option.kind == "choice":
        # The last choice; while there is one, it is the default.
        return option.choices[-1]
    return {"news": "news", "mice": "mouse", "o'clock": "clock"}


CHANGED = {option.name: changed_value(option) for option in ANALYZER_OPTIONS}


def record(options: _wordmill.EnglishAnalyzerOptions) -> dict[str, Any]:
    return {option.name: getattr(options, option.name) for option in ANALYZER_OPTIONS}


def toml_value(value: Any) -> str:
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, set):
        return json.dumps(sorted(value), ensure_ascii=False)
    return json.dumps(value, ensure_ascii=False)


def through_keywords() -> _wordmill.EnglishAnalyzerOptions:
    return EnglishAnalyzerOptions(**CHANGED)


def through_toml(tmp_path: pathlib.Path) -> _wordmill.EnglishAnalyzerOptions:
    lines = ["[analyzer]"]
    tables = []
    for name, value in CHANGED.items():
        if isinstance(value, dict):
            tables += [f"[analyzer.{name}]"]
            tables += [f"{json.dumps(word)} = {json.dumps(stem)}" for word, stem in value.items()]
        else:
            lines.append(f"{name} = {toml_value(value)}")
    path = tmp_path / "wordmill.toml"
    path.write_text("\n".join(lines + tables) + "\n", encoding="utf-8")
    return load_config(path).analyzer_options


def through_flags() -> _wordmill.EnglishAnalyzerOptions:
    parser = argparse.ArgumentParser()
    add_config_argument(parser, "the analyzer options")
    add_analysis_arguments(parser)
    argv = []
    for option in ANALYZER_OPTIONS:
        value = CHANGED[option.name]
        flag = "--" + option.argument.replace("_", "-")
        if option.kind == "switch":
            if option.name == "use_default_stop_words":
                continue  # set by the stop words given
            argv.append(flag if value else "--no-" + flag[2:])
        elif option.kind == "choice":
            argv += [flag, value]
        elif option.kind == "words":
            for word in sorted(value):
                argv += ["--" + option.entry_flag.replace("_", "-"), word]
        else:
            for word, stem in value.items():
                argv += ["--" + option.entry_flag.replace("_", "-"), f"{word}={stem}"]
    return analyzer_options(parser.parse_args(argv))


def through_tokenizer_argument() -> _wordmill.EnglishAnalyzerOptions:
    return _wordmill.options_from_tokenizer_text(sqlite.tokenizer_arguments(through_keywords()))


def through_index(tmp_path: pathlib.Path) -> _wordmill.EnglishAnalyzerOptions:
    path = tmp_path / "made.db"
    with Index(path, EnglishAnalyzer(**CHANGED)):
        pass
    with Index(path, create=False) as index:
        return index.analyzer.options


@pytest.mark.parametrize("surface", ["keywords", "toml", "flags", "tokenizer_argument", "index"])
def test_every_option_reads_back_through_every_surface(
    surface: str, tmp_path: pathlib.Path
) -> None:
    made = {
        "keywords": through_keywords,
        "toml": lambda: through_toml(tmp_path),
        "flags": through_flags,
        "tokenizer_argument": through_tokenizer_argument,
        "index": lambda: through_index(tmp_path),
    }[surface]()
    assert record(made) == CHANGED
    assert record(made) != record(EnglishAnalyzerOptions())


def test_the_sqlite_tokenizer_reads_the_arguments_as_the_analyzer_does() -> None:
    # The tokenizer the FTS5 table runs, made from the text, against the
    # analyzer of the options the text was written from.
    options = through_keywords()
    text = "The NEWS of caf\u00e9s: mice at o\u2019clock, fix_memory_leak it's"
    connection = apsw.Connection(":memory:")
    sqlite.load(connection)
    arguments = sqlite.tokenizer_arguments(options).replace("'", "''")
    connection.execute(f"CREATE VIRTUAL TABLE docs USING fts5(body, tokenize = '{arguments}')")
    connection.execute("CREATE VIRTUAL TABLE terms USING fts5vocab(docs, instance)")
    connection.execute("INSERT INTO docs VALUES (?)", (text,))
    tokens = [term for (term,) in connection.execute("SELECT term FROM terms ORDER BY offset")]
    assert tokens == EnglishAnalyzer(options).analyze_terms(text)


def test_a_moved_index_is_searched_with_the_settings_it_was_made_with(
    tmp_path: pathlib.Path,
) -> None:
    made = EnglishAnalyzer(stem_overrides={"news": "news"}, stem_exclusion_set={"running"})
    first = tmp_path / "first.db"
    with Index(first, made) as index:
        index.add("The news of the day", source="news.txt")
        index.add("A new day", source="new.txt")
        index.add("running late", source="run.txt")
    moved = tmp_path / "elsewhere" / "moved.db"
    moved.parent.mkdir()
    shutil.copyfile(first, moved)
    first.unlink()
    with Index(moved, create=False) as index:
        assert index.analyzer.options == made.options
        assert repr(index.analyzer) == repr(made)
        # With the porter stemmer alone, news and new are one term.
        assert [hit.source for hit in index.search("news")] == ["news.txt"]
        assert [hit.source for hit in index.search("new")] == ["new.txt"]
        assert [hit.source for hit in index.search("running")] == ["run.txt"]
        assert list(index.search("run")) == []
    with pytest.raises(ValueError, match="stem_overrides"):
        Index(moved, EnglishAnalyzer(stem_exclusion_set={"running"}))


def test_stem_overrides_are_read_from_a_list_file(tmp_path: pathlib.Path) -> None:
    path = tmp_path / "stems.txt"
    path.write_text("# kept apart\nnews => news\n  mice=>mouse  \n", encoding="utf-8")
    assert wordmill.read_stem_override_list(path) == {"news": "news", "mice": "mouse"}
    path.write_text("news\n", encoding="utf-8")
    with pytest.raises(ValueError, match="is not 'word => stem' at line 1"):
        wordmill.read_stem_override_list(path)


# While a choice has one value, its changed value is its default, which a
# surface that dropped it would give too: a value it does not allow must be
# refused by every surface instead, which only one that reads it can do.
@pytest.mark.parametrize("surface", ["keywords", "toml", "flags", "tokenizer_argument"])
def test_every_surface_reads_the_choices(surface: str, tmp_path: pathlib.Path) -> None:
    for option in ANALYZER_OPTIONS:
        if option.kind != "choice":
            continue
        bad = "nosuch_" + option.name
        if surface == "keywords":
            with pytest.raises(ValueError, match=f"{option.name} must be one of"):
                EnglishAnalyzerOptions(**{option.name: bad})
        elif surface == "toml":
            path = tmp_path / "bad.toml"
            path.write_text(f'[analyzer]\n{option.name} = "{bad}"\n', encoding="utf-8")
            with pytest.raises(wordmill.ConfigError, match=f":2: analyzer.{option.name}: "):
                load_config(path)
        elif surface == "flags":
            parser = argparse.ArgumentParser()
            add_config_argument(parser, "the analyzer options")
            add_analysis_arguments(parser)
            with pytest.raises(SystemExit):
                parser.parse_args(["--" + option.argument.replace("_", "-"), bad])
        else:
            text = sqlite.tokenizer_arguments(EnglishAnalyzerOptions())
            with pytest.raises(ValueError, match=f"tokenizer argument '{option.argument}'"):
                _wordmill.options_from_tokenizer_text(
                    text.replace(f"{option.argument} {option.default}", f"{option.argument} {bad}")
                )


def test_an_index_reads_its_settings_as_its_tokenizer_does(tmp_path: pathlib.Path) -> None:
    # The text table and the settings row both say `arguments`, as an index
    # made before some options existed says less than wordmill writes now:
    # the queries are analyzed as the table's tokenizer reads the same text.
    import sqlite3

    path = tmp_path / "older.db"
    Index(path, EnglishAnalyzer()).close()
    arguments = "wordmill no_stem stop_word_list 'dogs'"
    connection = sqlite3.connect(path)
    connection.execute("PRAGMA writable_schema = ON")
    (statement,) = connection.execute(
        "SELECT sql FROM sqlite_master WHERE name = 'wordmill_text'"
    ).fetchone()
    written = sqlite.tokenizer_arguments(EnglishAnalyzerOptions())
    connection.execute(
        "UPDATE sqlite_master SET sql = ? WHERE name = 'wordmill_text'",
        (statement.replace(written, arguments.replace("'", "''")),),
    )
    connection.execute(
        "UPDATE wordmill_settings SET value = ? WHERE key = 'tokenize'", (arguments,)
    )
    connection.commit()
    connection.close()
    with Index(path, create=False) as index:
        assert index.analyzer.options == EnglishAnalyzerOptions(stemming=False, stop_words={"dogs"})
        index.add("Running dogs", source="a")
        assert [hit.source for hit in index.search("running")] == ["a"]
        assert list(index.search("run")) == []
        assert list(index.search("dogs")) == []
