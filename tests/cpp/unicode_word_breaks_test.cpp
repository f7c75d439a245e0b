// The word scanner's path for text of every script that needs no dictionary
// (analysis/unicode_word_breaks_internal.h and the classes of
// analysis/word_break_classes_internal.h) against ICU's iterator alone
// (analysis/icu_word_reference_internal.h): every character of the plane in
// contexts that tell its class from every other, every short string of one
// character of each class, Unicode's word break tests among words of other
// scripts, and long generated texts of every script.
#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "analysis/ascii_word_breaks_internal.h"
#include "analysis/icu_word_reference_internal.h"
#include "analysis/word_break_classes_internal.h"
#include "unicode_test_util.h"

namespace wordmill {
namespace {

using detail::WordBreakClass;

std::string code_points_of(const icu::UnicodeString& text) {
  std::string out;
  char buffer[16];
  for (std::int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    std::snprintf(buffer, sizeof buffer, "%s%04X", out.empty() ? "" : " ",
                  static_cast<unsigned>(c));
    out += buffer;
    i += U16_LENGTH(c);
  }
  return out;
}

// Compares the scanner with ICU on `text` (spans and word texts); false
// after reporting through gtest on a difference, so that loops stop there.
bool matches_icu(const icu::UnicodeString& text) {
  std::string bytes;
  text.toUTF8String(bytes);
  const std::string difference = detail::scanner_difference(bytes);
  if (difference.empty()) return true;
  ADD_FAILURE() << "text " << code_points_of(text) << ": " << difference;
  return false;
}

icu::UnicodeString of(std::initializer_list<UChar32> characters) {
  icu::UnicodeString text;
  for (const UChar32 c : characters) text.append(c);
  return text;
}

// Contexts around one character, each of which some class joins and others
// do not: together they tell every class from every other (a letter from a
// digit by what follows "a." and "1,", a joiner of letters from one of
// digits by "a_a" and "1_1", what attaches to a space or a newline by what
// stands before it, what a mark attaches to by the mark after it), and
// whether a segment of it alone or doubled is a word.
const std::vector<std::pair<icu::UnicodeString, icu::UnicodeString>>& class_contexts() {
  static const std::vector<std::pair<icu::UnicodeString, icu::UnicodeString>> contexts = {
      {"", ""},
      {"a", "a"},
      {"1", "1"},
      {"a.", ""},
      {"1,", ""},
      {"", "a"},
      {"_", ""},
      {" ", " "},
      {"\r", "\n"},
      {"\n", "a"},
      {"", of({0x0301})},
      {"x ", of({0x0301, 'a'})},
      {of({0x3000}), ""},
      {of({0x05D0}), ""},
      {"a", of({0x05D0})},
      {"a:", "b"},
      {"", "'"},
      {"", of({'"', 0x05D0})},
      {of({0x05D0, '"'}), ""},
      {of({0x05D0}), of({0x05D0})},
  };
  return contexts;
}

TEST(UnicodeWordBreaks, EveryCharacterOfThePlaneBehavesAsItsClassInContext) {
  const detail::WordBreakTable& table = detail::word_break_table();
  int known = 0;
  icu::UnicodeString text;
  for (UChar32 c = 0; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;  // no UTF-8 form
    if (table.of_code_point(static_cast<std::uint32_t>(c)) == WordBreakClass::kUnknown) continue;
    ++known;
    for (const auto& [before, after] : class_contexts()) {
      text = before;
      text.append(c).append(after);
      if (!matches_icu(text)) return;
      text = before;
      text.append(c).append(c).append(after);
      if (!matches_icu(text)) return;
    }
  }
  // Most of the plane's letters, marks and punctuation are known.
  EXPECT_GT(known, 20000);
}

// The table, built from ICU's properties, says of each ASCII character what
// the ASCII table says (the two paths must agree where they meet).
TEST(UnicodeWordBreaks, TheTableAgreesWithTheAsciiTable) {
  using detail::AsciiWordClass;
  const detail::WordBreakTable& table = detail::word_break_table();
  for (int b = 0; b < 0x80; ++b) {
    const WordBreakClass c = table.of_code_point(static_cast<std::uint32_t>(b));
    WordBreakClass expected = WordBreakClass::kOther;
    switch (detail::ascii_word_class(static_cast<char>(b))) {
      case AsciiWordClass::kLetter:
        expected = WordBreakClass::kLetter;
        break;
      case AsciiWordClass::kDigit:
        expected = WordBreakClass::kNumeric;
        break;
      case AsciiWordClass::kLowLine:
        expected = WordBreakClass::kExtendNumLet;
        break;
      case AsciiWordClass::kMidLetterOrNumber:
        expected = b == '\'' ? WordBreakClass::kSingleQuote : WordBreakClass::kMidNumLet;
        break;
      case AsciiWordClass::kDoubleQuote:
        expected = WordBreakClass::kDoubleQuote;
        break;
      case AsciiWordClass::kMidNumber:
        expected = WordBreakClass::kMidNum;
        break;
      case AsciiWordClass::kSpace:
        expected = WordBreakClass::kSpace;
        break;
      case AsciiWordClass::kCR:
        expected = WordBreakClass::kCR;
        break;
      case AsciiWordClass::kNewline:
        expected = WordBreakClass::kNewline;
        break;
      default:
        break;
    }
    EXPECT_EQ(static_cast<int>(c), static_cast<int>(expected)) << "byte " << b;
  }
}

// One character of each known class, several where scripts or byte lengths
// differ, and of the classes left to ICU that may stand beside them.
const std::vector<UChar32> kRepresentatives = {
    'a',                     // Latin letter
    0x00E9,                  // é
    0x03B1,                  // Greek alpha
    0x0436,                  // Cyrillic zhe
    0xFF21,                  // fullwidth A
    0x0250,                  // IPA turned a
    0x02D0,                  // IPA length mark (a modifier letter)
    '7',    0x0663,          // Arabic-Indic digit three
    0xFF17,                  // fullwidth seven
    '_',    0x203F,          // undertie (ExtendNumLet)
    0x202F,                  // narrow no-break space (ExtendNumLet)
    0x00B7,                  // middle dot (MidLetter)
    '.',    '\'',   0x2019,  // right single quotation mark (MidNumLet)
    0xFF0E,                  // fullwidth full stop
    ',',    0x066C,          // Arabic thousands separator (MidNum)
    0xFF0C,                  // fullwidth comma
    0x0301,                  // combining acute (Extend)
    0x00AD,                  // soft hyphen (Format)
    ' ',    0x3000,          // ideographic space
    '\r',   '\n',   0x2028,  // line separator
    ':',    0xFF1A,          // colons: not letter joiners
    '"',    0x00AB,          // left guillemet
    0x00A0,                  // no-break space (Other)
    0x05D0,                  // Hebrew alef
    0x05F4,                  // Hebrew gershayim
    0x30A2,                  // Katakana (left to ICU)
    0x4E00,                  // an ideograph (left to ICU)
    0x200D,                  // zero width joiner (left to ICU)
    0x2764,                  // heavy black heart, an emoji (left to ICU)
};

TEST(UnicodeWordBreaks, EqualsIcuOnEveryStringOfUpToFourRepresentatives) {
  const std::size_t n = kRepresentatives.size();
  icu::UnicodeString text;
  for (std::size_t length = 1; length <= 4; ++length) {
    std::vector<std::size_t> digits(length, 0);
    for (;;) {
      text.remove();
      for (const std::size_t d : digits) text.append(kRepresentatives[d]);
      if (!matches_icu(text)) return;
      std::size_t i = 0;
      while (i < length && ++digits[i] == n) digits[i++] = 0;
      if (i == length) break;
    }
  }
}

// Unicode's word break test cases (Debian's unicode-data), each alone and
// among words of other scripts, so that the cut between this path, the
// ASCII one and ICU lands next to every case.
TEST(UnicodeWordBreaks, EqualsIcuOnUnicodeWordBreakTestsAmongOtherScripts) {
  const char* path = testing::kWordBreakTestPath;
  std::ifstream file(path);
  ASSERT_TRUE(file) << "missing " << path << " (Debian package unicode-data)";
  const std::vector<std::pair<icu::UnicodeString, icu::UnicodeString>> contexts = {
      {"", ""},
      {of({0x03BB, 0x03CC, ' '}), of({' ', 0x03BB})},
      {of({0x0436, 0x0436}), of({0x0436})},
      {of({0x00E9, 0x00B7}), of({0x00B7, 0x00E9})},
      {of({0x0663, 0x066C}), of({0x066C, 0x0663})},
      {of({0x3000}), of({0x0301, 0x3000})},
      {of({0xFF21, 0x203F}), of({0x203F, 0xFF21})}};
  const std::vector<icu::UnicodeString> cases = testing::word_break_test_cases(file);
  EXPECT_GT(cases.size(), 1000u) << "too few cases read from " << path;
  for (const icu::UnicodeString& text : cases) {
    for (const auto& [before, after] : contexts) {
      if (!matches_icu(icu::UnicodeString(before).append(text).append(after))) return;
    }
  }
}

// Words of many scripts, with punctuation, numbers, marks and spaces of
// their own, and now and then a character left to ICU.
icu::UnicodeString script_text(std::uint32_t seed, std::int32_t length) {
  const char* words[] = {
      "Stra\xC3\x9F"
      "e",  // Straße
      "Gr\xC3\xB6\xC3\x9F"
      "e",  // Größe
      "ma\xC3\xB1"
      "ana",                 // mañana
      "l\xE2\x80\x99homme",  // l’homme
      "\xC2\xAB\xE2\x80\xAF"
      "oui\xE2\x80\xAF\xC2\xBB",  // « oui »
      "f\xC9\x99\xCB\x88n\xC9\xAA"
      "k",                                             // fəˈnɪk
      "e\xCC\x81t\xC3\xA9",                            // été, the first accent combining
      "\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82",      // λόγος
      "\xE1\xBC\x80\xCF\x81\xCE\xB5\xCF\x84\xCE\xAE",  // ἀρετή
      "\xCE\xA3\xCE\xA9\xCE\x9A\xCE\xA1\xCE\x91\xCE\xA4\xCE\x97\xCE\xA3",  // ΣΩΚΡΑΤΗΣ
      "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",                  // Москва
      "\xD1\x81\xD1\x8A\xD0\xB5\xD0\xB7\xD0\xB4",                          // съезд
      "\xEF\xBC\xB7\xEF\xBD\x8F\xEF\xBD\x92\xEF\xBD\x84",                  // Ｗｏｒｄ
      "\xEF\xBC\x91\xEF\xBC\x8C\xEF\xBC\x92\xEF\xBC\x93",                  // １，２３
      "\xD9\xA1\xD9\xAC\xD9\xA2",                                          // ١٬٢
      "1.000,5",
      "e.g.",
      "it's",
      "snake_case",
      "__",
      "a:b",
      "\r\n",
      " ",
      "  ",
      "\xE3\x80\x80",
      "\xC2\xB7",
      "\xE2\x80\x94",
      "\xE2\x80\x9C"
      "x"
      "\xE2\x80\x9D",
      "\xC2\xAD",
      "-",
      "\xE4\xB8\xAD\xE6\x96\x87",          // 中文, left to ICU
      "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D",  // שלום
      "\xD7\xA6\xD7\x94\"\xD7\x9C",        // צה"ל, the double quote inside
      "\xD7\x92'\xD7\x99\xD7\xA8",         // ג'יר, the single quote inside
      "\xD7\x92'",                         // ג', the single quote after
      "\xF0\x9F\x98\x80",                  // an emoji, left to ICU
      "\xE2\x80\x8D",                      // the joiner, left to ICU
  };
  std::mt19937 random(seed);
  std::string bytes;
  while (static_cast<std::int32_t>(bytes.size()) < length) {
    bytes += words[random() % std::size(words)];
    if (random() % 3 != 0) bytes += ' ';
  }
  return icu::UnicodeString::fromUTF8(bytes);
}

TEST(UnicodeWordBreaks, EqualsIcuOnLongTextsOfEveryScript) {
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    if (!matches_icu(script_text(seed, seed % 4 == 0 ? 40000 : 3000))) return;
  }
}

}  // namespace
}  // namespace wordmill
