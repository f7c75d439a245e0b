// Tests of StandardTokenizer (wordmill/standard_tokenizer.h). Tokens render
// as text@position[start,end)+increment (token_test_util.h).
#include "wordmill/standard_tokenizer.h"

#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "token_test_util.h"
#include "wordmill/text.h"

namespace wordmill {
namespace {

using testing::render;

std::string tokenize(std::string_view text, std::size_t max_token_length = 255) {
  return render(StandardTokenizer(max_token_length).tokenize(text));
}

// U+10400 DESERET CAPITAL LETTER LONG I: a letter outside the BMP (two UTF-16 units).
constexpr const char* kDeseret = "\xF0\x90\x90\x80";
constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

TEST(StandardTokenizer, WordsBetweenPunctuation) {
  EXPECT_EQ(tokenize("Hello, world!"), "Hello@0[0,5)+1 world@1[7,12)+1");
  EXPECT_EQ(tokenize("The dog's bowl"), "The@0[0,3)+1 dog's@1[4,9)+1 bowl@2[10,14)+1");
  EXPECT_EQ(tokenize("  costs 3.50 in 2024  "),
            "costs@0[2,7)+1 3.50@1[8,12)+1 in@2[13,15)+1 2024@3[16,20)+1");
}

TEST(StandardTokenizer, EveryTokenHasIncrementOneAndNoKeyword) {
  const std::vector<Token> tokens = StandardTokenizer().tokenize("one two three four");
  ASSERT_EQ(tokens.size(), 4u);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    EXPECT_EQ(tokens[i].position, i);
    EXPECT_EQ(tokens[i].position_increment, 1u);
    EXPECT_FALSE(tokens[i].keyword);
  }
}

TEST(StandardTokenizer, KeepsCaseAndFormOfTheInput) {
  const std::vector<Token> tokens = StandardTokenizer().tokenize(
      "\xC3\x9C"
      "ber");  // Über
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].text,
            "\xC3\x9C"
            "ber");
  EXPECT_EQ(tokens[0].start_offset, 0u);
  EXPECT_EQ(tokens[0].end_offset, 4u);
  // Decomposed form and compatibility characters are not normalized here.
  EXPECT_EQ(tokenize("Cafe\xCC\x81 \xEF\xAC\x81ne"),
            "Cafe\xCC\x81@0[0,5)+1 \xEF\xAC\x81ne@1[6,9)+1");
}

TEST(StandardTokenizer, OffsetsCountUtf16Units) {
  // One letter outside the BMP counts two units, whatever its four UTF-8 bytes.
  EXPECT_EQ(tokenize(std::string(kDeseret) + "ab"), std::string(kDeseret) + "ab@0[0,4)+1");
  EXPECT_EQ(tokenize(std::string(kDeseret) + "ab cd"),
            std::string(kDeseret) + "ab@0[0,4)+1 cd@1[5,7)+1");
  // Two-byte and three-byte characters of the BMP count one unit each.
  EXPECT_EQ(tokenize("na\xC3\xAFve caf\xC3\xA9 \xE2\x82\xAC x"),
            "na\xC3\xAFve@0[0,5)+1 caf\xC3\xA9@1[6,10)+1 x@2[13,14)+1");
}

TEST(StandardTokenizer, IllFormedBytesCountAsOneReplacementCharacter) {
  // The bad byte becomes U+FFFD, one unit and no word.
  EXPECT_EQ(tokenize("ab\xFF"
                     "cd"),
            "ab@0[0,2)+1 cd@1[3,5)+1");
  EXPECT_EQ(tokenize("\xC3"), "");
}

TEST(StandardTokenizer, ColonMerging) {
  EXPECT_EQ(tokenize("foo:bar"), "foo:bar@0[0,7)+1");
  EXPECT_EQ(tokenize("a:b:c"), "a:b:c@0[0,5)+1");
  EXPECT_EQ(tokenize("a1:2b"), "a1:2b@0[0,5)+1");
  EXPECT_EQ(tokenize("see std:vector:push now"),
            "see@0[0,3)+1 std:vector:push@1[4,19)+1 now@2[20,23)+1");
  EXPECT_EQ(tokenize("caf\xC3\xA9:bar"), "caf\xC3\xA9:bar@0[0,8)+1");
}

TEST(StandardTokenizer, ColonMergingRefusals) {
  // No ASCII letter on either side.
  EXPECT_EQ(tokenize("10:30"), "10@0[0,2)+1 30@1[3,5)+1");
  EXPECT_EQ(tokenize("abc:30"), "abc@0[0,3)+1 30@1[4,6)+1");
  EXPECT_EQ(tokenize("30:abc"), "30@0[0,2)+1 abc@1[3,6)+1");
  EXPECT_EQ(tokenize("\xC3\xA9:\xC3\xA9"), "\xC3\xA9@0[0,1)+1 \xC3\xA9@1[2,3)+1");
  // More than one colon, or a space, between them.
  EXPECT_EQ(tokenize("foo::bar"), "foo@0[0,3)+1 bar@1[5,8)+1");
  EXPECT_EQ(tokenize("foo: bar"), "foo@0[0,3)+1 bar@1[5,8)+1");
  EXPECT_EQ(tokenize("foo :bar"), "foo@0[0,3)+1 bar@1[5,8)+1");
  // Another separator than a colon.
  EXPECT_EQ(tokenize("foo;bar"), "foo@0[0,3)+1 bar@1[4,7)+1");
  // A chain stops where a test fails and starts again after it.
  EXPECT_EQ(tokenize("a:b:10:c:d"), "a:b@0[0,3)+1 10@1[4,6)+1 c:d@2[7,10)+1");
  EXPECT_EQ(tokenize("foo:"), "foo@0[0,3)+1");
  EXPECT_EQ(tokenize(":foo"), "foo@0[1,4)+1");
}

TEST(StandardTokenizer, LowLines) {
  EXPECT_EQ(tokenize("_"), "");
  EXPECT_EQ(tokenize("___"), "");
  EXPECT_EQ(tokenize("a ___ b"), "a@0[0,1)+1 b@1[6,7)+1");
  EXPECT_EQ(tokenize("snake_case"), "snake_case@0[0,10)+1");
  EXPECT_EQ(tokenize("__init__"), "__init__@0[0,8)+1");
}

TEST(StandardTokenizer, EmptyAndPunctuationOnlyTextGiveNoToken) {
  EXPECT_TRUE(StandardTokenizer().tokenize("").empty());
  EXPECT_TRUE(StandardTokenizer().tokenize(" \t\n").empty());
  EXPECT_TRUE(StandardTokenizer().tokenize("  ,.;:!? -- ... \xE2\x80\x94 ()").empty());
}

// A token's text is ICU's UTF-8 form of its source range, whichever way the
// tokenizer builds it: bytes of ASCII input, ASCII words inside other text,
// two-, three- and four-byte characters, merged words, and pieces cut inside
// a surrogate pair at every maximum from 1 to 6.
TEST(StandardTokenizer, TokenTextIsTheSourceRangeInUtf8) {
  const std::string texts[] = {
      "plain ascii words: foo:bar 3.14",
      "na\xC3\xAFve words next to plain ones, caf\xC3\xA9:bar and foo:caf\xC3\xA9",
      std::string(kDeseret) + "ab " + kDeseret + kDeseret + " x" + kDeseret + "y",
      "\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82 \xD1\x81\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE "
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E word",
      "bad\xFF"
      "bytes \xC3 and \xED\xA0\x80 surrogate bytes",
  };
  std::vector<std::string> all(std::begin(texts), std::end(texts));
  // One non-ASCII character at every place of a long word followed by more
  // text, so that blocks of sixteen units are read around it: characters
  // whose units are just above ASCII, above 0xFF, and at or above 0x8000
  // (fullwidth, Hangul, surrogate halves), which must not pass for ASCII.
  for (const char* probe : {"\xC3\xA9", "\xC4\x80", "\xEF\xBC\xA1", "\xEA\xB0\x80",
                            "\xF0\x90\x90\x80", "\xE2\x80\x99"}) {
    for (std::size_t place = 0; place <= 20; ++place) {
      std::string word(20, 'w');
      word.insert(place, probe);
      all.push_back(word + " " + std::string(40, 'x') + " " + word);
    }
  }
  for (const std::string& text : all) {
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(text);
    for (std::size_t max : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4},
                            std::size_t{5}, std::size_t{6}, std::size_t{255}}) {
      const std::vector<Token> tokens = StandardTokenizer(max).tokenize(text);
      ASSERT_FALSE(tokens.empty()) << text;
      for (const Token& token : tokens) {
        std::string expected;
        source
            .tempSubString(static_cast<std::int32_t>(token.start_offset),
                           static_cast<std::int32_t>(token.end_offset - token.start_offset))
            .toUTF8String(expected);
        EXPECT_EQ(token.text, expected) << text << " max " << max << " at " << token.start_offset;
      }
    }
  }
}

TEST(StandardTokenizer, LongWordsAreCutAtTheMaximum) {
  EXPECT_EQ(tokenize("abcdefgh", 3), "abc@0[0,3)+1 def@1[3,6)+1 gh@2[6,8)+1");
  EXPECT_EQ(tokenize("abc", 3), "abc@0[0,3)+1");
  EXPECT_EQ(tokenize("abcdef xy abcd", 3),
            "abc@0[0,3)+1 def@1[3,6)+1 xy@2[7,9)+1 abc@3[10,13)+1 d@4[13,14)+1");
  EXPECT_EQ(tokenize("abc", 1), "a@0[0,1)+1 b@1[1,2)+1 c@2[2,3)+1");
  // Pieces of a merged token come from the source, colons included.
  EXPECT_EQ(tokenize("foo:bar", 4), "foo:@0[0,4)+1 bar@1[4,7)+1");
  EXPECT_EQ(tokenize("\xC3\xA9t\xC3\xA9s", 2), "\xC3\xA9t@0[0,2)+1 \xC3\xA9s@1[2,4)+1");
}

TEST(StandardTokenizer, LengthCutInsideASurrogatePairGivesReplacementCharacters) {
  // "a", U+10400 (units D801 DC00), "b": four units, cut after two.
  const std::string word = "a" + std::string(kDeseret) + "b";
  EXPECT_EQ(tokenize(word, 2),
            "a" + std::string(kReplacement) + "@0[0,2)+1 " + kReplacement + "b@1[2,4)+1");
  // A cut between whole characters keeps them whole.
  EXPECT_EQ(tokenize(word, 3), "a" + std::string(kDeseret) + "@0[0,3)+1 b@1[3,4)+1");
  EXPECT_EQ(tokenize(std::string(kDeseret), 1),
            std::string(kReplacement) + "@0[0,1)+1 " + kReplacement + "@1[1,2)+1");
}

TEST(StandardTokenizer, HugeMaximumMeansNoSplitting) {
  const std::string word(300, 'x');
  EXPECT_EQ(StandardTokenizer().tokenize(word).size(), 2u);  // default 255
  for (std::size_t max :
       {std::size_t{2147483647}, std::size_t{1} << 31, std::numeric_limits<std::size_t>::max()}) {
    const std::vector<Token> tokens = StandardTokenizer(max).tokenize(word + " y");
    ASSERT_EQ(tokens.size(), 2u) << max;
    EXPECT_EQ(tokens[0].text, word);
    EXPECT_EQ(tokens[1].text, "y");
  }
}

TEST(StandardTokenizer, ZeroMaximumIsRefused) {
  try {
    StandardTokenizer tokenizer(0);
    FAIL() << "no exception";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "standard tokenizer max token length must be greater than zero");
  }

  StandardTokenizer tokenizer(3);
  EXPECT_EQ(tokenizer.max_token_length(), 3u);
  try {
    tokenizer.set_max_token_length(0);
    FAIL() << "no exception";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "standard tokenizer max token length must be greater than zero");
  }
  EXPECT_EQ(tokenizer.max_token_length(), 3u);
  EXPECT_EQ(render(tokenizer.tokenize("abcdefgh")), "abc@0[0,3)+1 def@1[3,6)+1 gh@2[6,8)+1");

  tokenizer.set_max_token_length(5);
  EXPECT_EQ(tokenizer.max_token_length(), 5u);
  EXPECT_EQ(render(tokenizer.tokenize("abcdefgh")), "abcde@0[0,5)+1 fgh@1[5,8)+1");
  EXPECT_EQ(StandardTokenizer().max_token_length(), 255u);
}

TEST(StandardTokenizer, RefusesOversizedTextBeforeReadingIt) {
  // A view that claims more than the limit over a small buffer: the size is
  // checked before any byte is read.
  const std::string buffer = "small";
  const std::string_view oversized(buffer.data(), detail::kMaxIcuTextBytes + 1);
  try {
    StandardTokenizer().tokenize(oversized);
    FAIL() << "no exception";
  } catch (const std::length_error& error) {
    EXPECT_STREQ(error.what(),
                 "text of 2147483648 bytes exceeds the 2147483647-byte limit of ICU strings");
  }
}

TEST(StandardTokenizer, EachCallSetsTheTextAnew) {
  const StandardTokenizer first;
  const StandardTokenizer second(2);
  EXPECT_EQ(render(first.tokenize("a long text with many words in it")).substr(0, 8), "a@0[0,1)");
  EXPECT_EQ(render(second.tokenize("xyz")), "xy@0[0,2)+1 z@1[2,3)+1");
  EXPECT_EQ(render(first.tokenize("end")), "end@0[0,3)+1");
}

TEST(StandardTokenizer, OtherScriptsAreWords) {
  EXPECT_EQ(tokenize("\xD1\x81\xD1\x82\xD1\x80\xD0\xB0\xD0\xBD\xD0\xB0 \xD9\xA2\xD9\xA0"),
            "\xD1\x81\xD1\x82\xD1\x80\xD0\xB0\xD0\xBD\xD0\xB0@0[0,6)+1 \xD9\xA2\xD9\xA0@1[7,9)+1");
  // Ideographs and kana are word segments too (how ICU's dictionary groups
  // them is its business): together the tokens cover the text.
  const std::vector<Token> tokens =
      StandardTokenizer().tokenize("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");
  ASSERT_FALSE(tokens.empty());
  std::string joined;
  for (const Token& token : tokens) joined += token.text;
  EXPECT_EQ(joined, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");
  EXPECT_EQ(tokens.front().start_offset, 0u);
  EXPECT_EQ(tokens.back().end_offset, 3u);
}

TEST(StandardTokenizer, ManyThreadsAtOnce) {
  // Each new thread's first call creates its own iterator; all share the
  // tokenizers, and every result must match the single-threaded one.
  const StandardTokenizer shared;
  const StandardTokenizer short_pieces(4);
  const std::vector<std::string> texts = {
      "Hello, world!",
      "foo:bar a:b:c 10:30 snake_case ___",
      "na\xC3\xAFve caf\xC3\xA9 \xC3\x9C"
      "ber " +
          std::string(kDeseret) + "ab",
      "The quick brown fox jumps over the lazy dog's bowl 3.14 times.",
      "",
  };
  std::vector<std::string> expected;
  for (const std::string& text : texts) {
    expected.push_back(render(shared.tokenize(text)) + " | " + render(short_pieces.tokenize(text)));
  }

  constexpr int kThreads = 8;
  constexpr int kRounds = 50;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
          const std::size_t k = (i + static_cast<std::size_t>(t)) % texts.size();
          const StandardTokenizer own(4);
          const std::string got =
              render(shared.tokenize(texts[k])) + " | " + render(own.tokenize(texts[k]));
          if (got != expected[k]) ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
  EXPECT_EQ(
      expected[0],
      "Hello@0[0,5)+1 world@1[7,12)+1 | Hell@0[0,4)+1 o@1[4,5)+1 worl@2[7,11)+1 d@3[11,12)+1");
}

}  // namespace
}  // namespace wordmill
