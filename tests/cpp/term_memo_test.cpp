#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "analysis/term_memo_internal.h"
#include "wordmill/english_analyzer.h"

namespace wordmill {
namespace {

using detail::TermMemo;

struct Outcome {
  bool kept;
  std::string term;
  bool keyword;
};

// Raw texts of every length the memo keeps, each different from the others
// only in some of its bytes (the key of a long one is two overlapping loads).
std::string raw_text(std::size_t i) {
  std::string text = "w" + std::to_string(i);
  const std::size_t size = 1 + i % TermMemo::kMaxBytes;
  if (text.size() < size) text.insert(1, size - text.size(), 'x');
  return text;
}

// A vocabulary larger than the largest table, met twice over: the table
// doubles under it up to its largest size, keeps what it held as it grows,
// and whatever it finds, before or after it grew, is the outcome last
// remembered for that very text.
TEST(TermMemo, GrowsUnderALargeVocabularyAndFindsOnlyWhatWasRemembered) {
  TermMemo memo;
  const std::size_t initial = memo.capacity();
  std::unordered_map<std::string, Outcome> remembered;
  std::size_t found = 0;
  int growths = 0;
  std::string previous = "none";
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < 200000; ++i) {
      const std::string raw = raw_text(i);
      const TermMemo::Key key = TermMemo::key_of(raw);
      ASSERT_TRUE(key.usable()) << raw;
      if (const TermMemo::Entry* seen = memo.find(key)) {
        const Outcome& expected = remembered.at(raw);
        ASSERT_EQ(seen->kept, expected.kept) << raw;
        ASSERT_EQ(seen->keyword, expected.keyword) << raw;
        ASSERT_EQ(std::string(seen->term()), expected.term) << raw;
        ++found;
        continue;
      }
      const bool kept = i % 7 != 0;
      const Outcome outcome{kept, kept ? raw.substr(0, i % raw.size()) + "t" : "", i % 5 == 0};
      const std::size_t capacity = memo.capacity();
      memo.remember(key, outcome.kept, outcome.term, outcome.keyword);
      if (outcome.term.size() > TermMemo::kMaxTermBytes) {
        // Too long a term to keep: never found, and nothing moved.
        ASSERT_EQ(memo.find(key), nullptr) << raw;
        continue;
      }
      remembered[raw] = outcome;
      if (memo.capacity() != capacity) {
        // The table grew on this text: the one remembered before it moved.
        ++growths;
        EXPECT_EQ(memo.capacity(), 2 * capacity);
        EXPECT_NE(memo.find(TermMemo::key_of(previous)), nullptr) << previous;
      }
      previous = raw;
    }
  }
  EXPECT_EQ(growths, 3);
  EXPECT_GT(found, 0u);

  // After a clear nothing is found and the table is back at its first size.
  const TermMemo::Key last = TermMemo::key_of(raw_text(199998));
  ASSERT_NE(memo.find(last), nullptr);
  memo.clear();
  EXPECT_EQ(memo.capacity(), initial);
  EXPECT_EQ(memo.find(last), nullptr);
  for (std::size_t i = 0; i < 1000; ++i) {
    EXPECT_EQ(memo.find(TermMemo::key_of(raw_text(i))), nullptr) << i;
  }
}

// What the analyzer makes of a word does not depend on the words met before
// it: a text of more distinct words than the memo holds at its largest (stop
// words, exclusions, non-ASCII words and words longer than a key among
// them) gives the same terms forwards on one thread as backwards, word by
// word, on another.
TEST(TermMemo, AnalyzerTermsDoNotDependOnTheOrderOfALargeVocabulary) {
  EnglishAnalyzerOptions options;
  options.ascii_folding = true;
  options.stem_exclusion_set = {"running6"};
  const EnglishAnalyzer analyzer(options);
  const std::vector<std::string> stems = {"running",
                                          "The",
                                          "Caf\xC3\xA9s",
                                          "\xCE\xB4\xCF\x81\xCF\x8C\xCE\xBC\xCE\xBF\xCF\x82",
                                          "internationalizations",
                                          "it"};
  std::vector<std::string> words;
  for (std::size_t i = 0; i < 70000; ++i) {
    words.push_back(stems[i % stems.size()] + std::to_string(i));
    if (i % 10 == 0) words.push_back(i % 20 == 0 ? "the" : "It");
  }
  const std::vector<std::string> once = words;
  words.insert(words.end(), once.begin(), once.end());
  std::mt19937 random(7);
  std::shuffle(words.begin(), words.end(), random);
  std::string text;
  for (const std::string& word : words) text += word + " ";

  std::vector<std::string> forwards;
  std::thread([&] { forwards = analyzer.analyze_terms(text); }).join();
  std::vector<std::string> backwards;
  std::thread([&] {
    for (auto word = words.rbegin(); word != words.rend(); ++word) {
      for (std::string& term : analyzer.analyze_terms(*word)) backwards.push_back(std::move(term));
    }
  }).join();
  std::reverse(backwards.begin(), backwards.end());
  EXPECT_EQ(forwards.size(), 2u * 70000);
  EXPECT_EQ(forwards, backwards);
}

}  // namespace
}  // namespace wordmill
