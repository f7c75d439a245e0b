// UTF-8 decoding for the analysis sources (not installed): one decoder that
// gives exactly the UTF-16 units of ICU's UnicodeString::fromUTF8, each
// maximal ill-formed subpart (Unicode's "U+FFFD substitution of maximal
// subparts", which ICU follows) becoming one U+FFFD, optionally with the
// byte at which each unit's character starts. It is proved against ICU in
// tests/cpp/text_test.cpp over every one- and two-byte sequence and the
// three- and four-byte sequences around every second byte.
//
//   std::vector<char16_t> units(bytes.size());
//   const auto decoded = wordmill::detail::decode_utf8(bytes, units.data(), nullptr);
//   // decoded.units units written; decoded.well_formed when no U+FFFD was substituted
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "analysis/ascii_internal.h"

namespace wordmill::detail {

/// The length of the well-formed UTF-8 sequence at `p` (2 to 4; the lead
/// byte is 0x80 or more), or 0 when the bytes there begin an ill-formed one;
/// `*subpart` is then the length of its maximal subpart (the longest start
/// of some well-formed sequence, at least one byte). Unicode's Table 3-7:
/// no overlong forms, no surrogates, nothing above U+10FFFF.
inline std::size_t utf8_sequence_length(const unsigned char* p, std::size_t available,
                                        std::size_t* subpart) noexcept {
  const unsigned char b0 = p[0];
  std::size_t need = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    *subpart = 1;  // a continuation byte without a lead, C0, C1 or F5..FF
    return 0;
  }
  std::size_t i = 1;
  for (; i < need && i < available; ++i) {
    const unsigned char lo = i == 1 ? low : 0x80;
    const unsigned char hi = i == 1 ? high : 0xBF;
    if (p[i] < lo || p[i] > hi) break;
  }
  if (i == need) return need;
  *subpart = i;
  return 0;
}

struct Utf8Decoded {
  std::size_t units;  // units written
  bool well_formed;   // no U+FFFD was substituted
};

/// Writes the `kCount` ASCII bytes from `bytes[i]` as units from `out[u]`
/// and, when offsets are kept, their bytes i, i + 1, ... from
/// `byte_of_unit[u]`.
// The bytes go through a block of the function's own, which no store to the
// units can alias, so that the compiler may widen it with the target's
// vector instructions without checking the two buffers at run time.
template <std::size_t kCount, bool kWithOffsets>
void widen_ascii_block(const char* bytes, std::size_t i, char16_t* out, std::int32_t* byte_of_unit,
                       std::size_t u) noexcept {
  unsigned char block[kCount];
  std::memcpy(block, bytes + i, kCount);
  for (std::size_t k = 0; k < kCount; ++k) out[u + k] = block[k];
  if constexpr (kWithOffsets) {
    for (std::size_t k = 0; k < kCount; ++k) {
      byte_of_unit[u + k] = static_cast<std::int32_t>(i + k);
    }
  }
}

// One copy of the loop for each use, so that the plain decode carries no
// test for offsets it does not keep.
template <bool kWithOffsets>
Utf8Decoded decode_utf8_into(std::string_view bytes, char16_t* out,
                             std::int32_t* byte_of_unit) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  std::size_t u = 0;
  bool well_formed = true;
  while (i < n) {
    // Sixteen ASCII bytes at a time, and eight: the ASCII runs between the
    // foreign words of mixed text are often too short for sixteen.
    if (n - i >= 16 && ((load8(bytes.data() + i) | load8(bytes.data() + i + 8)) & kHighBits) == 0) {
      widen_ascii_block<16, kWithOffsets>(bytes.data(), i, out, byte_of_unit, u);
      i += 16;
      u += 16;
      continue;
    }
    if (n - i >= 8 && (load8(bytes.data() + i) & kHighBits) == 0) {
      widen_ascii_block<8, kWithOffsets>(bytes.data(), i, out, byte_of_unit, u);
      i += 8;
      u += 8;
      continue;
    }
    if constexpr (kWithOffsets) byte_of_unit[u] = static_cast<std::int32_t>(i);
    const unsigned char b0 = p[i];
    if (b0 < 0x80) {
      out[u++] = b0;
      ++i;
      continue;
    }
    // The two-byte sequences and the three-byte ones that need no check of
    // their second byte beyond its form (most of Latin, Greek, Cyrillic and
    // CJK) come first; everything else takes the table below.
    const auto continuation = [](unsigned char b) noexcept { return (b & 0xC0) == 0x80; };
    if (b0 >= 0xC2 && b0 <= 0xDF && n - i >= 2 && continuation(p[i + 1])) {
      out[u++] = static_cast<char16_t>(((b0 & 0x1FU) << 6) | (p[i + 1] & 0x3FU));
      i += 2;
      continue;
    }
    if (b0 >= 0xE1 && b0 <= 0xEF && b0 != 0xED && n - i >= 3 && continuation(p[i + 1]) &&
        continuation(p[i + 2])) {
      out[u++] = static_cast<char16_t>(((b0 & 0x0FU) << 12) | ((p[i + 1] & 0x3FU) << 6) |
                                       (p[i + 2] & 0x3FU));
      i += 3;
      continue;
    }
    std::size_t subpart = 0;
    const std::size_t length = utf8_sequence_length(p + i, n - i, &subpart);
    if (length == 0) {
      out[u++] = u'\uFFFD';
      well_formed = false;
      i += subpart;
      continue;
    }
    std::uint32_t c = b0 & (0x7FU >> length);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (p[i + k] & 0x3FU);
    if (c >= 0x10000) {
      out[u++] = static_cast<char16_t>(0xD7C0 + (c >> 10));
      if constexpr (kWithOffsets) byte_of_unit[u] = static_cast<std::int32_t>(i);
      out[u++] = static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    } else {
      out[u++] = static_cast<char16_t>(c);
    }
    i += length;
  }
  if constexpr (kWithOffsets) byte_of_unit[u] = static_cast<std::int32_t>(n);
  return {u, well_formed};
}

/// Decodes `bytes` into `out`, which has room for bytes.size() units (never
/// fewer bytes than units). When `byte_of_unit` is not null it has room for
/// bytes.size() + 1 entries and receives, for each unit, the offset of the
/// byte its character starts at (both units of a pair get the same), then
/// bytes.size(). Runs of ASCII are widened sixteen bytes at a time.
inline Utf8Decoded decode_utf8(std::string_view bytes, char16_t* out,
                               std::int32_t* byte_of_unit) noexcept {
  return byte_of_unit != nullptr ? decode_utf8_into<true>(bytes, out, byte_of_unit)
                                 : decode_utf8_into<false>(bytes, out, nullptr);
}

/// A character of the Basic Multilingual Plane read from UTF-8: its code
/// point and the bytes of its sequence, or length 0 when the bytes there
/// are not the well-formed sequence of such a character.
struct PlaneCharacter {
  std::uint32_t code_point;
  std::uint8_t length;
};

/// The character whose sequence starts at `p`, with `available` bytes from
/// there (at least one): Unicode's Table 3-7 for one to three bytes.
inline PlaneCharacter decode_plane_character(const unsigned char* p,
                                             std::size_t available) noexcept {
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, 1};
  const auto continuation = [](unsigned char b) noexcept { return (b & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (available >= 2 && continuation(p[1])) return {((b0 & 0x1FU) << 6) | (p[1] & 0x3FU), 2};
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    // No overlong forms (E0 needs A0 or more), no surrogates (ED needs 9F or less).
    const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;
    if (available >= 3 && p[1] >= low && p[1] <= high && continuation(p[2])) {
      return {((b0 & 0x0FU) << 12) | ((p[1] & 0x3FU) << 6) | (p[2] & 0x3FU), 3};
    }
  }
  return {0, 0};
}

/// Writes the UTF-8 form of a character of the plane that is not a
/// surrogate at `out` (room for three bytes); returns the end of it.
inline char* put_plane_character(char* out, std::uint32_t c) noexcept {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

/// Whether `bytes` are well-formed UTF-8.
inline bool is_well_formed_utf8(std::string_view bytes) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    std::size_t subpart = 0;
    const std::size_t length = utf8_sequence_length(p + i, n - i, &subpart);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace wordmill::detail
