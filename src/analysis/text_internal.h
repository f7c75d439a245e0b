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
/// The same for any text by ICU alone: the plain path that the byte and
/// table paths of normalize_english_token_in_place must equal, which it
/// takes for what they do not decide.
void normalize_english_token_by_icu(std::string& text, bool unicode_normalization,
                                    bool english_possessive, bool lowercase);

/// The transliterator that ascii_fold_utf8 equals.
inline constexpr char kAsciiFoldingId[] = "NFKD; [:Nonspacing Mark:] Remove; Latin-ASCII; NFC";

/// ascii_fold_utf8 by the calling thread's transliterator alone: the plain
/// path that its table and its shortcut through NFKD must equal.
std::string ascii_fold_by_transliterator(std::string_view text);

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
