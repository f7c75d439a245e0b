// Tests of the English analyzer (wordmill/english_analyzer.h).
#include "wordmill/english_analyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "analysis/text_internal.h"
#include "token_test_util.h"
#include "wordmill/standard_tokenizer.h"
#include "wordmill/term_extractor.h"
#include "wordmill/text.h"
#include "wordmill/token_filters.h"

// Every allocation of this test program goes through here and is counted, so
// that a test can tell how many allocations one call made.
namespace {
std::atomic<std::size_t> allocation_count{0};
}  // namespace

void* operator new(std::size_t size) {
  allocation_count.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Once the operator new above is inlined into std::allocator, GCC takes the
// free() below for a mismatch; both sides use malloc and free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace wordmill {
namespace {

using testing::make_token;
using testing::render;

// The texts of analyze's tokens: the plain path that every terms call of
// the analyzer must agree with.
std::vector<std::string> token_texts(const Analyzer& analyzer, std::string_view text) {
  std::vector<std::string> texts;
  for (Token& token : analyzer.analyze(text)) texts.push_back(std::move(token.text));
  return texts;
}

// Golden strings render each token as text@position[start,end)+increment,
// with a trailing "!" on a keyword, tokens separated by one space
// (token_test_util.h). Offsets count UTF-16 code units.

TEST(EnglishAnalyzer, RoadOfOneCall) {
  const EnglishAnalyzer analyzer;
  EXPECT_EQ(render(analyzer.analyze("The dog's bowl")), "dog@1[4,9)+2 bowl@2[10,14)+1");
  EXPECT_EQ(analyzer.analyze_terms("The dog's bowl"), (std::vector<std::string>{"dog", "bowl"}));
}

// One text that each option changes in its own way: a stop word, a possessive,
// fullwidth letters, a word to stem and an accented word. "ｃａｔｓ" is
// U+FF43 U+FF41 U+FF54 U+FF53.
constexpr char kOptionsText[] =
    "The dog's \xEF\xBD\x83\xEF\xBD\x81\xEF\xBD\x94\xEF\xBD\x93 running caf\xC3\xA9";

struct OptionCase {
  const char* name;
  std::function<void(EnglishAnalyzerOptions&)> change;
  std::string expected;
};

TEST(EnglishAnalyzer, EachOptionOnItsOwn) {
  const std::vector<OptionCase> cases = {
      {"defaults", [](EnglishAnalyzerOptions&) {},
       "dog@1[4,9)+2 cat@2[10,14)+1 run@3[15,22)+1 caf\xC3\xA9@4[23,27)+1"},
      {"no NFKC: fullwidth letters are neither ASCII nor an s to strip",
       [](EnglishAnalyzerOptions& o) { o.unicode_normalization = false; },
       "dog@1[4,9)+2 \xEF\xBD\x83\xEF\xBD\x81\xEF\xBD\x94\xEF\xBD\x93@2[10,14)+1 run@3[15,22)+1 "
       "caf\xC3\xA9@4[23,27)+1"},
      {"no lowercasing: The is no stop word, and the stemmer sees The",
       [](EnglishAnalyzerOptions& o) { o.lowercase = false; },
       "The@0[0,3)+1 dog@1[4,9)+1 cat@2[10,14)+1 run@3[15,22)+1 caf\xC3\xA9@4[23,27)+1"},
      {"no possessive stripping: the stemmer takes the s of dog's",
       [](EnglishAnalyzerOptions& o) { o.english_possessive = false; },
       "dog'@1[4,9)+2 cat@2[10,14)+1 run@3[15,22)+1 caf\xC3\xA9@4[23,27)+1"},
      {"no stop filter", [](EnglishAnalyzerOptions& o) { o.stop_filter = false; },
       "the@0[0,3)+1 dog@1[4,9)+1 cat@2[10,14)+1 run@3[15,22)+1 caf\xC3\xA9@4[23,27)+1"},
      {"no stemming", [](EnglishAnalyzerOptions& o) { o.stemming = false; },
       "dog@1[4,9)+2 cats@2[10,14)+1 running@3[15,22)+1 caf\xC3\xA9@4[23,27)+1"},
      {"ASCII folding", [](EnglishAnalyzerOptions& o) { o.ascii_folding = true; },
       "dog@1[4,9)+2 cat@2[10,14)+1 run@3[15,22)+1 cafe@4[23,27)+1"},
  };
  for (const OptionCase& c : cases) {
    EnglishAnalyzerOptions options;
    c.change(options);
    EXPECT_EQ(render(EnglishAnalyzer(options).analyze(kOptionsText)), c.expected) << c.name;
  }
}

struct StopWordCase {
  const char* name;
  std::function<void(EnglishAnalyzerOptions&)> change;
  std::string text;
  std::string expected;
};

TEST(EnglishAnalyzer, StopWordSources) {
  const std::vector<StopWordCase> cases = {
      {"custom stop words are normalized like tokens",
       [](EnglishAnalyzerOptions& o) {
         o.use_default_stop_words = false;
         o.stop_words = {"Dog"};
       },
       "the dog DOG cat", "the@0[0,3)+1 cat@3[12,15)+3"},
      {"a custom stop word gets NFKC and loses its possessive",
       [](EnglishAnalyzerOptions& o) {
         o.use_default_stop_words = false;
         o.stop_words = {"\xEF\xBC\xA4\xEF\xBC\xAF\xEF\xBC\xA7's"};  // "ＤＯＧ's"
       },
       "dog cat", "cat@1[4,7)+2"},
      {"a custom stop word is neither stemmed nor folded",
       [](EnglishAnalyzerOptions& o) {
         o.use_default_stop_words = false;
         o.ascii_folding = true;
         o.stop_words = {"running", "cafe"};
       },
       "running caf\xC3\xA9", "cafe@1[8,12)+2"},
      {"the default list wins over stop_words",
       [](EnglishAnalyzerOptions& o) { o.stop_words = {"dog"}; }, "the dog", "dog@1[4,7)+2"},
      {"without the stop filter neither list applies",
       [](EnglishAnalyzerOptions& o) {
         o.stop_filter = false;
         o.use_default_stop_words = false;
         o.stop_words = {"dog"};
       },
       "the dog", "the@0[0,3)+1 dog@1[4,7)+1"},
      {"an empty custom list removes nothing",
       [](EnglishAnalyzerOptions& o) { o.use_default_stop_words = false; }, "the dog",
       "the@0[0,3)+1 dog@1[4,7)+1"},
      {"a text of only stop words", [](EnglishAnalyzerOptions&) {}, "The and OF", ""},
  };
  for (const StopWordCase& c : cases) {
    EnglishAnalyzerOptions options;
    c.change(options);
    EXPECT_EQ(render(EnglishAnalyzer(options).analyze(c.text)), c.expected) << c.name;
  }
}

TEST(EnglishAnalyzer, StemExclusions) {
  const std::vector<StopWordCase> cases = {
      {"an excluded word is marked and kept whole",
       [](EnglishAnalyzerOptions& o) { o.stem_exclusion_set = {"Running"}; },
       "running RUNNING runs", "running@0[0,7)+1! running@1[8,15)+1! run@2[16,20)+1"},
      {"without the exclusion the word is stemmed", [](EnglishAnalyzerOptions&) {}, "running",
       "run@0[0,7)+1"},
      {"the mark is set even when nothing is stemmed",
       [](EnglishAnalyzerOptions& o) {
         o.stemming = false;
         o.stem_exclusion_set = {"running"};
       },
       "running runs", "running@0[0,7)+1! runs@1[8,12)+1"},
      {"exclusions are normalized like tokens",
       [](EnglishAnalyzerOptions& o) { o.stem_exclusion_set = {"DOG'S"}; }, "dogs dog's",
       "dog@0[0,4)+1 dog@1[5,10)+1!"},
      {"an excluded stop word is still removed",
       [](EnglishAnalyzerOptions& o) { o.stem_exclusion_set = {"the"}; }, "the running",
       "run@1[4,11)+2"},
      {"a keyword is folded but not stemmed",
       [](EnglishAnalyzerOptions& o) {
         o.ascii_folding = true;
         o.stem_exclusion_set = {"caf\xC3\xA9s"};
       },
       "caf\xC3\xA9s Caf\xC3\xA9s", "cafes@0[0,5)+1! cafes@1[6,11)+1!"},
      {"an exclusion is compared before folding",
       [](EnglishAnalyzerOptions& o) {
         o.ascii_folding = true;
         o.stem_exclusion_set = {"cafes"};
       },
       "caf\xC3\xA9s", "cafe@0[0,5)+1"},
  };
  for (const StopWordCase& c : cases) {
    EnglishAnalyzerOptions options;
    c.change(options);
    EXPECT_EQ(render(EnglishAnalyzer(options).analyze(c.text)), c.expected) << c.name;
  }
}

TEST(EnglishAnalyzer, MarkKeywordsOnItsOwn) {
  EnglishAnalyzerOptions options;
  options.stem_exclusion_set = {"Dog"};
  const EnglishAnalyzer analyzer(options);
  std::vector<Token> tokens = {make_token("dog", 1, 0, 3), make_token("Dog", 1, 4, 7),
                               make_token("cat", 1, 8, 11)};
  tokens[2].keyword = true;  // a mark is never cleared
  analyzer.mark_keywords(tokens);
  EXPECT_EQ(render(tokens), "dog@0[0,3)+1! Dog@0[4,7)+1 cat@0[8,11)+1!");
}

// The chain normalizes ASCII tokens in place; the result must be byte for
// byte that of normalize_english_token_utf8, for every combination of flags.
TEST(EnglishAnalyzer, TokenNormalizationMatchesTheHelper) {
  const std::vector<std::string> texts = {
      "",
      "s",
      "'s",
      "'S",
      "JOHN'S",
      "John's",
      "x'S",
      "cats'",
      "its",
      "don't",
      "it'd",
      "ABC'sX",
      "John\xE2\x80\x99s",
      "\xEF\xBC\xAA\xEF\xBD\x8F\xEF\xBD\x88\xEF\xBD\x8E\xEF\xBC\x87s",
      "\xC3\x80\xC3\x89\xC3\x8E's",
      "\xEF\xAC\x81",
      "\xFF\xFE"};
  for (int flags = 0; flags < 8; ++flags) {
    EnglishAnalyzerOptions options;
    options.unicode_normalization = (flags & 1) != 0;
    options.english_possessive = (flags & 2) != 0;
    options.lowercase = (flags & 4) != 0;
    options.stop_filter = false;
    options.stemming = false;
    const EnglishAnalyzer analyzer(options);
    std::vector<Token> tokens;
    for (const std::string& text : texts) tokens.push_back(make_token(text));
    analyzer.apply_token_filters(tokens);
    ASSERT_EQ(tokens.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(tokens[i].text,
                detail::normalize_english_token_utf8(texts[i], options.unicode_normalization,
                                                     options.english_possessive, options.lowercase))
          << "flags " << flags << ", text " << texts[i];
    }
  }
}

// Filtering ASCII English edits each token's own text in place, and the stop
// filter closes the gaps of removed tokens in the same vector: one call
// allocates nothing at all (once the thread has made its memo table, on its
// first call). The texts are longer than the short-string buffer, so any new
// text would show.
TEST(EnglishAnalyzer, FiltersAsciiTokensWithoutAllocatingPerToken) {
  EnglishAnalyzerOptions options;
  options.ascii_folding = true;
  options.stem_exclusion_set = {"hyperactivities"};
  const EnglishAnalyzer analyzer(options);
  std::vector<Token> tokens;
  for (int i = 0; i < 100; ++i) {
    for (const char* text :
         {"The", "INTERNATIONALIZATION's", "GENERALIZATIONS's", "HYPERACTIVITIES's"}) {
      tokens.push_back(make_token(text));
    }
  }
  analyzer.analyze_terms("an earlier call");
  const std::size_t before = allocation_count.load();
  analyzer.apply_token_filters(tokens);
  EXPECT_EQ(allocation_count.load() - before, 0u);
  ASSERT_EQ(tokens.size(), 300u);
  EXPECT_EQ(render(tokens[0]) + " " + render(tokens[1]) + " " + render(tokens[2]),
            "internation@1[0,0)+2 gener@2[0,0)+1 hyperactivities@3[0,0)+1!");
}

// The chain written out stage by stage with the filters and helpers on their
// own: normalize every token, stop filter, keyword marks, stem filter,
// folding filter. The analyzer runs the stages in one pass; every
// combination of options must give what the stages give one after another.
// Options with the six stages switched by the low six bits of `flags`
// (normalization, possessive, lowercase, stop words, stemming, folding).
EnglishAnalyzerOptions stages_from_bits(int flags) {
  EnglishAnalyzerOptions options;
  options.unicode_normalization = (flags & 1) != 0;
  options.english_possessive = (flags & 2) != 0;
  options.lowercase = (flags & 4) != 0;
  options.stop_filter = (flags & 8) != 0;
  options.stemming = (flags & 16) != 0;
  options.ascii_folding = (flags & 32) != 0;
  return options;
}

std::vector<Token> staged_chain(const EnglishAnalyzerOptions& options, std::vector<Token> tokens) {
  const auto normalize = [&](const std::string& text) {
    return detail::normalize_english_token_utf8(text, options.unicode_normalization,
                                                options.english_possessive, options.lowercase);
  };
  std::unordered_set<std::string> stop_words;
  if (options.stop_filter) {
    for (const std::string& word : options.use_default_stop_words
                                       ? EnglishAnalyzer::default_stop_words()
                                       : options.stop_words) {
      stop_words.insert(normalize(word));
    }
  }
  std::unordered_set<std::string> exclusions;
  for (const std::string& word : options.stem_exclusion_set) exclusions.insert(normalize(word));
  for (Token& token : tokens) token.text = normalize(token.text);
  StopFilter(stop_words).apply(tokens);
  for (Token& token : tokens) {
    if (exclusions.count(token.text) != 0) token.keyword = true;
  }
  if (options.stemming) PorterStemFilter().apply(tokens);
  if (options.ascii_folding) AsciiFoldingFilter().apply(tokens);
  return tokens;
}

TEST(EnglishAnalyzer, OnePassGivesWhatTheStagesGive) {
  const std::vector<std::string> words = {"The",
                                          "dog's",
                                          "DOGS",
                                          "Running",
                                          "generalizations",
                                          "it",
                                          "IS",
                                          "John\xE2\x80\x99s",
                                          "caf\xC3\xA9s",
                                          "\xEF\xBC\xA1\xEF\xBC\xA2",
                                          "\xC3\x80\xC3\x89",
                                          "na\xC3\xAFve",
                                          "'s",
                                          "",
                                          "hopping",
                                          "\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82",
                                          "Stra\xC3\x9F"
                                          "e",
                                          "a",
                                          "And",
                                          "x\xFF"};
  // Enough tokens for words to repeat many times over, some of them coming in
  // already marked keyword (never stemmed, whatever the same word got before).
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < 3000; ++i) {
    const std::string& word = words[(i * 7) % words.size()];
    tokens.push_back(make_token(word, 1 + i % 2, i * 20, i * 20 + word.size()));
    tokens.back().keyword = i % 11 == 0;
  }
  for (int flags = 0; flags < 64; ++flags) {
    EnglishAnalyzerOptions options = stages_from_bits(flags);
    if (flags % 3 == 0) options.stem_exclusion_set = {"running", "Generalizations", "caf\xC3\xA9"};
    if (flags % 5 == 0) {
      options.use_default_stop_words = false;
      options.stop_words = {"dog", "\xC3\xA0\xC3\xA9", "HOPPING", ""};
    }
    for (std::size_t count : {std::size_t{5}, std::size_t{120}, tokens.size()}) {
      std::vector<Token> input(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(count));
      const std::vector<Token> expected = staged_chain(options, input);
      EnglishAnalyzer(options).apply_token_filters(input);
      ASSERT_EQ(render(input), render(expected)) << "flags " << flags << ", " << count << " tokens";
    }
  }
}

// Each stage of the chain on its own, by the name the table gives it, for
// the chain in the table's order below.
void run_stage(std::string_view stage, const EnglishAnalyzerOptions& options,
               std::vector<Token>& tokens) {
  const auto normalize_word = [&](std::string word) {
    if (options.unify_apostrophes) detail::unify_apostrophes_in_place(word);
    return detail::normalize_english_token_utf8(word, options.unicode_normalization,
                                                options.english_possessive, options.lowercase);
  };
  const auto each = [&](auto&& change) {
    for (Token& token : tokens) change(token);
  };
  if (stage == "apostrophes") {
    each([](Token& token) { detail::unify_apostrophes_in_place(token.text); });
  } else if (stage == "normalization") {
    each([](Token& t) {
      t.text = detail::normalize_english_token_utf8(t.text, true, false, false);
    });
  } else if (stage == "possessive") {
    each([](Token& t) {
      t.text = detail::normalize_english_token_utf8(t.text, false, true, false);
    });
  } else if (stage == "lowercase") {
    each([](Token& t) {
      t.text = detail::normalize_english_token_utf8(t.text, false, false, true);
    });
  } else if (stage == "stop_words") {
    std::unordered_set<std::string> words;
    for (const std::string& word : options.use_default_stop_words
                                       ? EnglishAnalyzer::default_stop_words()
                                       : options.stop_words) {
      words.insert(normalize_word(word));
    }
    StopFilter(words).apply(tokens);
  } else if (stage == "keyword_marks") {
    std::unordered_set<std::string> words;
    for (const std::string& word : options.stem_exclusion_set) words.insert(normalize_word(word));
    each([&](Token& token) { token.keyword = token.keyword || words.contains(token.text); });
  } else if (stage == "stemming") {
    PorterStemFilter().apply(tokens);
  } else if (stage == "folding") {
    AsciiFoldingFilter().apply(tokens);
  } else {
    FAIL() << "a stage this test does not know: " << stage;
  }
}

// The stages that are on, in the order `order` gives their names.
std::vector<Token> stages_in_order(const std::vector<std::string_view>& order,
                                   const EnglishAnalyzerOptions& options,
                                   std::vector<Token> tokens) {
  for (const std::string_view stage : order) {
    for (const EnglishAnalyzerOption& option : kEnglishAnalyzerOptions) {
      if (option.stage != stage) continue;
      const bool on =
          option.flag != nullptr ? options.*option.flag : !(options.*option.words).empty();
      if (on) run_stage(stage, options, tokens);
    }
  }
  return tokens;
}

// stage_order is the order the chain runs its stages in: the chain gives
// what the single stages give applied in the table's order, and the words
// here tell every two neighbouring stages apart (but the pairs that give the
// same whichever comes first), so a table or a chain that swaps two fails.
// Word parts cut tokens before the chain; their place is held by the parts
// tests (english_analyzer_parts and test_word_parts.py).
TEST(EnglishAnalyzer, StagesRunInTheTablesOrder) {
  std::vector<const EnglishAnalyzerOption*> rows;
  for (const EnglishAnalyzerOption& option : kEnglishAnalyzerOptions) {
    if (option.stage_order > 0 && option.stage != "word_parts") rows.push_back(&option);
  }
  std::sort(rows.begin(), rows.end(),
            [](const auto* a, const auto* b) { return a->stage_order < b->stage_order; });
  std::vector<std::string_view> order;
  for (const EnglishAnalyzerOption* row : rows) order.push_back(row->stage);

  EnglishAnalyzerOptions options;
  options.ascii_folding = true;
  options.unify_apostrophes = true;
  options.stem_exclusion_set = {"running"};
  std::vector<Token> tokens;
  for (const std::string_view word :
       {"The", "dog\xEF\xBC\x87s", "dog'\xEF\xBD\x93", "Running", "DOG'S", "na\xC3\xAFvely",
        "caf\xC3\xA9s", "Dogs\xE2\x80\x99", "\xC3\x89LAN", "flies", "b\xC3\xAFking"}) {
    tokens.push_back(make_token(std::string(word)));
  }
  std::vector<Token> chain = tokens;
  EnglishAnalyzer(options).apply_token_filters(chain);
  EXPECT_EQ(render(chain), render(stages_in_order(order, options, tokens)));

  // Neighbours whose order no text can show: NFKC makes neither of the
  // marks the apostrophe stage reads, the possessive is 's or 'S and no
  // letter lowercases to s but S, and a stop word is removed whatever its
  // mark.
  const std::vector<std::pair<std::string_view, std::string_view>> commuting = {
      {"apostrophes", "normalization"},
      {"possessive", "lowercase"},
      {"stop_words", "keyword_marks"}};
  for (std::size_t k = 0; k + 1 < order.size(); ++k) {
    const std::pair<std::string_view, std::string_view> pair{order[k], order[k + 1]};
    if (std::find(commuting.begin(), commuting.end(), pair) != commuting.end()) continue;
    std::vector<std::string_view> swapped = order;
    std::swap(swapped[k], swapped[k + 1]);
    EXPECT_NE(render(stages_in_order(swapped, options, tokens)), render(chain))
        << "no word tells " << order[k] << " and " << order[k + 1] << " apart";
  }
}

TEST(EnglishAnalyzer, CutsTokensAt255CodeUnits) {
  const EnglishAnalyzer analyzer;
  const std::vector<Token> tokens = analyzer.analyze(std::string(300, 'x'));
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(render(tokens[0]), std::string(255, 'x') + "@0[0,255)+1");
  EXPECT_EQ(render(tokens[1]), std::string(45, 'x') + "@1[255,300)+1");
}

// collect_terms and analyze_terms walk the text once with no token vector;
// whatever the options, they must give exactly the texts of analyze's tokens.
TEST(EnglishAnalyzer, CollectTermsGivesTheTermsOfAnalyze) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  const std::vector<std::string> texts = {
      "",
      "The dog's bowl, and THE Dogs' bowls: running generalizations!",
      "the and of a",
      "foo:bar 1:2 a::b x:1 :lead trail: mailto:someone@example.com",
      "__init__ ___ _x_ snake_case",
      std::string(300, 'x') + " " + std::string(600, 'Y'),
      std::string(254, 'a') + emoji + "b",  // the cut at 255 halves the pair
      "x\xFFy \xC3 caf\xC3\xA9s Stra\xC3\x9F"
      "e na\xC3\xAFve \xC3\x80\xC3\x89",
      "\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3 \xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82 "
      "\xD0\xBC\xD0\xB8\xD1\x80 \xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD John\xE2\x80\x99s",
      std::string(40, '\0') + "word" + "\r\n\t" + emoji,
  };
  // More stop words than fit a small table, some longer than eight bytes and
  // sharing their first eight.
  std::unordered_set<std::string> many_stop_words = {"dog", "bowl", "generalization",
                                                     "generalizations", "caf\xC3\xA9s"};
  for (int i = 0; i < 100; ++i) many_stop_words.insert("w" + std::to_string(i));

  for (int flags = 0; flags < 256; ++flags) {
    EnglishAnalyzerOptions options = stages_from_bits(flags);
    if ((flags & 64) != 0) options.stem_exclusion_set = {"running", "Generalizations", "bowls"};
    if ((flags & 128) != 0) {
      options.use_default_stop_words = false;
      options.stop_words = many_stop_words;
    }
    const EnglishAnalyzer analyzer(options);
    for (const std::string& text : texts) {
      PackedTerms terms;
      terms.push_back("before");  // collect_terms appends
      analyzer.collect_terms(text, terms);
      std::vector<std::string> expected = token_texts(analyzer, text);
      ASSERT_EQ(analyzer.analyze_terms(text), expected) << "flags " << flags << ", text " << text;
      expected.insert(expected.begin(), "before");
      ASSERT_EQ(terms.to_vector(), expected) << "flags " << flags << ", text " << text;
    }
  }
}

// A long text repeats its words, and the chain reuses what it made of a word
// the last time (within one call only); every repetition, eviction and word
// too long to keep must still give the term the word gets on its own.
TEST(EnglishAnalyzer, CollectTermsOnLongTextsWithRepeatedWords) {
  std::string text;
  const std::vector<std::string> words = {"The",
                                          "the",
                                          "THE",
                                          "dog's",
                                          "Dogs",
                                          "running",
                                          "Running",
                                          "generalizations",
                                          "generalization",
                                          "generalizer",
                                          "abcdefgh_one",
                                          "abcdefgh_two",
                                          "sixteen_bytes_xx",
                                          "seventeen_bytes_x",
                                          "caf\xC3\xA9s",
                                          "\xEF\xAC\x83x",
                                          "Stra\xC3\x9F"
                                          "e",
                                          "foo:bar",
                                          "a",
                                          "it's",
                                          "hopping",
                                          "n\xC3\xA4ive",
                                          "1984"};
  for (int i = 0; text.size() < 200 * 1024; ++i) {
    text += words[static_cast<std::size_t>(i) % words.size()];
    text += ' ';
    text += "w" + std::to_string(i % 9000);  // thousands of words: slots are shared
    text += i % 7 == 0 ? ".\n" : " ";
  }
  for (int flags = 0; flags < 16; ++flags) {
    EnglishAnalyzerOptions options;
    options.lowercase = (flags & 1) != 0;
    options.english_possessive = (flags & 2) != 0;
    options.ascii_folding = (flags & 4) != 0;
    if ((flags & 8) != 0) {
      options.stem_exclusion_set = {"running", "w17"};
      options.use_default_stop_words = false;
      options.stop_words = {"dog", "w5", "generalizations", "sixteen_bytes_xx"};
    }
    const EnglishAnalyzer analyzer(options);
    // Lines end words, so the terms of the lines analyzed one by one (each
    // too short for words to be reused) are the terms of the whole text.
    std::vector<std::string> expected;
    for (std::size_t begin = 0; begin < text.size();) {
      const std::size_t end = std::min(text.find('\n', begin), text.size());
      for (std::string& term : token_texts(analyzer, text.substr(begin, end - begin))) {
        expected.push_back(std::move(term));
      }
      begin = end + 1;
    }
    PackedTerms terms;
    analyzer.collect_terms(text, terms);
    ASSERT_EQ(terms.to_vector(), expected) << "flags " << flags;
    ASSERT_EQ(analyzer.analyze_terms(text), expected) << "flags " << flags;
  }
}

struct NormalizeCase {
  const char* name;
  std::function<void(EnglishAnalyzerOptions&)> change;
  std::string text;
  std::string expected;
};

TEST(EnglishAnalyzer, NormalizeWorksOnTheWholeText) {
  // "ＡＢＣ" is U+FF21 U+FF22 U+FF23; "ａｂｃ" their lowercase forms.
  const std::string fullwidth_abc = "\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3";
  const std::vector<NormalizeCase> cases = {
      {"NFKC and lowercase; possessive, stop words and punctuation stay",
       [](EnglishAnalyzerOptions&) {}, fullwidth_abc + " DOG'S, the", "abc dog's, the"},
      {"no NFKC", [](EnglishAnalyzerOptions& o) { o.unicode_normalization = false; },
       fullwidth_abc + " DOG'S", "\xEF\xBD\x81\xEF\xBD\x82\xEF\xBD\x83 dog's"},
      {"no lowercasing", [](EnglishAnalyzerOptions& o) { o.lowercase = false; },
       fullwidth_abc + " DOG'S", "ABC DOG'S"},
      {"folding", [](EnglishAnalyzerOptions& o) { o.ascii_folding = true; }, "Caf\xC3\xA9", "cafe"},
      {"every step off",
       [](EnglishAnalyzerOptions& o) {
         o.unicode_normalization = false;
         o.lowercase = false;
       },
       fullwidth_abc + " Running", fullwidth_abc + " Running"},
      {"empty text", [](EnglishAnalyzerOptions&) {}, "", ""},
  };
  for (const NormalizeCase& c : cases) {
    EnglishAnalyzerOptions options;
    c.change(options);
    EXPECT_EQ(EnglishAnalyzer(options).normalize(c.text), c.expected) << c.name;
  }
}

// for_each_term gives collect_terms' terms, each with the bytes of the text
// it was made from, rendered term[start,end) in bytes.
TEST(EnglishAnalyzer, ForEachTermGivesTheBytesOfEachTerm) {
  const std::string long_word = std::string(254, 'a') + "\xF0\x90\x90\x80" + "bb";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"The dog's bowl", "dog[4,9) bowl[10,14)"},
      // é is two bytes, each fullwidth letter three.
      {"Caf\xC3\xA9 \xEF\xBC\xA6\xEF\xBD\x95\xEF\xBD\x8C\xEF\xBD\x8C",
       "caf\xC3\xA9[0,5) full[6,18)"},
      // An ill-formed byte is a U+FFFD of its own between the words.
      {"x\xFF"
       "y z",
       "x[0,1) y[2,3) z[4,5)"},
      {"foo:bar, it's", "foo:bar[0,7)"},
  };
  const EnglishAnalyzer analyzer;
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(testing::render_term_bytes(analyzer, text), expected) << text;
  }
  // A word cut between the two units of a character outside the Basic
  // Multilingual Plane: both pieces take that character's four bytes.
  std::vector<std::pair<std::size_t, std::size_t>> bounds;
  std::vector<std::string> terms;
  analyzer.for_each_term(long_word, [&](std::string_view term, std::size_t start, std::size_t end) {
    terms.emplace_back(term);
    bounds.emplace_back(start, end);
  });
  PackedTerms collected;
  analyzer.collect_terms(long_word, collected);
  EXPECT_EQ(terms, collected.to_vector());
  EXPECT_EQ(bounds, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 258}, {254, 260}}));
}

// A text past ICU's limit is refused by its length before any byte of it is
// read or copied: the view below claims more bytes than its buffer holds, so
// reading them would fault (and AddressSanitizer would name the read).
TEST(EnglishAnalyzer, RefusesOversizedTextBeforeReadingIt) {
  const std::string buffer(64, 'a');
  const std::string_view oversized(buffer.data(), detail::kMaxIcuTextBytes + 1);
  const EnglishAnalyzer analyzer;
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"analyze", [&] { analyzer.analyze(oversized); }},
      {"analyze_terms", [&] { analyzer.analyze_terms(oversized); }},
      {"apply_char_filters", [&] { analyzer.apply_char_filters(oversized); }},
      {"collect_terms",
       [&] {
         PackedTerms terms;
         analyzer.collect_terms(oversized, terms);
       }},
      {"tokenize", [&] { StandardTokenizer().tokenize(oversized); }},
  };
  for (const auto& [name, call] : calls) {
    EXPECT_THROW(call(), std::length_error) << name;
  }
}

// Each thread remembers what a chain made of the words it met, per chain:
// analyzers of different options used by turns on one thread (more of them
// than a thread keeps tables for) must each give what they give alone.
TEST(EnglishAnalyzer, AnalyzersUsedByTurnsKeepTheirOwnResults) {
  std::vector<EnglishAnalyzerOptions> configurations(5);
  configurations[1].stemming = false;
  configurations[2].lowercase = false;
  configurations[3].stop_filter = false;
  configurations[4].stem_exclusion_set = {"running"};
  const std::string text = "The Running dogs were running; THE dog's RUNS ran";
  std::vector<std::vector<std::string>> alone;
  for (const EnglishAnalyzerOptions& options : configurations) {
    // A thread of its own: its memo has met no other chain.
    std::thread([&] { alone.push_back(EnglishAnalyzer(options).analyze_terms(text)); }).join();
  }
  std::vector<EnglishAnalyzer> analyzers(configurations.begin(), configurations.end());
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < analyzers.size(); ++i) {
      EXPECT_EQ(analyzers[i].analyze_terms(text), alone[i]) << "analyzer " << i;
      PackedTerms terms;
      analyzers[i].collect_terms(text, terms);
      EXPECT_EQ(terms.to_vector(), alone[i]) << "analyzer " << i;
    }
  }
}

TEST(EnglishAnalyzer, DefaultStopWords) {
  const std::unordered_set<std::string>& words = EnglishAnalyzer::default_stop_words();
  EXPECT_EQ(&words, &EnglishAnalyzer::default_stop_words());
  EXPECT_EQ(words, (std::unordered_set<std::string>{
                       "a",    "an",   "and",  "are",  "as",   "at",    "be",   "but",   "by",
                       "for",  "if",   "in",   "into", "is",   "it",    "no",   "not",   "of",
                       "on",   "or",   "such", "that", "the",  "their", "then", "there", "these",
                       "they", "this", "to",   "was",  "will", "with"}));
  EXPECT_EQ(words.size(), 33u);
}

TEST(EnglishAnalyzer, OneAnalyzerServesSeveralThreads) {
  const EnglishAnalyzer analyzer;
  const std::string text = "The quick brown fox's jumps over the lazy dogs, caf\xC3\xA9s included";
  const std::string expected = render(analyzer.analyze(text));
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (std::string& result : results) {
    threads.emplace_back([&analyzer, &text, &result] {
      for (int i = 0; i < 50; ++i) result = render(analyzer.analyze(text));
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
}  // namespace wordmill

// The table of options is what every tool sets options from: each row holds
// the member of its kind and no other, and the stages have each their own
// place, 1 to their count.
TEST(EnglishAnalyzerOptionsTable, RowsHoldTheMemberOfTheirKind) {
  using wordmill::EnglishOptionKind;
  std::vector<int> orders;
  for (const wordmill::EnglishAnalyzerOption& option : wordmill::kEnglishAnalyzerOptions) {
    const int members = (option.flag != nullptr) + (option.words != nullptr) +
                        (option.choice != nullptr) + (option.mapping != nullptr);
    EXPECT_EQ(members, 1) << option.name;
    switch (option.kind) {
      case EnglishOptionKind::kSwitch:
        EXPECT_NE(option.flag, nullptr) << option.name;
        EXPECT_TRUE(option.file_argument.empty()) << option.name;
        break;
      case EnglishOptionKind::kWords:
        EXPECT_NE(option.words, nullptr) << option.name;
        EXPECT_FALSE(option.file_argument.empty()) << option.name;
        break;
      case EnglishOptionKind::kChoice:
        EXPECT_NE(option.choice, nullptr) << option.name;
        EXPECT_FALSE(option.choices.empty()) << option.name;
        EXPECT_EQ(wordmill::EnglishAnalyzerOptions{}.*option.choice, option.choices[0]);
        break;
      case EnglishOptionKind::kMapping:
        EXPECT_NE(option.mapping, nullptr) << option.name;
        EXPECT_FALSE(option.file_argument.empty()) << option.name;
        break;
    }
    EXPECT_EQ(option.stage.empty(), option.stage_order == 0) << option.name;
    if (option.stage_order != 0) orders.push_back(option.stage_order);
    EXPECT_FALSE(option.argument.empty()) << option.name;
    EXPECT_FALSE(option.help.empty()) << option.name;
    EXPECT_EQ(wordmill::find_english_option(option.name), &option);
  }
  std::sort(orders.begin(), orders.end());
  for (std::size_t k = 0; k < orders.size(); ++k) EXPECT_EQ(orders[k], static_cast<int>(k) + 1);
}

namespace wordmill {
namespace {

// A derived analyzer's hooks apply to its terms too: analyze_terms (and the
// term extractor and query analyzer through it) take analyze's way for it.
class ShoutingAnalyzer : public EnglishAnalyzer {
 public:
  void apply_token_filters(std::vector<Token>& tokens) const override {
    EnglishAnalyzer::apply_token_filters(tokens);
    for (Token& token : tokens) token.text += "!";
  }
};

TEST(EnglishAnalyzer, ADerivedAnalyzersHooksApplyToItsTerms) {
  const ShoutingAnalyzer analyzer;
  EXPECT_EQ(analyzer.analyze_terms("The dog's bowls"), (std::vector<std::string>{"dog!", "bowl!"}));
  const TermExtractor extractor(analyzer, TermExtractionOptions{});
  EXPECT_EQ(extractor.extract("The dog's bowls"), (std::vector<std::string>{"dog!", "bowl!"}));
}

}  // namespace
}  // namespace wordmill
