// Tests of the Analyzer pipeline (wordmill/analyzer.h) through small
// test-only analyzers. Tokens render as text@position[start,end)+increment.
#include "wordmill/analyzer.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "token_test_util.h"

namespace wordmill {
namespace {

using testing::make_token;
using testing::render;

// Splits on single spaces (byte offsets, which equal UTF-16 units for ASCII)
// and gives every token a wrong position that the position pass must fix.
// Filters: "x" is removed and its increment carried to the next kept token;
// "~" becomes the empty term; everything else is upper-cased.
class SpaceAnalyzer : public Analyzer {
 public:
  std::vector<Token> create_tokens(std::string_view text) const override {
    std::vector<Token> tokens;
    std::size_t start = 0;
    while (start < text.size()) {
      // Two spaces in a row give end == start and so no token. At the last word end becomes the
      // text size, and start = end + 1 then ends the loop.
      std::size_t end = text.find(' ', start);
      if (end == std::string_view::npos) end = text.size();
      if (end > start) {
        Token token = make_token(std::string(text.substr(start, end - start)), 1, start, end);
        token.position = 99;
        tokens.push_back(std::move(token));
      }
      start = end + 1;
    }
    return tokens;
  }

  // Works by building a second vector and swapping it in. An increment still carried when the
  // tokens run out is dropped, so a trailing "x" leaves no trace.
  void apply_token_filters(std::vector<Token>& tokens) const override {
    std::vector<Token> kept;
    std::size_t carried = 0;
    for (Token& token : tokens) {
      if (token.text == "x") {
        carried += token.position_increment;
        continue;
      }
      // Adding the carried amount keeps the gap visible: after two removed tokens a kept one goes
      // from increment 1 to 3.
      token.position_increment += carried;
      carried = 0;
      if (token.text == "~") {
        // The token stays in the list with an empty text, unlike "x", so tests can tell an empty
        // term from a removed one.
        token.text.clear();
      } else {
        for (char& c : token.text) {
          // Lower and upper case ASCII letters lie 32 apart, as in 'a' 97 and 'A' 65. Other bytes
          // are left alone.
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        }
      }
      kept.push_back(std::move(token));
    }
    tokens = std::move(kept);
  }

  // The brackets show in a result that this hook ran, and on which text.
  std::string normalize_text(std::string_view text) const override {
    return "<" + std::string(text) + ">";
  }
};

// Adds a character filter: "-" becomes " ", so the tokenizer sees the filtered text.
class DashAnalyzer : public SpaceAnalyzer {
 public:
  // Replaces one byte with one byte, so offsets in the filtered text match those in the source.
  std::string apply_char_filters(std::string_view text) const override {
    std::string filtered(text);
    for (char& c : filtered) {
      if (c == '-') c = ' ';
    }
    return filtered;
  }
};

// Fails in the tokenizer hook.
class FailingAnalyzer : public SpaceAnalyzer {
 public:
  // The other hooks stay as inherited, so operations that do not tokenize still work.
  std::vector<Token> create_tokens(std::string_view) const override {
    throw std::runtime_error("tokenizer failed");
  }
};

TEST(Analyzer, AnalyzeRunsTheHooksThenThePositionPass) {
  const SpaceAnalyzer analyzer;
  EXPECT_EQ(render(analyzer.analyze("the quick fox")),
            "THE@0[0,3)+1 QUICK@1[4,9)+1 FOX@2[10,13)+1");
  // A removed token leaves a gap; offsets stay those of the source text.
  EXPECT_EQ(render(analyzer.analyze("a x b")), "A@0[0,1)+1 B@2[4,5)+2");
  // Two removed tokens before "a" make its increment 3, and position 3 - 1 = 2. The single one
  // before "b" makes 2, and position 2 + 2 = 4.
  EXPECT_EQ(render(analyzer.analyze("x x a x b")), "A@2[4,5)+3 B@4[8,9)+2");
}

TEST(Analyzer, BaseCharacterFilterReturnsTheTextUnchanged) {
  const SpaceAnalyzer analyzer;
  EXPECT_EQ(analyzer.apply_char_filters("a-b \xC3\xA9"), "a-b \xC3\xA9");
  EXPECT_EQ(analyzer.apply_char_filters(""), "");
}

// The filter turns "x-ray" into "x ray", so the token filter then removes the "x" and RAY gets
// increment 2. Had the tokenizer seen the unfiltered text, there would be only two tokens.
TEST(Analyzer, TokensComeFromTheFilteredText) {
  const DashAnalyzer analyzer;
  EXPECT_EQ(render(analyzer.analyze("well-known x-ray")),
            "WELL@0[0,4)+1 KNOWN@1[5,10)+1 RAY@3[13,16)+2");
  EXPECT_EQ(analyzer.normalize("a-b"), "<a b>");
}

TEST(Analyzer, EmptyTextGivesNothing) {
  const SpaceAnalyzer analyzer;
  EXPECT_TRUE(analyzer.analyze("").empty());
  EXPECT_TRUE(analyzer.analyze_terms("").empty());
  EXPECT_EQ(analyzer.analyze_term(""), std::nullopt);
  EXPECT_EQ(analyzer.analyze_to_string("", " "), "");
  // Normalizing does not depend on tokens, so the hook still runs on empty text and adds its
  // brackets.
  EXPECT_EQ(analyzer.normalize(""), "<>");
}

TEST(Analyzer, TextWhoseTokensAreAllRemovedBehavesLikeEmptyText) {
  const SpaceAnalyzer analyzer;
  EXPECT_TRUE(analyzer.analyze("x x").empty());
  EXPECT_TRUE(analyzer.analyze_terms("x x").empty());
  EXPECT_EQ(analyzer.analyze_term("x x"), std::nullopt);
  EXPECT_EQ(analyzer.analyze_to_string("x x", ", "), "");
  // The token filters take no part in normalizing, so the "x" words stay.
  EXPECT_EQ(analyzer.normalize("x x"), "<x x>");
}

TEST(Analyzer, AnalyzeTermsKeepsOrderDuplicatesAndEmptyTerms) {
  const SpaceAnalyzer analyzer;
  EXPECT_EQ(analyzer.analyze_terms("run x run ~ walk"),
            (std::vector<std::string>{"RUN", "RUN", "", "WALK"}));
}

TEST(Analyzer, AnalyzeTermGivesTheFirstRemainingTerm) {
  const SpaceAnalyzer analyzer;
  EXPECT_EQ(analyzer.analyze_term("dog"), std::optional<std::string>("DOG"));
  EXPECT_EQ(analyzer.analyze_term("dog cat"), std::optional<std::string>("DOG"));
  EXPECT_EQ(analyzer.analyze_term("x cat dog"), std::optional<std::string>("CAT"));
  // A first token with an empty text is still a term, so the result is an empty string and not
  // nullopt.
  EXPECT_EQ(analyzer.analyze_term("~ cat"), std::optional<std::string>(""));
}

TEST(Analyzer, AnalyzeToStringJoinsWithTheSeparator) {
  const SpaceAnalyzer analyzer;
  EXPECT_EQ(analyzer.analyze_to_string("one", ", "), "ONE");
  EXPECT_EQ(analyzer.analyze_to_string("a b c", " "), "A B C");
  EXPECT_EQ(analyzer.analyze_to_string("a b c", ", "), "A, B, C");
  EXPECT_EQ(analyzer.analyze_to_string("a b c", ""), "ABC");
  // A separator of several bytes is inserted whole. The expected literal is split because a hex
  // escape takes in every hex digit that follows, and B and C would be read as part of it.
  EXPECT_EQ(analyzer.analyze_to_string("a b c", "\xE2\x86\x92"),
            "A\xE2\x86\x92"
            "B\xE2\x86\x92"
            "C");
  // The empty term still gets its separators, which leaves two of them side by side.
  EXPECT_EQ(analyzer.analyze_to_string("a ~ c", "+"), "A++C");
}

TEST(Analyzer, NormalizeRunsTheCharacterFiltersThenNormalizeText) {
  const SpaceAnalyzer analyzer;
  EXPECT_EQ(analyzer.normalize("The Dog"), "<The Dog>");
}

TEST(Analyzer, HookExceptionsPassThrough) {
  const FailingAnalyzer analyzer;
  EXPECT_THROW(analyzer.analyze("a"), std::runtime_error);
  EXPECT_THROW(analyzer.analyze_terms("a"), std::runtime_error);
  EXPECT_THROW(analyzer.analyze_term("a"), std::runtime_error);
  EXPECT_THROW(analyzer.analyze_to_string("a", " "), std::runtime_error);
  // Succeeds because normalizing never calls the failing tokenizer hook.
  EXPECT_EQ(analyzer.normalize("a"), "<a>");
}

// Runs the position pass on tokens with the given increments and returns the positions. The
// starting value 77 differs from every expected position, so a token the pass skipped would show.
std::vector<std::size_t> positions_for(const std::vector<std::size_t>& increments) {
  std::vector<Token> tokens;
  for (std::size_t increment : increments) {
    tokens.push_back(make_token("t", increment));
    tokens.back().position = 77;
  }
  Analyzer::recompute_positions(tokens);
  std::vector<std::size_t> positions;
  for (const Token& token : tokens) positions.push_back(token.position);
  return positions;
}

// Each expected position is the running sum of the increments minus one, but not below zero. For
// {1, 0, 3, 1} the sums 1, 1, 4, 5 give 0, 0, 3, 4. For {0, 0, 0, 2} the leading zeros stay at 0
// and the sum 2 gives 1.
TEST(Analyzer, RecomputePositions) {
  EXPECT_EQ(positions_for({1, 0, 3, 1}), (std::vector<std::size_t>{0, 0, 3, 4}));
  EXPECT_EQ(positions_for({0, 1}), (std::vector<std::size_t>{0, 0}));
  EXPECT_EQ(positions_for({1, 1, 1}), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(positions_for({0, 0, 0, 2}), (std::vector<std::size_t>{0, 0, 0, 1}));
  EXPECT_EQ(positions_for({5}), (std::vector<std::size_t>{4}));
  EXPECT_TRUE(positions_for({}).empty());

  std::vector<Token> empty;
  Analyzer::recompute_positions(empty);
  EXPECT_TRUE(empty.empty());
}

TEST(Analyzer, RecomputePositionsChangesOnlyPositions) {
  std::vector<Token> tokens = {make_token("a", 2, 3, 4)};
  tokens[0].keyword = true;
  Analyzer::recompute_positions(tokens);
  // Increment 2 puts the only token at position 1. Text, offsets, increment and the keyword mark,
  // shown as "!", come out as they went in.
  EXPECT_EQ(render(tokens), "a@1[3,4)+2!");
}

}  // namespace
}  // namespace wordmill
