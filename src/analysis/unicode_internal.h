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

#include "analysis/ascii_internal.h"
#include "analysis/utf8_internal.h"
#include "wordmill/text.h"

namespace wordmill::detail {

/// Throws std::length_error, "text of N bytes exceeds the 2147483647-byte
/// limit of ICU strings", when `size_in_bytes` is above kMaxIcuTextBytes.
inline void check_icu_text_length(std::size_t size_in_bytes) {
  if (size_in_bytes > kMaxIcuTextBytes) {
    throw std::length_error("text of " + std::to_string(size_in_bytes) + " bytes exceeds the " +
                            std::to_string(kMaxIcuTextBytes) + "-byte limit of ICU strings");
  }
}

/// UnicodeString::fromUTF8 (each ill-formed sequence becomes U+FFFD) after
/// the length check, decoded by decode_utf8 straight into the string's
/// buffer, which gives ICU's units without ICU's per-call work. Throws
/// std::bad_alloc when ICU could not allocate.
inline icu::UnicodeString utf8_to_unicode(std::string_view text) {
  check_icu_text_length(text.size());
  const auto length = static_cast<std::int32_t>(text.size());
  icu::UnicodeString result;
  if (length == 0) return result;
  char16_t* buffer = result.getBuffer(length);
  if (buffer == nullptr) throw std::bad_alloc();
  const Utf8Decoded decoded = decode_utf8(text, buffer, nullptr);
  result.releaseBuffer(static_cast<std::int32_t>(decoded.units));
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
