// The word scanner's ASCII fast path against ICU's iterator alone
// (analysis/icu_word_reference_internal.h): exhaustively over short strings
// of characters of every class that matters, over Unicode's own word break
// test cases, and over long generated texts. Any difference is printed with
// the text's code points and both span lists.
#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/icu_word_reference_internal.h"
#include "analysis/word_scanner_internal.h"
#include "unicode_test_util.h"

namespace wordmill {
namespace {

using detail::icu_words;
using detail::render_spans;
using detail::same_spans;
using detail::scanner_words;

// Code points of units [from, to) of `text` in hexadecimal.
std::string code_points(const icu::UnicodeString& text, std::int32_t from, std::int32_t to) {
  std::string out;
  char buffer[16];
  for (std::int32_t i = from; i < to;) {
    const UChar32 c = text.char32At(i);
    std::snprintf(buffer, sizeof buffer, "%s%04X", out.empty() ? "" : " ",
                  static_cast<unsigned>(c));
    out += buffer;
    i += U16_LENGTH(c);
  }
  return out;
}

// Reports the first word where two span lists differ, with the code points
// around it.
void report_difference(const icu::UnicodeString& text, const std::vector<detail::Span>& expected,
                       const std::vector<detail::Span>& scanned) {
  std::size_t i = 0;
  while (i < expected.size() && i < scanned.size() && expected[i].start == scanned[i].start &&
         expected[i].end == scanned[i].end) {
    ++i;
  }
  const auto window = [&](const std::vector<detail::Span>& spans) {
    return render_spans(std::vector<detail::Span>(
        spans.begin() + static_cast<std::ptrdiff_t>(std::min(i, spans.size())),
        spans.begin() + static_cast<std::ptrdiff_t>(std::min(i + 3, spans.size()))));
  };
  std::int32_t at = 0;
  if (i < expected.size()) at = expected[i].start;
  if (i < scanned.size()) at = std::min(at, scanned[i].start);
  const std::int32_t from = std::max(0, at - 12);
  const std::int32_t to = std::min(text.length(), at + 24);
  ADD_FAILURE() << "word " << i << " of a text of " << text.length() << " units, around unit "
                << from << ": " << code_points(text, from, to) << "\n  ICU: " << window(expected)
                << "\n  scanner: " << window(scanned);
}

// Compares the scanner with ICU on `text`; returns false (after reporting
// through gtest) on a difference, so that loops can stop at the first.
bool matches_icu(const icu::UnicodeString& text) {
  std::string bytes;
  text.toUTF8String(bytes);
  const std::vector<detail::Span> expected = icu_words(text);
  const std::vector<detail::Span> scanned = scanner_words(bytes);
  if (!same_spans(expected, scanned)) {
    report_difference(text, expected, scanned);
    return false;
  }
  return true;
}

// One character of each ASCII word break class (the colon apart from other
// punctuation, since ICU treats it differently from Unicode's default), and
// of each class of other characters that can stand next to ASCII text and
// change where it breaks.
const std::vector<UChar32> kRepresentatives = {
    'a',     'Z', '@', '7', '_', '.', '\'', ',', ';', ':', '"', ' ', '\t', '-', '\r', '\n', '\v',
    0x00E9,   // é, a Latin letter outside ASCII
    0x0301,   // combining acute accent (Extend)
    0x200D,   // zero width joiner
    0x00AD,   // soft hyphen (Format)
    0x05D0,   // Hebrew letter alef
    0x30A2,   // Katakana
    0x3042,   // Hiragana
    0x4E00,   // an ideograph
    0x0E01,   // Thai (dictionary breaks)
    0x1F600,  // an emoji
    0x1F3FB,  // an emoji modifier
    0x1F1E6,  // a regional indicator
    0x00A0,   // no-break space
    0x2019,   // right single quotation mark (MidNumLet)
    0xFF0E,   // fullwidth full stop
    0xFF1A,   // fullwidth colon
    0x0661,   // Arabic-Indic digit one
    0x3000,   // ideographic space (WSegSpace)
    0x2028,   // line separator
    0x0085,   // next line
};

TEST(WordScanner, EqualsIcuOnEveryStringOfUpToFourRepresentatives) {
  const std::size_t n = kRepresentatives.size();
  icu::UnicodeString text;
  for (std::size_t length = 1; length <= 4; ++length) {
    std::vector<std::size_t> digits(length, 0);
    for (;;) {
      text.remove();
      for (std::size_t d : digits) text.append(kRepresentatives[d]);
      if (!matches_icu(text)) return;
      std::size_t i = 0;
      while (i < length && ++digits[i] == n) digits[i++] = 0;
      if (i == length) break;
    }
  }
}

// Every ASCII character, not just the representatives, between and beside
// each representative: a character put in the wrong class shows here.
TEST(WordScanner, EqualsIcuForEveryAsciiCharacterInContext) {
  icu::UnicodeString text;
  for (UChar32 c = 0; c < 0x80; ++c) {
    for (UChar32 before : kRepresentatives) {
      for (UChar32 after : kRepresentatives) {
        text.remove();
        text.append(before).append(c).append(after);
        if (!matches_icu(text)) return;
        text.remove();
        text.append(before).append(before).append(c).append(after).append(after);
        if (!matches_icu(text)) return;
      }
    }
  }
}

// Unicode's word break test cases (Debian's unicode-data), each alone and
// inside ASCII words, numbers and spaces, so that the cut between the fast
// path and ICU lands next to every case.
TEST(WordScanner, EqualsIcuOnUnicodeWordBreakTests) {
  const char* path = testing::kWordBreakTestPath;
  std::ifstream file(path);
  ASSERT_TRUE(file) << "missing " << path << " (Debian package unicode-data)";
  const std::vector<std::pair<icu::UnicodeString, icu::UnicodeString>> contexts = {
      {"", ""},     {"ab ", " cd"}, {"ab", "cd"}, {"a.", ".b"},
      {"1,", ",2"}, {"x_", "_y"},   {"a:", ":b"}};
  const std::vector<icu::UnicodeString> cases = testing::word_break_test_cases(file);
  EXPECT_GT(cases.size(), 1000u) << "too few cases read from " << path;
  for (const icu::UnicodeString& text : cases) {
    for (const auto& [before, after] : contexts) {
      if (!matches_icu(icu::UnicodeString(before).append(text).append(after))) return;
    }
  }
}

// Long texts of mostly ASCII words with the representatives sprinkled in,
// so that stretches handed to ICU begin and end everywhere.
// Random texts of words, separators and representatives, each cut off by
// `stop` (the length in units to reach) and `plain_after` (from where on
// only ASCII words follow; past `stop` for none).
icu::UnicodeString generated_text(std::uint32_t seed, std::int32_t stop, std::int32_t plain_after) {
  const char* words[] = {
      "the", "Cat's", "e.g.", "3.14",   "1,000", "snake_case",
      "__",  "a:b",   "x",    "  ",     "\r\n",  "-",
      "\"",  "'",     "it's", "U.S.A.", "9;8",   "Pneumono_ultra@microscopic1234567890silico"};
  std::mt19937 random(seed);
  icu::UnicodeString text;
  while (text.length() < stop) {
    const std::uint32_t pick = random() % 100;
    if (pick < 70 || text.length() > plain_after) {
      text.append(icu::UnicodeString(words[random() % std::size(words)]));
    } else {
      text.append(kRepresentatives[random() % kRepresentatives.size()]);
    }
    if (random() % 3 == 0) text.append(static_cast<UChar32>(' '));
  }
  return text;
}

TEST(WordScanner, EqualsIcuOnLongGeneratedTexts) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    // Half the texts end in plain ASCII after their dense start.
    const icu::UnicodeString text = generated_text(seed, 4000, seed % 2 == 0 ? 2500 : 4000);
    SCOPED_TRACE("seed " + std::to_string(seed));
    if (!matches_icu(text)) return;
  }
}

// Long texts dense with characters left to ICU, whose stretches join across
// short gaps and must still end at certain boundaries, and which come back
// to the fast paths where those characters end.
TEST(WordScanner, EqualsIcuOnDenseTextsLongerThanAWindow) {
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    const icu::UnicodeString text = generated_text(seed, 120000, seed % 2 == 0 ? 70000 : 120000);
    SCOPED_TRACE("seed " + std::to_string(seed));
    if (!matches_icu(text)) return;
  }
}

// Bytes of every kind, most of them not UTF-8: the scanner decodes its
// stretches itself, so each ill-formed sequence must become exactly the
// U+FFFD units ICU makes of it, at the same offsets, with the same texts.
TEST(WordScanner, EqualsIcuOnIllFormedBytes) {
  const unsigned char pieces[] = {'a',  'b',  '1',  ' ',  '.',  ':',  '_',  '\'', 0x80, 0xBF,
                                  0xC0, 0xC2, 0xC3, 0xA9, 0xE0, 0xA0, 0xED, 0x9F, 0xA0, 0xEF,
                                  0xBF, 0xBD, 0xF0, 0x90, 0xF4, 0x8F, 0xF5, 0xFF};
  for (std::uint32_t seed = 1; seed <= 3000; ++seed) {
    std::mt19937 random(seed);
    std::string bytes;
    const std::size_t length = 1 + random() % 24;
    for (std::size_t i = 0; i < length; ++i) {
      bytes += static_cast<char>(pieces[random() % std::size(pieces)]);
    }
    const std::string difference = detail::scanner_difference(bytes);
    ASSERT_EQ(difference, "") << "seed " << seed;
  }
}

// Words longer than the maximum are cut in UTF-16 units: a cut between the
// halves of a surrogate pair leaves U+FFFD on both sides, as ICU's
// conversion of each piece's units does.
TEST(WordScanner, PiecesOfLongWordsAreTheirUnits) {
  // "ab", U+10400 (two units), "cd", U+00E9: cut every three units.
  const std::string word =
      "ab\xF0\x90\x90\x80"
      "cd\xC3\xA9";
  const detail::WordScanner scanner(word);
  std::vector<std::string> pieces;
  std::string scratch;
  scanner.for_each_piece(3, [&](const detail::Word& w, detail::Span piece) {
    pieces.push_back(std::to_string(piece.start) + "-" + std::to_string(piece.end) + ":" +
                     std::string(scanner.piece_text(w, piece, scratch)));
  });
  EXPECT_EQ(pieces, (std::vector<std::string>{"0-3:ab\xEF\xBF\xBD",
                                              "3-6:\xEF\xBF\xBD"
                                              "cd",
                                              "6-7:\xC3\xA9"}));
}

// Byte ranges of pieces: a cut inside a surrogate pair gives the
// character's four bytes to both pieces.
TEST(WordScanner, PieceBytesOfLongWords) {
  const std::string word =
      "ab\xF0\x90\x90\x80"
      "cd\xC3\xA9";
  const detail::WordScanner scanner(word);
  std::vector<std::string> ranges;
  scanner.for_each_piece(3, [&](const detail::Word& w, detail::Span piece) {
    const auto [first, last] = scanner.piece_bytes(w, piece);
    ranges.push_back(std::to_string(first) + "-" + std::to_string(last));
  });
  EXPECT_EQ(ranges, (std::vector<std::string>{"0-6", "2-8", "8-10"}));
}

// The stretch's offsets against those known from building the text: each
// character's units start at its first byte, both units of a pair alike;
// the texts mix one- to four-byte characters and long ASCII runs, which the
// decoder takes eight and sixteen bytes at a time.
TEST(DecodedStretch, OffsetsAreTheBytesWhereEachUnitsCharacterStarts) {
  struct Character {
    std::string bytes;
    int units;
  };
  const std::vector<Character> characters = {{"a", 1},
                                             {"abcdefghijklmnopq", 17},
                                             {"\xC3\xA9", 1},
                                             {"\xE2\x80\x99", 1},
                                             {"\xE6\x97\xA5", 1},
                                             {"\xF0\x9F\x98\x80", 2}};
  std::mt19937 random(20261216);
  detail::DecodedStretch stretch;
  for (int round = 0; round < 500; ++round) {
    std::string text;
    std::vector<std::size_t> expected;
    const int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) {
      const Character& c = characters[random() % characters.size()];
      for (int unit = 0; unit < c.units; ++unit) {
        // An ASCII run's units each start at their own byte.
        expected.push_back(text.size() + (c.units > 2 ? static_cast<std::size_t>(unit) : 0));
      }
      text += c.bytes;
    }
    expected.push_back(text.size());
    stretch.decode(text);
    ASSERT_TRUE(stretch.well_formed());
    ASSERT_EQ(stretch.size() + 1, expected.size()) << "round " << round;
    for (std::size_t unit = 0; unit < expected.size(); ++unit) {
      ASSERT_EQ(stretch.byte_of_unit(unit), expected[unit])
          << "round " << round << ", unit " << unit;
    }
  }
}

// Each byte's mark against its class, for every byte value at every place of
// a word beside neighbours just outside and inside the word classes (a carry
// from a byte of 0x80 or more must not reach them).
TEST(AsciiWordBreaks, WordCoreBytesMarksEachByteByItsClass) {
  for (const char neighbour : {'`', '/', '?', '^', '{', 'a', '9', '\x7F', '\xFF'}) {
    for (std::size_t place = 0; place < 8; ++place) {
      for (int value = 0; value < 256; ++value) {
        char bytes[8];
        std::fill_n(bytes, 8, neighbour);
        bytes[place] = static_cast<char>(value);
        const std::uint64_t marks = detail::word_core_bytes(detail::load8(bytes));
        char marked[8];
        std::memcpy(marked, &marks, 8);
        for (std::size_t k = 0; k < 8; ++k) {
          const bool core = detail::is_word_core(detail::ascii_word_class(bytes[k]));
          ASSERT_EQ(static_cast<unsigned char>(marked[k]), core ? 0x80 : 0x00)
              << "byte " << value << " at " << place << " among "
              << static_cast<int>(static_cast<unsigned char>(neighbour)) << ", place " << k;
        }
      }
    }
  }
}

// The word-at-a-time end of a run of word bytes against the byte loop over
// the classes, for every byte value at every place of every buffer up to
// three words long, sized exactly (so that a read past the end shows under
// AddressSanitizer), from every start.
TEST(AsciiWordBreaks, EndOfWordCoreEqualsAByteLoop) {
  constexpr char kCore[] = "aZ09_@zA";
  for (std::size_t length = 0; length <= 24; ++length) {
    const std::unique_ptr<char[]> buffer(new char[length == 0 ? 1 : length]);
    for (std::size_t place = 0; place <= length; ++place) {
      for (int value = 0; value < 256; ++value) {
        for (std::size_t k = 0; k < length; ++k) buffer[k] = kCore[k % 8];
        if (place < length) buffer[place] = static_cast<char>(value);
        for (std::size_t start = 0; start <= length; ++start) {
          std::size_t expected = start;
          while (expected < length &&
                 detail::is_word_core(detail::ascii_word_class(buffer[expected]))) {
            ++expected;
          }
          ASSERT_EQ(detail::end_of_word_core(buffer.get(), start, length), expected)
              << "length " << length << ", byte " << value << " at " << place << ", start "
              << start;
        }
        if (place == length) break;  // no byte placed: one value is enough
      }
    }
  }
}

TEST(WordScanner, EqualsIcuOnTheBenchmarkSample) {
  std::ifstream file(WORDMILL_SOURCE_DIR "/bench/data/english_sample.txt", std::ios::binary);
  ASSERT_TRUE(file);
  std::stringstream bytes;
  bytes << file.rdbuf();
  const std::string sample = bytes.str();
  EXPECT_TRUE(matches_icu(icu::UnicodeString::fromUTF8(sample)));
  // The same with every seventh letter "e" accented, which puts ICU
  // stretches all through the text.
  std::string accented;
  int letters = 0;
  for (char c : sample) {
    if (c == 'e' && ++letters % 7 == 0) {
      accented += "\xC3\xA9";
    } else {
      accented += c;
    }
  }
  EXPECT_TRUE(matches_icu(icu::UnicodeString::fromUTF8(accented)));
}

}  // namespace
}  // namespace wordmill
