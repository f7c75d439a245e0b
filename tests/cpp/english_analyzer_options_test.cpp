// Tests of the options' codec (wordmill/english_analyzer_options.h) and of
// the stem overrides in the chain.
#include "wordmill/english_analyzer_options.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wordmill/english_analyzer.h"
#include "wordmill/word_list.h"

namespace wordmill {
namespace {

using Setting = std::pair<std::string, EnglishOptionValue>;

// Every option away from its default, each kind by its own rule.
EnglishAnalyzerOptions all_changed() {
  EnglishAnalyzerOptions options;
  for (const EnglishAnalyzerOption& option : kEnglishAnalyzerOptions) {
    switch (option.kind) {
      case EnglishOptionKind::kSwitch:
        options.*option.flag = !(options.*option.flag);
        break;
      case EnglishOptionKind::kWords:
        options.*option.words = {"it's", "caf\u00e9", std::string(option.name.substr(0, 4))};
        break;
      case EnglishOptionKind::kChoice:
        options.*option.choice = std::string(option.choices.back());
        break;
      case EnglishOptionKind::kMapping:
        options.*option.mapping = {{"news", "news"}, {"o'clock", "clock"}};
        break;
    }
  }
  return options;
}

TEST(TokenizerText, GivesBackTheOptionsItWasWrittenFrom) {
  EnglishAnalyzerOptions changed = all_changed();
  EnglishAnalyzerOptions built_in = changed;
  built_in.use_default_stop_words = true;
  built_in.stop_words.clear();  // unused with the built-in ones, so not written
  for (const EnglishAnalyzerOptions& options : {EnglishAnalyzerOptions{}, changed, built_in,
                                                EnglishAnalyzerOptions{.stop_filter = false}}) {
    const std::string text = tokenizer_text(options);
    EXPECT_EQ(options_from_tokenizer_text(text), options) << text;
    // One spelling of the options: written again, the text is the same.
    EXPECT_EQ(tokenizer_text(options_from_tokenizer_text(text)), text);
  }
}

TEST(TokenizerText, WritesEveryArgumentOfTheTable) {
  const std::string text = tokenizer_text(all_changed());
  const std::vector<std::string> words = split_tokenizer_text(text);
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words[0], "wordmill");
  for (const EnglishAnalyzerOption& option : kEnglishAnalyzerOptions) {
    const std::string argument(option.argument);
    bool found = false;
    for (const std::string& word : words) {
      if (word == argument || word == "no_" + argument) found = true;
    }
    EXPECT_TRUE(found) << option.name << " in " << text;
  }
}

TEST(TokenizerText, RefusesWordsThatCanNeverBeTokens) {
  struct Case {
    EnglishAnalyzerOptions options;
    std::string message;
  };
  const Case cases[] = {
      {{.stem_exclusion_set = {"two words"}},
       "stem exclusion 'two words' holds whitespace or a control character and can never match a "
       "token"},
      {{.use_default_stop_words = false, .stop_words = {""}},
       "stop word '' is empty and can never match a token"},
      {{.stem_overrides = {{"news", "ne\x01ws"}}},
       "stem override 'ne\\x01ws' holds whitespace or a control character and can never match a "
       "token"},
      {{.stemmer = "snowball"}, "stemmer must be one of 'porter', 'porter2', not 'snowball'"},
  };
  for (const Case& current : cases) {
    try {
      tokenizer_text(current.options);
      ADD_FAILURE() << current.message;
    } catch (const EnglishOptionError& error) {
      EXPECT_EQ(std::string(error.what()), current.message);
    }
  }
}

TEST(SplitTokenizerText, SplitsAsFts5Does) {
  struct Case {
    std::string_view text;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"wordmill", {"wordmill"}},
      {"  wordmill\tstem\n", {"wordmill", "stem"}},
      {"wordmill stop_word_list 'a b'", {"wordmill", "stop_word_list", "a b"}},
      {"wordmill stop_word_list 'it''s'", {"wordmill", "stop_word_list", "it's"}},
      {"wordmill stop_word_list \"x\"\"y\" [a b] `c`",
       {"wordmill", "stop_word_list", "x\"y", "a b", "c"}},
      {"wordmill stop_word_list ''", {"wordmill", "stop_word_list", ""}},
      {"", {}},
  };
  for (const Case& current : cases) {
    EXPECT_EQ(split_tokenizer_text(current.text), current.words) << current.text;
  }
  for (const std::string_view bad : {"wordmill 'open", "wordmill a'b'", "wordmill +"}) {
    EXPECT_THROW(split_tokenizer_text(bad), EnglishOptionError) << bad;
  }
}

TEST(TokenizerArguments, ReadChoicesAndMappings) {
  const std::vector<std::string_view> arguments = {"stemmer", "porter", "stem_override_list",
                                                   " news news  o'clock clock "};
  const EnglishAnalyzerOptions options = options_from_tokenizer_arguments(arguments);
  EXPECT_EQ(options.stemmer, "porter");
  EXPECT_EQ(options.stem_overrides,
            (std::unordered_map<std::string, std::string>{{"news", "news"}, {"o'clock", "clock"}}));
  struct Case {
    std::vector<std::string_view> arguments;
    std::string message;
  };
  const Case cases[] = {
      {{"stemmer"}, "tokenizer argument 'stemmer' needs a value after it"},
      {{"stemmer", "lancaster"},
       "tokenizer argument 'stemmer' must be one of 'porter', 'porter2', not 'lancaster'"},
      {{"stem_override_list", "news"},
       "tokenizer argument 'stem_override_list' needs a word and its stem for each entry, and its "
       "last word has none"},
      {{"stem_overrides", "/etc/hosts"},
       "tokenizer argument 'stem_overrides' names the file '/etc/hosts', and this connection "
       "reads no word files"},
  };
  for (const Case& current : cases) {
    try {
      options_from_tokenizer_arguments(current.arguments, WordFiles::kRefuse);
      ADD_FAILURE() << current.message;
    } catch (const EnglishOptionError& error) {
      EXPECT_EQ(std::string(error.what()), current.message);
    }
  }
}

TEST(EnglishOptionsFrom, SetsWhatIsGivenByTheSharedRules) {
  const std::vector<Setting> settings = {
      {"stemming", false},
      {"stop_words", std::unordered_set<std::string>{"x"}},
      {"stemmer", std::string("porter")},
      {"stem_overrides", std::unordered_map<std::string, std::string>{{"news", "news"}}}};
  const EnglishAnalyzerOptions options = english_options_from(settings);
  EXPECT_FALSE(options.stemming);
  EXPECT_FALSE(options.use_default_stop_words);  // stop words given replace the built-in ones
  EXPECT_EQ(options.stop_words, (std::unordered_set<std::string>{"x"}));
  EXPECT_EQ(options.stem_overrides.at("news"), "news");

  struct Case {
    std::vector<Setting> settings;
    std::string option;
    std::string message;
    bool kind;
  };
  const std::vector<Case> cases = {
      {{{"stemmed", true}}, "stemmed", "unknown analyzer option 'stemmed'", false},
      {{{"stemming", std::string("yes")}}, "stemming", "stemming must be a bool, not str", true},
      {{{"stemmer", true}},
       "stemmer",
       "stemmer must be one of 'porter', 'porter2', not bool",
       true},
      {{{"stem_overrides", std::unordered_set<std::string>{}}},
       "stem_overrides",
       "stem_overrides must be a mapping of str to str, not set",
       true},
      {{{"stemmer", std::string("Porter")}},
       "stemmer",
       "stemmer must be one of 'porter', 'porter2', not 'Porter'",
       false},
      {{{"use_default_stop_words", true}, {"stop_words", std::unordered_set<std::string>{"x"}}},
       "stop_words",
       "stop words are not used when use_default_stop_words is true",
       false},
      {{{"stem_overrides", std::unordered_map<std::string, std::string>{{"news", "two words"}}}},
       "stem_overrides",
       "stem override 'two words' holds whitespace or a control character and can never match a "
       "token",
       false},
  };
  for (const Case& current : cases) {
    try {
      english_options_from(current.settings);
      ADD_FAILURE() << current.message;
    } catch (const EnglishOptionError& error) {
      EXPECT_EQ(std::string(error.what()), current.message);
      EXPECT_EQ(error.option(), current.option);
      EXPECT_EQ(dynamic_cast<const EnglishOptionKindError*>(&error) != nullptr, current.kind)
          << current.message;
    }
  }
}

// An override is the stem of its word: after stop words and keyword marks,
// before folding, and never stemmed again.
TEST(StemOverrides, StandWhereStemmingIs) {
  struct Case {
    EnglishAnalyzerOptions options;
    std::string_view text;
    std::vector<std::string> terms;
  };
  const std::unordered_map<std::string, std::string> overrides = {{"news", "news"},
                                                                  {"cats", "running"},
                                                                  {"the", "thee"},
                                                                  {"caf\u00e9s", "caf\u00e9"},
                                                                  {"Dogs", "hound"}};
  const Case cases[] = {
      {{.stem_overrides = overrides}, "news new", {"news", "new"}},
      {{}, "news", {"new"}},
      {{.stem_overrides = overrides}, "cats", {"running"}},   // not stemmed to "run"
      {{.stem_overrides = overrides}, "The news", {"news"}},  // a stop word stays removed
      {{.stem_exclusion_set = {"cats"}, .stem_overrides = overrides}, "cats", {"cats"}},
      {{.ascii_folding = true, .stem_overrides = overrides}, "caf\u00e9s", {"cafe"}},
      {{.stemming = false, .stem_overrides = overrides}, "news cats", {"news", "cats"}},
      // The word is normalized as tokens are, the stem taken as given.
      {{.stem_overrides = overrides}, "DOGS dog's", {"hound", "dog"}},
  };
  for (const Case& current : cases) {
    const EnglishAnalyzer analyzer(current.options);
    EXPECT_EQ(analyzer.analyze_terms(current.text), current.terms) << current.text;
    std::vector<std::string> from_tokens;
    for (const Token& token : analyzer.analyze(current.text)) from_tokens.push_back(token.text);
    EXPECT_EQ(from_tokens, current.terms) << current.text;
  }
}

TEST(StemOverrideList, ReadsOneOverrideALine) {
  const auto overrides =
      parse_stem_override_list("# stems\n news => news \r\n\nmice=>mouse\nnews => new\n", "x");
  EXPECT_EQ(overrides,
            (std::unordered_map<std::string, std::string>{{"news", "new"}, {"mice", "mouse"}}));
  struct Case {
    std::string_view text;
    std::string message;
  };
  const Case cases[] = {
      {"news\n", "stem override list line is not 'word => stem' at line 1: list.txt"},
      {"ok => ok\n => news\n", "stem override list line is not 'word => stem' at line 2: list.txt"},
      {"news =>\n", "stem override list line is not 'word => stem' at line 1: list.txt"},
      {"two words => x\n", "word list word holds whitespace at line 1: list.txt"},
      {"a => b c\n", "word list word holds whitespace at line 1: list.txt"},
      {"a => \xC3\n", "word list is not valid UTF-8 at line 1: list.txt"},
  };
  for (const Case& current : cases) {
    try {
      parse_stem_override_list(current.text, "list.txt");
      ADD_FAILURE() << current.message;
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(std::string(error.what()), current.message);
    }
  }
}

}  // namespace
}  // namespace wordmill
