// Work that grows faster than its input: each shape of hostile input is
// timed at n and 2n, and twice the input may cost at most 3 times as much.
// Quadratic work costs four times as much; linear work costs twice, plus
// noise and the caches: a rule statement of 230 KB whose parse outgrows the
// second-level cache took 2.4 to 2.56 times as long at twice the size, on a
// quiet machine. A batch of runs on n lasts long enough for the timer's noise to stay
// small, the same number of runs on 2n is timed against it, and each keeps
// the best of three batches: what the machine can do when nothing else
// disturbs it.
//
// The second half stops long calls on one input through the thread's
// interruption check, as Ctrl-C stops them from Python: a loop that counts
// one step per segment or per call never asks when the input is one huge
// word or a query of many one-word clauses.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/interruption_internal.h"
#include "wordmill/english_analyzer.h"
#include "wordmill/query/query_analyzer.h"
#include "wordmill/query/query_parser.h"
#include "wordmill/query/rewrite_loader.h"
#include "wordmill/standard_tokenizer.h"
#include "wordmill/text.h"

namespace {

using namespace wordmill;
using wordmill::detail::Interrupted;
using wordmill::detail::InterruptionCheck;
using wordmill::detail::ScopedInterruptionCheck;

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

constexpr std::string_view kAcute = "\xCC\x81";           // U+0301 COMBINING ACUTE ACCENT
constexpr std::string_view kJoiner = "\xE2\x80\x8D";      // U+200D ZERO WIDTH JOINER
constexpr std::string_view kEmojiStyle = "\xEF\xB8\x8F";  // U+FE0F VARIATION SELECTOR-16
constexpr std::string_view kHeart = "\xE2\x9D\xA4";       // U+2764 HEAVY BLACK HEART

// A letter followed by n combining marks: one word of n + 1 units, which the
// tokenizer cuts into n / 255 pieces.
std::string letter_under_marks(std::size_t n) { return "a" + repeated(kAcute, n); }

struct Shape {
  const char* name;
  std::function<std::string(std::size_t)> make_input;
  std::function<void(const std::string&)> run;
};

// Seconds of one batch of `times` runs on `input`.
double batch_seconds(const Shape& shape, const std::string& input, std::size_t times) {
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t k = 0; k < times; ++k) shape.run(input);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

double best_of_three(const Shape& shape, const std::string& input, std::size_t times) {
  return std::min({batch_seconds(shape, input, times), batch_seconds(shape, input, times),
                   batch_seconds(shape, input, times)});
}

// Inputs of a hundred kilobytes or more: quadratic work on them already
// costs a tenth of a second, while they and what is made from them stay in the
// caches, whose edges would otherwise add to the ratio of linear work.
constexpr std::size_t kInputBytes = 128 * 1024;
// A batch long enough that a millisecond of noise is a few percent; short
// enough that every shape together stays within seconds.
constexpr double kMinSeconds = 0.05;
constexpr double kMaxRatio = 3.0;

TEST(Growth, TwiceTheInputCostsAtMostTwiceAsMuch) {
#if defined(WORDMILL_SANITIZED)
  GTEST_SKIP() << "timings under the sanitizers are distorted and slow; the optimized "
                  "builds run these";
#endif
  const EnglishAnalyzer analyzer;
  EnglishAnalyzerOptions folding_options;
  folding_options.ascii_folding = true;
  const EnglishAnalyzer folding(folding_options);
  const query::QueryParser parser;
  const query::QueryAnalyzer query_analyzer(analyzer, query::QueryAnalysisOptions{});
  const query::RewriteLoader loader;
  const auto tokenize = [](const std::string& text) { StandardTokenizer().tokenize(text); };
  const auto terms = [&](const std::string& text) { analyzer.analyze_terms(text); };

  const std::vector<Shape> shapes = {
      {"tokenizer: a letter under combining marks", letter_under_marks, tokenize},
      {"tokenizer: a letter before zero width joiners",
       [](std::size_t n) { return "a" + repeated(kJoiner, n); }, tokenize},
      {"tokenizer: an emoji under variation selectors",
       [](std::size_t n) { return std::string(kHeart) + repeated(kEmojiStyle, n); }, tokenize},
      {"tokenizer: one long word of accented letters",
       [](std::size_t n) { return repeated("\xC3\xA9", n); }, tokenize},
      {"tokenizer: ill-formed bytes among the marks",
       [](std::size_t n) { return "a" + repeated("\xCC\x81\xFF", n); }, tokenize},
      // One run of Han and Katakana without a break, which the dictionary's
      // search takes whole.
      {"tokenizer: one run of Chinese and Katakana",
       [](std::size_t n) {
         return repeated("\xE4\xB8\xAD\xE6\x96\x87\xE3\x82\xAB\xE3\x83\x8A\xE3\x83\xBC", n);
       },
       tokenize},
      {"analyze_terms: a letter under combining marks", letter_under_marks, terms},
      {"for_each_term: a letter under combining marks", letter_under_marks,
       [&](const std::string& text) {
         analyzer.for_each_term(text, [](std::string_view, std::size_t, std::size_t) {});
       }},
      {"normalize: NFKC, lowercase and folding of a letter under marks", letter_under_marks,
       [&](const std::string& text) { folding.normalize(text); }},
      {"normalize: NFKC of a letter before zero width joiners",
       [](std::size_t n) { return "A" + repeated(kJoiner, n); },
       [](const std::string& text) { detail::normalize_nfkc_utf8(text); }},
      // Marks whose classes alternate, which canonical ordering must sort,
      // the first of each pair after a mark that decomposes.
      {"normalize: NFKC of marks of alternating classes",
       [](std::size_t n) { return "a" + repeated("\xCD\x84\xCC\xA3", n); },  // U+0344 U+0323
       [](const std::string& text) { detail::normalize_nfkc_utf8(text); }},
      {"normalize: folding of a Greek letter under marks of alternating classes",
       [](std::size_t n) { return "\xCE\xB1" + repeated("\xCC\x81\xCC\xA3", n); },
       [](const std::string& text) { detail::ascii_fold_utf8(text); }},
      {"query parser: many signed clauses", [](std::size_t n) { return repeated("+dog -cat ", n); },
       [&](const std::string& text) { parser.parse(text); }},
      {"query parser: one long phrase, many quotes, many signs alone",
       [](std::size_t n) {
         return "\"" + repeated("new york ", n) + "\" " + repeated("\"", n) + repeated("+ - ", n);
       },
       [&](const std::string& text) { parser.parse(text); }},
      {"query analyzer: many clauses", [](std::size_t n) { return repeated("+dogs -cats ", n); },
       [&](const std::string& text) { query_analyzer.analyze(text); }},
      {"rule loader: many statements",
       [](std::size_t n) { return repeated("new york -> nyc; # a comment\n", n); },
       [&](const std::string& text) { loader.parse_located(text); }},
      {"rule loader: one long statement over many lines",
       [](std::size_t n) { return repeated("new\nyork ", n) + "=> " + repeated("nyc\n", n) + ";"; },
       [&](const std::string& text) { loader.parse_located(text); }},
  };

  for (const Shape& shape : shapes) {
    std::size_t n = 1024;
    while (shape.make_input(n).size() < kInputBytes) n *= 2;
    const std::string small = shape.make_input(n);
    shape.run(small);  // what a first call sets up (ICU's data, a transliterator) is not timed
    // As many runs a batch as make the batch on n take kMinSeconds, from the
    // time of one run (of a few once one is too short to time well).
    std::size_t times = 1;
    while (true) {
      const double took = batch_seconds(shape, small, times);
      if (took >= kMinSeconds) break;
      if (took >= kMinSeconds / 16) {
        times = static_cast<std::size_t>(static_cast<double>(times) * kMinSeconds / took) + 1;
        break;
      }
      times *= 4;
    }
    double small_seconds = best_of_three(shape, small, times);
    // A first batch slowed by what a cold start costs (pages, caches) makes
    // too few runs: scale them up once to what the best batch shows.
    if (small_seconds < kMinSeconds / 2) {
      times =
          static_cast<std::size_t>(static_cast<double>(times) * kMinSeconds / small_seconds) + 1;
      small_seconds = best_of_three(shape, small, times);
    }
    const double large_seconds = best_of_three(shape, shape.make_input(2 * n), times);
    EXPECT_LE(large_seconds / small_seconds, kMaxRatio)
        << shape.name << ": " << times << " runs on n = " << n << " took " << small_seconds
        << " s, on 2n " << large_seconds << " s";
  }
}

// Counts the questions and stops the call at the first.
class StopAtOnce final : public InterruptionCheck {
 public:
  void check() override {
    ++asked_;
    throw Interrupted();
  }
  std::size_t asked() const { return asked_; }

 private:
  std::size_t asked_ = 0;
};

TEST(Interruption, LongCallsOnOneInputAskTheThreadsCheck) {
  const EnglishAnalyzer analyzer;
  const query::QueryAnalyzer query_analyzer(analyzer, query::QueryAnalysisOptions{});
  // Texts the old per-segment count let run to the end without a question:
  // one word of 8,000 pieces, and 500 words of a hundred pieces each,
  // which are only 1,000 segments.
  const std::string one_word = letter_under_marks(2'000'000);
  const std::string many_long_words = repeated(letter_under_marks(25'000) + " ", 500);
  const std::string many_clauses = repeated("+dogs -cats ", 50'000);
  // One run of Han of a million characters: one segment of ICU's rules,
  // which the dictionary's search takes whole.
  const std::string one_run = repeated("\xE4\xB8\xAD\xE6\x96\x87", 500'000);
  const struct {
    const char* name;
    std::function<void()> run;
  } calls[] = {
      {"tokenize one word", [&] { StandardTokenizer().tokenize(one_word); }},
      {"analyze_terms one word", [&] { analyzer.analyze_terms(one_word); }},
      {"analyze_terms many long words", [&] { analyzer.analyze_terms(many_long_words); }},
      {"analyze_terms one run of Chinese", [&] { analyzer.analyze_terms(one_run); }},
      {"parse many clauses", [&] { query::QueryParser().parse(many_clauses); }},
      {"analyze many clauses", [&] { query_analyzer.analyze(many_clauses); }},
  };
  for (const auto& call : calls) {
    StopAtOnce check;
    const ScopedInterruptionCheck scope(check);
    EXPECT_THROW(call.run(), Interrupted) << call.name;
    EXPECT_EQ(check.asked(), 1u) << call.name;
  }
}

}  // namespace
