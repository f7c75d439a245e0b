// Index terms from analyzed text: the analyzer's terms that pass a minimum
// length in code points, an optional numeric test and a character policy.
// Terms are never changed, reordered or de-duplicated.
//
//   wordmill::TermExtractionOptions options;
//   options.min_term_length = 3;
//   wordmill::TermExtractor extractor(analyzer, options);   // keeps a reference
//   extractor.extract("Running the café");                  // {"run", "café"}
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wordmill/analyzer.h"

namespace wordmill {

/// Which characters a kept term may hold. Values other than these behave as ANY.
enum class TermCharacterPolicy : std::int32_t {
  ANY = 0,               ///< no test
  ALPHABETIC = 1,        ///< non-empty, every code point alphabetic (u_isalpha)
  ASCII_ALPHABETIC = 2,  ///< non-empty, every byte A-Z or a-z
};

/// Options of TermExtractor:
///   min_term_length     1      least number of code points; 0 is refused
///   keep_numeric_terms  true   when false, terms of decimal digits only are dropped
///   character_policy    ANY    the character-class test
struct TermExtractionOptions {
  std::size_t min_term_length = 1;
  bool keep_numeric_terms = true;
  TermCharacterPolicy character_policy = TermCharacterPolicy::ANY;
};

class TermExtractor {
 public:
  /// Keeps a reference to `analyzer`, which must outlive the extractor.
  /// Throws std::invalid_argument when options.min_term_length is 0.
  TermExtractor(const Analyzer& analyzer, TermExtractionOptions options);

  std::vector<std::string> extract(std::string_view text) const;
  /// Appends the terms extract(text) gives to `terms`, packed.
  void collect_terms(std::string_view text, PackedTerms& terms) const;
  std::vector<std::string> extract(const std::vector<Token>& tokens) const;
  std::optional<std::string> extract_one(std::string_view text) const;
  std::optional<std::string> extract_one(const std::vector<Token>& tokens) const;
  std::string extract_joined(std::string_view text, std::string_view separator) const;
  /// The length, numeric and character-policy tests, in that order. Throws
  /// std::length_error for a term over 2^31 - 1 bytes (ICU's string limit).
  bool keep_term(std::string_view term) const;

  const TermExtractionOptions& options() const noexcept { return options_; }
  /// The analyzer given at construction.
  const Analyzer& analyzer() const noexcept { return analyzer_; }

 private:
  const Analyzer& analyzer_;
  TermExtractionOptions options_;
};

}  // namespace wordmill
