// Character-level normalizations of UTF-8 text. Pure ASCII input never
// reaches ICU: it is already NFKC and ASCII-folded, and its lowercase mapping
// is the fixed A-Z rule. Ill-formed UTF-8 is not an error; on the ICU paths
// each ill-formed sequence comes back as U+FFFD.
//
//   wordmill::detail::normalize_english_token_utf8("JOHN'S", true, true, true);  // "john"
//
// Texts longer than kMaxIcuTextBytes are refused with std::length_error, since
// ICU's string lengths are 32-bit. ICU failures raise std::runtime_error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wordmill::detail {

/// Longest text, in bytes, that the ICU paths accept (2^31 - 1).
inline constexpr std::size_t kMaxIcuTextBytes = 2147483647;

/// The NFKC form of `text`.
std::string normalize_nfkc_utf8(std::string_view text);
/// `text` lowercased by the root locale's full mapping.
std::string lowercase_utf8(std::string_view text);
/// Up to three steps in this order: NFKC, stripping a trailing apostrophe-s
/// (U+0027, U+2019 or U+FF07 followed by "s" or "S"), lowercasing.
std::string normalize_english_token_utf8(std::string_view text, bool unicode_normalization,
                                         bool english_possessive, bool lowercase);
/// Accents removed and Latin letters folded to ASCII; other scripts keep
/// their letters, stripped of nonspacing marks.
std::string ascii_fold_utf8(std::string_view text);
/// `text` without a trailing apostrophe-s.
std::string strip_english_possessive_suffix(std::string_view text);

}  // namespace wordmill::detail
