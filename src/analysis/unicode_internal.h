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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "analysis/ascii_internal.h"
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

/// Decodes well-formed UTF-8 into `out`, which has room for text.size()
/// units (never fewer bytes than units), and returns the number of units; or
/// -1 as soon as a sequence is ill-formed (Unicode's Table 3-7: no overlong
/// forms, no surrogates, nothing above U+10FFFF, no stray or missing
/// continuation bytes). Runs of ASCII are widened sixteen (SSE2) or eight
/// bytes at a time.
inline std::int32_t decode_well_formed_utf8(std::string_view text, char16_t* out) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
  char16_t* q = out;
  const auto continuation = [](unsigned char b) noexcept { return (b & 0xC0) == 0x80; };
  while (p < end) {
#if defined(__SSE2__)
    if (end - p >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      if (_mm_movemask_epi8(bytes) == 0) {
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 8), _mm_unpackhi_epi8(bytes, zero));
        p += 16;
        q += 16;
        continue;
      }
    }
#endif
    if (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        for (int i = 0; i < 8; ++i) q[i] = p[i];
        p += 8;
        q += 8;
        continue;
      }
    }
    const unsigned char b0 = *p;
    if (b0 < 0x80) {
      *q++ = b0;
      ++p;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      if (end - p < 2 || !continuation(p[1])) return -1;
      *q++ = static_cast<char16_t>(((b0 & 0x1F) << 6) | (p[1] & 0x3F));
      p += 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      if (end - p < 3 || !continuation(p[1]) || !continuation(p[2])) return -1;
      // E0 needs A0..BF next (no overlong form), ED needs 80..9F (no surrogate).
      if ((b0 == 0xE0 && p[1] < 0xA0) || (b0 == 0xED && p[1] > 0x9F)) return -1;
      *q++ = static_cast<char16_t>(((b0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
      p += 3;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      if (end - p < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3])) {
        return -1;
      }
      // F0 needs 90..BF next (no overlong form), F4 needs 80..8F (at most U+10FFFF).
      if ((b0 == 0xF0 && p[1] < 0x90) || (b0 == 0xF4 && p[1] > 0x8F)) return -1;
      const std::uint32_t c =
          ((b0 & 0x07U) << 18) | ((p[1] & 0x3FU) << 12) | ((p[2] & 0x3FU) << 6) | (p[3] & 0x3FU);
      *q++ = static_cast<char16_t>(0xD7C0 + (c >> 10));
      *q++ = static_cast<char16_t>(0xDC00 | (c & 0x3FF));
      p += 4;
    } else {
      return -1;  // a continuation byte without a lead, C0, C1 or F5..FF
    }
  }
  return static_cast<std::int32_t>(q - out);
}

/// UnicodeString::fromUTF8 (each ill-formed sequence becomes U+FFFD) after
/// the length check. Throws std::bad_alloc when ICU could not allocate.
/// Well-formed text, which is nearly all text, is decoded here, which is the
/// same conversion without ICU's per-call work; ICU converts the rest, so
/// that the replacement of ill-formed sequences is exactly ICU's.
inline icu::UnicodeString utf8_to_unicode(std::string_view text) {
  check_icu_text_length(text.size());
  const auto length = static_cast<std::int32_t>(text.size());
  icu::UnicodeString result;
  if (length == 0) return result;
  char16_t* buffer = result.getBuffer(length);
  if (buffer == nullptr) throw std::bad_alloc();
  const std::int32_t units = decode_well_formed_utf8(text, buffer);
  result.releaseBuffer(units < 0 ? 0 : units);
  if (units >= 0) return result;
  result = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), length));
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
