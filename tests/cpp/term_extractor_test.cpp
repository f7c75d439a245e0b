// Tests of TermExtractor (wordmill/term_extractor.h). The text-based
// operations run over a small test analyzer: the standard tokenizer, then
// lowercasing and removal of the stop word "the".
#include "wordmill/term_extractor.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "terms/term_filter_internal.h"
#include "token_test_util.h"
#include "wordmill/standard_tokenizer.h"
#include "wordmill/text.h"

namespace wordmill {
namespace {

using testing::make_token;
using Terms = std::vector<std::string>;

// Stands in for a real analysis chain: create_tokens splits, apply_token_filters lowercases and
// drops "the". Text given to an extractor therefore arrives lowercased and without that word,
// while ready-made token lists skip both steps.
class LowercaseAnalyzer : public Analyzer {
 public:
  std::vector<Token> create_tokens(std::string_view text) const override {
    return tokenizer_.tokenize(text);
  }

  // Builds a second list and swaps it in at the end, so dropped tokens leave no holes. Only the
  // increment records a gap; the position field is left as the tokenizer set it.
  void apply_token_filters(std::vector<Token>& tokens) const override {
    std::vector<Token> kept;
    // Sum of the increments of dropped tokens not yet handed on. In "run the the dog" it reaches
    // 2, so "dog" goes from increment 1 to 3. After a trailing "the" the sum has no token to go to
    // and is lost.
    std::size_t carried = 0;
    for (Token& token : tokens) {
      token.text = detail::lowercase_utf8(token.text);
      // The comparison must follow the lowercasing, otherwise "The" and "THE" would stay in.
      if (token.text == "the") {
        carried += token.position_increment;
        continue;
      }
      token.position_increment += carried;
      // Without the reset, later tokens would count the same gap again.
      carried = 0;
      kept.push_back(std::move(token));
    }
    tokens = std::move(kept);
  }

  // Uses the same lowercasing as the filter but neither splits the text nor removes "the".
  std::string normalize_text(std::string_view text) const override {
    return detail::lowercase_utf8(text);
  }

 private:
  // Built with the default maximum of 255 units, so a longer word reaches the filters in pieces.
  StandardTokenizer tokenizer_;
};

// Throws only when text has to be split. The inherited filter and normalization still work, which
// lets a test tell the text operations from those that take tokens.
class FailingAnalyzer : public LowercaseAnalyzer {
 public:
  std::vector<Token> create_tokens(std::string_view) const override {
    throw std::runtime_error("tokenizer failed");
  }
};

// The defaults switch the numeric and character tests off, so a call with a length alone exercises
// just the length rule.
TermExtractionOptions make_options(std::size_t min_term_length, bool keep_numeric_terms = true,
                                   TermCharacterPolicy policy = TermCharacterPolicy::ANY) {
  TermExtractionOptions options;
  options.min_term_length = min_term_length;
  options.keep_numeric_terms = keep_numeric_terms;
  options.character_policy = policy;
  return options;
}

// Makes tokens without an analyzer, so tests can pass in terms the tokenizer would not give, such
// as an empty one.
std::vector<Token> tokens_of(const Terms& texts) {
  std::vector<Token> tokens;
  for (const std::string& text : texts) tokens.push_back(make_token(text));
  return tokens;
}

const LowercaseAnalyzer kAnalyzer;

// --- construction ----------------------------------------------------------------

TEST(TermExtractor, DefaultOptions) {
  const TermExtractionOptions options;
  EXPECT_EQ(options.min_term_length, 1u);
  EXPECT_TRUE(options.keep_numeric_terms);
  EXPECT_EQ(options.character_policy, TermCharacterPolicy::ANY);
  // The numbers matter as well as the names: CharacterPolicies casts plain integers and relies on
  // 1 and 2 being the two restricting values.
  EXPECT_EQ(static_cast<int>(TermCharacterPolicy::ALPHABETIC), 1);
  EXPECT_EQ(static_cast<int>(TermCharacterPolicy::ASCII_ALPHABETIC), 2);
}

TEST(TermExtractor, ZeroMinimumLengthIsRefused) {
  try {
    TermExtractor extractor(kAnalyzer, make_options(0));
    FAIL() << "no exception";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "term extractor min_term_length must be greater than zero");
  }
}

TEST(TermExtractor, OtherFieldsAreNotValidated) {
  EXPECT_NO_THROW(
      TermExtractor(kAnalyzer, make_options(1, false, TermCharacterPolicy::ASCII_ALPHABETIC)));
  // 42 matches no enumerator, yet construction must accept it; keep_term then treats such a value
  // like ANY.
  EXPECT_NO_THROW(
      TermExtractor(kAnalyzer, make_options(1, true, static_cast<TermCharacterPolicy>(42))));
  const TermExtractor extractor(kAnalyzer, make_options(7, false, TermCharacterPolicy::ALPHABETIC));
  EXPECT_EQ(extractor.options().min_term_length, 7u);
  EXPECT_FALSE(extractor.options().keep_numeric_terms);
  EXPECT_EQ(extractor.options().character_policy, TermCharacterPolicy::ALPHABETIC);
}

// --- keep_term ---------------------------------------------------------------------

TEST(TermExtractorKeepTerm, LengthCountsCodePoints) {
  const TermExtractor extractor(kAnalyzer, make_options(3));
  EXPECT_TRUE(extractor.keep_term("\xC3\xA9t\xC3\xA9"));  // été: 3 code points, 5 bytes
  EXPECT_FALSE(extractor.keep_term("ab"));
  EXPECT_TRUE(extractor.keep_term("abc"));
  // A minimum of 3 applied to bytes would let this term through.
  EXPECT_FALSE(extractor.keep_term("\xC3\xA9\xC3\xA9"));  // 4 bytes, 2 code points
  EXPECT_FALSE(extractor.keep_term(""));
  // A character outside the BMP is one code point (two UTF-16 units).
  const std::string three_deseret = "\xF0\x90\x90\x80\xF0\x90\x90\x80\xF0\x90\x90\x80";
  EXPECT_TRUE(extractor.keep_term(three_deseret));
  // The string has 3 code points, 6 UTF-16 units and 12 bytes, so with a minimum of 4 only a count
  // of code points refuses it.
  EXPECT_FALSE(TermExtractor(kAnalyzer, make_options(4)).keep_term(three_deseret));
  // Each ill-formed byte counts as one U+FFFD.
  EXPECT_TRUE(extractor.keep_term("a\xFF\xFF"));
  // Two code points in all, against three for "a\xFF\xFF", though both strings are three bytes
  // long.
  EXPECT_FALSE(extractor.keep_term("a\xE2\x82"));  // a truncated sequence is one U+FFFD

  const TermExtractor any_length(kAnalyzer, make_options(1));
  EXPECT_TRUE(any_length.keep_term("a"));
  // An empty term has length 0 and the constructor refuses a minimum below 1, so no choice of
  // options keeps it.
  EXPECT_FALSE(any_length.keep_term(""));
}

TEST(TermExtractorKeepTerm, NumericTerms) {
  // A term is dropped only if all its characters are decimal digits. One other character, such as
  // the point in "3.14" or the "s" in "1990s", is enough to keep it.
  const TermExtractor drop_numbers(kAnalyzer, make_options(1, false));
  EXPECT_FALSE(drop_numbers.keep_term("2024"));
  EXPECT_FALSE(drop_numbers.keep_term("\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA4"));  // Arabic-Indic ٢٠٢٤
  EXPECT_FALSE(drop_numbers.keep_term("\xEF\xBC\x97"));                      // fullwidth 7 (Nd)
  EXPECT_FALSE(drop_numbers.keep_term("0"));
  EXPECT_TRUE(drop_numbers.keep_term("1990s"));
  EXPECT_TRUE(drop_numbers.keep_term("3.14"));
  EXPECT_TRUE(drop_numbers.keep_term("1,000"));
  EXPECT_TRUE(drop_numbers.keep_term("mp3"));
  EXPECT_TRUE(drop_numbers.keep_term("\xC2\xBD"));  // ½ is a number but not a decimal digit
  EXPECT_TRUE(drop_numbers.keep_term("x"));

  const TermExtractor keep_numbers(kAnalyzer, make_options(1, true));
  EXPECT_TRUE(keep_numbers.keep_term("2024"));
  EXPECT_TRUE(keep_numbers.keep_term("\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA4"));
}

TEST(TermExtractorKeepTerm, CharacterPolicies) {
  // A single character that is not alphabetic rejects the whole term, wherever it stands: last in
  // "mp3", first in "3d".
  const TermExtractor alphabetic(kAnalyzer, make_options(1, true, TermCharacterPolicy::ALPHABETIC));
  EXPECT_TRUE(alphabetic.keep_term("caf\xC3\xA9"));
  EXPECT_TRUE(alphabetic.keep_term("\xD1\x81\xD1\x82\xD1\x80\xD0\xB0\xD0\xBD\xD0\xB0"));  // страна
  EXPECT_TRUE(alphabetic.keep_term("\xE6\x97\xA5\xE6\x9C\xAC"));                          // 日本
  EXPECT_TRUE(alphabetic.keep_term("\xF0\x90\x90\x80"));                                  // U+10400
  EXPECT_FALSE(alphabetic.keep_term("mp3"));
  EXPECT_FALSE(alphabetic.keep_term("co-op"));
  EXPECT_FALSE(alphabetic.keep_term("3d"));
  // The composed spelling of the same word passes above, so the outcome depends on the
  // normalization form of the term.
  EXPECT_FALSE(alphabetic.keep_term("cafe\xCC\x81"));  // a combining mark is not alphabetic
  EXPECT_FALSE(alphabetic.keep_term("ab\xFF"));        // nor is U+FFFD

  const TermExtractor ascii(kAnalyzer,
                            make_options(1, true, TermCharacterPolicy::ASCII_ALPHABETIC));
  EXPECT_TRUE(ascii.keep_term("cafe"));
  // The first and last letters of both cases, the inner edges of the ranges whose outer neighbours
  // are tried below.
  EXPECT_TRUE(ascii.keep_term("AZaz"));
  EXPECT_FALSE(ascii.keep_term("caf\xC3\xA9"));
  EXPECT_FALSE(ascii.keep_term("co-op"));
  EXPECT_FALSE(ascii.keep_term("mp3"));
  // The bytes just outside the letters, with bit 5 set or not.
  for (const char* neighbour : {"@", "[", "`", "{"})
    EXPECT_FALSE(ascii.keep_term(neighbour)) << neighbour;

  // A value other than 1 and 2 behaves like ANY.
  for (int value : {0, 3, -1, 1000}) {
    // The three terms are chosen to show a restriction: "co-op" and "3d" fail under both
    // restricting policies, the accented word under the ASCII one.
    const TermExtractor any(kAnalyzer,
                            make_options(1, true, static_cast<TermCharacterPolicy>(value)));
    EXPECT_TRUE(any.keep_term("co-op")) << value;
    EXPECT_TRUE(any.keep_term("3d")) << value;
    EXPECT_TRUE(any.keep_term("caf\xC3\xA9")) << value;
  }
}

TEST(TermExtractorKeepTerm, TheTestsCombine) {
  // The kept word sits exactly on the minimum of 4 code points. "cat" fails on length alone and
  // "abc1" on the policy alone, while "20245" is long enough but fails both other tests.
  const TermExtractor extractor(kAnalyzer, make_options(4, false, TermCharacterPolicy::ALPHABETIC));
  EXPECT_TRUE(extractor.keep_term("caf\xC3\xA9"));
  EXPECT_FALSE(extractor.keep_term("cat"));    // too short
  EXPECT_FALSE(extractor.keep_term("20245"));  // numeric
  EXPECT_FALSE(extractor.keep_term("abc1"));   // not alphabetic
}

TEST(TermExtractorKeepTerm, RefusesOversizedTermBeforeReadingIt) {
  const std::string buffer = "small";
  // The view claims 2147483648 bytes over a five-character buffer, so counting its characters
  // before checking the size would read out of bounds.
  const std::string_view oversized(buffer.data(), detail::kMaxIcuTextBytes + 1);
  const TermExtractor extractor(kAnalyzer, make_options(1));
  EXPECT_THROW(extractor.keep_term(oversized), std::length_error);
}

// An ASCII term is tested on its bytes, without ICU: every ASCII string of up
// to three bytes from a spread of classes, and every single byte, must get
// ICU's answer under every combination of the options.
TEST(TermExtractorKeepTerm, TheAsciiShortcutGivesIcusAnswer) {
  std::vector<std::string> terms = {""};
  // The arguments are a count and a character, so byte 0 gives a one-character string holding NUL,
  // distinct from the empty term above.
  for (int byte = 0; byte < 128; ++byte) terms.emplace_back(1, static_cast<char>(byte));
  // Eleven characters give 121 pairs and 1331 triples. With the 128 single bytes and the empty
  // string that makes 1581 terms, each tried under 24 option sets.
  const std::string classes = "aZ09_ -'\t\x7f.";
  for (char a : classes) {
    for (char b : classes) {
      // Braces list the characters; parentheses would mean a repeat count and a character.
      terms.push_back(std::string{a, b});
      for (char c : classes) terms.push_back(std::string{a, b, c});
    }
  }
  const TermCharacterPolicy policies[] = {TermCharacterPolicy::ANY, TermCharacterPolicy::ALPHABETIC,
                                          TermCharacterPolicy::ASCII_ALPHABETIC};
  // Length 1 refuses only the empty term and length 4 refuses them all, as none is longer than
  // three, so both ends of the length test are covered.
  for (std::size_t length = 1; length <= 4; ++length) {
    for (const bool numeric : {false, true}) {
      for (const TermCharacterPolicy policy : policies) {
        // Filled by position, so this line depends on the order in which the option fields are
        // declared.
        const TermExtractionOptions options{length, numeric, policy};
        for (const std::string& term : terms) {
          // Calls both implementations directly, since keep_term returns a single answer and could
          // not show a difference. ASSERT stops at the first mismatch instead of reporting
          // thousands.
          ASSERT_EQ(detail::keep_ascii_term(term, options),
                    detail::keep_term_through_icu(term, options))
              << "term '" << term << "', length " << length << ", numeric " << numeric
              << ", policy " << static_cast<int>(policy);
        }
      }
    }
  }
}

// --- extraction ----------------------------------------------------------------------

TEST(TermExtractor, DefaultsKeepEveryNonEmptyTermInOrder) {
  const TermExtractor extractor(kAnalyzer, TermExtractionOptions{});
  // Repeats are kept, not merged. The parentheses around the braced list keep the macro from
  // splitting it at its commas.
  EXPECT_EQ(extractor.extract("run run"), (Terms{"run", "run"}));
  EXPECT_EQ(extractor.extract("The Dog ate 2 bones in 2024"),
            (Terms{"dog", "ate", "2", "bones", "in", "2024"}));
  EXPECT_EQ(extractor.extract(""), Terms{});
  EXPECT_EQ(extractor.extract("the THE"), Terms{});
}

TEST(TermExtractor, ExtractFromText) {
  // "The" falls to the analyzer; "of" and "ab" are too short, "2024" is numeric and "mp3" has a
  // digit. The capital É is lowercased before the terms come out.
  const TermExtractor extractor(kAnalyzer, make_options(3, false, TermCharacterPolicy::ALPHABETIC));
  EXPECT_EQ(
      extractor.extract("The \xC3\x89t\xC3\xA9 of 2024: ab, mp3, caf\xC3\xA9 and caf\xC3\xA9"),
      (Terms{"\xC3\xA9t\xC3\xA9", "caf\xC3\xA9", "and", "caf\xC3\xA9"}));
}

TEST(TermExtractor, ExtractFromTokens) {
  const TermExtractor extractor(kAnalyzer, make_options(2, false));
  const std::vector<Token> tokens = tokens_of({"b", "dog", "", "42", "dog", "x1", "Cat"});
  // "Cat" keeps its capital because the analyzer's filters do not run on tokens passed in. "b" and
  // the empty term are below 2 characters and "42" is numeric.
  EXPECT_EQ(extractor.extract(tokens), (Terms{"dog", "dog", "x1", "Cat"}));
  EXPECT_EQ(extractor.extract(std::vector<Token>{}), Terms{});
  // The tokens are left as they were.
  EXPECT_EQ(tokens.size(), 7u);
  EXPECT_EQ(tokens[1].text, "dog");
}

TEST(TermExtractor, ExtractOne) {
  const TermExtractor extractor(kAnalyzer, make_options(3));
  // "a" and "to" are too short and "the" is removed by the analyzer, so the first term that passes
  // is "dogs"; "cats" would pass too but comes later.
  EXPECT_EQ(extractor.extract_one("a to the dogs and cats"), std::optional<std::string>("dogs"));
  // No surviving term gives nullopt, not an empty string.
  EXPECT_EQ(extractor.extract_one("a to be"), std::nullopt);
  EXPECT_EQ(extractor.extract_one(""), std::nullopt);
  EXPECT_EQ(extractor.extract_one(tokens_of({"ab", "cde", "fgh"})),
            std::optional<std::string>("cde"));
  EXPECT_EQ(extractor.extract_one(tokens_of({"ab", "c"})), std::nullopt);
  EXPECT_EQ(extractor.extract_one(std::vector<Token>{}), std::nullopt);
}

TEST(TermExtractor, ExtractJoined) {
  const TermExtractor extractor(kAnalyzer, TermExtractionOptions{});
  EXPECT_EQ(extractor.extract_joined("", ", "), "");
  // The analyzer removes the only word, and joining no terms gives an empty string without a
  // separator.
  EXPECT_EQ(extractor.extract_joined("the", ", "), "");
  EXPECT_EQ(extractor.extract_joined("alone", ", "), "alone");
  EXPECT_EQ(extractor.extract_joined("a b c", ", "), "a, b, c");
  EXPECT_EQ(extractor.extract_joined("a b c", ""), "abc");
  EXPECT_EQ(extractor.extract_joined("a b", " \xE2\x80\xA2 "), "a \xE2\x80\xA2 b");
}

TEST(TermExtractor, AnalyzerExceptionsPassThrough) {
  const FailingAnalyzer failing;
  const TermExtractor extractor(failing, TermExtractionOptions{});
  EXPECT_THROW(extractor.extract("a"), std::runtime_error);
  EXPECT_THROW(extractor.extract_one("a"), std::runtime_error);
  EXPECT_THROW(extractor.extract_joined("a", " "), std::runtime_error);
  // The same extractor still works on tokens, since this overload does not call the throwing
  // create_tokens.
  EXPECT_EQ(extractor.extract(tokens_of({"a"})), Terms{"a"});
}

}  // namespace
}  // namespace wordmill
