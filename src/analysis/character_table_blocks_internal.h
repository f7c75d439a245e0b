// The characters the per-character tables of normalization and folding hold
// (not installed): every character below U+3000, where the alphabetic
// scripts, their marks and their punctuation live, and the halfwidth and
// fullwidth forms from U+FF00, laid out one after the other.
#pragma once

#include <cstdint>

namespace wordmill::detail {

inline constexpr std::uint32_t kTableLowEnd = 0x3000;
inline constexpr std::uint32_t kTableFormsStart = 0xFF00;
/// How many characters the tables hold.
inline constexpr std::uint32_t kTableSize = kTableLowEnd + (0x10000 - kTableFormsStart);

/// The index of `c` in such a table, or kTableSize for a character it does
/// not hold.
constexpr std::uint32_t table_index(std::uint32_t c) noexcept {
  if (c < kTableLowEnd) return c;
  if (c >= kTableFormsStart && c < 0x10000) return kTableLowEnd + (c - kTableFormsStart);
  return kTableSize;
}

}  // namespace wordmill::detail
