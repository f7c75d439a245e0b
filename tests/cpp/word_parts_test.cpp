// Tests of the options split_word_parts and unify_apostrophes of the English
// analyzer (wordmill/english_analyzer.h), through analyze, collect_terms and
// for_each_term.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/word_parts_internal.h"
#include "token_test_util.h"
#include "wordmill/english_analyzer.h"

namespace wordmill {
namespace {

using testing::render;

// Every stage off but the ones a test switches on, so that tokens show what
// those stages alone make of the tokenizer's tokens.
EnglishAnalyzerOptions only(bool split, bool unify) {
  EnglishAnalyzerOptions options;
  options.unicode_normalization = false;
  options.lowercase = false;
  options.english_possessive = false;
  options.stop_filter = false;
  options.stemming = false;
  options.split_word_parts = split;
  options.unify_apostrophes = unify;
  return options;
}

std::vector<std::string> token_texts(const EnglishAnalyzer& analyzer, std::string_view text) {
  std::vector<std::string> texts;
  for (Token& token : analyzer.analyze(text)) texts.push_back(std::move(token.text));
  return texts;
}

std::vector<std::string> collected_terms(const EnglishAnalyzer& analyzer, std::string_view text) {
  PackedTerms terms;
  analyzer.collect_terms(text, terms);
  return terms.to_vector();
}

struct PartsCase {
  std::string text;
  std::string expected;  // rendered as in token_test_util.h: text@position[start,end)+increment
};

// Tokens and their parts. Offsets count UTF-16 units: "ΣΟΦΙΑλόγος" is ten,
// U+10400 DESERET CAPITAL LETTER LONG I two.
const std::vector<PartsCase>& parts_cases() {
  static const std::vector<PartsCase> cases = {
      {"fix_memory_leak_in_attr_copy_action",
       "fix@0[0,3)+1 memory@1[4,10)+1 leak@2[11,15)+1 in@3[16,18)+1 attr@4[19,23)+1 "
       "copy@5[24,28)+1 action@6[29,35)+1"},
      {"os.path.join bzlib.c",
       "os@0[0,2)+1 path@1[3,7)+1 join@2[8,12)+1 bzlib@3[13,18)+1 c@4[19,20)+1"},
      {"getElementById", "get@0[0,3)+1 Element@1[3,10)+1 By@2[10,12)+1 Id@3[12,14)+1"},
      {"HTTPServer parseHTTP", "HTTP@0[0,4)+1 Server@1[4,10)+1 parse@2[11,16)+1 HTTP@3[16,20)+1"},
      {"utf8 X11 v2beta",
       "utf@0[0,3)+1 8@1[3,4)+1 X@2[5,6)+1 11@3[6,8)+1 v@4[9,10)+1 "
       "2@5[10,11)+1 beta@6[11,15)+1"},
      // Not cut: numbers, apostrophes, a colon join, one word of one case.
      {"3.14 1,000 don't foo:bar Hello WORLD",
       "3.14@0[0,4)+1 1,000@1[5,10)+1 don't@2[11,16)+1 "
       "foo:bar@3[17,24)+1 Hello@4[25,30)+1 "
       "WORLD@5[31,36)+1"},
      // Empty pieces go; a full stop beside anything but two letters stays.
      {"_init_ a__b e.g", "init@0[1,5)+1 a@1[7,8)+1 b@2[10,11)+1 e@3[12,13)+1 g@4[14,15)+1"},
      {"user@example.com", "user@example@0[0,12)+1 com@1[13,16)+1"},
      // Greek capitals run into a lower-case word.
      {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82",
       "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99@0[0,4)+1 "
       "\xCE\x91\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82@1[4,10)+1"},
      // Arabic-Indic digits are digits; a letter outside the Basic
      // Multilingual Plane takes two units.
      {"abc\xD9\xA1\xD9\xA2 a\xF0\x90\x90\x80z",
       "abc@0[0,3)+1 \xD9\xA1\xD9\xA2@1[3,5)+1 a@2[6,7)+1 \xF0\x90\x90\x80z@3[7,10)+1"},
      // Hebrew letters have no case: no change of case around them is a cut.
      {"hello\xD7\xA9World \xD7\xA9\xD7\x9C_\xD7\x9D",
       "hello\xD7\xA9World@0[0,11)+1 \xD7\xA9\xD7\x9C@1[12,14)+1 \xD7\x9D@2[15,16)+1"},
      // A combining acute accent goes with its e, a decomposed é.
      {"cafe\xCC\x81"
       "Bar",
       "cafe\xCC\x81@0[0,5)+1 Bar@1[5,8)+1"},
  };
  return cases;
}

TEST(WordParts, TokensAreReplacedByTheirParts) {
  const EnglishAnalyzer analyzer(only(true, false));
  const EnglishAnalyzer unsplit(only(false, false));
  for (const PartsCase& c : parts_cases()) {
    EXPECT_EQ(render(analyzer.analyze(c.text)), c.expected) << c.text;
    EXPECT_EQ(collected_terms(analyzer, c.text), token_texts(analyzer, c.text)) << c.text;
    // Off, the tokenizer's tokens come through whole.
    EXPECT_EQ(render(unsplit.analyze(c.text)),
              render(EnglishAnalyzer(only(false, false)).create_tokens(c.text)))
        << c.text;
  }
}

// split_at_joiners adds its cuts to those above: each case is cut as shown
// with it, and is the tokenizer's tokens cut by the documented rules alone
// without it (the `plain` column), so that the option changes nothing else.
TEST(WordParts, JoinersAreCutOnlyWhenAsked) {
  EnglishAnalyzerOptions joiners = only(true, false);
  joiners.split_at_joiners = true;
  const EnglishAnalyzer analyzer(joiners);
  const EnglishAnalyzer plain(only(true, false));
  struct JoinerCase {
    std::string text;
    std::string expected;
    std::string plain;
  };
  const std::vector<JoinerCase> cases = {
      {"jloup@gzip.org", "jloup@0[0,5)+1 gzip@1[6,10)+1 org@2[11,14)+1",
       "jloup@gzip@0[0,10)+1 org@1[11,14)+1"},
      {"gzip'd gzip'ed non-gzip'd",
       "gzip@0[0,4)+1 d@1[5,6)+1 gzip@2[7,11)+1 ed@3[12,14)+1 non@4[15,18)+1 gzip@5[19,23)+1 "
       "d@6[24,25)+1",
       "gzip'd@0[0,6)+1 gzip'ed@1[7,14)+1 non@2[15,18)+1 gzip'd@3[19,25)+1"},
      // A final s after the apostrophe is a possessive, whatever comes before.
      {"don't O'Neill John's O'Neill's JOHN'S",
       "don@0[0,3)+1 t@1[4,5)+1 O@2[6,7)+1 Neill@3[8,13)+1 John's@4[14,20)+1 O@5[21,22)+1 "
       "Neill's@6[23,30)+1 JOHN'S@7[31,37)+1",
       "don't@0[0,5)+1 O'Neill@1[6,13)+1 John's@2[14,20)+1 O'Neill's@3[21,30)+1 "
       "JOHN'S@4[31,37)+1"},
      // U+2019 and U+FF07 are apostrophes too; parts cut at _ stay cut.
      {"don\xE2\x80\x99t isn\xEF\xBC\x87t can't_stop",
       "don@0[0,3)+1 t@1[4,5)+1 isn@2[6,9)+1 t@3[10,11)+1 can@4[12,15)+1 t@5[16,17)+1 "
       "stop@6[18,22)+1",
       "don\xE2\x80\x99t@0[0,5)+1 isn\xEF\xBC\x87t@1[6,11)+1 can't@2[12,17)+1 stop@3[18,22)+1"},
      // @ between digits and letters is cut, an apostrophe after a digit is
      // not; a joiner at a token's edge or beside another joiner stays.
      {"a1@b2 90's user@ a@@b",
       "a@0[0,1)+1 1@1[1,2)+1 b@2[3,4)+1 2@3[4,5)+1 90@4[6,8)+1 s@5[9,10)+1 user@@6[11,16)+1 "
       "a@@b@7[17,21)+1",
       "a@0[0,1)+1 1@b@1[1,4)+1 2@2[4,5)+1 90@3[6,8)+1 s@4[9,10)+1 user@@5[11,16)+1 "
       "a@@b@6[17,21)+1"},
      {"rock'n'roll l'\xC3\xA9t\xC3\xA9 a's's",
       "rock@0[0,4)+1 n@1[5,6)+1 roll@2[7,11)+1 l@3[12,13)+1 \xC3\xA9t\xC3\xA9@4[14,17)+1 "
       "a@5[18,19)+1 s's@6[20,23)+1",
       "rock'n'roll@0[0,11)+1 l'\xC3\xA9t\xC3\xA9@1[12,17)+1 a's's@2[18,23)+1"},
  };
  for (const JoinerCase& c : cases) {
    EXPECT_EQ(render(analyzer.analyze(c.text)), c.expected) << c.text;
    EXPECT_EQ(collected_terms(analyzer, c.text), token_texts(analyzer, c.text)) << c.text;
    EXPECT_EQ(render(plain.analyze(c.text)), c.plain) << c.text;
  }
  // With the whole chain, the possessive takes the s the cuts left.
  EnglishAnalyzerOptions chain;
  chain.split_word_parts = true;
  chain.split_at_joiners = true;
  EXPECT_EQ(collected_terms(EnglishAnalyzer(chain), "John's O'Neill's jloup@gzip.org"),
            (std::vector<std::string>{"john", "o", "neill", "jloup", "gzip", "org"}));
}

// Analyzers that differ only in the joiners' cuts, used by turns on one
// thread, keep their own cuts: each has its own remembered cuts and memo.
TEST(WordParts, JoinersAndPlainPartsUsedByTurnsKeepTheirOwnCuts) {
  EnglishAnalyzerOptions on;
  on.split_word_parts = true;
  const EnglishAnalyzer plain(on);
  on.split_at_joiners = true;
  const EnglishAnalyzer joiners(on);
  const std::string text = "gzip'd x@b.c gzip'd";
  for (int turn = 0; turn < 3; ++turn) {
    EXPECT_EQ(collected_terms(joiners, text),
              (std::vector<std::string>{"gzip", "d", "x", "b", "c", "gzip", "d"}));
    EXPECT_EQ(collected_terms(plain, text),
              (std::vector<std::string>{"gzip'd", "x@b", "c", "gzip'd"}));
  }
}

// The tokenizer cuts a word at 255 units before it is split: the second
// piece here is only low lines, which leaves no part, and its increment goes
// to the next token.
TEST(WordParts, PiecesOfALongWordAreSplitOnTheirOwn) {
  const EnglishAnalyzer analyzer(only(true, false));
  const std::string separators = "a" + std::string(300, '_') + " b";
  EXPECT_EQ(render(analyzer.analyze(separators)), "a@0[0,1)+1 b@2[302,303)+2");
  const std::string cut = std::string(250, 'a') + "_bcDef";
  EXPECT_EQ(render(analyzer.analyze(cut)),
            std::string(250, 'a') + "@0[0,250)+1 bc@1[251,253)+1 De@2[253,255)+1 f@3[255,256)+1");
  for (const std::string& text : {separators, cut}) {
    EXPECT_EQ(collected_terms(analyzer, text), token_texts(analyzer, text));
  }
}

// The rest of the chain takes each part as a token: stop words leave their
// gaps, parts are stemmed and folded.
TEST(WordParts, TheChainRunsOnEachPart) {
  EnglishAnalyzerOptions options;
  options.split_word_parts = true;
  options.ascii_folding = true;
  const EnglishAnalyzer analyzer(options);
  const std::vector<PartsCase> cases = {
      {"The fix_memory_leak_in_attr",
       "fix@1[4,7)+2 memori@2[8,14)+1 leak@3[15,19)+1 attr@5[23,27)+2"},
      {"is_running CafeCr\xC3\xA8mes", "run@1[3,10)+2 cafe@2[11,15)+1 creme@3[15,21)+1"},
      {"the_an_a dogs", "dog@3[9,13)+4"},
  };
  for (const PartsCase& c : cases) {
    EXPECT_EQ(render(analyzer.analyze(c.text)), c.expected) << c.text;
    EXPECT_EQ(collected_terms(analyzer, c.text), token_texts(analyzer, c.text)) << c.text;
  }
}

// Tokens handed to the filter hook by a caller may carry any text and any
// offsets: parts stay inside the token's range, a keyword mark goes to every
// part, and a token of separators alone leaves none.
TEST(WordParts, TokensFromACallerKeepInsideTheirRange) {
  const EnglishAnalyzer analyzer(only(true, false));
  std::vector<Token> tokens = {testing::make_token("snake_case", 3, 10, 14),
                               testing::make_token("__", 2, 15, 17),
                               testing::make_token("a\xFF_b", 1, 0, 0)};
  tokens[0].keyword = true;
  analyzer.apply_token_filters(tokens);
  // Positions are counted from the increments, as the stop filter counts
  // them; the low lines leave no part, and their increment goes on.
  EXPECT_EQ(render(tokens), "snake@2[10,14)+3! case@3[14,14)+1! a\xFF@6[0,0)+3 b@7[0,0)+1");
}

TEST(WordParts, ForEachTermGivesEachPartsBytes) {
  EnglishAnalyzerOptions options;
  options.split_word_parts = true;
  const EnglishAnalyzer analyzer(options);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"fix_memory_leak", "fix[0,3) memori[4,10) leak[11,15)"},
      // é is two bytes, U+10400 four.
      {"caf\xC3\xA9_Bar x\xF0\x90\x90\x80yz",
       "caf\xC3\xA9[0,5) bar[6,9) x[10,11) \xF0\x90\x90\xA8yz[11,17)"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(testing::render_term_bytes(analyzer, text), expected) << text;
  }
}

// What one splitter remembers of the texts it cut gives the parts it would
// find anew: over every text of up to four characters from an alphabet of
// each class (and a two-byte letter, a combining mark, an ill-formed byte),
// in two passes, the second finding the first's texts remembered, then over
// longer ones, many more than the slots so that they evict one another, of
// 15 to 18 bytes around the longest remembered, and of more parts than a
// slot holds.
TEST(WordParts, RememberedCutsAreThoseFoundAnew) {
  const std::vector<std::string> alphabet = {"a", "B", "7", "_", ".", "-", "Ã©", "Ì", "ÿ"};
  std::vector<std::string> texts = {""};
  for (std::size_t begin = 0, length = 0; length < 4; ++length) {
    const std::size_t end = texts.size();
    for (std::size_t i = begin; i < end; ++i) {
      for (const std::string& c : alphabet) texts.push_back(texts[i] + c);
    }
    begin = end;
  }
  for (int i = 0; i < 4000; ++i) {
    const std::string n = std::to_string(i);
    texts.push_back("id" + n + "Of_" + n);
    texts.push_back(std::string(static_cast<std::size_t>(11 + i % 4) - n.size(), 'x') + "_Yz" + n);
  }
  texts.push_back("a1b2c3d4e5f6g7h8");  // sixteen parts
  texts.push_back("aB_cD_eF_gH_iJ");    // nine parts
  detail::WordPartSplitter remembering;
  detail::WordPartSplitter plain;
  const auto bounds = [](const detail::WordPartSplitter& splitter) {
    std::vector<std::size_t> all;
    for (const detail::WordPart& p : splitter.parts()) {
      all.insert(all.end(), {p.byte_start, p.byte_end, p.unit_start, p.unit_end});
    }
    return all;
  };
  std::size_t cut = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::string& text : texts) {
      const bool expected = plain.split_anew(text);
      ASSERT_EQ(remembering.split(text), expected) << text;
      if (expected) {
        ++cut;
        ASSERT_EQ(bounds(remembering), bounds(plain)) << text;
      }
    }
  }
  EXPECT_GT(cut, texts.size());
}

// The same for a splitter of the joiners' cuts, over every text of up to
// five characters from the classes those cuts look at.
TEST(WordParts, RememberedJoinerCutsAreThoseFoundAnew) {
  const std::vector<std::string> alphabet = {"a", "S", "s", "7", "'", "@", "\xE2\x80\x99", "_"};
  std::vector<std::string> texts = {""};
  for (std::size_t begin = 0, length = 0; length < 5; ++length) {
    const std::size_t end = texts.size();
    for (std::size_t i = begin; i < end; ++i) {
      for (const std::string& c : alphabet) texts.push_back(texts[i] + c);
    }
    begin = end;
  }
  detail::WordPartSplitter remembering(true);
  detail::WordPartSplitter plain(true);
  std::size_t cut = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::string& text : texts) {
      const bool expected = plain.split_anew(text);
      ASSERT_EQ(remembering.split(text), expected) << text;
      if (!expected) continue;
      ++cut;
      ASSERT_EQ(remembering.parts().size(), plain.parts().size()) << text;
      for (std::size_t k = 0; k < plain.parts().size(); ++k) {
        const detail::WordPart& a = remembering.parts()[k];
        const detail::WordPart& b = plain.parts()[k];
        ASSERT_TRUE(a.byte_start == b.byte_start && a.byte_end == b.byte_end &&
                    a.unit_start == b.unit_start && a.unit_end == b.unit_end)
            << text;
      }
    }
  }
  EXPECT_GT(cut, texts.size());
}

// Each thread keeps a memo of raw texts per chain: analyzers with and without
// the options, used by turns on the same words, keep their own results.
TEST(WordParts, AnalyzersUsedByTurnsKeepTheirOwnResults) {
  EnglishAnalyzerOptions on;
  on.split_word_parts = true;
  on.unify_apostrophes = true;
  const EnglishAnalyzer split(on);
  const EnglishAnalyzer plain;
  const std::string text = "snake_case don\xE2\x80\x99t snake_case";
  for (int turn = 0; turn < 3; ++turn) {
    EXPECT_EQ(collected_terms(split, text),
              (std::vector<std::string>{"snake", "case", "don't", "snake", "case"}));
    EXPECT_EQ(collected_terms(plain, text),
              (std::vector<std::string>{"snake_cas", "don\xE2\x80\x99t", "snake_cas"}));
  }
}

// U+2019 and U+FF07 read as "'" before the possessive stage, without folding
// anything else; the stop words and exclusions are read the same way.
TEST(UnifyApostrophes, OneApostropheInsideTokens) {
  const std::vector<PartsCase> cases = {
      {"don\xE2\x80\x99t don\xEF\xBC\x87t don't",
       "don't@0[0,5)+1 don't@1[6,11)+1 don't@2[12,17)+1"},
      // Other quotation marks, and letters, are left alone.
      {"\xE2\x80\x98"
       "caf\xC3\xA9\xE2\x80\x9D",
       "caf\xC3\xA9@0[1,5)+1"},
  };
  const EnglishAnalyzer analyzer(only(false, true));
  for (const PartsCase& c : cases) {
    EXPECT_EQ(render(analyzer.analyze(c.text)), c.expected) << c.text;
    EXPECT_EQ(collected_terms(analyzer, c.text), token_texts(analyzer, c.text)) << c.text;
  }
  EXPECT_EQ(render(EnglishAnalyzer(only(false, false)).analyze("don\xE2\x80\x99t")),
            "don\xE2\x80\x99t@0[0,5)+1");

  EnglishAnalyzerOptions words;
  words.unify_apostrophes = true;
  words.unicode_normalization = false;
  words.use_default_stop_words = false;
  words.stop_words = {"won\xE2\x80\x99t"};
  words.stem_exclusion_set = {"isn\xEF\xBC\x87t"};
  const EnglishAnalyzer with_words(words);
  EXPECT_EQ(render(with_words.analyze("won't isn\xE2\x80\x99t John\xEF\xBC\x87s")),
            "isn't@1[6,11)+2! john@2[12,18)+1");
  EXPECT_EQ(with_words.normalize("Don\xE2\x80\x99t \xE2\x80\x9Cquote\xE2\x80\x9D"),
            "don't \xE2\x80\x9Cquote\xE2\x80\x9D");
}

}  // namespace
}  // namespace wordmill
