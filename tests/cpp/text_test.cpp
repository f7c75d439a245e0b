// Tests of the UTF-8 normalization helpers (wordmill/text.h) and of the
// private ICU helpers they share (analysis/unicode_internal.h).
#include "wordmill/text.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <typeinfo>
#include <vector>

#include "analysis/unicode_internal.h"
#include "analysis/utf8_internal.h"

namespace wordmill::detail {
namespace {

using namespace std::string_literals;

// Bytes 0x00..0x7F in order, NUL and the other control bytes included.
std::string all_ascii_bytes() {
  std::string bytes;
  for (int c = 0; c < 0x80; ++c) bytes.push_back(static_cast<char>(c));
  return bytes;
}

// --- private helpers -------------------------------------------------------

// The decoder gives ICU's units for every sequence, says "well formed"
// exactly for the sequences ICU converts back to the same bytes, and
// places each unit at the byte its character starts at; utf8_to_unicode
// gives ICU's result for everything. Every
// one- and two-byte sequence, and three- and four-byte sequences with every
// second byte, alone and inside ASCII that runs the block paths before and
// after them.
TEST(UnicodeInternal, ConversionMatchesIcuOnEveryShortSequence) {
  std::vector<std::string> sequences;
  for (int a = 0; a < 256; ++a) {
    sequences.push_back(std::string(1, static_cast<char>(a)));
    for (int b = 0; b < 256; ++b) {
      sequences.push_back({static_cast<char>(a), static_cast<char>(b)});
    }
  }
  const int tails[] = {0x00, 0x41, 0x7F, 0x80, 0xBF, 0xC0, 0xFF};
  for (int a = 0xE0; a <= 0xEF; ++a) {
    for (int b = 0; b < 256; ++b) {
      for (int c : tails) {
        sequences.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
      }
    }
  }
  for (int a = 0xF0; a <= 0xF7; ++a) {
    for (int b = 0; b < 256; ++b) {
      for (int c : {0x41, 0x80, 0xBF}) {
        for (int d : {0x41, 0x80, 0xBF}) {
          sequences.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                               static_cast<char>(d)});
        }
      }
    }
  }
  std::size_t well_formed = 0;
  for (const std::string& sequence : sequences) {
    for (const std::string& text :
         {sequence, std::string(15, 'a') + sequence + std::string(17, 'b')}) {
      const icu::UnicodeString icu = icu::UnicodeString::fromUTF8(text);
      std::string round_trip;
      icu.toUTF8String(round_trip);
      std::vector<char16_t> units(text.size());
      std::vector<std::int32_t> offsets(text.size() + 1);
      for (std::int32_t* byte_of_unit : {static_cast<std::int32_t*>(nullptr), offsets.data()}) {
        const Utf8Decoded decoded = decode_utf8(text, units.data(), byte_of_unit);
        ASSERT_EQ(decoded.well_formed, round_trip == text) << testing::PrintToString(text);
        ASSERT_EQ(icu::UnicodeString(units.data(), static_cast<std::int32_t>(decoded.units)), icu)
            << testing::PrintToString(text);
      }
      // Each unit's bytes, decoded alone, give that unit (or, for a pair,
      // both): the offsets cut the text where ICU's units begin.
      for (std::int32_t u = 0; u < icu.length();) {
        const std::int32_t width = U16_IS_LEAD(icu[u]) && u + 1 < icu.length() ? 2 : 1;
        const auto from = static_cast<std::size_t>(offsets[static_cast<std::size_t>(u)]);
        const auto to = static_cast<std::size_t>(offsets[static_cast<std::size_t>(u + width)]);
        ASSERT_EQ(icu::UnicodeString::fromUTF8(text.substr(from, to - from)),
                  icu.tempSubString(u, width))
            << testing::PrintToString(text) << " unit " << u;
        u += width;
      }
      well_formed += round_trip == text ? 1 : 0;
      ASSERT_EQ(is_well_formed_utf8(text), round_trip == text) << testing::PrintToString(text);
      ASSERT_EQ(utf8_to_unicode(text), icu) << testing::PrintToString(text);
    }
  }
  EXPECT_GT(well_formed, 10000u);
}

TEST(UnicodeInternal, LengthCheckAcceptsUpToTheLimit) {
  EXPECT_EQ(kMaxIcuTextBytes, std::size_t{2147483647});
  EXPECT_NO_THROW(check_icu_text_length(0));
  EXPECT_NO_THROW(check_icu_text_length(kMaxIcuTextBytes));
}

TEST(UnicodeInternal, LengthCheckRefusesLongerTextsNamingTheLimit) {
  try {
    check_icu_text_length(kMaxIcuTextBytes + 1);
    FAIL() << "no exception";
  } catch (const std::length_error& error) {
    EXPECT_STREQ(error.what(),
                 "text of 2147483648 bytes exceeds the 2147483647-byte limit of ICU strings");
  }
  EXPECT_THROW(check_icu_text_length(static_cast<std::size_t>(-1)), std::length_error);
}

TEST(UnicodeInternal, ConversionRoundTripsAndReplacesIllFormedBytes) {
  EXPECT_EQ(unicode_to_utf8(utf8_to_unicode("")), "");
  EXPECT_EQ(unicode_to_utf8(utf8_to_unicode("h\xC3\xA9llo \xF0\x9F\x98\x80")),
            "h\xC3\xA9llo \xF0\x9F\x98\x80");
  EXPECT_EQ(utf8_to_unicode("\xF0\x9F\x98\x80").length(), 2);
  EXPECT_EQ(unicode_to_utf8(utf8_to_unicode("a\xFF"
                                            "b")),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(unicode_to_utf8(utf8_to_unicode("a\0b"s)), "a\0b"s);
}

// The check reads only the size: a view claiming more than the limit over a
// small buffer is refused before any byte is read. Functions that first run
// the ASCII test read up to 16 bytes, so the buffer is longer than that and
// starts with a non-ASCII character.
std::string_view oversized_view(const std::string& buffer) {
  return std::string_view(buffer.data(), kMaxIcuTextBytes + 1);
}

// --- every helper ------------------------------------------------------------

using TextHelper = std::string (*)(std::string_view);

struct NamedHelper {
  std::string_view name;
  TextHelper call;
};

// Every helper that passes its text to ICU, the private conversion first;
// normalize_english_token_utf8 takes that path when any flag is on, so it is
// listed with two sets of flags.
const NamedHelper kIcuHelpers[] = {
    {"utf8_to_unicode",
     [](std::string_view text) { return unicode_to_utf8(utf8_to_unicode(text)); }},
    {"normalize_nfkc_utf8", normalize_nfkc_utf8},
    {"lowercase_utf8", lowercase_utf8},
    {"normalize_english_token_utf8 with every flag",
     [](std::string_view text) { return normalize_english_token_utf8(text, true, true, true); }},
    {"normalize_english_token_utf8 with the possessive flag",
     [](std::string_view text) { return normalize_english_token_utf8(text, false, true, false); }},
    {"ascii_fold_utf8", ascii_fold_utf8},
    {"strip_english_possessive_suffix", strip_english_possessive_suffix},
};

TextHelper icu_helper(std::string_view name) {
  for (const NamedHelper& helper : kIcuHelpers) {
    if (helper.name == name) return helper.call;
  }
  ADD_FAILURE() << "no helper named " << name;
  return [](std::string_view) { return "no such helper"s; };
}

// What `call` does with `text`: its result, or the exception's exact type
// and message as "length_error: <message>".
std::string outcome(TextHelper call, std::string_view text) {
  try {
    return call(text);
  } catch (const std::exception& error) {
    const std::string type =
        typeid(error) == typeid(std::length_error) ? "length_error" : typeid(error).name();
    return type + ": " + error.what();
  }
}

// The view claims one byte more than ICU strings hold. Two buffers, one
// starting with a lower-case and one with an upper-case letter, so that
// lowercasing has work to do.
TEST(TextHelpers, RefuseOversizedTextNamingTheLimit) {
  const std::string buffers[] = {"\xC3\xA9" + std::string(62, 'a'),
                                 "\xC3\x89" + std::string(62, 'A')};
  for (const std::string& buffer : buffers) {
    for (const NamedHelper& helper : kIcuHelpers) {
      EXPECT_EQ(outcome(helper.call, oversized_view(buffer)),
                "length_error: text of 2147483648 bytes exceeds the 2147483647-byte limit of ICU "
                "strings")
          << helper.name;
    }
  }
}

struct IllFormedCase {
  std::string_view helper;
  std::string_view input;
  std::string_view expected;
};

// Each ill-formed sequence becomes one U+FFFD (EF BF BD), as ICU's conversion
// from UTF-8 makes them, and the helper goes on after it.
constexpr IllFormedCase kIllFormedCases[] = {
    {"normalize_nfkc_utf8", "caf\xC3", "caf\xEF\xBF\xBD"},
    {"normalize_nfkc_utf8",
     "\xFF"
     "abc",
     "\xEF\xBF\xBD"
     "abc"},
    {"lowercase_utf8",
     "A\xFF"
     "B",
     "a\xEF\xBF\xBD"
     "b"},
    // A truncated sequence is one U+FFFD.
    {"lowercase_utf8", "\xE2\x82", "\xEF\xBF\xBD"},
    {"ascii_fold_utf8", "caf\xC3\xA9\xFF", "cafe\xEF\xBF\xBD"},
    {"strip_english_possessive_suffix", "\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"strip_english_possessive_suffix", "d\xFFg's", "d\xEF\xBF\xBDg"},
};

TEST(TextHelpers, IllFormedBytesBecomeReplacementCharacters) {
  for (const IllFormedCase& c : kIllFormedCases) {
    EXPECT_EQ(outcome(icu_helper(c.helper), c.input), c.expected) << c.helper;
  }
}

TEST(TextHelpers, EmptyTextGivesEmptyText) {
  EXPECT_EQ(normalize_nfkc_utf8(""), "");
  EXPECT_EQ(lowercase_utf8(""), "");
  EXPECT_EQ(normalize_english_token_utf8("", true, true, true), "");
  EXPECT_EQ(normalize_english_token_utf8("", false, false, false), "");
  EXPECT_EQ(ascii_fold_utf8(""), "");
  EXPECT_EQ(strip_english_possessive_suffix(""), "");
}

TEST(TextHelpers, AsciiPathsWorkOnBytes) {
  const std::string bytes = all_ascii_bytes();
  EXPECT_EQ(normalize_nfkc_utf8(bytes), bytes);
  EXPECT_EQ(ascii_fold_utf8(bytes), bytes);
  EXPECT_EQ(normalize_english_token_utf8(bytes, true, false, false), bytes);

  std::string lowered = bytes;
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  EXPECT_EQ(lowercase_utf8(bytes), lowered);
  EXPECT_EQ(normalize_english_token_utf8(bytes, true, true, true), lowered);

  // Control bytes, NUL included, come back unchanged.
  const std::string controls = "a\0b\x01\x1F\x7F\tC\r\n"s;
  EXPECT_EQ(normalize_nfkc_utf8(controls), controls);
  EXPECT_EQ(ascii_fold_utf8(controls), controls);
  EXPECT_EQ(strip_english_possessive_suffix(controls), controls);
  EXPECT_EQ(lowercase_utf8(controls), "a\0b\x01\x1F\x7F\tc\r\n"s);
}

// --- normalize_nfkc_utf8 -------------------------------------------------------

TEST(NormalizeNfkc, CompatibilityCharactersAreFolded) {
  EXPECT_EQ(normalize_nfkc_utf8("\xEF\xAC\x81"), "fi");  // U+FB01 ligature fi
  EXPECT_EQ(normalize_nfkc_utf8("\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3"), "ABC");  // fullwidth ABC
  EXPECT_EQ(normalize_nfkc_utf8("e\xCC\x81"), "\xC3\xA9");  // e + U+0301 composes
  EXPECT_EQ(normalize_nfkc_utf8("caf\xC3\xA9"), "caf\xC3\xA9");
}

// --- lowercase_utf8 ------------------------------------------------------------

TEST(Lowercase, AsciiAndLatin) {
  EXPECT_EQ(lowercase_utf8("HELLO World"), "hello world");
  EXPECT_EQ(lowercase_utf8("\xC3\x80\xC3\x89\xC3\x8E"), "\xC3\xA0\xC3\xA9\xC3\xAE");  // ÀÉÎ -> àéî
  EXPECT_EQ(lowercase_utf8("\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x9F\xCE\xA3"),
            "\xCF\x83\xCE\xBF\xCF\x86\xCE\xBF\xCF\x82");  // ΣΟΦΟΣ -> σοφος, final sigma
}

TEST(Lowercase, UsesRootRulesNotTurkish) {
  // U+0130 LATIN CAPITAL LETTER I WITH DOT ABOVE -> i + U+0307 COMBINING DOT ABOVE.
  EXPECT_EQ(lowercase_utf8("\xC4\xB0"), "i\xCC\x87");
  // Plain I stays i (the Turkish rule would give dotless U+0131).
  EXPECT_EQ(lowercase_utf8("I\xC3\xA9"), "i\xC3\xA9");
}

// --- normalize_english_token_utf8 ----------------------------------------------

constexpr const char* kRightQuote = "\xE2\x80\x99";      // U+2019
constexpr const char* kFullwidthQuote = "\xEF\xBC\x87";  // U+FF07
constexpr const char* kFullwidthS = "\xEF\xBD\x93";      // U+FF53

std::string all_steps(std::string_view text) {
  return normalize_english_token_utf8(text, true, true, true);
}

TEST(NormalizeEnglishToken, AllStepsOn) {
  EXPECT_EQ(all_steps("John's"), "john");
  EXPECT_EQ(all_steps("JOHN'S"), "john");
  EXPECT_EQ(all_steps("John"s + kRightQuote + "s"), "john");
  EXPECT_EQ(all_steps("John"s + kFullwidthQuote + "s"), "john");
  EXPECT_EQ(all_steps("'s"), "");
  EXPECT_EQ(all_steps(kRightQuote + "S"s), "");
  EXPECT_EQ(all_steps("s"), "s");
  EXPECT_EQ(all_steps("cats'"), "cats'");
  EXPECT_EQ(all_steps("Its"), "its");
  EXPECT_EQ(all_steps("don't"), "don't");
  EXPECT_EQ(all_steps("I'd"), "i'd");
  EXPECT_EQ(all_steps("Caf\xC3\xA9's"), "caf\xC3\xA9");
  // NFKC first: the fullwidth apostrophe and s are ASCII when the possessive test runs.
  EXPECT_EQ(all_steps("Bob"s + kFullwidthQuote + kFullwidthS), "bob");
  EXPECT_EQ(all_steps("\xEF\xAC\x81"), "fi");
}

TEST(NormalizeEnglishToken, OnlyThePossessiveFlag) {
  EXPECT_EQ(normalize_english_token_utf8("John's", false, true, false), "John");
  EXPECT_EQ(normalize_english_token_utf8("JOHN'S", false, true, false), "JOHN");
  EXPECT_EQ(normalize_english_token_utf8("Jos\xC3\xA9"s + kRightQuote + "s", false, true, false),
            "Jos\xC3\xA9");
  // Without NFKC U+FF07 is still an apostrophe, but a fullwidth s is not an s.
  EXPECT_EQ(normalize_english_token_utf8("Bob"s + kFullwidthQuote + "s", false, true, false),
            "Bob");
  const std::string fullwidth_s = "Bob"s + kFullwidthQuote + kFullwidthS;
  EXPECT_EQ(normalize_english_token_utf8(fullwidth_s, false, true, false), fullwidth_s);
}

TEST(NormalizeEnglishToken, EachFlagAlone) {
  EXPECT_EQ(normalize_english_token_utf8("\xEF\xBC\xA1's", true, false, false), "A's");
  EXPECT_EQ(normalize_english_token_utf8("\xC3\x89T\xC3\x89's", false, false, true),
            "\xC3\xA9t\xC3\xA9's");
  EXPECT_EQ(normalize_english_token_utf8("Dog's", true, false, false),
            "Dog's");  // ASCII: NFKC has no effect
}

TEST(NormalizeEnglishToken, NoFlagCopiesEvenIllFormedText) {
  const std::string ill_formed = "JOHN\xFF's";
  EXPECT_EQ(normalize_english_token_utf8(ill_formed, false, false, false), ill_formed);
  // With any flag on, the ICU path replaces the bad byte.
  EXPECT_EQ(normalize_english_token_utf8(ill_formed, false, false, true), "john\xEF\xBF\xBD's");
  EXPECT_EQ(normalize_english_token_utf8(ill_formed, true, true, true), "john\xEF\xBF\xBD");
}

// --- ascii_fold_utf8 -----------------------------------------------------------

TEST(AsciiFold, LatinLettersLoseTheirAccents) {
  EXPECT_EQ(ascii_fold_utf8("caf\xC3\xA9"), "cafe");
  EXPECT_EQ(ascii_fold_utf8("na\xC3\xAFve"), "naive");
  EXPECT_EQ(ascii_fold_utf8("\xC3\x85ngstr\xC3\xB6m"), "Angstrom");  // case is kept
  EXPECT_EQ(ascii_fold_utf8("stra\xC3\x9F"
                            "e"),
            "strasse");  // Latin-ASCII: ß -> ss
}

TEST(AsciiFold, OtherScriptsKeepTheirLetters) {
  EXPECT_EQ(ascii_fold_utf8("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"),
            "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");   // 日本語
  EXPECT_EQ(ascii_fold_utf8("\xCE\xAC"), "\xCE\xB1");  // Greek ά -> α
}

// The transform that folding is defined by, made afresh here so that the
// library's cached transliterator and its shortcuts are measured against it.
class ReferenceFolder {
 public:
  ReferenceFolder() {
    UErrorCode status = U_ZERO_ERROR;
    transliterator_.reset(icu::Transliterator::createInstance(
        "NFKD; [:Nonspacing Mark:] Remove; Latin-ASCII; NFC", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) transliterator_.reset();
  }
  bool ok() const { return transliterator_ != nullptr; }
  std::string fold(const icu::UnicodeString& text) const {
    icu::UnicodeString copy = text;
    transliterator_->transliterate(copy);
    std::string out;
    copy.toUTF8String(out);
    return out;
  }

 private:
  std::unique_ptr<icu::Transliterator> transliterator_;
};

std::string utf8_of(UChar32 c) {
  std::string out;
  icu::UnicodeString(c).toUTF8String(out);
  return out;
}

// Every code point of the planes where folding does anything (the BMP, the
// supplementary planes 1 and 2 with their compatibility letters, digits and
// ideographs, and the variation selectors of plane 14), alone and between a
// Latin letter and a combining accent, folds as the transform itself folds it.
TEST(AsciiFold, AgreesWithTheTransformOnEveryCodePoint) {
  const ReferenceFolder reference;
  ASSERT_TRUE(reference.ok());
  std::size_t checked = 0;
  for (UChar32 c = 0x80; c <= 0x2FFFF; ++c) {
    if (U_IS_SURROGATE(c)) continue;
    const std::string alone = utf8_of(c);
    ASSERT_EQ(ascii_fold_utf8(alone), reference.fold(icu::UnicodeString(c)))
        << "U+" << std::hex << c;
    const std::string in_word = "x" + alone + "\xCC\x81";  // U+0301 after it
    ASSERT_EQ(ascii_fold_utf8(in_word), reference.fold(icu::UnicodeString::fromUTF8(in_word)))
        << "x U+" << std::hex << c << " U+0301";
    ++checked;
  }
  for (UChar32 c = 0xE0000; c <= 0xE01EF; ++c) {
    ASSERT_EQ(ascii_fold_utf8(utf8_of(c)), reference.fold(icu::UnicodeString(c)))
        << "U+" << std::hex << c;
  }
  EXPECT_GT(checked, 190000u);
}

// Words of several scripts, with marks, ligatures, compatibility forms and
// ill-formed bytes: the shortcuts for texts that end up ASCII or lie outside
// Latin-ASCII's reach, and the texts that need the whole transform.
TEST(AsciiFold, AgreesWithTheTransformOnWords) {
  const ReferenceFolder reference;
  ASSERT_TRUE(reference.ok());
  const char* const words[] = {
      "caf\xC3\xA9",
      "Gr\xC3\xB6\xC3\x9F"
      "e",
      "\xC3\x98resund",
      "\xC5\x81\xC3\xB3"
      "d\xC5\xBA",
      "\xC3\x86r\xC3\xB8",
      "\xC5\x93uvre",
      "\xEF\xAC\x81nal",                               // ﬁnal
      "\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82",      // λόγος
      "\xE1\xBC\x80\xCF\x81\xCE\xB5\xCF\x84\xCE\xAE",  // ἀρετή
      "\xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0",
      "\xD0\xB9\xD0\xBE\xD0\xB3",  // ёлка, йог
      "\xE3\x81\x8C\xE3\x81\x8E",
      "\xED\x95\x9C\xEA\xB5\xAD",  // がぎ, 한국
      "\xEF\xA4\x80",
      "\xE3\x8B\x80",
      "\xE2\x91\xA0",
      "\xEF\xBC\xA1\xEF\xBD\x82",  // compat
      "\xCE\xB1"
      "1",
      "\xD0\xB4-\xD0\xB0",
      "a\xCC\x81\xCC\xA3",
      "\xCC\x81",  // mixed, marks
      "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7",
      "\xD9\x83\xD9\x90\xD8\xAA",  // Devanagari, Arabic
      "x\xFF",
      "\xED\xA0\x80",
      "\xF0\x9D\x90\x80\xF0\x9F\x98\x80",  // ill-formed, math, emoji
  };
  for (const char* word : words) {
    EXPECT_EQ(ascii_fold_utf8(word), reference.fold(icu::UnicodeString::fromUTF8(word))) << word;
  }
}

// Each thread makes its own transliterator on its first fold; threads that
// start together and fold at once get the results a single thread gets.
TEST(AsciiFold, ManyThreadsEachWithItsFirstUse) {
  const std::vector<std::string> words = {"caf\xC3\xA9",
                                          "stra\xC3\x9F"
                                          "e",
                                          "\xCE\xAC",
                                          "\xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0",
                                          "\xE6\x97\xA5\xE6\x9C\xAC",
                                          "\xC5\x93uvre",
                                          "plain",
                                          "x\xFF"};
  std::vector<std::string> expected;
  for (const std::string& word : words) expected.push_back(ascii_fold_utf8(word));
  constexpr int kThreads = 4;
  std::vector<std::vector<std::string>> results(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int round = 0; round < 50; ++round) {
        for (std::size_t i = 0; i < words.size(); ++i) {
          // Each thread starts at a different word.
          const std::string& word = words[(i + static_cast<std::size_t>(t)) % words.size()];
          std::string folded = ascii_fold_utf8(word);
          if (round == 0) results[static_cast<std::size_t>(t)].push_back(std::move(folded));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(results[static_cast<std::size_t>(t)].size(), words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
      EXPECT_EQ(results[static_cast<std::size_t>(t)][i],
                expected[(i + static_cast<std::size_t>(t)) % words.size()])
          << "thread " << t << ", word " << i;
    }
  }
}

// --- strip_english_possessive_suffix ---------------------------------------------

TEST(StripPossessive, Ascii) {
  EXPECT_EQ(strip_english_possessive_suffix("dog's"), "dog");
  EXPECT_EQ(strip_english_possessive_suffix("dogs"), "dogs");
  EXPECT_EQ(strip_english_possessive_suffix("x'S"), "x");
  EXPECT_EQ(strip_english_possessive_suffix("'s"), "");
  EXPECT_EQ(strip_english_possessive_suffix("s"), "s");
  EXPECT_EQ(strip_english_possessive_suffix("Dog's"), "Dog");  // no lowercasing
  EXPECT_EQ(strip_english_possessive_suffix("dogs'"), "dogs'");
}

TEST(StripPossessive, TheThreeApostrophes) {
  EXPECT_EQ(strip_english_possessive_suffix("dog"s + kRightQuote + "s"), "dog");
  EXPECT_EQ(strip_english_possessive_suffix("dog"s + kFullwidthQuote + "S"), "dog");
  EXPECT_EQ(strip_english_possessive_suffix("caf\xC3\xA9's"), "caf\xC3\xA9");
  EXPECT_EQ(strip_english_possessive_suffix(kRightQuote + "s"s), "");
  // Other quotation marks are not apostrophes here.
  EXPECT_EQ(strip_english_possessive_suffix("dog\xE2\x80\x98s"), "dog\xE2\x80\x98s");  // U+2018
  // A fullwidth s is not an s (no NFKC here).
  const std::string fullwidth_s = "dog'"s + kFullwidthS;
  EXPECT_EQ(strip_english_possessive_suffix(fullwidth_s), fullwidth_s);
}

TEST(StripPossessive, ShortNonAsciiTextIsReturnedUnchanged) {
  EXPECT_EQ(strip_english_possessive_suffix("\xC3\xA9"), "\xC3\xA9");  // one character
  EXPECT_EQ(strip_english_possessive_suffix("\xF0\x9F\x98\x80"),
            "\xF0\x9F\x98\x80");                               // two units, no suffix
  EXPECT_EQ(strip_english_possessive_suffix("\xFF"), "\xFF");  // one byte: a copy
  EXPECT_EQ(strip_english_possessive_suffix("\xE2\x82"),
            "\xE2\x82");  // one unit (U+FFFD): the input bytes
}

// Long runs of marks whose classes alternate, which the ICU paths sort
// before ICU does: the result must be ICU's own on the text as given. Each
// text is over a thousand units, starters among runs of up to 400 marks,
// some of which decompose (U+0344 to two marks, U+0F73 of class 0 to two
// marks, U+0340 to U+0300), some outside the plane, some that compose.
TEST(NormalizeNfkc, LongRunsOfMarksGiveIcusOwnResults) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  ASSERT_TRUE(U_SUCCESS(status) && nfkc != nullptr);
  const ReferenceFolder reference;
  ASSERT_TRUE(reference.ok());
  const UChar32 starters[] = {'a', 'e', 'O', 0x3B1, 0x1E09, 0x1100, 0xAC00, 0x0F40, 0x304B, 0xFFFD};
  const UChar32 marks[] = {0x0301, 0x0323,  0x0345,  0x0344, 0x0340, 0x0327, 0x0308, 0x031B,
                           0x0F71, 0x0F72,  0x0F73,  0x0F74, 0x05B0, 0x0651, 0x093C, 0x3099,
                           0x1161, 0x1D165, 0x1D16D, 0x20D2, 0x200D, 0xFE0F};
  std::mt19937 random(20240);
  for (int trial = 0; trial < 200; ++trial) {
    icu::UnicodeString text;
    while (text.length() < 1200) {
      text.append(starters[random() % std::size(starters)]);
      const std::size_t run = random() % 400;
      for (std::size_t k = 0; k < run; ++k) text.append(marks[random() % std::size(marks)]);
    }
    std::string utf8;
    text.toUTF8String(utf8);
    icu::UnicodeString normalized;
    nfkc->normalize(text, normalized, status);
    ASSERT_TRUE(U_SUCCESS(status));
    std::string expected;
    normalized.toUTF8String(expected);
    ASSERT_EQ(normalize_nfkc_utf8(utf8), expected) << "trial " << trial;
    ASSERT_EQ(ascii_fold_utf8(utf8), reference.fold(text)) << "trial " << trial;
  }
}

}  // namespace
}  // namespace wordmill::detail
