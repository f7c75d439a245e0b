// Private ICU helpers shared by the analysis and term sources (not installed).
//
//   if (wordmill::detail::is_ascii(text)) { /* byte path, no ICU */ }
//   icu::UnicodeString s = wordmill::detail::utf8_to_unicode(text);  // may throw std::length_error
//   std::string out = wordmill::detail::unicode_to_utf8(s);
//
// Every conversion of UTF-8 into ICU goes through utf8_to_unicode (or calls
// check_icu_text_length first itself), so that no text longer than
// kMaxIcuTextBytes ever reaches ICU's 32-bit lengths: such a text is refused,
// never truncated. The check reads only the size, before any byte.
#pragma once

#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "wordmill/text.h"

namespace wordmill::detail {

/// True when every byte of `text` is below 0x80; the empty text is ASCII.
/// Stops at the first 16-byte block holding a byte of 0x80 or above.
inline bool is_ascii(std::string_view text) noexcept {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  const char* p = text.data();
  std::size_t n = text.size();
  while (n >= 16) {
    std::uint64_t a;
    std::uint64_t b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    if ((a | b) & kHighBits) return false;
    p += 16;
    n -= 16;
  }
  unsigned char acc = 0;
  for (std::size_t i = 0; i < n; ++i) acc |= static_cast<unsigned char>(p[i]);
  return acc < 0x80;
}

/// Throws std::length_error, "text of N bytes exceeds the 2147483647-byte
/// limit of ICU strings", when `size_in_bytes` is above kMaxIcuTextBytes.
inline void check_icu_text_length(std::size_t size_in_bytes) {
  if (size_in_bytes > kMaxIcuTextBytes) {
    throw std::length_error("text of " + std::to_string(size_in_bytes) + " bytes exceeds the " +
                            std::to_string(kMaxIcuTextBytes) + "-byte limit of ICU strings");
  }
}

/// UnicodeString::fromUTF8 (each ill-formed sequence becomes U+FFFD) after
/// the length check. Throws std::bad_alloc when ICU could not allocate.
inline icu::UnicodeString utf8_to_unicode(std::string_view text) {
  check_icu_text_length(text.size());
  icu::UnicodeString result = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  if (result.isBogus()) throw std::bad_alloc();
  return result;
}

/// UnicodeString::toUTF8String into a new string reserved at the UTF-16
/// length (an unpaired surrogate becomes U+FFFD). A bogus string, ICU's mark
/// of a failed allocation, throws std::bad_alloc instead of giving "".
inline std::string unicode_to_utf8(const icu::UnicodeString& text) {
  if (text.isBogus()) throw std::bad_alloc();
  std::string result;
  text.toUTF8String(result);
  return result;
}

}  // namespace wordmill::detail
