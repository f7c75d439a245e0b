// Tests of the token filters (wordmill/token_filters.h).
#include "wordmill/token_filters.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "token_test_util.h"

namespace wordmill {
namespace {

using testing::make_token;
using testing::render;

Token keyword_token(std::string text, std::size_t increment = 1, std::size_t start = 0,
                    std::size_t end = 0) {
  Token token = make_token(std::move(text), increment, start, end);
  token.keyword = true;
  return token;
}

// Golden strings render each kept token as text@position[start,end)+increment,
// with a trailing "!" on a keyword, tokens separated by one space (token_test_util.h).
// Input positions are all 0: the filter computes them.
struct StopCase {
  const char* name;
  std::unordered_set<std::string> stop_words;
  std::vector<Token> tokens;
  std::string expected;
};

TEST(StopFilter, RemovesStopWordsAndCarriesTheirIncrements) {
  const std::vector<StopCase> cases = {
      {"a leading stop word widens the next gap",
       {"the"},
       {make_token("the", 1, 0, 3), make_token("quick", 1, 4, 9), make_token("fox", 1, 10, 13)},
       "quick@1[4,9)+2 fox@2[10,13)+1"},
      {"the increments of trailing stop words are dropped",
       {"the"},
       {make_token("quick", 1, 0, 5), make_token("the", 1, 6, 9)},
       "quick@0[0,5)+1"},
      {"increments of a run of stop words add up",
       {"a"},
       {make_token("a", 1, 0, 1), make_token("a", 1, 2, 3), make_token("b", 1, 4, 5)},
       "b@2[4,5)+3"},
      {"wider increments are carried whole",
       {"x"},
       {make_token("a", 1, 0, 1), make_token("x", 2, 2, 3), make_token("b", 3, 4, 5)},
       "a@0[0,1)+1 b@5[4,5)+5"},
      {"a first increment of 0 clamps to position 0",
       {"x"},
       {make_token("x", 0, 0, 1), make_token("b", 0, 2, 3), make_token("c", 0, 4, 5)},
       "b@0[2,3)+0 c@0[4,5)+0"},
      {"every token a stop word", {"a", "b"}, {make_token("a"), make_token("b")}, ""},
      {"comparison is byte for byte",
       {"The"},
       {make_token("the", 1, 0, 3), make_token("THE", 1, 4, 7)},
       "the@0[0,3)+1 THE@1[4,7)+1"},
      {"a keyword that is a stop word is removed",
       {"the"},
       {keyword_token("the", 1, 0, 3), keyword_token("dog", 1, 4, 7)},
       "dog@1[4,7)+2!"},
      {"an empty token text matches an empty stop word",
       {""},
       {make_token("", 1, 0, 2), make_token("b", 1, 3, 4)},
       "b@1[3,4)+2"},
      {"no token in the set", {"the"}, {make_token("a", 1, 0, 1)}, "a@0[0,1)+1"},
      {"no tokens", {"the"}, {}, ""},
  };
  for (const StopCase& c : cases) {
    std::vector<Token> tokens = c.tokens;
    StopFilter(c.stop_words).apply(tokens);
    EXPECT_EQ(render(tokens), c.expected) << c.name;
  }
}

TEST(StopFilter, EmptySetLeavesEvenInconsistentPositionsAlone) {
  std::vector<Token> tokens = {make_token("the", 0, 0, 3), make_token("dog", 5, 4, 7)};
  tokens[0].position = 7;
  tokens[1].position = 3;
  StopFilter(std::unordered_set<std::string>{}).apply(tokens);
  EXPECT_EQ(render(tokens), "the@7[0,3)+0 dog@3[4,7)+5");
}

TEST(StopFilter, KeepsItsSet) {
  const StopFilter filter({"the", "a"});
  EXPECT_EQ(filter.stop_words(), (std::unordered_set<std::string>{"a", "the"}));
}

TEST(PorterStemFilter, StemsAllButKeywords) {
  std::vector<Token> tokens = {keyword_token("running", 2, 0, 7), make_token("running", 1, 8, 15),
                               make_token("generalizations", 3, 16, 31), make_token("", 1, 32, 32)};
  tokens[0].position = 9;  // positions are not the filter's business
  PorterStemFilter().apply(tokens);
  EXPECT_EQ(render(tokens), "running@9[0,7)+2! run@0[8,15)+1 gener@0[16,31)+3 @0[32,32)+1");
}

TEST(AsciiFoldingFilter, FoldsEveryTokenKeywordsToo) {
  std::vector<Token> tokens = {make_token("caf\xC3\xA9", 1, 0, 4), make_token("tea", 2, 5, 8),
                               keyword_token("na\xC3\xAFve", 1, 9, 14),
                               make_token("\xE6\x97\xA5\xE6\x9C\xAC", 1, 15, 17)};
  AsciiFoldingFilter().apply(tokens);
  EXPECT_EQ(render(tokens),
            "cafe@0[0,4)+1 tea@0[5,8)+2 naive@0[9,14)+1! \xE6\x97\xA5\xE6\x9C\xAC@0[15,17)+1");
}

}  // namespace
}  // namespace wordmill

namespace wordmill {
namespace {

// The stop filter's rule written out plainly: what every input must give,
// however the filter finds its stop words.
std::vector<Token> reference_stop(const std::unordered_set<std::string>& stop_words,
                                  std::vector<Token> tokens) {
  if (stop_words.empty()) return tokens;
  std::vector<Token> kept;
  std::size_t pending = 0;
  long long position = -1;
  for (Token& token : tokens) {
    pending += token.position_increment;
    if (stop_words.count(token.text) != 0) continue;
    position += static_cast<long long>(pending);
    token.position = position > 0 ? static_cast<std::size_t>(position) : 0;
    token.position_increment = pending;
    pending = 0;
    kept.push_back(std::move(token));
  }
  return kept;
}

// Long inputs, where the filter looks words up its own faster way: words of
// every length from 0 to 20 bytes (around the 4- and 8-byte boundaries of its
// keys), words sharing first bytes or first and last bytes, non-ASCII words,
// and sets small enough for that way and too large for it (more than 64).
TEST(StopFilter, LongInputsGiveThePlainRuleResult) {
  std::vector<std::string> vocabulary = {"",
                                         "a",
                                         "b",
                                         "ab",
                                         "ba",
                                         "aab",
                                         "aba",
                                         "the",
                                         "thee",
                                         "then",
                                         "there",
                                         "these",
                                         "theirs",
                                         "abcdefg",
                                         "abcdefgh",
                                         "abcdefgi",
                                         "bbcdefgh",
                                         "abcdefghi",
                                         "abcdefghj",
                                         "internationalization",
                                         "caf\xC3\xA9",
                                         "\xC3\xA9t\xC3\xA9",
                                         "x'y",
                                         std::string("a\0b", 3),
                                         "therx",
                                         "aaa"};
  for (std::size_t n = 0; n <= 20; ++n) vocabulary.push_back(std::string(n, 'q'));
  std::vector<std::unordered_set<std::string>> sets = {
      {"a", "the", "there", "abcdefgh", "abcdefghi", "caf\xC3\xA9", ""},
      {"ab", "aba", "thee", "theirs", "abcdefgi", std::string("a\0b", 3), "qqqqqqqqqqqq"},
      {"b", "internationalization", "qqqqqqq", "qqqqqqqq", "qqqqqqqqq"},
  };
  std::unordered_set<std::string> large;
  for (int i = 0; i < 100; ++i) large.insert("w" + std::to_string(i));
  large.insert("the");
  large.insert("abcdefgh");
  sets.push_back(large);
  for (int i = 0; i < 100; ++i) vocabulary.push_back("w" + std::to_string(i * 3));

  std::vector<Token> tokens;
  std::uint64_t state = 12345;
  for (std::size_t i = 0; i < 2000; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const std::string& text = vocabulary[(state >> 33) % vocabulary.size()];
    tokens.push_back(make_token(text, (state >> 20) % 3, i * 10, i * 10 + text.size()));
  }
  for (const auto& stop_words : sets) {
    for (std::size_t count : {std::size_t{31}, std::size_t{32}, std::size_t{2000}}) {
      std::vector<Token> input(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(count));
      const std::vector<Token> expected = reference_stop(stop_words, input);
      StopFilter(stop_words).apply(input);
      ASSERT_EQ(render(input), render(expected))
          << "set of " << stop_words.size() << ", " << count << " tokens";
    }
  }
}

}  // namespace
}  // namespace wordmill
