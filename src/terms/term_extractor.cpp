#include "wordmill/term_extractor.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <stdexcept>
#include <utility>

#include "analysis/ascii_internal.h"
#include "analysis/text_internal.h"
#include "analysis/unicode_internal.h"
#include "terms/term_filter_internal.h"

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

bool is_ascii_digit_byte(char byte) noexcept { return byte >= '0' && byte <= '9'; }

template <typename Test>
bool all_bytes(std::string_view term, Test test) {
  for (char byte : term) {
    if (!test(byte)) return false;
  }
  return true;
}

}  // namespace

namespace detail {

bool keep_term_through_icu(std::string_view term, const TermExtractionOptions& options) {
  // 1. Length in code points, through ICU (ill-formed bytes count as one
  //    U+FFFD each, as fromUTF8 makes them). The conversion is reused below.
  const icu::UnicodeString unicode = detail::utf8_to_unicode(term);
  if (static_cast<std::size_t>(unicode.countChar32()) < options.min_term_length) return false;

  // 2. Numeric terms: dropped when every code point is a decimal digit (Nd).
  if (!options.keep_numeric_terms && !term.empty() &&
      all_code_points(unicode, [](UChar32 c) { return u_isdigit(c) != 0; })) {
    return false;
  }

  // 3. Character policy; values other than 1 and 2 behave as ANY.
  switch (options.character_policy) {
    case TermCharacterPolicy::ALPHABETIC:
      return !term.empty() && all_code_points(unicode, [](UChar32 c) { return u_isalpha(c) != 0; });
    case TermCharacterPolicy::ASCII_ALPHABETIC:
      return !term.empty() && all_bytes(term, is_ascii_letter_byte);
    case TermCharacterPolicy::ANY:
    default:
      return true;
  }
}

bool keep_ascii_term(std::string_view term, const TermExtractionOptions& options) {
  // A byte is a code point, and among ASCII code points ICU's decimal digits
  // are '0' to '9' and its letters 'A' to 'Z' and 'a' to 'z': the same tests
  // without the conversion.
  if (term.size() < options.min_term_length) return false;
  if (!options.keep_numeric_terms && !term.empty() && all_bytes(term, is_ascii_digit_byte)) {
    return false;
  }
  switch (options.character_policy) {
    case TermCharacterPolicy::ALPHABETIC:
    case TermCharacterPolicy::ASCII_ALPHABETIC:
      return !term.empty() && all_bytes(term, is_ascii_letter_byte);
    case TermCharacterPolicy::ANY:
    default:
      return true;
  }
}

}  // namespace detail

TermExtractor::TermExtractor(const Analyzer& analyzer, TermExtractionOptions options)
    : analyzer_(analyzer), options_(options) {
  if (options_.min_term_length == 0) {
    throw std::invalid_argument("term extractor min_term_length must be greater than zero");
  }
}

bool TermExtractor::keep_term(std::string_view term) const {
  // Index terms are mostly ASCII, where no ICU conversion is needed to tell;
  // a term too long for ICU still goes to it, which refuses it.
  if (term.size() <= detail::kMaxIcuTextBytes && detail::is_ascii(term)) {
    return detail::keep_ascii_term(term, options_);
  }
  return detail::keep_term_through_icu(term, options_);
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
  PackedTerms terms;
  collect_terms(text, terms);
  return terms.to_vector();
}

void TermExtractor::collect_terms(std::string_view text, PackedTerms& terms) const {
  // The analyzer's terms by its own shortest way, then those kept, in place.
  const std::size_t first = terms.size();
  analyzer_.collect_terms(text, terms);
  terms.keep_from(first, [this](std::string_view term) { return keep_term(term); });
}

std::optional<std::string> TermExtractor::extract_one(const std::vector<Token>& tokens) const {
  for (const Token& token : tokens) {
    if (keep_term(token.text)) return token.text;
  }
  return std::nullopt;
}

std::optional<std::string> TermExtractor::extract_one(std::string_view text) const {
  PackedTerms terms;
  analyzer_.collect_terms(text, terms);
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (keep_term(terms[i])) return std::string(terms[i]);
  }
  return std::nullopt;
}

std::string TermExtractor::extract_joined(std::string_view text, std::string_view separator) const {
  return detail::join_terms(extract(text), separator);
}

}  // namespace wordmill
