// The in-place form of the porter2 stemmer, for callers that already own the
// word's string (the chain's stem stage), so that stemming a token allocates
// nothing.
//
//   std::string word = "running";
//   wordmill::detail::porter2_stem_in_place(word);   // word == "run"
#pragma once

#include <string>

namespace wordmill::detail {

/// Replaces `word` by its stem, byte for byte what porter2_stem(word) returns.
/// Only shrinks the string; never reallocates it.
void porter2_stem_in_place(std::string& word) noexcept;

}  // namespace wordmill::detail
