// Several threads share one analyzer, extractor, query analyzer and validator
// and use them at once. Run under ThreadSanitizer this proves the const
// operations race-free, including the first use of the default stop words
// and each thread's first tokenization (which creates its break iterator).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "wordmill/english_analyzer.h"
#include "wordmill/query/query_analyzer.h"
#include "wordmill/query/rewrite_loader.h"
#include "wordmill/query/rewrite_validator.h"
#include "wordmill/term_extractor.h"

namespace {

using namespace wordmill;
using namespace wordmill::query;

const char* const kTexts[] = {
    "The dog's bowl sat by the kitchen door",
    "Søren's café serves naïve crêpes; ﬁnest ＡＢＣ",
    "Generalizations about organizations: e-mail:support 10:30",
    "日本語のテキスト and Ελληνικά and кириллица",
};

const char* const kRules =
    "tv -> television; big apple -> nyc; nyc ~> new york city;"
    "car => automobile; car ~> auto; a -> b; b -> a;";

struct Outcome {
  std::vector<std::vector<std::string>> terms;
  std::vector<std::vector<std::string>> extracted;
  std::vector<std::size_t> clause_counts;
  std::size_t issues = 0;
  bool operator==(const Outcome&) const = default;
};

Outcome run_all(const EnglishAnalyzer& analyzer, const TermExtractor& extractor,
                const QueryAnalyzer& query_analyzer, const RewriteValidator& validator,
                const std::vector<RewriteDefinition>& rules) {
  Outcome outcome;
  for (const char* text : kTexts) {
    outcome.terms.push_back(analyzer.analyze_terms(text));
    outcome.extracted.push_back(extractor.extract(text));
    outcome.clause_counts.push_back(query_analyzer.analyze(text).clauses.size());
  }
  outcome.issues = validator.validate(rules).issues.size();
  return outcome;
}

TEST(Concurrency, SharedObjectsServeManyThreadsAtOnce) {
  // Made before any other use of the default stop words in this process, so
  // that the threads below race on its first use.
  std::vector<std::thread> threads;
  std::vector<std::size_t> stop_word_counts(4);
  for (std::size_t i = 0; i < stop_word_counts.size(); ++i) {
    threads.emplace_back(
        [&, i] { stop_word_counts[i] = EnglishAnalyzer::default_stop_words().size(); });
  }
  for (std::thread& thread : threads) thread.join();
  threads.clear();
  for (const std::size_t count : stop_word_counts) EXPECT_EQ(count, 33u);

  EnglishAnalyzerOptions options;
  options.ascii_folding = true;
  const EnglishAnalyzer analyzer(options);
  TermExtractionOptions extraction;
  extraction.min_term_length = 2;
  const TermExtractor extractor(analyzer, extraction);
  const std::vector<RewriteDefinition> rules = RewriteLoader().parse(kRules);
  QueryAnalysisOptions query_options;
  query_options.rewrites = rules;
  const QueryAnalyzer query_analyzer(analyzer, query_options);
  const RewriteValidator validator(analyzer);

  // Each worker's first call is its thread's first tokenization.
  constexpr int kThreads = 4;
  constexpr int kRounds = 20;
  std::vector<Outcome> outcomes(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        outcomes[t] = run_all(analyzer, extractor, query_analyzer, validator, rules);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  const Outcome expected = run_all(analyzer, extractor, query_analyzer, validator, rules);
  EXPECT_EQ(expected.terms[0], (std::vector<std::string>{"dog", "bowl", "sat", "kitchen", "door"}));
  EXPECT_GT(expected.issues, 0u);  // the a -> b, b -> a cycle at least
  for (const Outcome& outcome : outcomes) EXPECT_EQ(outcome, expected);
}

}  // namespace
