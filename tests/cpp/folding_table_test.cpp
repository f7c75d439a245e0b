// ASCII folding through its table (analysis/folding_table_internal.h) and
// its shortcut against the transliterator alone
// (ascii_fold_by_transliterator): every character of the table's blocks,
// each character the table decides followed by combining marks and beside
// the characters that normalization joins to it, and random words.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "analysis/folding_table_internal.h"
#include "analysis/text_internal.h"
#include "unicode_test_util.h"
#include "wordmill/text.h"

namespace wordmill {
namespace {

using testing::hex_bytes;
using testing::utf8;

bool matches_transliterator(const std::string& text) {
  const std::string fast = detail::ascii_fold_utf8(text);
  const std::string plain = detail::ascii_fold_by_transliterator(text);
  if (fast == plain) return true;
  ADD_FAILURE() << "bytes " << hex_bytes(text) << ": folded " << hex_bytes(fast)
                << ", transliterator " << hex_bytes(plain);
  return false;
}

// Combining marks of several classes (above, below, the iota subscript, a
// double diacritic, an enclosing one), and characters that compose with or
// decompose beside what precedes them.
const std::vector<std::uint32_t> kMarks = {0x0301, 0x0308, 0x0323, 0x0345, 0x0342,
                                           0x035C, 0x20DD, 0x0303, 0x0327, 0x05B4};
const std::vector<std::uint32_t> kNeighbours = {
    'a',    'A',    'e',    '1',     0x00DF, 0x00C6, 0x0152, 0x0131, 0x0130, 0x03C3,
    0x1161, 0x3099, 0x0B3E, 0x0CD5,  0x212B, 0x2126, 0xFB01, 0x01C4, 0x0344, 0x0F73,
    0x1100, 0xAC00, 0x4E00, 0x1F600, 0xFF21, 0xFF9E, 0x00A0, 0x2019, 0x02BC, 0x0627};

bool in_table_blocks(std::uint32_t c) { return c < 0x3000 || (c >= 0xFF00 && c < 0x10000); }

TEST(FoldingTable, EveryCharacterOfItsBlocksEqualsTheTransliterator) {
  int decided = 0;
  for (std::uint32_t c = 1; c < 0x10000; ++c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || !in_table_blocks(c)) continue;
    if (detail::folding_table().decides(c)) ++decided;
    if (!matches_transliterator(utf8(c))) return;
  }
  EXPECT_GT(decided, 5000);
}

TEST(FoldingTable, BaseCharactersWithCombiningMarksAndNeighboursEqualTheTransliterator) {
  const detail::FoldingTable& table = detail::folding_table();
  for (std::uint32_t c = 1; c < 0x10000; ++c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || !table.decides(c)) continue;
    const std::string base = utf8(c);
    for (std::size_t i = 0; i < kMarks.size(); ++i) {
      const std::string one = utf8(kMarks[i]);
      const std::string two = one + utf8(kMarks[(i + 3) % kMarks.size()]);
      if (!matches_transliterator(base + one) || !matches_transliterator(base + two) ||
          !matches_transliterator(base + two + base)) {
        return;
      }
    }
    for (const std::uint32_t n : kNeighbours) {
      if (!matches_transliterator(base + utf8(n)) || !matches_transliterator(utf8(n) + base)) {
        return;
      }
    }
  }
}

// Words of up to a dozen characters from the table's blocks, the marks, the
// neighbours and bytes that are not UTF-8.
TEST(FoldingTable, RandomWordsEqualTheTransliterator) {
  std::mt19937 random(20270103);
  for (int round = 0; round < 40000; ++round) {
    std::string word;
    const int length = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) {
      const std::uint32_t pick = random() % 100;
      if (pick < 35) {
        word += utf8(0x00A0 + random() % 0x0200);  // Latin letters and IPA
      } else if (pick < 50) {
        word += utf8(0x0370 + random() % 0x0190);  // Greek and Cyrillic
      } else if (pick < 60) {
        word += utf8(0x1E00 + random() % 0x0300);  // Latin and Greek extended
      } else if (pick < 70) {
        word += utf8(0xFF01 + random() % 0x00EE);  // halfwidth and fullwidth forms
      } else if (pick < 80) {
        word += static_cast<char>('a' + random() % 26);
      } else if (pick < 88) {
        word += utf8(kMarks[random() % kMarks.size()]);
      } else if (pick < 97) {
        word += utf8(kNeighbours[random() % kNeighbours.size()]);
      } else {
        word += static_cast<char>(0x80 + random() % 0x80);  // a stray byte
      }
    }
    if (!matches_transliterator(word)) return;
  }
}

// Words of the scripts the table is for are decided by it.
TEST(FoldingTable, DecidesWordsOfTheAlphabeticScripts) {
  const std::vector<std::string> words = {
      "Stra\xC3\x9F"
      "e",                       // Straße
      "re\xCC\x81sume\xCC\x81",  // résumé, the accents combining
      "\xC5\x81\xC3\xB3"
      "d\xC5\xBA",                                         // Łódź
      "\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82",          // λόγος
      "\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",  // москва
      "\xEF\xBD\x97\xEF\xBD\x8F\xEF\xBD\x92\xEF\xBD\x84",  // ｗｏｒｄ
  };
  for (const std::string& word : words) {
    std::string folded;
    EXPECT_TRUE(detail::fold_by_table(word, folded)) << hex_bytes(word);
    EXPECT_EQ(folded, detail::ascii_fold_by_transliterator(word)) << hex_bytes(word);
  }
}

}  // namespace
}  // namespace wordmill
