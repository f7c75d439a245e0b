// The term extractor with options from the first bytes: the result is the
// analyzer's terms, in order, less those that fail keep_term.
#include <cstring>

#include "fuzz_checks.h"
#include "wordmill/english_analyzer.h"
#include "wordmill/term_extractor.h"

using wordmill::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  wordmill::fuzz::InputReader input(data, size);
  const std::uint8_t bits = input.byte();
  wordmill::TermExtractionOptions options;
  options.min_term_length = 1 + (bits & 0x07);
  options.keep_numeric_terms = input.flag(bits, 3);
  // Values beyond the named policies must behave as ANY.
  options.character_policy = static_cast<wordmill::TermCharacterPolicy>((bits >> 4) & 0x07);
  const std::string_view text = input.rest();

  wordmill::EnglishAnalyzerOptions analyzer_options;
  analyzer_options.stemming = input.flag(bits, 7);
  const wordmill::EnglishAnalyzer analyzer(analyzer_options);
  const wordmill::TermExtractor extractor(analyzer, options);

  const std::vector<wordmill::Token> tokens = analyzer.analyze(text);
  std::vector<std::string> expected;
  for (const wordmill::Token& token : tokens) {
    if (extractor.keep_term(token.text)) expected.push_back(token.text);
  }
  check(extractor.extract(text) == expected, "extract keeps exactly the terms that pass");
  check(extractor.extract(tokens) == expected, "token and text forms agree");
  const std::optional<std::string> first = extractor.extract_one(text);
  check(first.has_value() == !expected.empty(), "extract_one finds a term when extract does");
  if (first) check(*first == expected.front(), "extract_one gives the first term");

  std::string joined;
  for (std::size_t i = 0; i < expected.size(); ++i) joined += (i ? ", " : "") + expected[i];
  check(extractor.extract_joined(text, ", ") == joined, "extract_joined joins the terms");
  for (const std::string& term : expected) {
    if (options.character_policy == wordmill::TermCharacterPolicy::ASCII_ALPHABETIC) {
      for (const char c : term) {
        check((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'), "ASCII letters only");
      }
    }
  }
  return 0;
}
