// The English analyzer on arbitrary bytes. The first byte switches the
// stages, the second says how many NUL-terminated custom stop words and
// exclusions follow; the rest is the text.
#include <unicode/unistr.h>

#include <stdexcept>
#include <string>
#include <unordered_set>

#include "fuzz_checks.h"
#include "wordmill/english_analyzer.h"

using wordmill::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  wordmill::fuzz::InputReader input(data, size);
  const std::uint8_t bits = input.byte();
  const std::uint8_t counts = input.byte();

  wordmill::EnglishAnalyzerOptions options;
  options.unicode_normalization = input.flag(bits, 0);
  options.lowercase = input.flag(bits, 1);
  options.english_possessive = input.flag(bits, 2);
  options.stop_filter = input.flag(bits, 3);
  options.stemming = input.flag(bits, 4);
  options.ascii_folding = input.flag(bits, 5);
  options.use_default_stop_words = input.flag(bits, 6);
  // One bit for the two later stages, so that the inputs found before them
  // keep their meaning.
  options.split_word_parts = input.flag(bits, 7);
  options.unify_apostrophes = input.flag(bits, 7);
  for (int i = 0; i < (counts & 0x0F); ++i) options.stop_words.emplace(input.word());
  for (int i = 0; i < (counts >> 4); ++i) options.stem_exclusion_set.emplace(input.word());
  const std::string_view text = input.rest();

  const wordmill::EnglishAnalyzer analyzer(options);
  const std::vector<wordmill::Token> tokens = analyzer.analyze(text);

  const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  wordmill::fuzz::check_positions(tokens);
  wordmill::fuzz::check_offsets(tokens, static_cast<std::size_t>(source.length()));

  const bool every_stage_off = !options.unicode_normalization && !options.lowercase &&
                               !options.english_possessive && !options.stop_filter &&
                               !options.stemming && !options.ascii_folding &&
                               !options.split_word_parts;
  if (every_stage_off) {
    for (const wordmill::Token& token : tokens) {
      std::string slice;
      source
          .tempSubString(static_cast<int32_t>(token.start_offset),
                         static_cast<int32_t>(token.end_offset - token.start_offset))
          .toUTF8String(slice);
      check(token.text == slice, "with every stage off, a token is a slice of the text");
      check(!token.keyword || options.stem_exclusion_set.count(token.text) > 0,
            "only excluded words are marked keyword");
    }
  }
  // Token texts come out of ICU's UTF-16, and no later stage may cut a
  // character in half, so they are well-formed whatever the input was.
  for (const wordmill::Token& token : tokens) {
    check(wordmill::fuzz::is_valid_utf8(token.text), "token texts are valid UTF-8");
  }
  const std::vector<std::string> terms = analyzer.analyze_terms(text);
  check(terms.size() == tokens.size(), "analyze_terms matches analyze");
  for (std::size_t i = 0; i < terms.size(); ++i) check(terms[i] == tokens[i].text, "same terms");
  wordmill::PackedTerms collected;
  analyzer.collect_terms(text, collected);
  check(collected.to_vector() == terms, "collect_terms gives the terms of analyze_terms");
  return 0;
}
