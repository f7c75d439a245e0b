// Cost of analyzing one query as the rule set grows. Rule look-ups go through
// an index on the analyzed match terms, so the per-query figures for 10,
// 10,000 and 100,000 rules should stay close to each other, also with
// adjacent clauses joined.
//
// The main analyzer lowercases and splits at spaces and hyphens, so the
// figures show the query analyzer's own work rather than tokenization; one
// run repeats the query figures with the English analyzer.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "split_analyzer.h"
#include "wordmill/analyzer.h"
#include "wordmill/english_analyzer.h"
#include "wordmill/query/query_analyzer.h"

namespace {

using wordmill::query::AnalyzedClause;
using wordmill::query::QueryAnalysisOptions;
using wordmill::query::QueryAnalyzer;
using wordmill::query::RewriteDefinition;
using wordmill::query::RewriteKind;
using wordmill::testing::SplitAnalyzer;

// Rule i matches "word<i>" (every fifth rule the phrase "word<i> extra"). A
// third of the rules are canonical and form chains of three, the rest offer
// alternatives, two rules per match.
std::vector<RewriteDefinition> make_rules(std::size_t count) {
  std::vector<RewriteDefinition> rules;
  rules.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string word = "word" + std::to_string(i / 2);
    RewriteDefinition rule;
    if (i % 3 == 0) {
      rule.match = i % 5 == 0 ? word + " extra" : word;
      rule.rewrite = i % 9 == 0 ? "canon" + std::to_string(i) : "word" + std::to_string(i / 2 + 1);
      rule.kind = RewriteKind::CANONICAL;
    } else {
      rule.match = word;
      rule.rewrite = "alt" + std::to_string(i) + " Alt" + std::to_string(i % 7);
      rule.kind = i % 2 == 0 ? RewriteKind::EQUIVALENT : RewriteKind::EXPANSION;
    }
    rules.push_back(std::move(rule));
  }
  return rules;
}

// Queries spread over the whole rule range, with clauses that match nothing.
std::vector<std::string> make_queries(std::size_t rule_count) {
  std::vector<std::string> queries;
  const std::size_t words = rule_count / 2 + 1;
  for (std::size_t q = 0; q < 64; ++q) {
    const std::size_t a = (q * 7919) % words;
    const std::size_t b = (q * 104729 + 13) % words;
    queries.push_back("+word" + std::to_string(a) + " \"word" + std::to_string(b) +
                      " extra\" -unknown word" + std::to_string((a + b) % words) + " plain");
  }
  return queries;
}

template <typename AnalyzerType>
void BM_AnalyzeQuery(benchmark::State& state) {
  const AnalyzerType analyzer;
  const auto rule_count = static_cast<std::size_t>(state.range(0));
  QueryAnalysisOptions options;
  options.rewrites = make_rules(rule_count);
  const QueryAnalyzer qa(analyzer, std::move(options));
  const std::vector<std::string> queries = make_queries(rule_count);
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(qa.analyze(queries[next]));
    next = (next + 1) % queries.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetLabel("per query");
}
BENCHMARK(BM_AnalyzeQuery<SplitAnalyzer>)->Arg(10)->Arg(10000)->Arg(100000);
// The same with the English analyzer, whose ICU tokenization dominates.
BENCHMARK(BM_AnalyzeQuery<wordmill::EnglishAnalyzer>)->Arg(10)->Arg(10000)->Arg(100000);

// The same with match_adjacent_clauses on and the phrase written bare. Rule
// 30m matches "word<15m> extra", so the bare "word<b> extra" joins into one
// clause; every other bare word starts a walk of the matches that ends after
// a term or two.
std::vector<std::string> make_adjacent_queries(std::size_t rule_count) {
  std::vector<std::string> queries;
  const std::size_t words = rule_count / 2 + 1;
  for (std::size_t q = 0; q < 64; ++q) {
    const std::size_t a = (q * 7919) % words;
    const std::size_t b = 15 * ((q * 104729 + 13) % (rule_count / 30 + 1));
    queries.push_back("+word" + std::to_string(a) + " word" + std::to_string(b) +
                      " extra -unknown word" + std::to_string((a + b) % words) + " plain extra");
  }
  return queries;
}

template <typename AnalyzerType>
void BM_AnalyzeQueryJoiningAdjacent(benchmark::State& state) {
  const AnalyzerType analyzer;
  const auto rule_count = static_cast<std::size_t>(state.range(0));
  QueryAnalysisOptions options;
  options.rewrites = make_rules(rule_count);
  options.match_adjacent_clauses = true;
  const QueryAnalyzer qa(analyzer, std::move(options));
  const std::vector<std::string> queries = make_adjacent_queries(rule_count);
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(qa.analyze(queries[next]));
    next = (next + 1) % queries.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetLabel("per query");
}
BENCHMARK(BM_AnalyzeQueryJoiningAdjacent<SplitAnalyzer>)->Arg(10)->Arg(10000)->Arg(100000);
BENCHMARK(BM_AnalyzeQueryJoiningAdjacent<wordmill::EnglishAnalyzer>)
    ->Arg(10)
    ->Arg(10000)
    ->Arg(100000);

// Only the rule work on already analyzed terms: canonical rewriting and
// alternatives for one clause.
void BM_RewriteClause(benchmark::State& state) {
  const SplitAnalyzer analyzer;
  const auto rule_count = static_cast<std::size_t>(state.range(0));
  QueryAnalysisOptions options;
  options.rewrites = make_rules(rule_count);
  const QueryAnalyzer qa(analyzer, std::move(options));
  std::vector<std::vector<std::string>> clauses;
  const std::size_t words = rule_count / 2 + 1;
  for (std::size_t q = 0; q < 64; ++q) {
    clauses.push_back({"word" + std::to_string((q * 7919) % words)});
  }
  std::size_t next = 0;
  for (auto _ : state) {
    AnalyzedClause clause;
    clause.terms = qa.apply_canonical_rewrites(clauses[next]);
    qa.append_rewrite_alternatives(clause);
    benchmark::DoNotOptimize(clause);
    next = (next + 1) % clauses.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetLabel("per clause");
}
BENCHMARK(BM_RewriteClause)->Arg(10)->Arg(10000)->Arg(100000);

void BM_BuildQueryAnalyzer(benchmark::State& state) {
  const SplitAnalyzer analyzer;
  const std::vector<RewriteDefinition> rules = make_rules(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    QueryAnalysisOptions options;
    options.rewrites = rules;
    const QueryAnalyzer qa(analyzer, std::move(options));
    benchmark::DoNotOptimize(&qa);
  }
}
BENCHMARK(BM_BuildQueryAnalyzer)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
