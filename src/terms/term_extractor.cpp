#include "wordmill/term_extractor.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <stdexcept>
#include <utility>

#include "analysis/text_internal.h"
#include "analysis/unicode_internal.h"

namespace wordmill {
namespace {

// True when every code point of `term` satisfies `test`, walking from the
// first and stopping at the first that does not.
template <typename Test>
bool all_code_points(const icu::UnicodeString& term, Test test) {
  const char16_t* units = term.getBuffer();
  const std::int32_t length = term.length();
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U16_NEXT(units, i, length, c);
    if (!test(c)) return false;
  }
  return true;
}

bool is_ascii_letter_byte(char byte) noexcept {
  const auto folded = static_cast<unsigned char>(static_cast<unsigned char>(byte) & ~0x20u);
  return folded >= 'A' && folded <= 'Z';
}

}  // namespace

TermExtractor::TermExtractor(const Analyzer& analyzer, TermExtractionOptions options)
    : analyzer_(analyzer), options_(options) {
  if (options_.min_term_length == 0) {
    throw std::invalid_argument("term extractor min_term_length must be greater than zero");
  }
}

bool TermExtractor::keep_term(std::string_view term) const {
  // 1. Length in code points, through ICU (ill-formed bytes count as one
  //    U+FFFD each, as fromUTF8 makes them). The conversion is reused below.
  const icu::UnicodeString unicode = detail::utf8_to_unicode(term);
  if (static_cast<std::size_t>(unicode.countChar32()) < options_.min_term_length) return false;

  // 2. Numeric terms: dropped when every code point is a decimal digit (Nd).
  if (!options_.keep_numeric_terms && !term.empty() &&
      all_code_points(unicode, [](UChar32 c) { return u_isdigit(c) != 0; })) {
    return false;
  }

  // 3. Character policy; values other than 1 and 2 behave as ANY.
  switch (options_.character_policy) {
    case TermCharacterPolicy::ALPHABETIC:
      return !term.empty() && all_code_points(unicode, [](UChar32 c) { return u_isalpha(c) != 0; });
    case TermCharacterPolicy::ASCII_ALPHABETIC:
      if (term.empty()) return false;
      for (char byte : term) {
        if (!is_ascii_letter_byte(byte)) return false;
      }
      return true;
    case TermCharacterPolicy::ANY:
    default:
      return true;
  }
}

std::vector<std::string> TermExtractor::extract(const std::vector<Token>& tokens) const {
  std::vector<std::string> terms;
  terms.reserve(tokens.size());
  for (const Token& token : tokens) {
    if (keep_term(token.text)) terms.push_back(token.text);
  }
  return terms;
}

std::vector<std::string> TermExtractor::extract(std::string_view text) const {
  // The tokens are ours, so kept texts are moved rather than copied.
  std::vector<Token> tokens = analyzer_.analyze(text);
  std::vector<std::string> terms;
  terms.reserve(tokens.size());
  for (Token& token : tokens) {
    if (keep_term(token.text)) terms.push_back(std::move(token.text));
  }
  return terms;
}

std::optional<std::string> TermExtractor::extract_one(const std::vector<Token>& tokens) const {
  for (const Token& token : tokens) {
    if (keep_term(token.text)) return token.text;
  }
  return std::nullopt;
}

std::optional<std::string> TermExtractor::extract_one(std::string_view text) const {
  std::vector<Token> tokens = analyzer_.analyze(text);
  for (Token& token : tokens) {
    if (keep_term(token.text)) return std::move(token.text);
  }
  return std::nullopt;
}

std::string TermExtractor::extract_joined(std::string_view text, std::string_view separator) const {
  return detail::join_terms(extract(text), separator);
}

}  // namespace wordmill
