// The in-place form of the Porter stemmer, for callers that already own the
// word's string (the stem filter), so that stemming a token allocates nothing.
//
//   std::string word = "hopping";
//   wordmill::detail::porter_stem_in_place(word);   // word == "hop"
#pragma once

#include <string>

namespace wordmill::detail {

/// Replaces `word` by its stem, byte for byte what porter_stem(word) returns.
/// Only shrinks the string; never reallocates it.
void porter_stem_in_place(std::string& word) noexcept;

}  // namespace wordmill::detail
