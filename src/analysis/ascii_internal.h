// Byte-level helpers for ASCII text, shared by the analysis sources and the
// Python bindings (not installed): the ASCII test, the search for the first
// byte that is not ASCII, lowercasing, tests of byte ranges, and the loads
// that pack a short text into one machine word, and counting a byte. None reads or writes a byte
// outside the range it is given.
//
//   if (wordmill::detail::is_ascii(text)) { /* bytes are characters */ }
//   wordmill::detail::lowercase_in_place_if_ascii(word.data(), word.size());
//
// Every fast path over bytes is written here once and in one style: eight
// bytes in a 64-bit integer, worked on with ordinary arithmetic (SWAR). Most
// of these paths were already written that way; it is plain C++, so every
// target runs the same code that the tests compare with the byte loops,
// where intrinsics would leave machines without them another, less tried
// path; and the texts met here are mostly tokens of a few bytes, too short
// for wider registers to matter.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace wordmill::detail {

/// The byte 0x01 in every place of a word: a byte value times this is that
/// value in every place.
inline constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
/// The high bit of every byte: set in a byte of 0x80 or more.
inline constexpr std::uint64_t kHighBits = 0x80 * kEveryByte;

/// The eight bytes at `p` as one word, in the machine's order.
inline std::uint64_t load8(const char* p) noexcept {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

inline void store8(char* p, std::uint64_t word) noexcept { std::memcpy(p, &word, 8); }

/// The `n` bytes at `p`, 4 to 8 of them, as one word: the first four in the
/// low half and the last four in the high half (they overlap when n < 8),
/// so that for a given n the word holds every byte and nothing beyond.
inline std::uint64_t load4_to_8(const char* p, std::size_t n) noexcept {
  std::uint32_t first;
  std::uint32_t last;
  std::memcpy(&first, p, 4);
  std::memcpy(&last, p + n - 4, 4);
  return first | (std::uint64_t{last} << 32);
}

/// Writes a word of load4_to_8 back over the `n` bytes at `p`. Where the
/// halves overlap, both must hold the same bytes.
inline void store4_to_8(char* p, std::size_t n, std::uint64_t word) noexcept {
  const auto first = static_cast<std::uint32_t>(word);
  const auto last = static_cast<std::uint32_t>(word >> 32);
  std::memcpy(p + n - 4, &last, 4);
  std::memcpy(p, &first, 4);
}

/// The `n` bytes at `p`, 0 to 8 of them, in one word that for a given n
/// tells every text of that length apart: a key for tables of short words.
inline std::uint64_t pack_up_to_8(const char* p, std::size_t n) noexcept {
  if (n == 8) return load8(p);
  if (n >= 4) return load4_to_8(p, n);
  if (n == 0) return 0;
  // The first, middle and last bytes are all the bytes of 1 to 3.
  const auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
  return byte(0) | (byte(n / 2) << 8) | (byte(n - 1) << 16);
}

/// The high bit of each byte of `word` that lies in [low, high]; every byte
/// of `word` must be below 0x80. For such a byte, adding 0x80 - low sets its
/// high bit exactly when it is at least `low`, and adding 0x80 - high - 1
/// exactly when it is above `high`; neither sum carries into the next byte.
inline std::uint64_t ascii_bytes_between(std::uint64_t word, char low, char high) noexcept {
  const std::uint64_t at_least_low = word + kEveryByte * static_cast<std::uint64_t>(0x80 - low);
  const std::uint64_t above_high = word + kEveryByte * static_cast<std::uint64_t>(0x80 - high - 1);
  return at_least_low & ~above_high & kHighBits;
}

/// The index, 0 to 7, of the byte at the lowest address among those whose
/// high bit `marks` (not 0) sets.
inline std::size_t first_marked_byte(std::uint64_t marks) noexcept {
  // The byte at the lowest address is the word's low byte on a little-endian
  // machine and its high byte on a big-endian one.
  const int bit = std::endian::native == std::endian::little ? std::countr_zero(marks)
                                                             : std::countl_zero(marks);
  return static_cast<std::size_t>(bit / 8);
}

/// `word` with "A".."Z" mapped to "a".."z"; every byte must be below 0x80
/// (others would spoil their neighbours). An upper-case letter gets 0x20.
inline std::uint64_t lowercase_ascii_word(std::uint64_t word) noexcept {
  return word | (ascii_bytes_between(word, 'A', 'Z') >> 2);
}

/// True when every byte of `text` is below 0x80; the empty text is ASCII.
/// Stops at the first 16-byte block holding a byte of 0x80 or above. A short
/// text (a token, typically) is read as two overlapping words instead of
/// byte by byte.
inline bool is_ascii(std::string_view text) noexcept {
  const char* p = text.data();
  std::size_t n = text.size();
  if (n >= 8) {
    const char* const end = p + n;
    while (n > 16) {
      if (((load8(p) | load8(p + 8)) & kHighBits) != 0) return false;
      p += 16;
      n -= 16;
    }
    // 1 to 16 bytes remain. The last 8 bytes of the text cover them when
    // there are at most 8; otherwise the 8 at p and the last 8 do.
    const std::uint64_t first = n > 8 ? load8(p) : 0;
    return ((first | load8(end - 8)) & kHighBits) == 0;
  }
  if (n >= 4) return (load4_to_8(p, n) & kHighBits) == 0;
  unsigned char acc = 0;
  for (std::size_t i = 0; i < n; ++i) acc |= static_cast<unsigned char>(p[i]);
  return acc < 0x80;
}

/// The index of the first byte of 0x80 or above in [i, limit), or `limit`:
/// eight bytes at a time, since runs of ASCII between foreign words are
/// long enough for the byte loop to show.
inline std::size_t first_non_ascii(const char* bytes, std::size_t i, std::size_t limit) noexcept {
  while (limit - i >= 8) {
    const std::uint64_t high = load8(bytes + i) & kHighBits;
    if (high != 0) return i + first_marked_byte(high);
    i += 8;
  }
  while (i < limit && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

/// How many bytes of text[from, to) are `byte`. Sixteen counters of one
/// byte each take sixteen bytes at a time, for at most 255 blocks before
/// they are summed; written as plain loops over a block, which the compiler
/// widens with vector instructions where the target has them, as it does
/// the decoder's blocks. A rule file's lines are counted this way, all of
/// its text.
inline std::size_t count_byte(std::string_view text, std::size_t from, std::size_t to,
                              char byte) noexcept {
  constexpr std::size_t kBlock = 16;
  constexpr std::size_t kBlocksPerSum = 255;
  std::size_t count = 0;
  while (to - from >= kBlock) {
    const std::size_t blocks = std::min((to - from) / kBlock, kBlocksPerSum);
    unsigned char lanes[kBlock] = {};
    for (std::size_t block = 0; block < blocks; ++block, from += kBlock) {
      const char* bytes = text.data() + from;
      for (std::size_t k = 0; k < kBlock; ++k) lanes[k] += bytes[k] == byte ? 1 : 0;
    }
    for (const unsigned char lane : lanes) count += lane;
  }
  for (; from < to; ++from) count += text[from] == byte ? 1 : 0;
  return count;
}

/// Maps "A".."Z" to "a".."z" in ASCII text (every byte below 0x80; other
/// bytes would spoil their neighbours), a word of bytes at a time. The last
/// word may overlap bytes already done, which is harmless: lowercasing twice
/// changes nothing.
inline void lowercase_ascii_in_place(char* p, std::size_t n) noexcept {
  if (n >= 8) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) store8(p + i, lowercase_ascii_word(load8(p + i)));
    if (i < n) store8(p + n - 8, lowercase_ascii_word(load8(p + n - 8)));
    return;
  }
  if (n >= 4) {
    store4_to_8(p, n, lowercase_ascii_word(load4_to_8(p, n)));
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] >= 'A' && p[i] <= 'Z') p[i] = static_cast<char>(p[i] + ('a' - 'A'));
  }
}

/// When every byte of [p, p + n) is below 0x80: lowercases it in place as
/// lowercase_ascii_in_place does and returns true. Otherwise returns false
/// and leaves it untouched. For 4 to 16 bytes the test and the change share
/// the same loads (a token is seldom longer).
inline bool lowercase_in_place_if_ascii(char* p, std::size_t n) noexcept {
  if (n >= 8 && n <= 16) {
    const std::uint64_t first = load8(p);
    const std::uint64_t last = load8(p + n - 8);
    if (((first | last) & kHighBits) != 0) return false;
    store8(p + n - 8, lowercase_ascii_word(last));
    store8(p, lowercase_ascii_word(first));
    return true;
  }
  if (n >= 4 && n < 8) {
    const std::uint64_t both = load4_to_8(p, n);
    if ((both & kHighBits) != 0) return false;
    store4_to_8(p, n, lowercase_ascii_word(both));
    return true;
  }
  if (!is_ascii(std::string_view(p, n))) return false;
  lowercase_ascii_in_place(p, n);
  return true;
}

}  // namespace wordmill::detail
