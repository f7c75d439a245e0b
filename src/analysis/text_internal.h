// In-place forms of the text helpers of wordmill/text.h, for the analysis
// chain, which edits each token's own string, and the joining of terms that
// analyzers and extractors share (not installed).
//
//   std::string word = "Dog's";
//   wordmill::detail::normalize_english_token_in_place(word, true, true, true);  // "dog"
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wordmill::detail {

/// What normalize_english_token_utf8(text, ...) returns, written over
/// `text`. ASCII text, which is most English, is edited without a new string.
void normalize_english_token_in_place(std::string& text, bool unicode_normalization,
                                      bool english_possessive, bool lowercase);

/// U+2019 RIGHT SINGLE QUOTATION MARK and U+FF07 FULLWIDTH APOSTROPHE
/// replaced by "'" in place. Their bytes begin with a lead byte, which no
/// ill-formed sequence before them can take as its own, so replacing the
/// bytes replaces exactly those characters, in any byte string.
void unify_apostrophes_in_place(std::string& text);

/// The terms joined with `separator` between neighbours, in one string sized once.
inline std::string join_terms(const std::vector<std::string>& terms, std::string_view separator) {
  if (terms.empty()) return {};
  std::size_t length = separator.size() * (terms.size() - 1);
  for (const std::string& term : terms) length += term.size();
  std::string joined;
  joined.reserve(length);
  joined += terms.front();
  for (std::size_t i = 1; i < terms.size(); ++i) {
    joined += separator;
    joined += terms[i];
  }
  return joined;
}

}  // namespace wordmill::detail
