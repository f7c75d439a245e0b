// The word scanner's own path for Chinese and Japanese
// (analysis/cjk_words_internal.h) against ICU's word break iterator alone:
// the boundaries and rule statuses of its runs, the characters it takes and
// the boundaries around its runs for every character of the plane, and the
// words of generated texts that draw on ICU's own dictionary.
#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/rbbi.h>
#include <unicode/ucharstrie.h>
#include <unicode/udata.h>
#include <unicode/unistr.h>
#include <unicode/ures.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/cjk_reference_internal.h"
#include "analysis/cjk_words_internal.h"
#include "analysis/icu_word_reference_internal.h"

namespace wordmill {
namespace {

using detail::CjkDictionary;
using detail::WordBreakClass;

using detail::dictionary_words;
using detail::icu_boundaries;
using detail::path_boundaries;
using detail::utf8;

const CjkDictionary& dictionary() { return detail::checked_cjk_dictionary(); }

// A character of the run whose every character is in the path's set is
// one the path takes.
bool in_run(UChar32 c) { return (dictionary().flags(static_cast<std::uint32_t>(c)) & 1) != 0; }

TEST(CjkWords, DictionaryIsReadFromIcu) { EXPECT_GT(dictionary_words().size(), 100000U); }

// Every character the path takes is, alone, one segment of status 400, and
// its script calls up ICU's engine for Chinese and Japanese when the path
// lets it start a run; every character of the plane that the rules chain
// with Han but the path does not take stays with ICU.
TEST(CjkWords, CharactersItTakesAreThoseIcuTreatsAlike) {
  const icu::Normalizer2* nfkc = nullptr;
  UErrorCode status = U_ZERO_ERROR;
  nfkc = icu::Normalizer2::getNFKCInstance(status);
  ASSERT_TRUE(U_SUCCESS(status));
  const detail::WordBreakTable& table = detail::word_break_table();
  int taken = 0;
  for (UChar32 c = 0; c < 0x10000; ++c) {
    const std::uint8_t flags = dictionary().flags(static_cast<std::uint32_t>(c));
    if ((flags & CjkDictionary::kInRun) == 0) {
      EXPECT_EQ(flags, 0) << std::hex << c;
      continue;
    }
    ++taken;
    const icu::UnicodeString alone(c);
    // One that cannot start a run has status 400 only after another.
    const icu::UnicodeString after_han = u"\u4E2D" + alone;  // "中"
    ASSERT_EQ(icu_boundaries(after_han), path_boundaries(utf8(after_han))) << std::hex << c;
    if ((flags & CjkDictionary::kStartsRun) != 0) {
      ASSERT_EQ(icu_boundaries(alone), "1:400 ") << std::hex << c;
    }
    ASSERT_EQ(table.of_code_point(static_cast<std::uint32_t>(c)), WordBreakClass::kUnknown);
    ASSERT_TRUE(nfkc->isNormalized(alone + alone, status)) << std::hex << c;
    if ((flags & CjkDictionary::kStartsRun) != 0) {
      // The look before the dictionary is read lets it through.
      const std::string bytes = utf8(c);
      ASSERT_TRUE(detail::may_start_cjk_run(bytes.data(), 0, bytes.size())) << std::hex << c;
      // Its run is cut by the dictionary: beside a common word, it keeps
      // the word apart.
      const icu::UnicodeString run = alone + u"\u4E2D\u6587";  // "中文"
      ASSERT_EQ(icu_boundaries(run), path_boundaries(utf8(run))) << std::hex << c;
    }
  }
  EXPECT_GT(taken, 20000);
}

// Every string of up to four characters of a list that holds each kind of
// character a run meets: ideographs that begin common words and one the
// dictionary lacks, the iteration mark, Hiragana, Katakana, the prolonged
// sound mark, halfwidth Katakana and its voiced mark, a combining voiced
// mark, an ideograph outside the plane, punctuation, both spaces, a letter,
// a digit, a low line, a format character and an emoji.
TEST(CjkWords, EqualsIcuOnEveryStringOfUpToFourRepresentatives) {
  const char* const characters[] = {"\xE4\xB8\xAD",
                                    "\xE6\x96\x87",
                                    "\xE9\xBE\x98",
                                    "\xE3\x80\x85",
                                    "\xE3\x81\xAE",
                                    "\xE3\x82\xAB",
                                    "\xE3\x83\xBC",
                                    "\xEF\xBD\xB6",
                                    "\xEF\xBE\x9E",
                                    "\xE3\x82\x99",
                                    "\xF0\xA0\x80\x80",
                                    "\xE3\x80\x82",
                                    "\xE3\x80\x80",
                                    " ",
                                    "a",
                                    "1",
                                    "_",
                                    "\xE2\x80\x8B",
                                    "\xF0\x9F\x98\x80"};
  const std::size_t count = std::size(characters);
  std::size_t strings = 0;
  for (std::size_t length = 1; length <= 4; ++length) {
    std::vector<std::size_t> digits(length, 0);
    for (;;) {
      std::string text;
      for (std::size_t d : digits) text += characters[d];
      ASSERT_EQ(detail::scanner_difference(text), "") << text;
      ++strings;
      std::size_t k = 0;
      while (k < length && ++digits[k] == count) digits[k++] = 0;
      if (k == length) break;
    }
  }
  EXPECT_EQ(strings, count + count * count + count * count * count + count * count * count * count);
}

// Pure runs: random sequences of dictionary words, characters of the run,
// Katakana runs of every length around the engine's limits, and long runs.
TEST(CjkWords, RunsAreCutWithIcusBoundariesAndStatuses) {
  const std::vector<icu::UnicodeString>& words = dictionary_words();
  std::vector<icu::UnicodeString> usable;
  for (const icu::UnicodeString& word : words) {
    bool all = true;
    for (std::int32_t i = 0; i < word.length(); ++i) all = all && in_run(word.charAt(i));
    if (all) usable.push_back(word);
  }
  ASSERT_GT(usable.size(), 100000U);
  std::vector<UChar32> characters;
  std::vector<UChar32> starters;
  for (UChar32 c = 0x800; c < 0x10000; ++c) {
    if (in_run(c)) characters.push_back(c);
    if ((dictionary().flags(static_cast<std::uint32_t>(c)) & CjkDictionary::kStartsRun) != 0) {
      starters.push_back(c);
    }
  }
  std::vector<UChar32> katakana;
  for (UChar32 c = 0x30A1; c <= 0x30FE; ++c) {
    if (in_run(c)) katakana.push_back(c);
  }
  std::mt19937 rng(40);
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  int runs = 0;
  for (int round = 0; round < 6000; ++round) {
    icu::UnicodeString run;
    run.append(starters[pick(starters.size())]);
    const std::size_t target = round % 100 == 0 ? 3000 : 1 + pick(round % 3 == 0 ? 8 : 60);
    while (static_cast<std::size_t>(run.length()) < target) {
      switch (pick(8)) {
        case 0:
          run.append(characters[pick(characters.size())]);
          break;
        case 1: {
          const std::size_t length = 1 + pick(24);  // the engine prices runs below 20
          for (std::size_t k = 0; k < length; ++k) run.append(katakana[pick(katakana.size())]);
          break;
        }
        case 2:
          run.append(u'\u30FC');  // the prolonged sound mark, inside a run
          break;
        default:
          run.append(usable[pick(usable.size())]);
      }
    }
    ASSERT_EQ(icu_boundaries(run), path_boundaries(utf8(run))) << utf8(run);
    ++runs;
  }
  EXPECT_EQ(runs, 6000);
}

// Every character of the plane before and after a run, in contexts that
// join it to what stands before: the scanner's words equal ICU's, whether
// the path takes the run or leaves it to ICU.
TEST(CjkWords, WordsAroundRunsEqualIcuForEveryCharacterOfThePlane) {
  const char* const runs[] = {"\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97",  // 中文字
                              "\xE3\x81\xB2\xE3\x82\x89",              // ひら
                              "\xE3\x82\xAB\xE3\x83\x8A"};             // カナ
  const char* const before[] = {"", "a", "1", "_", "a.", "\xD7\x90"};
  for (UChar32 c = 1; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string x = utf8(c);
    for (std::size_t k = 0; k < std::size(runs); ++k) {
      const std::string text = before[static_cast<std::size_t>(c) % std::size(before)] + x +
                               runs[k] + x + runs[(k + 1) % std::size(runs)] + x + "a";
      const std::string difference = detail::scanner_difference(text);
      ASSERT_EQ(difference, "") << std::hex << c << " in " << text;
    }
  }
}

// Texts of every piece that meets a run: dictionary words, characters the
// path takes and those it leaves (halfwidth Katakana, iteration marks,
// compatibility ideographs, Han outside the plane), combining marks,
// punctuation, Latin, digits, low lines, emoji and spaces of both widths.
TEST(CjkWords, MixedTextsEqualIcu) {
  const std::vector<icu::UnicodeString>& words = dictionary_words();
  const char* const pieces[] = {"\xE3\x80\x80",
                                " ",
                                "\n",
                                "\xE3\x80\x81",
                                "\xE3\x80\x82",
                                "\xEF\xBC\x8C",
                                "\xE3\x80\x8C",
                                "\xE3\x80\x8D",
                                "!",
                                "abc",
                                "Tokyo",
                                "2027",
                                "\xEF\xBC\x91\xEF\xBC\x92",
                                "_",
                                "a_",
                                "\xE3\x83\xBC",
                                "\xE3\x83\xBB",
                                "\xE3\x80\x85",
                                "\xE3\x82\x9D",
                                "\xE3\x82\x9E",
                                "\xEF\xBD\xB1\xEF\xBE\x9E",
                                "\xEF\xBD\xB0",
                                "\xE3\x82\x99",
                                "\xCC\x81",
                                "\xEF\xA4\x80",
                                "\xF0\xA0\x80\x80",
                                "\xE2\xBC\x80",
                                "\xF0\x9F\x98\x80",
                                "\xE2\x80\x8D",
                                "\xE2\x80\x8B",
                                "\xE3\x82\xA0",
                                "\xE3\x80\xB1",
                                "\xEA\xB0\x80",
                                "\xE0\xB8\x81",
                                "\xC3\xA9t\xC3\xA9",
                                ":",
                                "'",
                                ".",
                                "\xE2\x80\x99"};
  std::mt19937 rng(2027);
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const std::size_t count = 1 + pick(round % 50 == 0 ? 400 : 12);
    for (std::size_t k = 0; k < count; ++k) {
      if (pick(2) == 0) {
        text += utf8(words[pick(words.size())]);
      } else if (pick(3) == 0) {
        text += utf8(static_cast<UChar32>(0x3041 + pick(0x30FF - 0x3041)));
      } else {
        text += pieces[pick(std::size(pieces))];
      }
    }
    ASSERT_EQ(detail::scanner_difference(text), "") << text;
  }
}

// All Chinese and Japanese text this project has: the mixed-script
// benchmark's text and the benchmark's corpus when they have been made
// (bench/mixed_scripts.py, bench/make_corpus.sh), in pieces of a few lines.
TEST(CjkWords, BenchmarkTextsEqualIcu) {
  const char* const files[] = {WORDMILL_SOURCE_DIR "/bench/corpus/mixed_scripts.txt"};
  for (const char* name : files) {
    std::ifstream file(name, std::ios::binary);
    if (!file) continue;
    std::string line;
    std::string piece;
    int pieces = 0;
    while (std::getline(file, line) && pieces < 3000) {
      piece += line;
      piece += '\n';
      if (piece.size() < 4096) continue;
      ASSERT_EQ(detail::scanner_difference(piece), "") << piece;
      piece.clear();
      ++pieces;
    }
  }
}

}  // namespace
}  // namespace wordmill
