// Throughput of the analysis chain against the bare ICU word break iterator,
// on English prose and on a mixed-script text made from it.
//
//   build/bench/analysis_bench                       # corpus if made, else the sample
//   build/bench/analysis_bench --corpus=FILE         # any UTF-8 prose file
//   build/bench/analysis_bench --text_kib=64         # size of the texts of the _64k rows
//   build/bench/analysis_bench --benchmark_repetitions=3
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
//
// Two ways to hand the prose over. T = english: the whole corpus as one text
// (30 MB, one call). T = english_64k, mixed_64k: the corpus cut at line ends
// into texts of about 64 KiB, a long document each, one call per text; the
// floor is measured over the same texts. For one 30 MB text the vector of
// four million 72-byte tokens that the interface returns is 290 MB of fresh
// memory per call, and its page faults and cache misses weigh as much as the
// work per token; documents show the work per token.
//
// Rows (each reports MB/s as bytes_per_second and tokens/s, the tokenizer's
// token count of the same texts, so that rows on one text compare directly):
//   icu_floor/T    UTF-8 to UTF-16, then next() and getRuleStatus() over the
//                  text: what any ICU word segmentation costs at least
//   tokenizer/T    StandardTokenizer::tokenize
//   chain/T        the default EnglishAnalyzer's analyze
//   chain_fold/T   the same with ascii_folding on
//   terms/T        the default EnglishAnalyzer's collect_terms into a new
//                  PackedTerms per call: the same terms as analyze_terms,
//                  without the token vector
//   porter_stem/words   detail::porter_stem on every word of the prose (words/s)
//   ascii_fold/foreign  detail::ascii_fold_utf8 on the mixed text's non-ASCII words
//   paired/split_vs_chain, paired/split_terms_vs_terms: analyze and
//                  collect_terms with split_word_parts on over the default's
//   paired/X_vs_Y/T  Y and X run alternately on each text of T, timed apart
//                  (thread CPU time); reports each one's MB/s and X's speed
//                  over Y's. On a shared, busy machine separate rows run
//                  seconds apart under different loads; the paired ratios
//                  are the figures to compare, and the summary lines give them.
//   check/...      the same operations on the committed sample as one text,
//                  whose results must match fixed counts and digests: a row
//                  that reports an error means the analysis changed its output
// After the rows, tables of the medians and the ratios that matter.
#include <benchmark/benchmark.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "analysis_inputs.h"
#include "wordmill/english_analyzer.h"
#include "wordmill/porter_stemmer.h"
#include "wordmill/standard_tokenizer.h"
#include "wordmill/text.h"

namespace {

using namespace wordmill;
using wordmill::bench::digest_tokens;
using wordmill::bench::hex64;

// Results on bench/data/english_sample.txt (and the mixed text and word list
// made from it) that every change must keep. Counts are tokens (or words);
// digests are bench::Digest over every token field (or every stem).
struct Expected {
  std::size_t count;
  std::uint64_t digest;
};
constexpr Expected kSampleTokenizer{34803, 0x1c072db24c96ce50ULL};
constexpr Expected kSampleChain{25607, 0x947b9b4b85121160ULL};
constexpr Expected kSampleChainFoldMixed{29479, 0x9a877ac609e5c407ULL};
constexpr Expected kSampleStems{33450, 0xf79aead627731ad7ULL};

struct Text {
  std::string name;
  std::string bytes;
  std::vector<std::string_view> pieces;  // the texts handed over, one call each
  std::size_t tokens = 0;  // the tokenizer's token count over the pieces, the tokens/s unit
};

// `bytes` as one piece, or cut after the first line end at or past every
// `piece_bytes`.
std::vector<std::string_view> cut(const std::string& bytes, std::size_t piece_bytes) {
  std::vector<std::string_view> pieces;
  const std::string_view all = bytes;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.size();
    if (piece_bytes != 0 && all.size() - start > piece_bytes) {
      const std::size_t line_end = all.find('\n', start + piece_bytes - 1);
      if (line_end != std::string_view::npos) end = line_end + 1;
    }
    pieces.push_back(all.substr(start, end - start));
    start = end;
  }
  return pieces;
}

void set_rates(benchmark::State& state, std::size_t bytes, std::size_t tokens) {
  const auto iterations = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
  state.counters["tokens"] =
      benchmark::Counter(static_cast<double>(tokens) * iterations, benchmark::Counter::kIsRate);
}

EnglishAnalyzer make_analyzer(bool folding) {
  EnglishAnalyzerOptions options;
  options.ascii_folding = folding;
  return EnglishAnalyzer(options);
}

void icu_floor(benchmark::State& state, const Text* text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> iterator(
      icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !iterator) {
    state.SkipWithError("no ICU word break iterator");
    return;
  }
  for (auto _ : state) {
    for (const std::string_view piece : text->pieces) {
      const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
          icu::StringPiece(piece.data(), static_cast<std::int32_t>(piece.size())));
      iterator->setText(source);
      std::int64_t words = 0;
      iterator->first();
      for (std::int32_t end = iterator->next(); end != icu::BreakIterator::DONE;
           end = iterator->next()) {
        words += iterator->getRuleStatus() >= 100;
      }
      benchmark::DoNotOptimize(words);
    }
  }
  set_rates(state, text->bytes.size(), text->tokens);
}

void tokenizer(benchmark::State& state, const Text* text) {
  const StandardTokenizer tokenizer(255);
  for (auto _ : state) {
    for (const std::string_view piece : text->pieces) {
      std::vector<Token> tokens = tokenizer.tokenize(piece);
      benchmark::DoNotOptimize(tokens.data());
    }
  }
  set_rates(state, text->bytes.size(), text->tokens);
}

void chain(benchmark::State& state, const Text* text, bool folding) {
  const EnglishAnalyzer analyzer = make_analyzer(folding);
  std::size_t terms = 0;
  for (auto _ : state) {
    terms = 0;
    for (const std::string_view piece : text->pieces) {
      std::vector<Token> tokens = analyzer.analyze(piece);
      terms += tokens.size();
      benchmark::DoNotOptimize(tokens.data());
    }
  }
  set_rates(state, text->bytes.size(), text->tokens);
  state.counters["terms"] = static_cast<double>(terms);
}

void terms(benchmark::State& state, const Text* text) {
  const EnglishAnalyzer analyzer = make_analyzer(false);
  std::size_t count = 0;
  for (auto _ : state) {
    count = 0;
    for (const std::string_view piece : text->pieces) {
      PackedTerms collected;
      analyzer.collect_terms(piece, collected);
      count += collected.size();
      benchmark::DoNotOptimize(collected);
    }
  }
  set_rates(state, text->bytes.size(), text->tokens);
  state.counters["terms"] = static_cast<double>(count);
}

// Thread CPU time in seconds.
double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

using Operation = std::function<void(std::string_view)>;

// Runs `first` and `second` on each text in turn (which one goes first
// alternates) and reports the speed of `second` over that of `first` as the
// counter "ratio". The two meet the machine at nearly the same moment, which
// on a shared, busy machine is what makes their ratio fair; rows of their
// own run seconds apart. Also reports each one's MB/s.
void paired(benchmark::State& state, const Text* text, const Operation& first,
            const Operation& second) {
  double first_seconds = 0;
  double second_seconds = 0;
  bool first_leads = true;
  const auto timed = [](const Operation& operation, std::string_view piece) {
    const double start = thread_seconds();
    operation(piece);
    return thread_seconds() - start;
  };
  for (auto _ : state) {
    for (const std::string_view piece : text->pieces) {
      if (first_leads) {
        first_seconds += timed(first, piece);
        second_seconds += timed(second, piece);
      } else {
        second_seconds += timed(second, piece);
        first_seconds += timed(first, piece);
      }
      first_leads = !first_leads;
    }
  }
  const double megabytes =
      static_cast<double>(text->bytes.size()) * static_cast<double>(state.iterations()) / 1e6;
  state.counters["ratio"] = first_seconds / second_seconds;
  state.counters["first_MB/s"] = megabytes / first_seconds;
  state.counters["second_MB/s"] = megabytes / second_seconds;
}

// The floor's loop as an operation, on an iterator of its own.
Operation floor_operation() {
  UErrorCode status = U_ZERO_ERROR;
  std::shared_ptr<icu::BreakIterator> iterator(
      icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !iterator) throw std::runtime_error("no ICU word break iterator");
  return [iterator](std::string_view piece) {
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(piece.data(), static_cast<std::int32_t>(piece.size())));
    iterator->setText(source);
    std::int64_t words = 0;
    iterator->first();
    for (std::int32_t end = iterator->next(); end != icu::BreakIterator::DONE;
         end = iterator->next()) {
      words += iterator->getRuleStatus() >= 100;
    }
    benchmark::DoNotOptimize(words);
  };
}

Operation chain_operation(bool folding) {
  auto analyzer = std::make_shared<const EnglishAnalyzer>(make_analyzer(folding));
  return [analyzer](std::string_view piece) {
    std::vector<Token> tokens = analyzer->analyze(piece);
    benchmark::DoNotOptimize(tokens.data());
  };
}

// The default analyzer, or the same with split_word_parts on.
std::shared_ptr<const EnglishAnalyzer> shared_analyzer(bool split_word_parts) {
  EnglishAnalyzerOptions options;
  options.split_word_parts = split_word_parts;
  return std::make_shared<const EnglishAnalyzer>(options);
}

Operation split_chain_operation() {
  auto analyzer = shared_analyzer(true);
  return [analyzer](std::string_view piece) {
    std::vector<Token> tokens = analyzer->analyze(piece);
    benchmark::DoNotOptimize(tokens.data());
  };
}

Operation terms_operation(bool split_word_parts = false) {
  auto analyzer = shared_analyzer(split_word_parts);
  return [analyzer](std::string_view piece) {
    PackedTerms collected;
    analyzer->collect_terms(piece, collected);
    benchmark::DoNotOptimize(collected);
  };
}

void porter_stem_words(benchmark::State& state, const std::vector<std::string>* words,
                       std::size_t bytes) {
  for (auto _ : state) {
    for (const std::string& word : *words) {
      std::string stem = detail::porter_stem(word);
      benchmark::DoNotOptimize(stem.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
  state.counters["words"] = benchmark::Counter(
      static_cast<double>(words->size()) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

void ascii_fold_words(benchmark::State& state, const std::vector<std::string>* words) {
  std::size_t bytes = 0;
  for (const std::string& word : *words) bytes += word.size();
  for (auto _ : state) {
    for (const std::string& word : *words) {
      std::string folded = detail::ascii_fold_utf8(word);
      benchmark::DoNotOptimize(folded.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
  state.counters["words"] = benchmark::Counter(
      static_cast<double>(words->size()) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

// Runs `run` once, checks the count and digest that `summarize` makes of its
// result against `expected`, then times `run` alone. A mismatch stops the
// row with an error naming both values.
template <typename Run, typename Summarize>
void checked(benchmark::State& state, const Expected& expected, std::size_t bytes,
             std::size_t tokens, Run run, Summarize summarize) {
  const auto [count, digest] = summarize(run());
  state.SetLabel("count " + std::to_string(count) + ", digest " + hex64(digest));
  if (count != expected.count || digest != expected.digest) {
    const std::string message =
        "results changed: count " + std::to_string(count) + " digest " + hex64(digest) +
        ", expected count " + std::to_string(expected.count) + " digest " + hex64(expected.digest);
    state.SkipWithError(message.c_str());
    return;
  }
  for (auto _ : state) {
    auto result = run();
    benchmark::DoNotOptimize(result.data());
  }
  set_rates(state, bytes, tokens);
}

std::pair<std::size_t, std::uint64_t> summarize_tokens(const std::vector<Token>& tokens) {
  return {tokens.size(), digest_tokens(tokens)};
}

// Collects the rows as they are reported, for the table printed at the end.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool aggregate = run.run_type == Run::RT_Aggregate;
      if (aggregate && run.aggregate_name != "median") continue;
      Row& row = rows_[run.run_name.function_name];
      if (row.from_median && !aggregate) continue;
      row.from_median = aggregate;
      const auto counter = [&](const char* name) {
        const auto it = run.counters.find(name);
        return it == run.counters.end() ? 0.0 : static_cast<double>(it->second);
      };
      row.mb_per_s = counter("bytes_per_second") / 1e6;
      row.tokens_per_s = counter("tokens");
      row.words_per_s = counter("words");
      row.ratio = counter("ratio");
      row.first_mb_per_s = counter("first_MB/s");
      row.second_mb_per_s = counter("second_MB/s");
    }
  }

  void print_table() const {
    // Rows of their own run at different moments, so no ratio is taken
    // between them here: the paired rows below are the comparisons.
    std::printf("\n| benchmark | MB/s | Mtokens/s (Mwords/s) |\n|---|---:|---:|\n");
    // By name, so that the rows of one operation stand together whatever
    // order the interleaved repetitions ran in.
    for (const auto& [name, row] : rows_) {
      if (row.ratio > 0) continue;
      const double millions = (row.tokens_per_s > 0 ? row.tokens_per_s : row.words_per_s) / 1e6;
      std::printf("| %s | %.2f | %.3f |\n", name.c_str(), row.mb_per_s, millions);
    }
    std::printf(
        "\n| paired (alternating text by text) | first MB/s | second MB/s | second / first |\n"
        "|---|---:|---:|---:|\n");
    for (const auto& [name, row] : rows_) {
      if (row.ratio <= 0) continue;
      std::printf("| %s | %.2f | %.2f | %.3f |\n", name.c_str(), row.first_mb_per_s,
                  row.second_mb_per_s, row.ratio);
    }
    std::printf("\n");
    print_paired("chain over floor, English as 64 KiB texts", "paired/chain_vs_floor/english_64k");
    print_paired("chain over floor, English as one text", "paired/chain_vs_floor/english");
    print_paired("terms (collect_terms) over floor, English as 64 KiB texts",
                 "paired/terms_vs_floor/english_64k");
    print_paired("terms (collect_terms) over floor, English as one text",
                 "paired/terms_vs_floor/english");
    print_paired("folding chain over chain, mixed as 64 KiB texts",
                 "paired/fold_vs_chain/mixed_64k");
    print_paired("chain with split_word_parts over chain, English as 64 KiB texts",
                 "paired/split_vs_chain/english_64k");
    print_paired("terms with split_word_parts over terms, English as 64 KiB texts",
                 "paired/split_terms_vs_terms/english_64k");
    const auto stem = rows_.find("porter_stem/words");
    if (stem != rows_.end()) {
      std::printf("porter_stem/words: %.2f Mwords/s\n", stem->second.words_per_s / 1e6);
    }
  }

 private:
  struct Row {
    double mb_per_s = 0;
    double tokens_per_s = 0;
    double words_per_s = 0;
    double ratio = 0;  // paired rows only
    double first_mb_per_s = 0;
    double second_mb_per_s = 0;
    bool from_median = false;
  };

  // The speed of the paired row's second operation over its first's.
  void print_paired(const char* label, const std::string& name) const {
    const auto it = rows_.find(name);
    if (it == rows_.end() || it->second.ratio <= 0) return;
    std::printf("%s: %.3f\n", label, it->second.ratio);
  }

  std::map<std::string, Row> rows_;
};

std::size_t count_tokens(std::string_view text) {
  return StandardTokenizer(255).tokenize(text).size();
}

// The non-ASCII words of the mixed text, as the tokenizer cuts them.
std::vector<std::string> foreign_tokens(std::string_view mixed) {
  std::vector<std::string> words;
  for (Token& token : StandardTokenizer(255).tokenize(mixed)) {
    if (std::any_of(token.text.begin(), token.text.end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
      words.push_back(std::move(token.text));
    }
  }
  return words;
}

struct Options {
  std::string corpus_path;
  std::string sample_path;
  std::size_t text_kib = 64;
};

// The options of the command line that Google Benchmark left; nothing when
// one is unknown.
std::optional<Options> parse_options(int argc, char** argv) {
  const std::filesystem::path bench_dir = WORDMILL_BENCH_DIR;
  Options options;
  options.sample_path = (bench_dir / "data" / "english_sample.txt").string();
  options.corpus_path = (bench_dir / "corpus" / "english.txt").string();
  if (!std::filesystem::exists(options.corpus_path)) options.corpus_path = options.sample_path;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.substr(0, 9) == "--corpus=") {
      options.corpus_path = std::string(arg.substr(9));
    } else if (arg.substr(0, 11) == "--text_kib=" && arg.size() > 11) {
      options.text_kib = std::stoul(std::string(arg.substr(11)));
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
      return std::nullopt;
    }
  }
  return options;
}

// Everything the rows run on, made before any runs; the rows keep pointers
// into it.
struct Inputs {
  Text english;                    // the corpus as one text
  Text english_docs;               // the corpus as documents of text_kib KiB
  Text mixed_docs;                 // the mixed text as documents
  std::vector<std::string> words;  // the corpus's word list
  std::size_t word_bytes = 0;
  Text sample;        // the committed sample as one text, for the check rows
  Text sample_mixed;  // the sample's mixed text
  std::vector<std::string> sample_words;
  std::vector<std::string> foreign;  // the non-ASCII words of the sample's mixed text
};

// Reads the corpus and the sample and derives the other inputs from them;
// throws when a file cannot be read. Filled in place, as the pieces of each
// text are views of its bytes.
void make_inputs(const Options& options, Inputs& inputs) {
  inputs.english.bytes = bench::read_file(options.corpus_path);
  inputs.sample.bytes = bench::read_file(options.sample_path);
  const std::string docs = "_" + std::to_string(options.text_kib) + "k";
  inputs.english.name = "english";
  inputs.english_docs.name = "english" + docs;
  inputs.english_docs.bytes = inputs.english.bytes;
  inputs.mixed_docs.name = "mixed" + docs;
  inputs.mixed_docs.bytes = bench::make_mixed_text(inputs.english.bytes);
  inputs.sample_mixed.bytes = bench::make_mixed_text(inputs.sample.bytes);
  inputs.english.pieces = cut(inputs.english.bytes, 0);
  inputs.english_docs.pieces = cut(inputs.english_docs.bytes, options.text_kib * 1024);
  inputs.mixed_docs.pieces = cut(inputs.mixed_docs.bytes, options.text_kib * 1024);
  inputs.sample.pieces = cut(inputs.sample.bytes, 0);
  inputs.sample_mixed.pieces = cut(inputs.sample_mixed.bytes, 0);
  for (Text* text : {&inputs.english, &inputs.english_docs, &inputs.mixed_docs, &inputs.sample,
                     &inputs.sample_mixed}) {
    for (const std::string_view piece : text->pieces) text->tokens += count_tokens(piece);
  }
  inputs.words = bench::make_word_list(inputs.english.bytes);
  for (const std::string& word : inputs.words) inputs.word_bytes += word.size();
  inputs.sample_words = bench::make_word_list(inputs.sample.bytes);
  inputs.foreign = foreign_tokens(inputs.sample_mixed.bytes);
}

void print_inputs(const Options& options, const Inputs& inputs) {
  std::printf(
      "corpus %s: %zu bytes, %zu tokens as one text; %zu texts of about %zu KiB, %zu tokens; "
      "mixed: %zu bytes, %zu tokens; %zu words\n",
      options.corpus_path.c_str(), inputs.english.bytes.size(), inputs.english.tokens,
      inputs.english_docs.pieces.size(), options.text_kib, inputs.english_docs.tokens,
      inputs.mixed_docs.bytes.size(), inputs.mixed_docs.tokens, inputs.words.size());
}

template <typename... Args>
void add(const std::string& name, Args&&... args) {
  benchmark::RegisterBenchmark(name.c_str(), std::forward<Args>(args)...)
      ->Unit(benchmark::kMillisecond);
}

// The rows of one operation each: the floor, the tokenizer, the chain with
// and without folding and the terms on every text, then the word rows.
void add_operation_rows(const Inputs& inputs) {
  add("icu_floor/english", icu_floor, &inputs.english);
  add("tokenizer/english", tokenizer, &inputs.english);
  add("chain/english", chain, &inputs.english, false);
  add("terms/english", terms, &inputs.english);
  for (const Text* text : {&inputs.english_docs, &inputs.mixed_docs}) {
    add("icu_floor/" + text->name, icu_floor, text);
    add("tokenizer/" + text->name, tokenizer, text);
    add("chain/" + text->name, chain, text, false);
    add("chain_fold/" + text->name, chain, text, true);
    add("terms/" + text->name, terms, text);
  }
  add("porter_stem/words", porter_stem_words, &inputs.words, inputs.word_bytes);
  add("ascii_fold/foreign", ascii_fold_words, &inputs.foreign);
}

// The rows that run two operations alternately, text by text.
void add_paired_rows(const Inputs& inputs) {
  const Text* const english = &inputs.english;
  const Text* const english_docs = &inputs.english_docs;
  const Text* const mixed_docs = &inputs.mixed_docs;
  add("paired/chain_vs_floor/english_64k", [english_docs](benchmark::State& state) {
    paired(state, english_docs, floor_operation(), chain_operation(false));
  });
  add("paired/chain_vs_floor/english", [english](benchmark::State& state) {
    paired(state, english, floor_operation(), chain_operation(false));
  });
  add("paired/terms_vs_floor/english_64k", [english_docs](benchmark::State& state) {
    paired(state, english_docs, floor_operation(), terms_operation());
  });
  add("paired/terms_vs_floor/english", [english](benchmark::State& state) {
    paired(state, english, floor_operation(), terms_operation());
  });
  add("paired/tokenizer_vs_floor/english_64k", [english_docs](benchmark::State& state) {
    const auto tokenizer = std::make_shared<const StandardTokenizer>(255);
    paired(state, english_docs, floor_operation(), [tokenizer](std::string_view piece) {
      std::vector<Token> tokens = tokenizer->tokenize(piece);
      benchmark::DoNotOptimize(tokens.data());
    });
  });
  add("paired/fold_vs_chain/mixed_64k", [mixed_docs](benchmark::State& state) {
    paired(state, mixed_docs, chain_operation(false), chain_operation(true));
  });
  add("paired/split_vs_chain/english_64k", [english_docs](benchmark::State& state) {
    paired(state, english_docs, chain_operation(false), split_chain_operation());
  });
  add("paired/split_terms_vs_terms/english_64k", [english_docs](benchmark::State& state) {
    paired(state, english_docs, terms_operation(), terms_operation(true));
  });
}

// The rows on the committed sample whose results must match the fixed
// counts and digests.
void add_check_rows(const Inputs& inputs) {
  const Text* const sample = &inputs.sample;
  const Text* const sample_mixed = &inputs.sample_mixed;
  const std::vector<std::string>* const sample_words = &inputs.sample_words;
  add("check/tokenizer", [sample](benchmark::State& state) {
    const StandardTokenizer tokenizer(255);
    checked(
        state, kSampleTokenizer, sample->bytes.size(), sample->tokens,
        [&] { return tokenizer.tokenize(sample->bytes); }, summarize_tokens);
  });
  add("check/chain", [sample](benchmark::State& state) {
    const EnglishAnalyzer analyzer = make_analyzer(false);
    checked(
        state, kSampleChain, sample->bytes.size(), sample->tokens,
        [&] { return analyzer.analyze(sample->bytes); }, summarize_tokens);
  });
  add("check/chain_fold_mixed", [sample_mixed](benchmark::State& state) {
    const EnglishAnalyzer analyzer = make_analyzer(true);
    checked(
        state, kSampleChainFoldMixed, sample_mixed->bytes.size(), sample_mixed->tokens,
        [&] { return analyzer.analyze(sample_mixed->bytes); }, summarize_tokens);
  });
  add("check/porter_stem", [sample_words](benchmark::State& state) {
    std::size_t bytes = 0;
    for (const std::string& word : *sample_words) bytes += word.size();
    checked(
        state, kSampleStems, bytes, sample_words->size(),
        [&] {
          std::vector<std::string> stems;
          stems.reserve(sample_words->size());
          for (const std::string& word : *sample_words) stems.push_back(detail::porter_stem(word));
          return stems;
        },
        [](const std::vector<std::string>& stems) {
          bench::Digest digest;
          for (const std::string& stem : stems) digest.term(stem);
          return std::pair{stems.size(), digest.value()};
        });
  });
}

}  // namespace

int main(int argc, char** argv) {
  // The figures come with the command that produced them.
  std::printf("command:");
  for (int i = 0; i < argc; ++i) std::printf(" %s", argv[i]);
  std::printf("\n");
  benchmark::Initialize(&argc, argv);
  const std::optional<Options> options = parse_options(argc, argv);
  if (!options) return 2;
  Inputs inputs;
  try {
    make_inputs(*options, inputs);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  print_inputs(*options, inputs);

  add_operation_rows(inputs);
  add_paired_rows(inputs);
  add_check_rows(inputs);
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_table();
  benchmark::Shutdown();
  return 0;
}
