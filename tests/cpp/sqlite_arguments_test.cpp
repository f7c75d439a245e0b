// Tests of the arguments of the FTS5 tokenizer (sqlite/tokenizer_arguments.h).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "scratch_directory.h"
#include "tokenizer_arguments.h"

namespace {

using wordmill::EnglishAnalyzerOptions;
using wordmill::sqlite::tokenizer_options;
using wordmill::sqlite::TokenizerArgumentError;

using Words = std::unordered_set<std::string>;

// The views only point at the callers' characters, so the strings behind them must live until the
// call returns. The options come back by value.
EnglishAnalyzerOptions options_of(std::vector<std::string_view> arguments) {
  return tokenizer_options(arguments);
}

// The options of arguments held as strings, as the tests build them.
EnglishAnalyzerOptions options_from(const std::vector<std::string>& arguments) {
  // Builds one view per string through the vector's range constructor. The views point into
  // `arguments`, which the caller keeps alive for the whole call.
  return options_of(std::vector<std::string_view>(arguments.begin(), arguments.end()));
}

// Word files for the arguments that name one.
class WordArguments : public ::testing::Test, public wordmill::testing::ScratchDirectory {
 public:
  // Each test gets its own fixture object, and so a directory of its own that goes with the
  // fixture. Files of the same name in two tests, such as bad.txt, cannot meet.
  WordArguments() : wordmill::testing::ScratchDirectory("wordmill-sqlite-arguments-") {}
};

TEST(TokenizerOptions, NoArgumentsGiveTheDefaults) {
  const EnglishAnalyzerOptions options = options_of({});
  // Compares with a default-constructed object instead of fixed values, so a changed default does
  // not break this test. Only the two word sets are held to a fixed expectation: they must be
  // empty.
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
  EXPECT_EQ(options.split_word_parts, defaults.split_word_parts);
  EXPECT_EQ(options.split_at_joiners, defaults.split_at_joiners);
  EXPECT_EQ(options.unify_apostrophes, defaults.unify_apostrophes);
}

// The switches' arguments stand in the schemas of existing databases, so
// their names are fixed: a new option may add one, none may change.
TEST(TokenizerOptions, TheSwitchesKeepTheirNames) {
  std::string names;
  for (const wordmill::EnglishAnalyzerOption& option : wordmill::kEnglishAnalyzerOptions) {
    // An entry with a null flag has no bool member to switch, so it is passed over. The names are
    // joined in table order, each followed by a space, so a reordered table fails the comparison
    // below as well as a renamed switch.
    if (option.flag != nullptr) names += std::string(option.argument) + " ";
  }
  EXPECT_EQ(names,
            "normalize lowercase possessive stop stem fold default_stop_words split_word_parts "
            "split_at_joiners unify_apostrophes ");
}

// Each switch from word parts split, which the joiners' cuts need.
TEST(TokenizerOptions, EachSwitchTurnsItsOwnSettingOffAndOn) {
  EnglishAnalyzerOptions base;
  // Matches the split_word_parts argument passed below, so that this setting is expected on
  // whenever it is not the switch under test.
  base.split_word_parts = true;
  for (const wordmill::EnglishAnalyzerOption& current : wordmill::kEnglishAnalyzerOptions) {
    if (current.flag == nullptr) continue;
    const std::string off = "no_" + std::string(current.argument);
    // For stem the arguments are split_word_parts, no_stem: stemming must be false,
    // split_word_parts true and the other switches at their defaults. For split_word_parts itself,
    // no_split_word_parts stands alone and must leave the setting false.
    const bool parts = current.flag == &EnglishAnalyzerOptions::split_word_parts;
    const EnglishAnalyzerOptions switched_off =
        options_of(parts ? std::vector<std::string_view>{off}
                         : std::vector<std::string_view>{"split_word_parts", off});
    // The negated name comes first and the plain one after it, so the later argument must win.
    // This also exercises the plain name of a setting that is already on by default, which passing
    // it alone would not show.
    const EnglishAnalyzerOptions switched_on =
        options_of({"split_word_parts", off, current.argument});
    for (const wordmill::EnglishAnalyzerOption& other : wordmill::kEnglishAnalyzerOptions) {
      if (other.flag == nullptr) continue;
      // Flags are pointers to members, so equality means the same setting. The inner loop checks
      // the other switches too, which catches an argument that changes a neighbour.
      const bool same = other.flag == current.flag;
      EXPECT_EQ(switched_off.*other.flag, same ? false : base.*other.flag)
          << off << " / " << other.name;
      EXPECT_EQ(switched_on.*other.flag, same ? true : base.*other.flag)
          << current.argument << " / " << other.name;
    }
  }
}

// The joiners' cuts are word-part cuts: without word parts they are refused
// wherever the arguments leave them, a later argument winning as always.
TEST(TokenizerOptions, JoinersNeedWordParts) {
  const std::string message =
      "wordmill: split_at_joiners needs split_word_parts, whose cuts it adds to";
  // The first case never turns word parts on; the second turns them on and then off again, so the
  // refusal must follow from the final settings.
  for (const std::vector<std::string_view>& arguments :
       {std::vector<std::string_view>{"split_at_joiners"},
        {"split_word_parts", "split_at_joiners", "no_split_word_parts"}}) {
    try {
      options_of(arguments);
      // Reached only when nothing was thrown. The number of arguments tells the cases apart: 1 or
      // 3.
      ADD_FAILURE() << arguments.size();
    } catch (const TokenizerArgumentError& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
  // Here split_at_joiners comes before the option it needs, which is accepted because both are on
  // at the end. Word parts alone do not turn the joiners on.
  const EnglishAnalyzerOptions both = options_of({"split_at_joiners", "split_word_parts"});
  EXPECT_TRUE(both.split_word_parts && both.split_at_joiners);
  EXPECT_FALSE(options_of({"split_word_parts"}).split_at_joiners);
}

TEST_F(WordArguments, GiveTheWordsOfAFileOrAList) {
  // Holds a comment line, CRLF endings, spaces around a word and empty lines, of which only alpha
  // and beta may remain. The file is written in binary mode, so the carriage returns reach the
  // reader.
  const std::string stop_file = write("stop.txt", "# stop words\r\n  alpha \r\n\nbeta\n").string();
  const std::string exclusion_file = write("keep.txt", "running\n").string();
  struct Case {
    std::vector<std::string> arguments;
    Words stop_words;
    bool use_default_stop_words;
    Words stem_exclusions;
  };
  // A stop word file or list turns the default stop words off, even when the list is empty, while
  // stem exclusions leave them on. A later source replaces the words of an earlier one: the file's
  // alpha and beta give way to x. A later default_stop_words turns the defaults back on and keeps
  // x. In an inline list '#tag' is a word, though '#' opens a comment line in a file.
  const Case cases[] = {
      {{"stop_words", stop_file}, {"alpha", "beta"}, false, {}},
      {{"stem_exclusions", exclusion_file}, {}, true, {"running"}},
      {{"stop_word_list", "alpha  beta gamma "}, {"alpha", "beta", "gamma"}, false, {}},
      {{"stop_word_list", ""}, {}, false, {}},
      {{"stop_word_list", "   "}, {}, false, {}},
      {{"stop_word_list", "#tag caf\u00E9"}, {"#tag", "caf\u00E9"}, false, {}},
      {{"stem_exclusion_list", " running  jumped"}, {}, true, {"running", "jumped"}},
      {{"stem_exclusion_list", ""}, {}, true, {}},
      {{"stop_words", stop_file, "stop_word_list", "x"}, {"x"}, false, {}},
      {{"stem_exclusions", exclusion_file, "stem_exclusion_list", "y"}, {}, true, {"y"}},
      {{"stop_word_list", "x", "default_stop_words"}, {"x"}, true, {}},
  };
  for (const Case& current : cases) {
    const EnglishAnalyzerOptions options = options_from(current.arguments);
    // Every case has at least two arguments, so index 1 is valid.
    const std::string shown = current.arguments[0] + " " + current.arguments[1];
    EXPECT_EQ(options.stop_words, current.stop_words) << shown;
    EXPECT_EQ(options.use_default_stop_words, current.use_default_stop_words) << shown;
    EXPECT_EQ(options.stem_exclusion_set, current.stem_exclusions) << shown;
  }
}

TEST_F(WordArguments, GiveTheStemOverridesOfAFile) {
  const std::string file =
      write("stems.txt", "# kept apart\nnews => news\n mice=>mouse \n").string();
  // More arguments follow the file name, so the parser must take the name as the value of
  // stem_overrides and then go on.
  const EnglishAnalyzerOptions options =
      options_from({"stem_overrides", file, "stemmer", "porter"});
  EXPECT_EQ(options.stem_overrides,
            (std::unordered_map<std::string, std::string>{{"news", "news"}, {"mice", "mouse"}}));
  const std::string bad = write("bad.txt", "news\n").string();
  try {
    options_from({"stem_overrides", bad});
    ADD_FAILURE() << "a line without => is refused";
  } catch (const TokenizerArgumentError& error) {
    EXPECT_EQ(std::string(error.what()),
              "wordmill: stem override list line is not 'word => stem' at line 1: " + bad);
  }
}

TEST_F(WordArguments, ABadArgumentIsNamedInTheError) {
  // Only builds the path and creates nothing, so opening it must fail.
  const std::string missing = key("no_such_word_file");
  const std::string fifo = key("words.fifo");
  // Opening a pipe for reading normally blocks until a writer comes, so a reader that did not
  // check the file type would hang here. The assertion ends the test if the pipe cannot be made.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string bad_file = write("bad.txt", "fine\nnot fine\n").string();
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // Names are case-sensitive, and the no_ prefix works only with a switch: stop_words takes a
  // value, so no_stop_words is unknown. With 'fold', 'no_' the message names the second argument,
  // not the valid first. In the lists, \x01 is a control character and \xC3 a UTF-8 lead byte with
  // nothing after it.
  const std::vector<Case> cases = {
      {{"stemming"}, "wordmill: unknown tokenizer argument 'stemming'"},
      {{"fold", "no_"}, "wordmill: unknown tokenizer argument 'no_'"},
      {{"NO_STEM"}, "wordmill: unknown tokenizer argument 'NO_STEM'"},
      {{"no_stop_words"}, "wordmill: unknown tokenizer argument 'no_stop_words'"},
      {{"stop_words"}, "wordmill: tokenizer argument 'stop_words' needs a file name after it"},
      {{"stem_exclusions"},
       "wordmill: tokenizer argument 'stem_exclusions' needs a file name after it"},
      {{"stop_word_list"},
       "wordmill: tokenizer argument 'stop_word_list' needs a list of words after it"},
      {{"stem_exclusion_list"},
       "wordmill: tokenizer argument 'stem_exclusion_list' needs a list of words after it"},
      {{"stop_word_list", "a\tb"},
       "wordmill: tokenizer argument 'stop_word_list': word holds whitespace"},
      {{"stem_exclusion_list", "ok \x01"},
       "wordmill: tokenizer argument 'stem_exclusion_list': word holds a control character"},
      {{"stop_word_list", "caf\xC3"},
       "wordmill: tokenizer argument 'stop_word_list': word is not valid UTF-8"},
      {{"stop_words", missing}, "wordmill: failed to open word list: " + missing},
      {{"stop_words", bad_file},
       "wordmill: word list word holds whitespace at line 2: " + bad_file},
      // A schema may name any path: what is no regular file fails at once
      // instead of reading forever or waiting for a writer.
      {{"stop_words", "/dev/zero"}, "wordmill: word list is not a regular file: /dev/zero"},
      {{"stem_exclusions", fifo}, "wordmill: word list is not a regular file: " + fifo},
      {{"stop_words", root().string()},
       "wordmill: word list is not a regular file: " + root().string()},
  };
  for (const Case& current : cases) {
    try {
      options_from(current.arguments);
      ADD_FAILURE() << current.message;
    } catch (const TokenizerArgumentError& error) {
      EXPECT_EQ(std::string(error.what()), current.message);
    }
  }
}

// A connection that opens databases of others refuses the files their
// schemas name, and only those: the inline lists still give their words.
TEST_F(WordArguments, RefusedWordFilesAreNotRead) {
  const std::string stop_file = write("stop.txt", "harbour\n").string();
  using wordmill::sqlite::WordFiles;
  struct Case {
    // These views point at literals and at stop_file, which is declared before the cases and so
    // outlives them.
    std::vector<std::string_view> arguments;
    std::string message;
  };
  // Both paths exist, so the refusal cannot come from a failed open. /dev/zero would otherwise be
  // reported as not a regular file; the expected message shows that the refusal comes before that
  // check. The inline list ahead of it is accepted.
  const std::vector<Case> cases = {
      {{"stop_words", stop_file},
       "wordmill: tokenizer argument 'stop_words' names the file '" + stop_file +
           "', and this connection reads no word files"},
      {{"stop_word_list", "x", "stem_exclusions", "/dev/zero"},
       "wordmill: tokenizer argument 'stem_exclusions' names the file '/dev/zero', and this "
       "connection reads no word files"},
  };
  for (const Case& current : cases) {
    try {
      tokenizer_options(current.arguments, WordFiles::kRefuse);
      ADD_FAILURE() << current.message;
    } catch (const TokenizerArgumentError& error) {
      EXPECT_EQ(std::string(error.what()), current.message);
    }
  }
  const std::vector<std::string_view> inline_list = {"stop_word_list", "harbour"};
  EXPECT_EQ(tokenizer_options(inline_list, WordFiles::kRefuse).stop_words, Words{"harbour"});
  // The same file that was refused above gives its word under kRead, so the mode alone makes the
  // difference.
  const std::vector<std::string_view> file = {"stop_words", stop_file};
  EXPECT_EQ(tokenizer_options(file, WordFiles::kRead).stop_words, Words{"harbour"});
}

}  // namespace
