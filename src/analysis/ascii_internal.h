// Byte-level helpers for ASCII text, shared by the analysis sources (not
// installed): the ASCII test and lowercasing a word of bytes at a time.
// Neither reads or writes a byte outside the range it is given.
//
//   if (wordmill::detail::is_ascii(text)) { /* bytes are characters */ }
//   wordmill::detail::lowercase_in_place_if_ascii(word.data(), word.size());
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace wordmill::detail {

/// True when every byte of `text` is below 0x80; the empty text is ASCII.
/// Stops at the first 16-byte block holding a byte of 0x80 or above. A short
/// text (a token, typically) is read as two overlapping words instead of
/// byte by byte.
inline bool is_ascii(std::string_view text) noexcept {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  const char* p = text.data();
  std::size_t n = text.size();
  if (n >= 8) {
    const char* const end = p + n;
    while (n > 16) {
      std::uint64_t a;
      std::uint64_t b;
      std::memcpy(&a, p, 8);
      std::memcpy(&b, p + 8, 8);
      if ((a | b) & kHighBits) return false;
      p += 16;
      n -= 16;
    }
    // 1 to 16 bytes remain. The last 8 bytes of the text cover them when
    // there are at most 8; otherwise the 8 at p and the last 8 do.
    std::uint64_t a = 0;
    std::uint64_t b;
    if (n > 8) std::memcpy(&a, p, 8);
    std::memcpy(&b, end - 8, 8);
    return ((a | b) & kHighBits) == 0;
  }
  if (n >= 4) {
    std::uint32_t a;
    std::uint32_t b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    return ((a | b) & 0x80808080U) == 0;
  }
  unsigned char acc = 0;
  for (std::size_t i = 0; i < n; ++i) acc |= static_cast<unsigned char>(p[i]);
  return acc < 0x80;
}

/// The index of the first byte of 0x80 or above in [i, limit), or `limit`:
/// eight bytes at a time, since runs of ASCII between foreign words are
/// long enough for the byte loop to show.
inline std::size_t first_non_ascii(const char* bytes, std::size_t i, std::size_t limit) noexcept {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  while (limit - i >= 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    const std::uint64_t high = word & kHighBits;
    if (high != 0) {
      // The byte at the lowest address is the word's low byte on a
      // little-endian machine and its high byte on a big-endian one.
      const int bit = std::endian::native == std::endian::little ? std::countr_zero(high)
                                                                 : std::countl_zero(high);
      return i + static_cast<std::size_t>(bit / 8);
    }
    i += 8;
  }
  while (i < limit && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

/// Maps "A".."Z" to "a".."z" in ASCII text (every byte below 0x80; other
/// bytes would spoil their neighbours), a word of bytes at a time. The last
/// word may overlap bytes already done, which is harmless: lowercasing twice
/// changes nothing.
inline void lowercase_ascii_in_place(char* p, std::size_t n) noexcept {
  // For a byte below 0x80, adding 0x80 - 'A' sets its high bit exactly when it
  // is at least 'A', and adding 0x80 - 'Z' - 1 exactly when it is above 'Z';
  // neither sum carries into the next byte. The upper-case bytes get 0x20.
  const auto lower = [](auto word) noexcept {
    using Bytes = decltype(word);
    constexpr Bytes kOnes = static_cast<Bytes>(0x0101010101010101ULL);
    const Bytes at_least_a = word + kOnes * (0x80 - 'A');
    const Bytes above_z = word + kOnes * (0x80 - 'Z' - 1);
    return static_cast<Bytes>(word | ((at_least_a & ~above_z & (kOnes * 0x80)) >> 2));
  };
  if (n >= 8) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      word = lower(word);
      std::memcpy(p + i, &word, 8);
    }
    if (i < n) {
      std::uint64_t word;
      std::memcpy(&word, p + n - 8, 8);
      word = lower(word);
      std::memcpy(p + n - 8, &word, 8);
    }
    return;
  }
  if (n >= 4) {
    std::uint32_t first;
    std::uint32_t last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    first = lower(first);
    last = lower(last);
    std::memcpy(p, &first, 4);
    std::memcpy(p + n - 4, &last, 4);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] >= 'A' && p[i] <= 'Z') p[i] = static_cast<char>(p[i] + ('a' - 'A'));
  }
}

/// When every byte of [p, p + n) is below 0x80: lowercases it in place as
/// lowercase_ascii_in_place does and returns true. Otherwise returns false
/// and leaves it untouched. For up to 16 bytes the test and the change share
/// the same loads (a token is seldom longer).
inline bool lowercase_in_place_if_ascii(char* p, std::size_t n) noexcept {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  const auto lower = [](std::uint64_t word) noexcept {
    const std::uint64_t at_least_a = word + kOnes * (0x80 - 'A');
    const std::uint64_t above_z = word + kOnes * (0x80 - 'Z' - 1);
    return word | ((at_least_a & ~above_z & kHighBits) >> 2);
  };
  if (n >= 8 && n <= 16) {
    std::uint64_t first;
    std::uint64_t last;
    std::memcpy(&first, p, 8);
    std::memcpy(&last, p + n - 8, 8);
    if (((first | last) & kHighBits) != 0) return false;
    first = lower(first);
    last = lower(last);
    std::memcpy(p + n - 8, &last, 8);
    std::memcpy(p, &first, 8);
    return true;
  }
  if (n >= 4 && n < 8) {
    std::uint32_t first32;
    std::uint32_t last32;
    std::memcpy(&first32, p, 4);
    std::memcpy(&last32, p + n - 4, 4);
    // Both halves in one word: the same rule, done once.
    std::uint64_t both = first32 | (std::uint64_t{last32} << 32);
    if ((both & kHighBits) != 0) return false;
    both = lower(both);
    first32 = static_cast<std::uint32_t>(both);
    last32 = static_cast<std::uint32_t>(both >> 32);
    std::memcpy(p + n - 4, &last32, 4);
    std::memcpy(p, &first32, 4);
    return true;
  }
  if (!is_ascii(std::string_view(p, n))) return false;
  lowercase_ascii_in_place(p, n);
  return true;
}

}  // namespace wordmill::detail
