// The table path of token normalization (analysis/normalization_table_internal.h)
// against ICU's path alone (normalize_english_token_by_icu): every character
// of the table's blocks alone and beside characters that normalization makes
// interact, with every combination of the steps, and random words of
// characters the table decides and characters it leaves to ICU.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "analysis/normalization_table_internal.h"
#include "analysis/text_internal.h"
#include "unicode_test_util.h"

namespace wordmill {
namespace {

using testing::hex_bytes;
using testing::utf8;

struct Steps {
  bool nfkc;
  bool possessive;
  bool lowercase;
};

std::vector<Steps> every_combination() {
  std::vector<Steps> all;
  for (int mask = 1; mask < 8; ++mask)
    all.push_back({(mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0});
  return all;
}

// The chain's normalization (which takes the table where it decides) against
// ICU's alone; false after reporting a difference.
bool matches_icu(const std::string& text, const Steps& steps) {
  std::string fast = text;
  detail::normalize_english_token_in_place(fast, steps.nfkc, steps.possessive, steps.lowercase);
  std::string plain = text;
  detail::normalize_english_token_by_icu(plain, steps.nfkc, steps.possessive, steps.lowercase);
  if (fast == plain) return true;
  ADD_FAILURE() << "bytes " << hex_bytes(text) << " with nfkc " << steps.nfkc << ", possessive "
                << steps.possessive << ", lowercase " << steps.lowercase << ": table path "
                << hex_bytes(fast) << ", ICU " << hex_bytes(plain);
  return false;
}

bool in_table_blocks(std::uint32_t c) { return c < 0x3000 || (c >= 0xFF00 && c < 0x10000); }

// Characters that normalization joins to a neighbour or splits, and the
// possessive's pieces: what a character the table decides must never meet
// unnoticed.
const std::vector<std::uint32_t> kNeighbours = {
    'a',    'S',    's',    '\'',   0x2019, 0xFF07, 0xFF53, 0x0301, 0x0308, 0x0342, 0x0345,
    0x0323, 0x1161, 0x11A8, 0x3099, 0x0CD5, 0x0B3E, 0x0DCF, 0x03A3, 0x0130, 0x00DF, 0x1E9E,
    0x01C4, 0xFB01, 0x2126, 0x212B, 0x0344, 0x0F73, 0x1100, 0xAC00, 0x4E00, 0x1F600};

TEST(NormalizationTable, EveryCharacterAloneAndBesideItsNeighboursEqualsIcu) {
  const std::vector<Steps> combinations = every_combination();
  int decided = 0;
  for (std::uint32_t c = 1; c < 0x10000; ++c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || !in_table_blocks(c)) continue;
    const std::string alone = utf8(c);
    const detail::NormalizationTable& table = detail::normalization_table();
    if (table.nfkc(c) != 0 && table.lower(c) != 0) ++decided;
    for (const Steps& steps : combinations) {
      if (!matches_icu(alone, steps)) return;
    }
    const Steps all{true, true, true};
    for (const std::uint32_t n : kNeighbours) {
      if (!matches_icu(alone + utf8(n), all) || !matches_icu(utf8(n) + alone, all)) return;
    }
    if (!matches_icu(alone + "'s", all) || !matches_icu(alone + alone + utf8(0x2019) + "S", all)) {
      return;
    }
  }
  // Most letters of the blocks are decided by the table.
  EXPECT_GT(decided, 5000);
}

// Words of up to a dozen characters drawn from the blocks the table covers,
// the neighbours above and bytes that are not UTF-8.
TEST(NormalizationTable, RandomWordsEqualIcu) {
  const std::vector<Steps> combinations = every_combination();
  std::mt19937 random(20270103);
  for (int round = 0; round < 60000; ++round) {
    std::string word;
    const int length = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) {
      const std::uint32_t pick = random() % 100;
      if (pick < 40) {
        word += utf8(0x0370 + random() % 0x0190);  // Greek and Cyrillic
      } else if (pick < 60) {
        word += utf8(0x00C0 + random() % 0x0190);  // Latin letters
      } else if (pick < 70) {
        word += utf8(0xFF01 + random() % 0x00EE);  // halfwidth and fullwidth forms
      } else if (pick < 80) {
        word += utf8(0x1F00 + random() % 0x0100);  // Greek extended
      } else if (pick < 95) {
        word += utf8(kNeighbours[random() % kNeighbours.size()]);
      } else {
        word += static_cast<char>(0x80 + random() % 0x80);  // a stray byte
      }
    }
    for (const Steps& steps : combinations) {
      if (!matches_icu(word, steps)) return;
    }
  }
}

// Words of the scripts the table is for are decided by it, not only by ICU.
TEST(NormalizationTable, DecidesWordsOfTheAlphabeticScripts) {
  const std::vector<std::string> words = {
      "Stra\xC3\x9F"
      "e",                                                         // Straße
      "\xCE\x9B\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82",                  // Λόγος
      "\xE1\xBC\x88\xCE\xB8\xE1\xBF\x86\xCE\xBD\xCE\xB1\xCE\xB9",  // Ἀθῆναι
      "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",          // Москва
      "\xEF\xBC\xB7\xEF\xBD\x8F\xEF\xBD\x92\xEF\xBD\x84",          // Ｗｏｒｄ
      "l\xE2\x80\x99homme\xE2\x80\x99s",                           // l’homme’s
      "f\xC9\x99\xCB\x88n\xC9\xAA"
      "k",  // fəˈnɪk
  };
  for (const std::string& word : words) {
    std::string fast = word;
    EXPECT_TRUE(detail::normalize_by_table(fast, true, true, true)) << hex_bytes(word);
    std::string plain = word;
    detail::normalize_english_token_by_icu(plain, true, true, true);
    EXPECT_EQ(fast, plain) << hex_bytes(word);
  }
}

}  // namespace
}  // namespace wordmill
