// Tests of the arguments of the FTS5 tokenizer (sqlite/tokenizer_arguments.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "tokenizer_arguments.h"

namespace {

using wordmill::EnglishAnalyzerOptions;
using wordmill::sqlite::read_word_file;
using wordmill::sqlite::tokenizer_options;
using wordmill::sqlite::TokenizerArgumentError;

using Words = std::unordered_set<std::string>;

// Taking a vector lets a test write the arguments as a braced list. The views must stay valid for
// the length of the call.
EnglishAnalyzerOptions options_of(std::vector<std::string_view> arguments) {
  return tokenizer_options(arguments);
}

class WordFile {
 public:
  // The object's address goes into the name, so two files alive at the same time, as in the word
  // file test, do not overwrite each other.
  explicit WordFile(std::string_view text)
      : path_(std::filesystem::temp_directory_path() /
              ("wordmill_words_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)))) {
    // The unnamed stream closes at the end of this statement, which writes the text out before a
    // test reads it. Binary mode keeps each line end as given on every platform.
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~WordFile() { std::filesystem::remove(path_); }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

TEST(TokenizerOptions, NoArgumentsGiveTheDefaults) {
  const EnglishAnalyzerOptions options = options_of({});
  const EnglishAnalyzerOptions defaults;
  EXPECT_EQ(options.unicode_normalization, defaults.unicode_normalization);
  EXPECT_EQ(options.lowercase, defaults.lowercase);
  EXPECT_EQ(options.english_possessive, defaults.english_possessive);
  EXPECT_EQ(options.stop_filter, defaults.stop_filter);
  EXPECT_EQ(options.stemming, defaults.stemming);
  EXPECT_EQ(options.ascii_folding, defaults.ascii_folding);
  EXPECT_EQ(options.use_default_stop_words, defaults.use_default_stop_words);
  EXPECT_TRUE(options.stop_words.empty());
  EXPECT_TRUE(options.stem_exclusion_set.empty());
}

TEST(TokenizerOptions, EachSwitchTurnsItsOwnSettingOffAndOn) {
  struct Case {
    std::string_view name;
    bool EnglishAnalyzerOptions::*field;
  };
  // Pairs each argument word with a pointer to the member it sets, so one loop can read and check
  // all seven.
  const Case cases[] = {
      {"normalize", &EnglishAnalyzerOptions::unicode_normalization},
      {"lowercase", &EnglishAnalyzerOptions::lowercase},
      {"possessive", &EnglishAnalyzerOptions::english_possessive},
      {"stop", &EnglishAnalyzerOptions::stop_filter},
      {"stem", &EnglishAnalyzerOptions::stemming},
      {"fold", &EnglishAnalyzerOptions::ascii_folding},
      {"default_stop_words", &EnglishAnalyzerOptions::use_default_stop_words},
  };
  const Case* all_fields = cases;
  for (const Case& current : cases) {
    const std::string off = "no_" + std::string(current.name);
    const EnglishAnalyzerOptions switched_off = options_of({off});
    // The later argument has to win: "no_stem" followed by "stem" ends with stemming on.
    const EnglishAnalyzerOptions switched_on = options_of({off, current.name});
    const EnglishAnalyzerOptions defaults;
    // Every setting is compared for every switch, so a switch that also changes another setting
    // fails.
    for (const Case* other = all_fields; other != all_fields + std::size(cases); ++other) {
      const bool expected_off = other->field == current.field ? false : defaults.*(other->field);
      const bool expected_on = other->field == current.field ? true : defaults.*(other->field);
      EXPECT_EQ(switched_off.*(other->field), expected_off) << off << " / " << other->name;
      EXPECT_EQ(switched_on.*(other->field), expected_on) << current.name << " / " << other->name;
    }
  }
}

TEST(TokenizerOptions, WordFilesAreReadOneWordALine) {
  // Covers carriage returns, spaces around a word, an empty line, a line holding just a tab, and a
  // last line without a line end.
  const WordFile stop_words("  alpha \r\n\nbeta\r\n\t\ngamma");
  const WordFile exclusions("running\n");
  const EnglishAnalyzerOptions options =
      options_of({"stop_words", stop_words.path(), "stem_exclusions", exclusions.path()});
  // Naming a stop word file switches the default list off without a "no_default_stop_words"
  // argument.
  EXPECT_FALSE(options.use_default_stop_words);
  EXPECT_EQ(options.stop_words, (Words{"alpha", "beta", "gamma"}));
  EXPECT_EQ(options.stem_exclusion_set, (Words{"running"}));
  // The temporary object lasts until the whole comparison is evaluated, so the file still exists
  // when it is read.
  EXPECT_EQ(read_word_file(WordFile("").path()), Words{});
}

TEST(TokenizerOptions, ABadArgumentIsNamedInTheError) {
  const std::string missing =
      (std::filesystem::temp_directory_path() / "wordmill_no_such_word_file").string();
  struct Case {
    std::vector<std::string_view> arguments;
    std::string message;
  };
  // The second case shows that a valid argument before the bad one is not blamed, and that "no_"
  // needs a name after it. The third shows that names are case-sensitive.
  const std::vector<Case> cases = {
      {{"stemming"}, "wordmill: unknown tokenizer argument 'stemming'"},
      {{"fold", "no_"}, "wordmill: unknown tokenizer argument 'no_'"},
      {{"NO_STEM"}, "wordmill: unknown tokenizer argument 'NO_STEM'"},
      {{"stop_words"}, "wordmill: tokenizer argument 'stop_words' needs a file name after it"},
      {{"stem_exclusions"},
       "wordmill: tokenizer argument 'stem_exclusions' needs a file name after it"},
      {{"stop_words", missing}, "wordmill: cannot open word file '" + missing + "'"},
  };
  for (const Case& current : cases) {
    try {
      tokenizer_options(current.arguments);
      // Nonfatal, so the remaining cases still run.
      ADD_FAILURE() << current.message;
    } catch (const TokenizerArgumentError& error) {
      EXPECT_EQ(std::string(error.what()), current.message);
    }
  }
}

}  // namespace
