// Where loaded rules and load failures come from: parse_located and
// load_file_located give the same rules and messages as parse and load_file,
// plus the file, the line and column each statement starts at, and those of
// its operator and its rewrite text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "query_test_util.h"
#include "scratch_directory.h"
#include "wordmill/query/rewrite_loader.h"

namespace wordmill::query {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

using testing::escape_bytes;
using testing::kind_operator;

std::string render(const RewriteDefinition& definition) {
  return escape_bytes(definition.match) + ' ' + kind_operator(definition.kind) + ' ' +
         escape_bytes(definition.rewrite);
}

// "line: match op rewrite" per rule, joined with " | "; the file is left out
// (tests of files check it separately).
std::string render_lines(const std::vector<LocatedRewrite>& rules) {
  std::string out;
  for (const LocatedRewrite& rule : rules) {
    if (!out.empty()) {
      out += " | ";
    }
    out += std::to_string(rule.line) + ": " + render(rule.definition);
  }
  return out;
}

std::string render_plain(const std::vector<RewriteDefinition>& definitions) {
  std::string out;
  for (const RewriteDefinition& definition : definitions) {
    if (!out.empty()) {
      out += " | ";
    }
    out += render(definition);
  }
  return out;
}

std::vector<RewriteDefinition> definitions_of(const std::vector<LocatedRewrite>& rules) {
  std::vector<RewriteDefinition> out;
  for (const LocatedRewrite& rule : rules) {
    out.push_back(rule.definition);
  }
  return out;
}

struct LineCase {
  std::string_view name;
  std::string_view text;
  std::string_view expected;
};

constexpr LineCase kLineCases[] = {
    {"empty text", ""sv, ""sv},
    {"only comments and separators", "# a\n;\n  ;;\n# b -> c\n"sv, ""sv},
    {"one rule", "a -> b"sv, "1: a -> b"sv},
    {"several rules on one line", "a -> b; c => d;e ~> f"sv, "1: a -> b | 1: c => d | 1: e ~> f"sv},
    {"one rule per line", "a -> b;\nc => d;\n\ne ~> f;\n"sv, "1: a -> b | 2: c => d | 4: e ~> f"sv},
    // The statement starts where its text begins, not after the previous ";".
    {"blank lines before a statement", "a -> b;\n\n\n   c -> d"sv, "1: a -> b | 4: c -> d"sv},
    {"comment lines before a statement", "# head\n# more; text\na -> b; # tail\n# x\nc -> d"sv,
     "3: a -> b | 5: c -> d"sv},
    {"a statement spanning lines", "\n  big apple\n  ~> new york city;\nx -> y"sv,
     "2: big apple ~> new york city | 4: x -> y"sv},
    {"two lines without a separator are one statement", "a -> b\nc -> d;\ne -> f"sv,
     "1: a -> b\\nc -> d | 3: e -> f"sv},
    {"a comment hides a separator", "a -> b # x; y\nc -> d;\ne -> f"sv,
     "1: a -> b \\nc -> d | 3: e -> f"sv},
    {"carriage returns are no line ends", "a -> b;\r\n\r\nc -> d;\r\n"sv,
     "1: a -> b | 3: c -> d"sv},
    {"a lone carriage return does not count", "a -> b;\r\rc -> d"sv, "1: a -> b | 1: c -> d"sv},
    {"vertical tab and form feed are spaces", "a -> b;\v\f\nc -> d"sv, "1: a -> b | 2: c -> d"sv},
};

class ParseLocatedLinesTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ParseLocatedLinesTest, GivesTheLineOfEachStatementsFirstByte) {
  const LineCase& c = GetParam();
  const std::vector<LocatedRewrite> rules = RewriteLoader().parse_located(c.text);
  EXPECT_EQ(render_lines(rules), c.expected);
  for (const LocatedRewrite& rule : rules) {
    EXPECT_EQ(rule.file, "");
  }
  // The rules themselves are exactly those of parse.
  EXPECT_EQ(render_plain(definitions_of(rules)), render_plain(RewriteLoader().parse(c.text)));
}

// Test names from the cases' readable names.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& param_info) {
  std::string name;
  for (const char byte : param_info.param.name) {
    name += (byte == ' ' || byte == '-') ? '_' : byte;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Statements, ParseLocatedLinesTest, ::testing::ValuesIn(kLineCases),
                         case_name<LineCase>);

// Random texts of short rules between runs of blanks, line feeds and
// comments, from a few bytes long up: each rule's line must be one more than
// the line feeds before the first byte of its statement, counted here byte by
// byte. The loader counts line feeds many bytes at a time, so the texts put
// them at every offset of a block, in texts shorter than one, and in runs
// longer than its counters hold between sums.
TEST(ParseLocatedTest, LinesAreTheLineFeedsBeforeEachStatementPlusOne) {
  const std::string blank_lines(1000, '\n');
  const std::string_view gaps[] = {""sv,       " "sv,        "\n"sv,
                                   "\n\n"sv,   "\r\n"sv,     ";"sv,
                                   "\t;\n"sv,  "# c; d\n"sv, "\n\n\n\n\n\n\n\n\n"sv,
                                   blank_lines};
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 random(seed);
    const std::size_t rule_count = seed % 20;
    std::string text;
    std::string expected;
    for (std::size_t i = 0; i < rule_count; ++i) {
      text += gaps[random() % std::size(gaps)];
      text += gaps[random() % std::size(gaps)];
      const std::string match = "r" + std::to_string(i);
      if (!expected.empty()) {
        expected += " | ";
      }
      const auto line = 1 + std::count(text.begin(), text.end(), '\n');
      expected += std::to_string(line) + ": " + match + " -> s";
      // A statement may itself run over lines.
      text += match + (random() % 3 == 0 ? "\n->\ns;" : "->s;");
    }
    text += gaps[random() % std::size(gaps)];
    EXPECT_EQ(render_lines(RewriteLoader().parse_located(text)), expected)
        << "seed " << seed << ": " << escape_bytes(text);
  }
}

// Each rule's places as "start operator rewrite", each one "line:column",
// joined with " | ".
std::string render_places(const std::vector<LocatedRewrite>& rules) {
  std::string out;
  for (const LocatedRewrite& rule : rules) {
    if (!out.empty()) {
      out += " | ";
    }
    out += std::to_string(rule.line) + ':' + std::to_string(rule.column) + ' ' +
           std::to_string(rule.operator_line) + ':' + std::to_string(rule.operator_column) + ' ' +
           std::to_string(rule.rewrite_line) + ':' + std::to_string(rule.rewrite_column);
  }
  return out;
}

struct PlaceCase {
  std::string_view name;
  std::string_view text;
  std::string_view expected;
};

constexpr PlaceCase kPlaceCases[] = {
    {"one rule", "a -> b"sv, "1:1 1:3 1:6"sv},
    {"several rules on one line", "a -> b; c => d;e ~> f"sv,
     "1:1 1:3 1:6 | 1:9 1:11 1:14 | 1:16 1:18 1:21"sv},
    {"texts of several words", "  big  apple  ~>  new york city  "sv, "1:3 1:15 1:19"sv},
    {"no space around the operator", "x->y;xx=>yy"sv, "1:1 1:2 1:4 | 1:6 1:8 1:10"sv},
    {"a statement spanning lines", "\n  big apple\n  ~> new york city;\nx -> y"sv,
     "2:3 3:3 3:6 | 4:1 4:3 4:6"sv},
    {"the rewrite text on a later line", "tv ->\n\n   television"sv, "1:1 1:4 3:4"sv},
    {"a match text over lines", "new\nyork\n  city -> nyc"sv, "1:1 3:8 3:11"sv},
    {"comment lines before a statement", "# a -> b; x\n  # c\n\n\tc -> d # e; f\n"sv,
     "4:2 4:4 4:7"sv},
    {"a comment between operator and rewrite", "a -> # b; c\n  d"sv, "1:1 1:3 2:3"sv},
    {"after a statement that a comment ends", "a -> b; # x\nc -> d"sv,
     "1:1 1:3 1:6 | 2:1 2:3 2:6"sv},
    {"carriage returns and line feeds", "a -> b;\r\nc\r\n->\r\n d\r\n"sv,
     "1:1 1:3 1:6 | 2:1 3:1 4:2"sv},
    {"a lone carriage return is a byte of its line", "a -> b;\rc -> d"sv,
     "1:1 1:3 1:6 | 1:9 1:11 1:14"sv},
    {"tabs are one column", "\ta\t->\tb;\t\tc\t=>\t\td"sv, "1:2 1:4 1:7 | 1:11 1:13 1:17"sv},
    {"vertical tab and form feed", "\v\fa ->\v\fb"sv, "1:3 1:5 1:9"sv},
    // Columns count bytes: "é" takes two, "€" three.
    {"multibyte UTF-8 before the operator", "caf\u00e9 -> coffee; \u20ac5 ~> five euros"sv,
     "1:1 1:7 1:10 | 1:18 1:23 1:26"sv},
    {"multibyte UTF-8 in a comment before the statement", "# na\u00efve\n\u00e9t\u00e9 => summer"sv,
     "2:1 2:7 2:10"sv},
    {"multibyte UTF-8 on a line before the rewrite text", "\u00e9 ->\n  \u00fc"sv, "1:1 1:4 2:3"sv},
};

class ParseLocatedPlacesTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(ParseLocatedPlacesTest, GivesTheLineAndByteColumnOfStartOperatorAndRewrite) {
  const PlaceCase& c = GetParam();
  const std::vector<LocatedRewrite> rules = RewriteLoader().parse_located(c.text);
  EXPECT_EQ(render_places(rules), c.expected);
  EXPECT_EQ(render_plain(definitions_of(rules)), render_plain(RewriteLoader().parse(c.text)));
}

INSTANTIATE_TEST_SUITE_P(Statements, ParseLocatedPlacesTest, ::testing::ValuesIn(kPlaceCases),
                         case_name<PlaceCase>);

/// Rule text written piece by piece, with the places of its rules as
/// render_places gives them, each found by counting the bytes and line
/// feeds written before it.
class PlacedText {
 public:
  void write(std::string_view piece) {
    for (const char byte : piece) {
      if (byte == '\n') {
        ++line_;
        column_ = 1;
      } else {
        ++column_;
      }
    }
    text_ += piece;
  }

  /// Notes where the next piece begins: a rule's start, its operator and its
  /// rewrite text, in turn.
  void mark() {
    if (marks_ != 0) {
      places_ += marks_ % 3 == 0 ? " | " : " ";
    }
    places_ += std::to_string(line_) + ':' + std::to_string(column_);
    ++marks_;
  }

  const std::string& text() const { return text_; }
  const std::string& places() const { return places_; }

 private:
  std::string text_;
  std::string places_;
  std::size_t line_ = 1;
  std::size_t column_ = 1;
  std::size_t marks_ = 0;
};

/// Random rule text of short texts, some with multibyte characters, between
/// runs of blanks, carriage returns, tabs and, unless it is all one line,
/// line feeds and comments; such runs follow the operators too.
PlacedText random_rules(std::uint32_t seed, std::size_t rule_count, bool one_line = false) {
  const std::string_view gaps[] = {""sv,
                                   " "sv,
                                   "\t"sv,
                                   "\r"sv,
                                   "\v\f"sv,
                                   "\n"sv,
                                   "\r\n"sv,
                                   "  \n\t "sv,
                                   "# c; d -> e\n"sv,
                                   "# \u00e9\u20ac\n"sv};
  const std::string_view words[] = {"r"sv, "big apple"sv, "caf\u00e9"sv, "\u20ac5"sv, "x\ny"sv};
  const std::string_view operators[] = {"->"sv, "=>"sv, "~>"sv};
  // The first five gaps and the first four words hold no line feed.
  const std::size_t gap_count = one_line ? 5 : std::size(gaps);
  const std::size_t word_count = one_line ? 4 : std::size(words);
  std::mt19937 random(seed);
  PlacedText made;
  const auto gap = [&] { made.write(gaps[random() % gap_count]); };
  const auto word = [&] { made.write(words[random() % word_count]); };
  const auto space = [&] { made.write(one_line || random() % 2 == 0 ? " "sv : "\n"sv); };
  for (std::size_t i = 0; i < rule_count; ++i) {
    gap();
    gap();
    made.mark();
    word();
    // Not a gap: a comment there would hide the operator.
    space();
    made.mark();
    made.write(operators[random() % std::size(operators)]);
    gap();
    space();
    made.mark();
    word();
    space();
    made.write(";"sv);
  }
  gap();
  return made;
}

TEST(ParseLocatedTest, PlacesAreTheBytesAndLineFeedsBeforeThem) {
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    const PlacedText made = random_rules(seed, seed % 20, seed % 5 == 0);
    EXPECT_EQ(render_places(RewriteLoader().parse_located(made.text())), made.places())
        << "seed " << seed << ": " << escape_bytes(made.text());
  }
}

TEST(ParseLocatedTest, KeepsTheDefinitionFieldsOfParse) {
  const auto rules = RewriteLoader().parse_located("  Big  Apple , NYC  ->  New York City  ");
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].definition.match, "Big  Apple , NYC");
  EXPECT_EQ(rules[0].definition.rewrite, "New York City");
  EXPECT_EQ(rules[0].definition.kind, RewriteKind::CANONICAL);
  EXPECT_EQ(rules[0].line, 1u);
}

TEST(ParseLocatedTest, DefaultRecordHasNoPlace) {
  const LocatedRewrite rule;
  EXPECT_EQ(rule.file, "");
  EXPECT_EQ(render_places({rule}), "0:0 0:0 0:0");
  EXPECT_EQ(rule.definition.kind, RewriteKind::EQUIVALENT);
}

// A failure rendered as "<exact type> <file>:<line>: <message>", the file
// written relative to `root` (or as given when it is empty or elsewhere).
std::string render_failure(const std::exception& error, const RewriteLoadError& place,
                           const std::string& root) {
  std::string type = "other";
  if (typeid(error) == typeid(RewriteRuleError)) {
    type = "RewriteRuleError";
  } else if (typeid(error) == typeid(RewriteFileError)) {
    type = "RewriteFileError";
  }
  std::string file = place.file();
  if (!root.empty() && file.starts_with(root + "/")) {
    file = file.substr(root.size() + 1);
  }
  return type + ' ' + file + ':' + std::to_string(place.line()) + ": " + place.message();
}

template <typename Load>
std::string located_failure(Load&& load, const std::string& root = "") {
  try {
    load();
  } catch (const RewriteRuleError& error) {
    return render_failure(error, error, root);
  } catch (const RewriteFileError& error) {
    return render_failure(error, error, root);
  } catch (const std::exception& error) {
    return std::string("unlocated ") + typeid(error).name() + ": " + error.what();
  }
  return "no failure";
}

// The message and standard type of the plain operation, for comparison.
template <typename Load>
std::string plain_failure(Load&& load) {
  try {
    load();
  } catch (const std::invalid_argument& error) {
    return std::string("invalid_argument: ") + error.what();
  } catch (const std::runtime_error& error) {
    return std::string("runtime_error: ") + error.what();
  }
  return "no failure";
}

struct TextErrorCase {
  std::string_view name;
  std::string_view text;
  std::string_view expected;
};

constexpr TextErrorCase kTextErrorCases[] = {
    {"no operator", "a -> b;\n\n  c d;"sv, "RewriteRuleError :3: invalid rewrite statement: c d"sv},
    {"operator without match", "a -> b; -> c"sv,
     "RewriteRuleError :1: rewrite statements require non-empty match and rewrite text"sv},
    {"multi-line statement", "# c\nx\ny;"sv,
     "RewriteRuleError :2: invalid rewrite statement: x\ny"sv},
    {"include in text", "a -> b;\ninclude other.rules"sv,
     "RewriteRuleError :2: rewrite include statements are only supported when loading from a file"sv},
    {"after a comment line", "# one\n# two\n\nbad"sv,
     "RewriteRuleError :4: invalid rewrite statement: bad"sv},
};

class ParseLocatedErrorTest : public ::testing::TestWithParam<TextErrorCase> {};

TEST_P(ParseLocatedErrorTest, PlacesTheFailingStatement) {
  const TextErrorCase& c = GetParam();
  EXPECT_EQ(located_failure([&] { return RewriteLoader().parse_located(c.text); }), c.expected);
}

TEST_P(ParseLocatedErrorTest, FailsAsParseDoesWhenCaughtAsTheStandardType) {
  const TextErrorCase& c = GetParam();
  const std::string plain = plain_failure([&] { return RewriteLoader().parse(c.text); });
  EXPECT_EQ(plain_failure([&] { return RewriteLoader().parse_located(c.text); }), plain);
  EXPECT_TRUE(plain.starts_with("invalid_argument: ")) << plain;
}

INSTANTIATE_TEST_SUITE_P(Statements, ParseLocatedErrorTest, ::testing::ValuesIn(kTextErrorCases),
                         case_name<TextErrorCase>);

TEST(RewriteLoadErrorTest, CopiesKeepThePlaceAndTheMessage) {
  const RewriteRuleError original("invalid rewrite statement: x", "/r/a.rules", 7);
  const RewriteRuleError copy = original;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_EQ(copy.file(), "/r/a.rules");
  EXPECT_EQ(copy.line(), 7u);
  EXPECT_STREQ(copy.message(), "invalid rewrite statement: x");
  EXPECT_STREQ(copy.what(), "invalid rewrite statement: x");
  const RewriteFileError file_error("failed to open rewrite file: /r/b.rules", "/r/a.rules", 0);
  const std::runtime_error& as_runtime = file_error;
  EXPECT_STREQ(as_runtime.what(), "failed to open rewrite file: /r/b.rules");
  EXPECT_EQ(file_error.line(), 0u);
}

/// A fresh directory for each test, removed afterwards (scratch_directory.h).
class LoadFileLocatedTest : public ::testing::Test, public testing::ScratchDirectory {
 protected:
  LoadFileLocatedTest() : ScratchDirectory("wordmill-locations-test-") {}

  /// "file:line: rule" per rule, files relative to the test directory.
  std::string render_files(const std::vector<LocatedRewrite>& rules) const {
    std::string out;
    for (const LocatedRewrite& rule : rules) {
      if (!out.empty()) {
        out += " | ";
      }
      std::string file = rule.file;
      if (file.starts_with(root().string() + "/")) {
        file = file.substr(root().string().size() + 1);
      }
      out += file + ':' + std::to_string(rule.line) + ": " + render(rule.definition);
    }
    return out;
  }

  std::string load_failure(const fs::path& path) const {
    return located_failure([&] { return RewriteLoader().load_file_located(path); },
                           root().string());
  }
};

TEST_F(LoadFileLocatedTest, PlacesEveryRuleInTheFileThatHoldsItThroughIncludes) {
  const fs::path main = write("main.rules",
                              "# catalogue\n"
                              "first -> 1;\n"
                              "include sub/a.rules;\n"
                              "\n"
                              "last -> 9;\n");
  write("sub/a.rules",
        "a1 -> 2;\n"
        "include \"deeper/b.rules\"; include ../common.rules;\n"
        "a2\n"
        "  ~> 6");
  write("sub/deeper/b.rules", "\n\nb -> 3");
  write("common.rules", "common => 4; common => 5;");

  const std::vector<LocatedRewrite> rules = RewriteLoader().load_file_located(main);
  EXPECT_EQ(render_files(rules),
            "main.rules:2: first -> 1 | sub/a.rules:1: a1 -> 2 | sub/deeper/b.rules:3: b -> 3 | "
            "common.rules:1: common => 4 | common.rules:1: common => 5 | "
            "sub/a.rules:3: a2 ~> 6 | main.rules:5: last -> 9");
  EXPECT_EQ(render_plain(definitions_of(rules)), render_plain(RewriteLoader().load_file(main)));
}

TEST_F(LoadFileLocatedTest, PlacesStatementsAroundIncludesInTheirOwnFiles) {
  const fs::path main = write("main.rules",
                              "# caf\u00e9\n"
                              "first -> 1; include \"sub/a.rules\"; after\t=> 2;\n"
                              "  include sub/b.rules;last ~>\r\n  3");
  write("sub/a.rules", "# \xff not UTF-8\n  a -> x;\u00e9 -> e");
  write("sub/b.rules", "b\n->\nx");
  EXPECT_EQ(render_places(RewriteLoader().load_file_located(main)),
            "2:1 2:7 2:10 | 2:3 2:5 2:8 | 2:10 2:13 2:16 | 2:36 2:42 2:45 | 1:1 2:1 3:1 | "
            "3:23 3:28 4:3");
}

// A file is cleaned and cut into statements piece by piece; the places of
// statements that straddle two pieces, or follow one that does, are those
// of the whole text. On one long line, every statement after the last ";"
// of a piece starts on that ";"'s line.
TEST_F(LoadFileLocatedTest, PlacesAreThoseOfTheWholeTextAcrossPieces) {
  for (const bool one_line : {false, true}) {
    const PlacedText made = random_rules(1, 12'000, one_line);
    ASSERT_GT(made.text().size(), std::size_t{3} << 16);
    const fs::path path = write("big.rules", made.text());
    EXPECT_EQ(render_places(RewriteLoader().load_file_located(path)), made.places())
        << "one line: " << one_line;
  }
}

TEST_F(LoadFileLocatedTest, NamesFilesByTheirNormalizedAbsolutePath) {
  write("sub/main.rules", "include ./../x/../common.rules; m -> n");
  write("common.rules", "c -> d");
  const auto rules = RewriteLoader().load_file_located(root() / "sub" / "." / "main.rules");
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].file, key("common.rules"));
  EXPECT_EQ(rules[1].file, key("sub/main.rules"));
}

TEST_F(LoadFileLocatedTest, ResolvesARelativeTopPathAgainstTheWorkingDirectory) {
  write("sub/main.rules", "\no -> p");
  const fs::path saved = fs::current_path();
  fs::current_path(root());
  std::vector<LocatedRewrite> rules;
  std::string missing;
  try {
    rules = RewriteLoader().load_file_located("sub/main.rules");
    missing = load_failure("./sub/../gone.rules");
  } catch (...) {
    fs::current_path(saved);
    throw;
  }
  fs::current_path(saved);
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].file, key("sub/main.rules"));
  EXPECT_EQ(rules[0].line, 2u);
  EXPECT_EQ(missing,
            "RewriteFileError gone.rules:0: failed to open rewrite file: " + key("gone.rules"));
}

TEST_F(LoadFileLocatedTest, PlacesSyntaxErrorsInTheIncludedFile) {
  const fs::path main = write("main.rules", "ok -> 1;\ninclude sub/bad.rules;\n");
  write("sub/bad.rules", "x -> y;\n# note\n\n  broken statement;\n");
  EXPECT_EQ(load_failure(main),
            "RewriteRuleError sub/bad.rules:4: invalid rewrite statement: broken statement");
}

TEST_F(LoadFileLocatedTest, PlacesAMissingIncludedFileAtTheIncludeStatement) {
  const fs::path main = write("main.rules", "a -> b;\ninclude sub/a.rules");
  write("sub/a.rules", "\n\n  include ../nowhere.rules;");
  EXPECT_EQ(load_failure(main),
            "RewriteFileError sub/a.rules:3: failed to open rewrite file: " + key("nowhere.rules"));
}

TEST_F(LoadFileLocatedTest, PlacesAMissingTopFileAtTheFileWithoutALine) {
  EXPECT_EQ(
      load_failure(root() / "x" / ".." / "missing.rules"),
      "RewriteFileError missing.rules:0: failed to open rewrite file: " + key("missing.rules"));
}

// The empty path cannot be made absolute; it fails as a file that cannot be
// opened, with the message load_file gives, and no file to name.
TEST_F(LoadFileLocatedTest, PlacesAPathWithoutAnAbsoluteFormNowhere) {
  const std::string plain = plain_failure([] { return RewriteLoader().load_file(""); });
  ASSERT_TRUE(plain.starts_with("runtime_error: ")) << plain;
  EXPECT_EQ(load_failure(""),
            "RewriteFileError :0: " + plain.substr(std::string_view("runtime_error: ").size()));
}

TEST_F(LoadFileLocatedTest, PlacesADirectoryNamedByAnIncludeAtTheIncludeStatement) {
  const fs::path main = write("main.rules", "\ninclude \"\"");
  EXPECT_EQ(load_failure(main),
            "RewriteFileError main.rules:2: rewrite file is not a regular file: " + key(""));
}

TEST_F(LoadFileLocatedTest, PlacesACycleAtTheIncludeStatementThatClosesIt) {
  write("a.rules", "a -> b;\ninclude sub/b.rules");
  write("sub/b.rules", "# b\n\ninclude ../a.rules");
  write("self.rules", "x -> y;\n\n\ninclude self.rules");
  EXPECT_EQ(load_failure(root() / "a.rules"),
            "RewriteRuleError sub/b.rules:3: cyclic rewrite include detected for file: " +
                key("a.rules"));
  EXPECT_EQ(load_failure(root() / "self.rules"),
            "RewriteRuleError self.rules:4: cyclic rewrite include detected for file: " +
                key("self.rules"));
}

TEST_F(LoadFileLocatedTest, PlacesTheDepthLimitAtTheIncludeThatGoesTooDeep) {
  const int limit = static_cast<int>(RewriteLoader::kMaxIncludeDepth);
  for (int i = 0; i <= limit; ++i) {
    write("f" + std::to_string(i) + ".rules",
          "r -> s;\ninclude f" + std::to_string(i + 1) + ".rules;\n");
  }
  const std::string last = "f" + std::to_string(limit - 1) + ".rules";
  EXPECT_EQ(load_failure(root() / "f0.rules"),
            "RewriteRuleError " + last +
                ":2: rewrite include depth exceeds the limit of 32 files: " +
                key("f" + std::to_string(limit) + ".rules"));
}

TEST_F(LoadFileLocatedTest, PlacesIncludeStatementErrorsAtTheirStatement) {
  write("a.rules", "a -> b;\n\ninclude");
  write("b.rules", "include \"x.rules");
  EXPECT_EQ(load_failure(root() / "a.rules"),
            "RewriteRuleError a.rules:3: rewrite include statement is missing a path");
  EXPECT_EQ(load_failure(root() / "b.rules"),
            "RewriteRuleError b.rules:1: rewrite include path must end with a quote");
}

TEST_F(LoadFileLocatedTest, ReturnsToTheIncludingFileAfterAnInclude) {
  // The failure after an include must be placed in the including file, not
  // in the file the include loaded last.
  const fs::path main = write("main.rules", "include ok.rules;\n\nbad;");
  write("ok.rules", "\n\n\n\n\n\n\nok -> 1;");
  EXPECT_EQ(load_failure(main), "RewriteRuleError main.rules:3: invalid rewrite statement: bad");
}

// Every failure of load_file reads the same through load_file_located when
// caught as the standard type.
TEST_F(LoadFileLocatedTest, FailsAsLoadFileDoesWhenCaughtAsTheStandardType) {
  write("syntax.rules", "a -> b; c");
  write("empty_side.rules", "a ->;");
  write("missing_include.rules", "include gone.rules");
  write("cycle.rules", "include cycle.rules");
  write("quote.rules", "include \"x");
  for (const std::string name : {"syntax.rules", "empty_side.rules", "missing_include.rules",
                                 "cycle.rules", "quote.rules", "not_there.rules"}) {
    const fs::path path = root() / name;
    const std::string plain = plain_failure([&] { return RewriteLoader().load_file(path); });
    EXPECT_NE(plain, "no failure") << name;
    EXPECT_EQ(plain_failure([&] { return RewriteLoader().load_file_located(path); }), plain)
        << name;
  }
}

// A load past one of the loader's limits fails as a file that cannot be read:
// at the include statement that named the file read past a limit of files or
// bytes (the top file itself, line 0, when it is that file), and at the
// statement of the rule one too many; caught as the standard type, as
// load_file fails.
TEST_F(LoadFileLocatedTest, PlacesEachLimitAtTheStatementThatCrossesIt) {
  const fs::path main = write("main.rules", "m -> n;\n\ninclude sub.rules;\n");
  write("sub.rules", "s1 -> t;\n\n\ns2 -> t;\n");
  struct Case {
    std::size_t max_files;
    std::size_t max_bytes;
    std::size_t max_rules;
    std::string expected;
  };
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  const Case cases[] = {
      {1, none, none,
       "RewriteFileError main.rules:3: rewrite load exceeds the limit of 1 files read: " +
           key("sub.rules")},
      {none, 30, none,
       "RewriteFileError main.rules:3: rewrite load exceeds the limit of 30 bytes read: " +
           key("sub.rules")},
      {none, 10, none,
       "RewriteFileError main.rules:0: rewrite load exceeds the limit of 10 bytes read: " +
           key("main.rules")},
      {none, none, 2,
       "RewriteFileError sub.rules:4: rewrite load exceeds the limit of 2 rules: " +
           key("sub.rules")},
  };
  for (const Case& c : cases) {
    RewriteLoader loader;
    loader.set_max_load_files(c.max_files)
        .set_max_load_bytes(c.max_bytes)
        .set_max_load_rules(c.max_rules);
    EXPECT_EQ(located_failure([&] { return loader.load_file_located(main); }, root().string()),
              c.expected);
    const std::string plain = plain_failure([&] { return loader.load_file(main); });
    EXPECT_TRUE(plain.starts_with("runtime_error: rewrite load exceeds the limit")) << plain;
    EXPECT_EQ(plain_failure([&] { return loader.load_file_located(main); }), plain);
  }
}

// load_file_reporting: every failure with the place load_file_located gives
// it, the rules around them kept; "file:line: message" per failure.
class LoadFileReportingTest : public LoadFileLocatedTest {
 protected:
  std::string render_failures(const std::vector<RewriteLoadFailure>& failures) const {
    std::string out;
    for (const RewriteLoadFailure& failure : failures) {
      if (!out.empty()) out += " | ";
      out += relative(failure.file) + ':' + std::to_string(failure.line) + ": " +
             relative(failure.message);
    }
    return out;
  }

  std::string relative(std::string text) const {
    const std::string prefix = root().string() + "/";
    for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix)) {
      text.erase(at, prefix.size());
    }
    return text;
  }
};

TEST_F(LoadFileReportingTest, GoesOnPastEveryFailingStatementAndInclude) {
  const fs::path main = write("main.rules",
                              "first -> 1;\n"
                              "include missing.rules;\n"
                              "no operator here;\n"
                              "include sub/a.rules;\n"
                              "include main.rules;\n"
                              "last -> 9;\n");
  write("sub/a.rules",
        "a1 -> 2;\n"
        " -> empty;\n"
        "a2 -> 3;\n");
  const RewriteLoadReport report = RewriteLoader().load_file_reporting(main);
  EXPECT_EQ(render_files(report.rules),
            "main.rules:1: first -> 1 | sub/a.rules:1: a1 -> 2 | sub/a.rules:3: a2 -> 3 | "
            "main.rules:6: last -> 9");
  EXPECT_EQ(render_failures(report.failures),
            "main.rules:2: failed to open rewrite file: missing.rules | "
            "main.rules:3: invalid rewrite statement: no operator here | "
            "sub/a.rules:2: rewrite statements require non-empty match and rewrite text | "
            "main.rules:5: cyclic rewrite include detected for file: main.rules");
}

TEST_F(LoadFileReportingTest, EachFailureIsTheOneLoadFileLocatedThrowsOnceTheOnesBeforeAreMended) {
  const std::vector<std::string> lines = {"a -> b;", "include gone.rules;",     "x y;",
                                          "c -> d;", "include \"unterminated;", "e -> f;"};
  const auto text_of = [](const std::vector<std::string>& of) {
    std::string text;
    for (const std::string& line : of) text += line + "\n";
    return text;
  };
  const fs::path main = write("mend.rules", text_of(lines));
  const RewriteLoadReport report = RewriteLoader().load_file_reporting(main);
  ASSERT_EQ(report.failures.size(), 3u);
  EXPECT_EQ(render_files(report.rules),
            "mend.rules:1: a -> b | mend.rules:4: c -> d | mend.rules:6: e -> f");
  std::vector<std::string> mended = lines;
  for (const RewriteLoadFailure& failure : report.failures) {
    write("mend.rules", text_of(mended));
    try {
      RewriteLoader().load_file_located(main);
      ADD_FAILURE() << "loaded without the failure at line " << failure.line;
    } catch (const RewriteLoadError& error) {
      EXPECT_EQ(error.message(), failure.message);
      EXPECT_EQ(error.file(), failure.file);
      EXPECT_EQ(error.line(), failure.line);
    }
    mended[failure.line - 1] = "# mended";
  }
}

TEST_F(LoadFileReportingTest, StopsAtALimitAndAtATopFileThatCannotBeRead) {
  const fs::path main = write("limited.rules",
                              "a -> b;\n"
                              "include missing.rules;\n"
                              "c -> d;\n"
                              "e -> f;\n"
                              "g -> h;\n");
  RewriteLoader loader;
  loader.set_max_load_rules(2);
  const RewriteLoadReport limited = loader.load_file_reporting(main);
  EXPECT_TRUE(limited.rules.empty());
  EXPECT_EQ(render_failures(limited.failures),
            "limited.rules:2: failed to open rewrite file: missing.rules | "
            "limited.rules:4: rewrite load exceeds the limit of 2 rules: limited.rules");

  const RewriteLoadReport unreadable = RewriteLoader().load_file_reporting(root() / "none.rules");
  EXPECT_TRUE(unreadable.rules.empty());
  EXPECT_EQ(render_failures(unreadable.failures),
            "none.rules:0: failed to open rewrite file: none.rules");
}

TEST(ParseReporting, GoesOnPastEveryFailingStatementOfTheText) {
  const RewriteLoadReport report = RewriteLoader().parse_reporting(
      "a -> b;\nno operator;\ninclude more.rules;\n -> x;\nc => d;");
  std::string rules;
  for (const LocatedRewrite& rule : report.rules) {
    rules += std::to_string(rule.line) + ": " + render(rule.definition) + " | ";
  }
  EXPECT_EQ(rules, "1: a -> b | 5: c => d | ");
  std::string failures;
  for (const RewriteLoadFailure& failure : report.failures) {
    failures +=
        "[" + failure.file + "]:" + std::to_string(failure.line) + ": " + failure.message + " | ";
  }
  EXPECT_EQ(failures,
            "[]:2: invalid rewrite statement: no operator | "
            "[]:3: rewrite include statements are only supported when loading from a file | "
            "[]:4: rewrite statements require non-empty match and rewrite text | ");
}

// ---------------------------------------------------------------- joins

// Each join as "rule:line:column OPERATOR part" (or "include" for an
// include line), joined with " | ".
std::string render_joins(const std::vector<RewriteJoin>& joins) {
  std::string out;
  for (const RewriteJoin& join : joins) {
    if (!out.empty()) out += " | ";
    out += std::to_string(join.rule) + ':' + std::to_string(join.line) + ':' +
           std::to_string(join.column) + ' ' +
           (join.what == RewriteJoin::What::kInclude
                ? std::string("include")
                : std::string(rewrite_operator(join.operator_kind))) +
           (join.in_match ? " match" : " rewrite");
  }
  return out;
}

struct JoinCase {
  std::string_view name;
  std::string_view text;
  std::string_view expected;
};

// Statements that a missing ";" joined, and the place where the loader sees
// the second one begin; columns count bytes.
constexpr JoinCase kJoinCases[] = {
    {"next line", "tv -> television\ncolour -> color\n"sv, "0:2:8 -> rewrite"sv},
    {"crlf", "tv -> television\r\ncolour -> color\r\n"sv, "0:2:8 -> rewrite"sv},
    {"same line", "x -> y; paperback => softcover hardback ~> book;"sv, "1:1:41 ~> rewrite"sv},
    {"the leftmost operator is the rules own", "x => y -> z"sv, "0:1:8 -> rewrite"sv},
    {"the first of several", "a -> b ~> c => d"sv, "0:1:8 ~> rewrite"sv},
    {"include line in the rewrite", "books -> novels\n  include other.rules;\nx -> y;"sv,
     "0:2:3 include rewrite"sv},
    {"include line in the match", "books\ninclude\"x.rules\" -> novels"sv, "0:2:1 include match"sv},
    {"include line ending the match", "books\ninclude\n-> novels"sv, "0:2:1 include match"sv},
    {"include line before the operator", "books\ninclude -> novels"sv, "0:2:1 include match"sv},
    {"include glued to the operator", "books\ninclude-> novels"sv, ""sv},
    {"include at the end of the statement", "books -> x\ninclude"sv, "0:2:1 include rewrite"sv},
    {"rewrite text on the include line", "books ->\n  include other.rules;"sv,
     "0:2:3 include rewrite"sv},
    {"tab vertical tab form feed and carriage return before include",
     "a ->\n\tinclude x; b ->\n\vinclude x; c ->\n\finclude x; d ->\n\rinclude x"sv,
     "0:2:2 include rewrite | 1:3:2 include rewrite | 2:4:2 include rewrite | "
     "3:5:2 include rewrite"sv},
    {"include before an operator", "a\ninclude b\ninclude c -> d => e"sv, "0:2:1 include match"sv},
    {"an operator before an include line", "a -> b -> c\ninclude d"sv, "0:1:8 -> rewrite"sv},
    {"an include line before an operator", "a -> b\ninclude d -> e"sv, "0:2:1 include rewrite"sv},
    {"words that are not the keyword", "a -> x\nincludes y; b -> x\nInclude y"sv, ""sv},
    // U+00A0 is two bytes that are not whitespace.
    {"no-break space before include", "a -> x\n\u00a0include y"sv, ""sv},
    {"include on the first line of the statement", "a include -> b"sv, ""sv},
    {"comments are gone", "a -> b # c -> d\n# include x\ne => f"sv, "0:3:3 => rewrite"sv},
    {"comment after the include line", "a -> b\n  # x\n  include y # z"sv,
     "0:3:3 include rewrite"sv},
    {"byte columns", "caf\u00e9 -> coffee th\u00e9 -> tea"sv, "0:1:22 -> rewrite"sv},
    {"bytes before the statement", "\u00e9 -> e; tv -> set tele -> set;"sv, "1:1:25 -> rewrite"sv},
    {"byte order mark", "\ufeffa -> b\ninclude c"sv, "0:2:1 include rewrite"sv},
    {"blank lines before the operator", "a => b\n\n\n   -> c"sv, "0:4:4 -> rewrite"sv},
    {"statements that span lines", "book ->\n  included works;\nbig\napple -> nyc\ncity;"sv, ""sv},
    {"alike statements on one line", "tv -> set tele -> set; tv -> set tele -> set;"sv,
     "0:1:16 -> rewrite | 1:1:39 -> rewrite"sv},
};

class ParseReportingJoinsTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(ParseReportingJoinsTest, PlacesWhereASecondStatementSeemsToBegin) {
  const JoinCase& c = GetParam();
  const RewriteLoader loader;
  const RewriteLoadReport report = loader.parse_reporting(c.text, RewriteReportDetail::kStatements);
  EXPECT_EQ(render_joins(report.joins), c.expected) << escape_bytes(c.text);
  // The rules and failures are those of a report without the joins, which
  // has none.
  const RewriteLoadReport plain = loader.parse_reporting(c.text);
  EXPECT_TRUE(plain.joins.empty());
  EXPECT_EQ(render_places(report.rules), render_places(plain.rules));
  EXPECT_EQ(render_plain(definitions_of(report.rules)), render_plain(definitions_of(plain.rules)));
  EXPECT_EQ(report.failures.size(), plain.failures.size());
}

INSTANTIATE_TEST_SUITE_P(Statements, ParseReportingJoinsTest, ::testing::ValuesIn(kJoinCases),
                         case_name<JoinCase>);

TEST(ParseReportingJoins, NumberRulesAsTheReportDoesPastFailures) {
  const RewriteLoadReport report = RewriteLoader().parse_reporting(
      "bad;\na -> b\nc -> d;\n-> x;\ne => f ~> g", RewriteReportDetail::kStatements);
  ASSERT_EQ(report.rules.size(), 2u);
  EXPECT_EQ(render_joins(report.joins), "0:3:3 -> rewrite | 1:5:8 ~> rewrite");
}

TEST_F(LoadFileReportingTest, JoinsAreInTheFileThatHoldsThemAndAcrossPieces) {
  // Rules past the first piece of 64 KiB, in an included file, and a join
  // that straddles a piece's end.
  constexpr std::size_t kPiece = std::size_t{1} << 16;
  std::string big;
  while (big.size() + 8 <= kPiece - 3) big += "a -> b;\n";
  big.resize(kPiece - 3, ' ');
  big += "x -> y\nq -> r;\n";
  write("big.rules", big);
  write("sub/in.rules", "novel -> fiction   # note\n\n  # the next rule\n   grey => gray;\n");
  const fs::path main = write("main.rules", "include big.rules;\ninclude sub/in.rules;\nm -> n");
  const RewriteLoadReport report =
      RewriteLoader().load_file_reporting(main, RewriteReportDetail::kStatements);
  ASSERT_TRUE(report.failures.empty()) << render_failures(report.failures);
  ASSERT_EQ(report.joins.size(), 2u);
  const RewriteJoin& far = report.joins[0];
  const LocatedRewrite& far_rule = report.rules[far.rule];
  EXPECT_EQ(far_rule.definition.match, "x");
  EXPECT_EQ(std::to_string(far.line) + ':' + std::to_string(far.column),
            std::to_string(far_rule.line + 1) + ":3");
  const RewriteJoin& included = report.joins[1];
  EXPECT_EQ(report.rules[included.rule].file, (root() / "sub/in.rules").string());
  EXPECT_EQ(render_joins({included}).substr(render_joins({included}).find(':')), ":4:9 => rewrite");
}

// ---------------------------------------------------------------- quotes

struct QuoteCase {
  std::string_view name;
  std::string_view text;
  RewriteLoadQuote quote;
  // What the message quotes; for a path, relative to the test directory.
  std::string_view quoted;
};

constexpr QuoteCase kQuoteCases[] = {
    {"statement", "a -> b;\nno operator here", RewriteLoadQuote::kStatement, "no operator here"},
    {"statement of lines", "x\ny", RewriteLoadQuote::kStatement, "x\ny"},
    {"statement with NUL", "a\0b"sv, RewriteLoadQuote::kStatement, "a\\x00b"},
    {"statement of one byte", "x", RewriteLoadQuote::kStatement, "x"},
    {"empty match", "-> b", RewriteLoadQuote::kNothing, ""},
    {"missing path", "include", RewriteLoadQuote::kNothing, ""},
    {"unclosed quote", "include \"x", RewriteLoadQuote::kNothing, ""},
    {"missing file", "include gone.rules", RewriteLoadQuote::kPath, "gone.rules"},
    {"missing file with a colon", "include a: b.rules", RewriteLoadQuote::kPath, "a: b.rules"},
    {"cycle", "include main.rules", RewriteLoadQuote::kPath, "main.rules"},
    {"directory", "include sub", RewriteLoadQuote::kPath, "sub"},
    {"not quoted in an included file", "include bad.rules", RewriteLoadQuote::kNothing, ""},
};

class LoadQuoteTest : public LoadFileReportingTest,
                      public ::testing::WithParamInterface<QuoteCase> {};

TEST_P(LoadQuoteTest, SaysWhatTheMessageQuotesAndWhere) {
  const QuoteCase& c = GetParam();
  fs::create_directories(root() / "sub");
  write("bad.rules", std::string(100, 'z'));
  const fs::path main = write("main.rules", std::string(c.text));
  const RewriteLoadReport report = RewriteLoader().load_file_reporting(main);
  ASSERT_EQ(report.failures.size(), 1u);
  const RewriteLoadFailure& failure = report.failures[0];
  EXPECT_EQ(failure.quote, c.quote);
  const std::string quoted = failure.message.substr(failure.quote_offset);
  EXPECT_EQ(relative(quoted), c.quoted) << failure.message;
  // The located load's error says the same.
  try {
    RewriteLoader().load_file_located(main);
    ADD_FAILURE() << "loaded";
  } catch (const RewriteLoadError& error) {
    EXPECT_EQ(error.quote(), failure.quote);
    EXPECT_EQ(error.quote_offset(), failure.quote_offset);
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, LoadQuoteTest, ::testing::ValuesIn(kQuoteCases),
                         case_name<QuoteCase>);

TEST_F(LoadFileReportingTest, LimitsAndTheTopFileQuoteTheirPath) {
  const fs::path main = write("limited.rules", "a -> b; c -> d;");
  RewriteLoader loader;
  loader.set_max_load_rules(1);
  for (const RewriteLoadReport& report :
       {loader.load_file_reporting(main), RewriteLoader().load_file_reporting(root() / "none")}) {
    ASSERT_EQ(report.failures.size(), 1u);
    const RewriteLoadFailure& failure = report.failures[0];
    EXPECT_EQ(failure.quote, RewriteLoadQuote::kPath);
    EXPECT_EQ(failure.message.substr(failure.quote_offset), failure.file) << failure.message;
  }
}

TEST(RewriteLoadErrorTest, CopiesKeepTheQuote) {
  const RewriteRuleError original("invalid rewrite statement: x", "", 1,
                                  RewriteLoadQuote::kStatement, 27);
  const RewriteRuleError copy = original;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_EQ(copy.quote(), RewriteLoadQuote::kStatement);
  EXPECT_EQ(std::string(copy.message()).substr(copy.quote_offset()), "x");
  // Without a quote, the offset is the message's end.
  const RewriteFileError plain("no quote here", "", 0);
  EXPECT_EQ(plain.quote(), RewriteLoadQuote::kNothing);
  EXPECT_EQ(plain.quote_offset(), 13u);
}

TEST(RewriteOperatorTest, IsTheOperatorTheLoaderReadsForEachKind) {
  for (const RewriteKind kind :
       {RewriteKind::CANONICAL, RewriteKind::EQUIVALENT, RewriteKind::EXPANSION}) {
    const std::string text = "a " + std::string(rewrite_operator(kind)) + " b";
    const std::vector<RewriteDefinition> rules = RewriteLoader().parse(text);
    ASSERT_EQ(rules.size(), 1u) << text;
    EXPECT_EQ(rules[0].kind, kind) << text;
    EXPECT_EQ(rules[0].rewrite, "b");
  }
  EXPECT_EQ(rewrite_operator(static_cast<RewriteKind>(7)), "");
}

}  // namespace
}  // namespace wordmill::query
