// In-place forms of the text helpers of wordmill/text.h, for the analysis
// chain, which edits each token's own string (not installed).
//
//   std::string word = "Dog's";
//   wordmill::detail::normalize_english_token_in_place(word, true, true, true);  // "dog"
#pragma once

#include <string>

namespace wordmill::detail {

/// What normalize_english_token_utf8(text, ...) returns, written over
/// `text`. ASCII text, which is most English, is edited without a new string.
void normalize_english_token_in_place(std::string& text, bool unicode_normalization,
                                      bool english_possessive, bool lowercase);

}  // namespace wordmill::detail
