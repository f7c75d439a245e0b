// Time to validate large rule sets. Every pass is linear in the rule count,
// so a million rules should take about ten times as long as 100,000.
//
// The analyzer lowercases and splits at spaces and hyphens; the figures
// include analyzing every rule twice.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "split_analyzer.h"
#include "wordmill/query/rewrite_validator.h"

namespace {

using wordmill::query::QueryAnalysisOptions;
using wordmill::query::RewriteDefinition;
using wordmill::query::RewriteKind;
using wordmill::query::RewriteValidator;
using wordmill::testing::SplitAnalyzer;

// Blocks of eight rules that give every pass work: a canonical chain of four
// rules (every hundredth block closes it into a cycle), a canonical rule that
// repeats one of the chain under different case (shadowed, or in every
// fiftieth block conflicting), and three alternatives for one match of which
// two are duplicates and two differ only in kind.
std::vector<RewriteDefinition> make_rules(std::size_t count) {
  std::vector<RewriteDefinition> rules;
  rules.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t block = i / 8;
    const std::size_t slot = i % 8;
    const std::string prefix = "w" + std::to_string(block) + "-";
    RewriteDefinition rule;
    rule.kind = RewriteKind::CANONICAL;
    if (slot < 4) {
      const std::size_t next = slot == 3 && block % 100 == 0 ? 0 : slot + 1;
      rule.match = prefix + std::to_string(slot) + " term";
      rule.rewrite = prefix + std::to_string(next) + " term";
    } else if (slot == 4) {
      rule.match = "W" + std::to_string(block) + "-1 TERM";
      rule.rewrite = block % 50 == 0 ? "other" : prefix + "2 term";
    } else {
      rule.match = "alt" + std::to_string(block);
      rule.rewrite = (slot == 7 ? "Target" : "target") + std::to_string(block);
      rule.kind = slot == 6 ? RewriteKind::EXPANSION : RewriteKind::EQUIVALENT;
    }
    rules.push_back(std::move(rule));
  }
  return rules;
}

void BM_Validate(benchmark::State& state) {
  const SplitAnalyzer analyzer;
  const RewriteValidator validator(analyzer);
  QueryAnalysisOptions options;
  options.rewrites = make_rules(static_cast<std::size_t>(state.range(0)));
  std::size_t issues = 0;
  for (auto _ : state) {
    const auto result = validator.validate(options);
    issues = result.issues.size();
    benchmark::DoNotOptimize(issues);
  }
  state.counters["issues"] = static_cast<double>(issues);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Validate)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
