// The revised English stemmer ("porter2"), on UTF-8 bytes.
//
//   wordmill::detail::porter2_stem("generously");   // "generous"
//   wordmill::detail::porter2_stem("news");         // "news"
//
// The algorithm as its author published it, with its table of exceptional
// forms: regions R1 and R2 in place of the measure, the prefixes whose R1
// starts after them ("gener", "commun", ...), the apostrophe suffixes, and
// words of one or two letters returned unchanged.
//
// Input: a lowercased token. Only a, e, i, o, u and y are vowels; every other
// character, non-ASCII letters included, is a non-vowel, and counts as one
// letter wherever the algorithm counts letters (the two-letter rule, "first
// letter", "preceded by more than one letter", short syllables), so "naïve"
// stems to "naïv" and "éy" is kept. Every rule removes or rewrites ASCII
// bytes at the end, so valid UTF-8 stays valid. Uppercase letters are
// non-vowels and keep their case, except that an uppercase Y comes out as y
// in a word where a y was taken for a consonant, as in the reference
// implementation's postlude. Invalid UTF-8 is stemmed as bytes, without fault.
#pragma once

#include <string>
#include <string_view>

namespace wordmill::detail {

/// The porter2 stem of `word`, never longer than `word`.
std::string porter2_stem(std::string_view word);

}  // namespace wordmill::detail
