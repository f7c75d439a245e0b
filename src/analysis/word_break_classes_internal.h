// The class of each character under ICU's root word break rules, as far as
// the word scanner decides breaks without ICU (not installed).
//
//   const wordmill::detail::WordBreakTable& table = wordmill::detail::word_break_table();
//   const auto [word_class, length] = table.classify(bytes, i, size);
//
// The classes come from ICU's own property data (Word_Break, Line_Break,
// Script, Ideographic, Emoji, Extended_Pictographic), read once per process
// into a table of the Basic Multilingual Plane. A character is kUnknown when
// ICU's rules give it a part that this library's scanner leaves to ICU: the
// characters of the dictionary (Han, Hiragana, Katakana, Hangul syllables and
// the scripts written without spaces), Hebrew letters, regional indicators,
// the zero width joiner and emoji, everything outside the plane and every
// ill-formed byte. That each known class is the one ICU's rules give is
// proved in tests/cpp/unicode_word_breaks_test.cpp, character by character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace wordmill::detail {

// The classes that join one another come first, then those that join only
// between two of them, then those that join nothing but what attaches to
// them.
enum class WordBreakClass : std::uint8_t {
  kLetter,        // ALetter outside the dictionary, and "@"
  kNumeric,       //
  kExtendNumLet,  // "_" and its kin: joins letters, digits and itself
  kMidLetter,     // joins two letters ("·"); ICU takes the colons out
  kMidNumLet,     // joins two letters or two digits (".", "'", "’")
  kMidNum,        // joins two digits (",", ";")
  kExtend,        // Extend and Format: belongs to the character before it
  kSpace,         // WSegSpace: spaces group
  kCR,
  kNewline,  // LF, VT, FF, NEL, line and paragraph separators
  kOther,    // joins nothing (the double quote too: it joins only Hebrew letters)
  kUnknown,  // left to ICU
};

/// Whether a class stands apart from any neighbour except the characters
/// that attach to it (and space beside space, CR before LF).
inline bool joins_nothing(WordBreakClass c) noexcept {
  return c >= WordBreakClass::kSpace && c <= WordBreakClass::kOther;
}

/// The class of `c` from ICU's property data, for any code point.
WordBreakClass word_break_class_of(std::uint32_t c);

struct ClassifiedCharacter {
  WordBreakClass word_class;
  // Bytes of the character, or 1 for an ill-formed byte.
  std::uint8_t length;
};

/// The classes of the plane's characters, one byte each.
class WordBreakTable {
 public:
  WordBreakTable();

  /// The character at byte `i` (below `size`) of the UTF-8 `bytes`: its
  /// class and length. Outside the plane and ill-formed bytes are kUnknown.
  ClassifiedCharacter classify(const char* bytes, std::size_t i, std::size_t size) const noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes) + i;
    const unsigned char b0 = p[0];
    if (b0 < 0x80) return {classes_[b0], 1};
    const std::size_t available = size - i;
    const auto continuation = [](unsigned char b) noexcept { return (b & 0xC0) == 0x80; };
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      if (available >= 2 && continuation(p[1])) {
        return {classes_[((b0 & 0x1FU) << 6) | (p[1] & 0x3FU)], 2};
      }
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      // No overlong forms (E0 needs A0 or more), no surrogates (ED needs 9F or less).
      const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
      const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;
      if (available >= 3 && p[1] >= low && p[1] <= high && continuation(p[2])) {
        return {classes_[((b0 & 0x0FU) << 12) | ((p[1] & 0x3FU) << 6) | (p[2] & 0x3FU)], 3};
      }
    } else if (b0 >= 0xF0 && b0 <= 0xF4 && available >= 4 && continuation(p[1]) &&
               continuation(p[2]) && continuation(p[3])) {
      // Whether well-formed or not, four bytes never hold a character of
      // the table; a well-formed one is skipped whole.
      const bool in_range = (b0 != 0xF0 || p[1] >= 0x90) && (b0 != 0xF4 || p[1] <= 0x8F);
      return {WordBreakClass::kUnknown, static_cast<std::uint8_t>(in_range ? 4 : 1)};
    }
    return {WordBreakClass::kUnknown, 1};
  }

  WordBreakClass of_code_point(std::uint32_t c) const noexcept {
    return c < kPlaneSize ? classes_[c] : WordBreakClass::kUnknown;
  }

 private:
  static constexpr std::size_t kPlaneSize = 0x10000;
  std::unique_ptr<WordBreakClass[]> classes_;
};

/// The process's table, built on first use (a few milliseconds of ICU
/// property lookups); safe to share between threads.
const WordBreakTable& word_break_table();

}  // namespace wordmill::detail
