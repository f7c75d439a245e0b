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
// the scripts written without spaces), regional indicators, the zero width
// joiner and emoji, everything outside the plane and every ill-formed byte. That each known class
// is the one ICU's rules give is proved in tests/cpp/unicode_word_breaks_test.cpp, character by
// character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "analysis/utf8_internal.h"

namespace wordmill::detail {

// The classes that join one another come first, then those that join only
// between two of them, then those that join nothing but what attaches to
// them.
enum class WordBreakClass : std::uint8_t {
  kLetter,        // ALetter outside the dictionary, and "@"
  kHebrewLetter,  // a letter that also takes a quote after it, and one between two
  kNumeric,       //
  kExtendNumLet,  // "_" and its kin: joins letters, digits and itself
  kMidLetter,     // joins two letters ("·"); ICU takes the colons out
  kMidNumLet,     // joins two letters or two digits (".", "’")
  kSingleQuote,   // "'": a MidNumLet that also ends a Hebrew letter's word
  kMidNum,        // joins two digits (",", ";")
  kDoubleQuote,   // '"': joins two Hebrew letters, nothing else
  kExtend,        // Extend and Format: belongs to the character before it
  kSpace,         // WSegSpace: spaces group
  kCR,
  kNewline,  // LF, VT, FF, NEL, line and paragraph separators
  kOther,    // joins nothing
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
    const PlaneCharacter c = decode_plane_character(p, size - i);
    if (c.length != 0) return {classes_[c.code_point], c.length};
    // Whether well-formed or not, four bytes never hold a character of the
    // table; a well-formed sequence is skipped whole.
    std::size_t subpart = 0;
    const std::size_t length = p[0] >= 0xF0 ? utf8_sequence_length(p, size - i, &subpart) : 0;
    return {WordBreakClass::kUnknown, static_cast<std::uint8_t>(length == 4 ? 4 : 1)};
  }

  WordBreakClass of_code_point(std::uint32_t c) const noexcept {
    return c < kPlaneSize ? classes_[c] : WordBreakClass::kUnknown;
  }

 private:
  static constexpr std::size_t kPlaneSize = 0x10000;
  std::unique_ptr<WordBreakClass[]> classes_;
};

/// The process's table, built on first use (about a millisecond of ICU
/// property lookups); safe to share between threads.
const WordBreakTable& word_break_table();

}  // namespace wordmill::detail
