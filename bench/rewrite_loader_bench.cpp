// Rule files of growing size, loaded whole: time and bytes per second should
// scale linearly with the number of rules.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "scratch_directory.h"
#include "wordmill/query/rewrite_loader.h"

namespace {

namespace fs = std::filesystem;

/// Rule text in the shapes real files have: the three operators, comments,
/// multi-word texts, a rule spanning two lines and blank lines.
std::string make_rule_text(std::int64_t rule_count) {
  std::string text = "# generated rules\n\n";
  for (std::int64_t i = 0; i < rule_count; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 4) {
      case 0:
        text += "term" + n + " -> canonical term " + n + ";\n";
        break;
      case 1:
        text += "word" + n + ", variant" + n + " => equivalent" + n + ";  # why it is equal\n";
        break;
      case 2:
        text += "phrase " + n + "\n  ~> expanded phrase " + n + " with more words;\n";
        break;
      default:
        text += "\n# section " + n + "\nshort" + n + "->s" + n + ";\r\n";
        break;
    }
  }
  return text;
}

void BM_LoadRuleFile(benchmark::State& state) {
  const std::int64_t rule_count = state.range(0);
  const wordmill::testing::ScratchDirectory directory("wordmill-rewrite-bench-");
  const std::string text = make_rule_text(rule_count);
  const fs::path file = directory.write("rules.rules", text);

  const wordmill::query::RewriteLoader loader;
  std::size_t loaded = 0;
  for (auto _ : state) {
    const auto definitions = loader.load_file(file);
    loaded = definitions.size();
    benchmark::DoNotOptimize(definitions.data());
  }
  if (loaded != static_cast<std::size_t>(rule_count)) {
    state.SkipWithError("the rule file did not load every rule");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["rules_per_s"] = benchmark::Counter(static_cast<double>(rule_count),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LoadRuleFile)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

void BM_ParseRuleText(benchmark::State& state) {
  const std::int64_t rule_count = state.range(0);
  const std::string text = make_rule_text(rule_count);
  const wordmill::query::RewriteLoader loader;
  for (auto _ : state) {
    const auto definitions = loader.parse(text);
    benchmark::DoNotOptimize(definitions.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["rules_per_s"] = benchmark::Counter(static_cast<double>(rule_count),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ParseRuleText)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
