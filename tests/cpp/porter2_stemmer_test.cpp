// Tests of the porter2 stemmer (wordmill/porter2_stemmer.h) and its in-place
// form (analysis/porter2_stemmer_internal.h). The stems here are worked out
// through the steps by hand; tests/python/test_porter2_reference.py holds the
// stemmer against another implementation on large word lists.
#include "wordmill/porter2_stemmer.h"

#include <gtest/gtest.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/porter2_stemmer_internal.h"

namespace wordmill::detail {
namespace {

using namespace std::string_literals;

struct StemCase {
  std::string_view word;
  std::string_view stem;
  std::string_view why;
};

void expect_stems(const std::vector<StemCase>& cases) {
  for (const StemCase& c : cases) {
    EXPECT_EQ(porter2_stem(c.word), c.stem) << c.word << ": " << c.why;
  }
}

// True when `text` is well-formed UTF-8: decoding replaces any ill-formed
// sequence by U+FFFD, so only well-formed text survives the round trip.
bool is_valid_utf8(const std::string& text) {
  std::string round_trip;
  icu::UnicodeString::fromUTF8(text).toUTF8String(round_trip);
  return round_trip == text;
}

std::string utf8_of(UChar32 code_point) {
  char bytes[U8_MAX_LENGTH];
  std::int32_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, code_point);
  return std::string(bytes, static_cast<std::size_t>(length));
}

TEST(Porter2Stem, ExceptionalForms) {
  expect_stems({
      {"skis", "ski", "in the table"},
      {"skies", "sky", "in the table: not ski"},
      {"dying", "die", "in the table"},
      {"gently", "gentl", "in the table"},
      {"early", "earli", "in the table"},
      {"only", "onli", "in the table"},
      {"news", "news", "kept whole: not new"},
      {"howe", "howe", "kept whole"},
      {"atlas", "atlas", "kept whole: the s is no plural"},
      {"andes", "andes", "kept whole"},
      {"news's", "new", "only the whole word is exceptional: 's goes, then the s"},
      {"skiing", "ski", "not in the table: by the rules"},
  });
}

TEST(Porter2Stem, WordsKeptAfterStep1a) {
  expect_stems({
      {"inning", "inning", "kept: ing stays"},
      {"innings", "inning", "the s goes, then kept"},
      {"outings", "outing", "the s goes, then kept"},
      {"herring", "herring", "kept"},
      {"earrings", "earring", "the s goes, then kept"},
      {"evenings", "evening", "the s goes, then kept"},
      {"proceed", "proceed", "kept: eed stays"},
      {"exceeds", "exceed", "the s goes, then kept"},
      {"succeeding", "succeed", "not in the list: ing goes, and eed is outside R1"},
  });
}

// The two-letter rule counts characters: three bytes of two letters are kept.
TEST(Porter2Stem, WordsOfOneOrTwoLettersAreKeptWhole) {
  expect_stems({
      {"", "", "empty"},
      {"a", "a", "one letter"},
      {"is", "is", "two letters: the s stays"},
      {"as", "as", "two letters"},
      {"by", "by", "two letters: y stays"},
      {"'s", "'s", "two letters: the apostrophe suffix stays"},
      {"\xC3\xA9", "\xC3\xA9", "one letter of two bytes"},
      {"\xC3\xA9s", "\xC3\xA9s", "two letters of three bytes"},
      {"\xC3\xA9y", "\xC3\xA9y", "two letters of three bytes: y stays"},
      {"\xC3\xA9'", "\xC3\xA9'", "two letters of three bytes: the apostrophe stays"},
      {"ies", "ie", "three letters: stemmed"},
      {"''s", "", "three letters: one apostrophe goes, then 's"},
  });
}

TEST(Porter2Stem, ConsonantAndVowelY) {
  expect_stems({
      {"yes", "yes", "an initial y is a consonant: no vowel before the e next to the s"},
      {"saying", "say", "y after a vowel is a consonant: say, not sai"},
      {"enjoyed", "enjoy", "y after o is a consonant"},
      {"cry", "cri", "y after a consonant that is not the first letter: i"},
      {"happy", "happi", "y to i"},
      {"say", "say", "y after a vowel stays"},
      {"ayyy", "ayyy", "a Y y Y: the last y follows a vowel y"},
      {"yyyy", "yyyi", "Y y Y y: the last y follows a consonant Y"},
      {"x\xC3\xA9y", "x\xC3\xA9i", "\xC3\xA9 is a non-vowel and not the first letter"},
      {"\xC3\xA9yed", "\xC3\xA9y", "\xC3\xA9 is the first letter, of two bytes: y stays"},
      {"Yay", "yay", "a y was marked: the postlude lowers every Y"},
      {"Yes", "Yes", "no y marked: an uppercase Y is a non-vowel and stays"},
  });
}

TEST(Porter2Stem, PrefixesThatSetR1) {
  expect_stems({
      {"generous", "generous", "R1 after gener: ous is not in R2"},
      {"generate", "generat", "R1 after gener"},
      {"generically", "generic", "R1 after gener: ic is not in R2"},
      {"genetic", "genet", "not a listed prefix: R1 after gen, ic in R2"},
      {"communism", "communism", "R1 after commun: ism is not in R2"},
      {"community", "communiti", "R1 after commun"},
      {"communication", "communic", "R1 after commun"},
      {"arsenal", "arsenal", "R1 after arsen: al is not in R2"},
      {"arsenic", "arsenic", "R1 after arsen"},
      {"university", "universiti", "R1 after univers"},
      {"lateral", "lateral", "R1 after later"},
      {"emergency", "emergenc", "R1 after emerg"},
      {"organic", "organic", "R1 after organ"},
      {"international", "internat", "R1 after inter: the ate of ational is outside R2"},
  });
}

TEST(Porter2Stem, Apostrophes) {
  expect_stems({
      {"john's", "john", "'s goes"},
      {"boys'", "boy", "' goes, then the s"},
      {"dog's'", "dog", "'s' goes whole"},
      {"'tis", "tis", "an initial apostrophe goes"},
      {"''tis", "'tis", "only one initial apostrophe goes"},
      {"o'clock", "o'clock", "an inner apostrophe stays"},
  });
}

TEST(Porter2Stem, Step1a) {
  expect_stems({
      {"caresses", "caress", "sses to ss"},
      {"ties", "tie", "ies after one letter: ie"},
      {"cries", "cri", "ies after two letters: i"},
      {"tied", "tie", "ied after one letter: ie"},
      {"cried", "cri", "ied after two letters: i"},
      {"\xC3\xA9ies", "\xC3\xA9ie", "ies after one letter of two bytes: ie"},
      {"gas", "gas", "the vowel next to the s does not count"},
      {"gaps", "gap", "a vowel before the letter next to the s: the s goes"},
      {"this", "this", "no vowel before the letter next to the s"},
      {"kiwis", "kiwi", "the s goes"},
      {"bus", "bus", "us stays"},
      {"class", "class", "ss stays"},
      {"1990s", "1990s", "digits are non-vowels: the s stays"},
  });
}

TEST(Porter2Stem, Step1b) {
  expect_stems({
      {"agreed", "agre", "eed in R1 to ee, then the final e in R1 goes"},
      {"feed", "feed", "eed outside R1 stays"},
      {"hoping", "hope", "a short word once ing goes: e added"},
      {"hopping", "hop", "pp undoubled"},
      {"conflated", "conflat", "at gets an e, which step 5 removes in R2"},
      {"troubled", "troubl", "bl gets an e, which step 5 removes"},
      {"sized", "size", "iz gets an e"},
      {"failing", "fail", "not a short word: no e"},
      {"sing", "sing", "no vowel before ing: kept"},
      {"added", "add", "a double after a alone stays"},
      {"ebbing", "ebb", "a double after e alone stays"},
      {"offed", "off", "a double after o alone stays"},
      {"inned", "in", "a double after i alone is undoubled"},
      {"hying", "hie", "one letter and y before ing: ie"},
      {"\xC3\xA9ying", "\xC3\xA9ie", "one letter of two bytes and y before ing: ie"},
      {"dying's", "die", "'s goes first, then ying to ie"},
      {"dyingly", "dy", "ingly does not give ie"},
      {"trying", "tri", "two letters before y: ing goes as usual"},
      {"pasted", "paste", "past counts as a short syllable: the e is added"},
      {"pasting", "paste", "past counts as a short syllable"},
  });
}

TEST(Porter2Stem, Step1c) {
  expect_stems({
      {"cryed", "cri", "ed goes, then y to i"},
      {"bayed", "bay", "y after a vowel is a consonant Y: kept"},
  });
}

// Each step takes the longest suffix the word ends with, and when its
// condition fails the step does nothing: no shorter suffix is tried.
TEST(Porter2Stem, Steps2To5) {
  expect_stems({
      {"relational", "relat", "ational to ate, then ate in R2 goes"},
      {"conditional", "condit", "tional to tion, then ion after t in R2 goes"},
      {"brentli", "brentli", "entli starts outside R1: li, in R1, is not tried"},
      {"luckily", "luckili", "li after i, not a valid li ending"},
      {"kindly", "kind", "li after d goes"},
      {"geologist", "geolog", "ogist to og"},
      {"geologies", "geolog", "ies to i, then ogi after l to og"},
      {"bibliographically", "bibliograph", "alli to al, ical to ic, ic in R2 goes"},
      {"hopefulness", "hope", "fulness to ful, then ful goes"},
      {"generalization", "general", "ization to ize, alize to al"},
      {"replacement", "replac", "ement in R2 goes"},
      {"argument", "argument", "ment starts outside R2: ent, in R2, is not tried"},
      {"adoption", "adopt", "ion after t in R2 goes"},
      {"controll", "control", "ll in R2: one l goes"},
      {"roll", "roll", "ll outside R2 stays"},
      {"rate", "rate", "e in R1 after a short syllable stays"},
      {"probate", "probat", "e in R2 goes"},
      {"na\xC3\xAFve", "na\xC3\xAFv", "\xC3\xAF is a non-vowel"},
      {"caf\xC3\xA9s", "caf\xC3\xA9", "the s goes, \xC3\xA9 stays whole"},
  });
}

// Every character from U+0080 on counts as one non-vowel letter: before
// "ying" it is the one letter that makes "ie", and as the first letter of
// "?yed" it keeps the y. Counted by bytes, both would come out otherwise.
// The stemmer sees only which bytes continue a character, so the characters
// of four bytes are taken at a stride, U+10FFFF included, to keep the test
// quick under the sanitizers.
TEST(Porter2Stem, EveryNonAsciiCharacterIsOneLetter) {
  for (UChar32 c = 0x80; c <= 0x10FFFF; c += c < 0x10000 ? 1 : 55) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string letter = utf8_of(c);
    // Compared before asserting: a million assertions would dominate the run.
    const std::string dying = porter2_stem(letter + "ying");
    if (dying != letter + "ie") FAIL() << "U+" << std::hex << c << " ying: " << dying;
    const std::string dyed = porter2_stem(letter + "yed");
    if (dyed != letter + "y") FAIL() << "U+" << std::hex << c << " yed: " << dyed;
  }
}

// All words of up to four bytes over letters that drive the rules and high
// bytes, with each suffix family behind them: nothing grows, and valid UTF-8
// stays valid.
TEST(Porter2Stem, NeverGrowsAndKeepsUtf8Valid) {
  const std::string alphabet = "aeilsyY'\x80\xA4\xC3\xE0"s;
  std::vector<std::string> words{""};
  for (std::size_t length = 1; length <= 4; ++length) {
    std::vector<std::string> longer;
    for (const std::string& word : words) {
      if (word.size() + 1 != length) continue;
      for (char c : alphabet) longer.push_back(word + c);
    }
    words.insert(words.end(), longer.begin(), longer.end());
  }
  for (const std::string& word : words) {
    for (const char* suffix : {"", "ing", "ed", "ies", "'s", "ational", "ement", "e", "ll"}) {
      const std::string suffixed = word + suffix;
      const std::string stem = porter2_stem(suffixed);
      EXPECT_LE(stem.size(), suffixed.size()) << suffixed;
      if (is_valid_utf8(suffixed)) {
        EXPECT_TRUE(is_valid_utf8(stem)) << suffixed;
      }
    }
  }
}

// A run of y's alternates Y and y from its start. An even run ends in a y
// after a Y, which step 1c turns into i; an odd run ends in a Y, kept.
TEST(Porter2Stem, LongRunsOfYs) {
  for (std::size_t length : {std::size_t{4}, std::size_t{1000000}}) {
    const std::string even(length, 'y');
    EXPECT_EQ(porter2_stem(even + "ing"), even.substr(0, length - 1) + "i") << length;
    const std::string odd(length + 1, 'y');
    EXPECT_EQ(porter2_stem(odd + "ing"), odd) << length + 1;
  }
}

TEST(Porter2StemInPlace, MatchesTheCopyingFormWithoutReallocating) {
  for (std::string_view word : {"", "as", "generalizations", "hopping", "caf\xC3\xA9s", "skies",
                                "'tis", "dying's", "RUNNING"}) {
    std::string in_place(word);
    const char* const data = in_place.data();
    porter2_stem_in_place(in_place);
    EXPECT_EQ(in_place, porter2_stem(word)) << word;
    EXPECT_EQ(in_place.data(), data) << word;
  }
}

}  // namespace
}  // namespace wordmill::detail
