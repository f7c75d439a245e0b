// One figure for bench/compare_builds.sh: the speed of one analysis path
// over the corpus (or its mixed form) cut into texts of about 64 KiB, or
// over the mixed-script text of bench/mixed_scripts.py (mixed_scripts.txt
// beside the corpus) cut into documents of about 4 KiB, or over the corpus's
// lines (`lines`, empty ones too: about 36 bytes each), or over the
// Chinese paragraphs of the mixed-script text (`chinese`: its lines that hold
// a character of U+4E00 to U+9FFF, as documents of about 4 KiB), one call per text,
// in MB/s of the calling thread's CPU time, best of three passes. It uses
// only the public API, so that it builds against the library of any commit.
// The paths: `chain` (analyze), `fold` (analyze with ascii_folding), `terms`
// (collect_terms) and `parts` (collect_terms with split_word_parts).
//
//   chain_speed CORPUS english|mixed|scripts|chinese|lines chain|fold|terms|parts
#include <time.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "analysis_inputs.h"
#include "wordmill/english_analyzer.h"

namespace {

double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Cut after the first line end at or past every `size` bytes, as the
// analysis benchmark cuts its 64 KiB texts.
std::vector<std::string_view> cut(std::string_view all, std::size_t size) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.size();
    if (all.size() - start > size) {
      const std::size_t line_end = all.find('\n', start + size - 1);
      if (line_end != std::string_view::npos) end = line_end + 1;
    }
    pieces.push_back(all.substr(start, end - start));
    start = end;
  }
  return pieces;
}

// Each line without its line end, empty ones too.
std::vector<std::string_view> lines(std::string_view all) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    pieces.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// The lines of `all` that hold a character of U+4E00 to U+9FFF (lead bytes
// E4 to E9), each with its line end.
std::string lines_of_ideographs(std::string_view all) {
  std::string out;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    end = end == std::string_view::npos ? all.size() : end + 1;
    const std::string_view line = all.substr(start, end - start);
    for (const char c : line) {
      const auto b = static_cast<unsigned char>(c);
      if (b >= 0xE4 && b <= 0xE9) {
        out += line;
        break;
      }
    }
    start = end;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(
        stderr,
        "usage: chain_speed CORPUS english|mixed|scripts|chinese|lines chain|fold|terms|parts\n");
    return 2;
  }
  const std::string corpus = argv[1];
  const bool chinese = std::strcmp(argv[2], "chinese") == 0;
  const bool scripts = chinese || std::strcmp(argv[2], "scripts") == 0;
  std::string text;
  if (scripts) {
    text = wordmill::bench::read_file(corpus.substr(0, corpus.find_last_of('/') + 1) +
                                      "mixed_scripts.txt");
    if (chinese) text = lines_of_ideographs(text);
  } else {
    text = wordmill::bench::read_file(corpus);
    if (std::strcmp(argv[2], "mixed") == 0) text = wordmill::bench::make_mixed_text(text);
  }
  const std::vector<std::string_view> pieces =
      std::strcmp(argv[2], "lines") == 0 ? lines(text) : cut(text, scripts ? 4 * 1024 : 64 * 1024);
  wordmill::EnglishAnalyzerOptions options;
  options.ascii_folding = std::strcmp(argv[3], "fold") == 0;
  options.split_word_parts = std::strcmp(argv[3], "parts") == 0;
  const wordmill::EnglishAnalyzer analyzer(options);
  const bool terms = std::strcmp(argv[3], "terms") == 0 || options.split_word_parts;
  std::size_t made = 0;
  double best = 0;
  for (int pass = 0; pass < 3; ++pass) {
    const double start = thread_seconds();
    for (const std::string_view piece : pieces) {
      if (terms) {
        wordmill::PackedTerms out;
        analyzer.collect_terms(piece, out);
        made += out.size();
      } else {
        made += analyzer.analyze(piece).size();
      }
    }
    const double seconds = thread_seconds() - start;
    if (pass == 0 || seconds < best) best = seconds;
  }
  // The count keeps the work from being optimized away.
  if (made == 0) return 1;
  std::printf("%.2f\n", static_cast<double>(text.size()) / best / 1e6);
  return 0;
}
