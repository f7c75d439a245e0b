// ICU's root word break rules on ASCII text, without ICU (not installed).
//
//   std::size_t end;
//   switch (wordmill::detail::next_ascii_segment(bytes, start, length, end)) {
//     case AsciiSegment::kWord:    /* [start, end) is a word */
//     case AsciiSegment::kNotWord: /* [start, end) is space or punctuation */
//     case AsciiSegment::kUnknown: /* a byte at or after start is not ASCII: ask ICU */
//   }
//
// What this file gives is equal to what ICU's word break iterator for the
// root locale gives on the same units: the same boundaries, and a segment is
// a word exactly when ICU's rule status for it is 100 or more and it is not
// made only of low lines. It answers only where every unit it had to look at
// is ASCII; otherwise it says kUnknown and the caller asks ICU from `start`.
// The equality is proved in tests/cpp/word_scanner_test.cpp: exhaustively
// over every string of up to four characters drawn from each ASCII class and
// from the non-ASCII classes that can touch ASCII text, over every line of
// Unicode's WordBreakTest.txt and over long generated texts; the fuzz target
// fuzz_word_scanner compares the two on any input.
//
// The rules as ICU's root rules have them, for ASCII:
//   - CR LF stays together; any newline (CR, LF, VT, FF) breaks on both sides.
//   - Spaces group.
//   - Letters, digits and "_" join one another; "@" is a letter (ICU's root
//     rules add it to the letters, so that mail addresses hold together).
//   - "." and "'" join two letters; "," ";" "." and "'" join two digits.
//   - Everything else stands alone, the colon and the double quote included
//     (ICU takes the colon out of the letter-joining class; the double quote
//     joins only Hebrew letters).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "analysis/ascii_internal.h"

namespace wordmill::detail {

// The three classes that join one another come first, so that one
// comparison tells them.
enum class AsciiWordClass : std::uint8_t {
  kLetter,  // "A".."Z", "a".."z" and "@"
  kDigit,
  kLowLine,
  kMidLetterOrNumber,  // "." and "'": join letters, and digits
  kMidNumber,          // "," and ";": join digits only
  kDoubleQuote,
  kSpace,
  kCR,
  kNewline,  // LF, VT, FF
  kOther,
  kNotAscii,  // a byte of 0x80 or more: part of a character ICU must see
};

inline constexpr std::array<AsciiWordClass, 256> kAsciiWordClasses = [] {
  std::array<AsciiWordClass, 256> classes{};
  for (std::size_t b = 0; b < 256; ++b) {
    classes[b] = b < 0x80 ? AsciiWordClass::kOther : AsciiWordClass::kNotAscii;
  }
  classes['\r'] = AsciiWordClass::kCR;
  classes['\n'] = AsciiWordClass::kNewline;
  classes['\v'] = AsciiWordClass::kNewline;
  classes['\f'] = AsciiWordClass::kNewline;
  classes[' '] = AsciiWordClass::kSpace;
  for (char c = 'a'; c <= 'z'; ++c) classes[static_cast<std::size_t>(c)] = AsciiWordClass::kLetter;
  for (char c = 'A'; c <= 'Z'; ++c) classes[static_cast<std::size_t>(c)] = AsciiWordClass::kLetter;
  classes['@'] = AsciiWordClass::kLetter;  // ICU's root rules count it a letter
  for (char c = '0'; c <= '9'; ++c) classes[static_cast<std::size_t>(c)] = AsciiWordClass::kDigit;
  classes['_'] = AsciiWordClass::kLowLine;
  classes['.'] = AsciiWordClass::kMidLetterOrNumber;
  classes['\''] = AsciiWordClass::kMidLetterOrNumber;
  classes[','] = AsciiWordClass::kMidNumber;
  classes[';'] = AsciiWordClass::kMidNumber;
  classes['"'] = AsciiWordClass::kDoubleQuote;
  return classes;
}();

inline AsciiWordClass ascii_word_class(char byte) noexcept {
  return kAsciiWordClasses[static_cast<unsigned char>(byte)];
}

inline bool is_word_core(AsciiWordClass c) noexcept { return c <= AsciiWordClass::kLowLine; }

/// The high bit of each byte of `word` that is a letter, digit, "@" or "_".
inline std::uint64_t word_core_bytes(std::uint64_t word) noexcept {
  // The ranges are tested on the low seven bits of each byte, where no sum
  // carries into the next byte; the bytes of 0x80 or more are left out after.
  // A letter of either case, with 0x20 set, is a lower-case one.
  const std::uint64_t low = word & ~kHighBits;
  const std::uint64_t core = ascii_bytes_between(low | (kEveryByte * 0x20), 'a', 'z') |
                             ascii_bytes_between(low, '0', '9') |
                             ascii_bytes_between(low, '_', '_') |
                             ascii_bytes_between(low, '@', '@');
  return core & ~word;
}

/// The first index at or after `i` (and below `length`) whose byte is not a
/// letter, digit, "@" or "_", or `length`: the end of a run of word bytes.
[[gnu::always_inline]] inline std::size_t end_of_word_core(const char* bytes, std::size_t i,
                                                           std::size_t length) noexcept {
  while (length - i >= 8) {
    const std::uint64_t outside = ~word_core_bytes(load8(bytes + i)) & kHighBits;
    if (outside != 0) return i + first_marked_byte(outside);
    i += 8;
  }
  while (i < length && is_word_core(ascii_word_class(bytes[i]))) ++i;
  return i;
}

enum class AsciiSegment : std::uint8_t { kWord, kNotWord, kUnknown };

/// The segment that starts at the boundary `start` (below `length`) of the
/// UTF-8 `bytes`: sets `end` and says whether it is a word, or says kUnknown
/// when the answer depends on a byte that is not ASCII (then `end` is not set).
[[gnu::always_inline]] inline AsciiSegment next_ascii_segment(const char* bytes, std::size_t start,
                                                              std::size_t length,
                                                              std::size_t& end) noexcept {
  const AsciiWordClass first = ascii_word_class(bytes[start]);
  std::size_t i = start + 1;
  if (is_word_core(first)) {
    for (;;) {
      i = end_of_word_core(bytes, i, length);
      if (i == length) break;
      const AsciiWordClass c = ascii_word_class(bytes[i]);
      if (c == AsciiWordClass::kNotAscii) return AsciiSegment::kUnknown;
      // A middle character joins when the characters on both sides are
      // letters ("." and "'"), or digits ("." "'" "," ";").
      const AsciiWordClass last = ascii_word_class(bytes[i - 1]);
      const bool may_join = (c == AsciiWordClass::kMidLetterOrNumber &&
                             (last == AsciiWordClass::kLetter || last == AsciiWordClass::kDigit)) ||
                            (c == AsciiWordClass::kMidNumber && last == AsciiWordClass::kDigit);
      if (!may_join || i + 1 == length) break;
      const AsciiWordClass next = ascii_word_class(bytes[i + 1]);
      if (next == AsciiWordClass::kNotAscii) return AsciiSegment::kUnknown;
      if (next != last) break;
      i += 2;
    }
    end = i;
    if (first != AsciiWordClass::kLowLine) return AsciiSegment::kWord;
    // A word of low lines alone is no word.
    for (std::size_t k = start; k < i; ++k) {
      if (bytes[k] != '_') return AsciiSegment::kWord;
    }
    return AsciiSegment::kNotWord;
  }
  switch (first) {
    case AsciiWordClass::kNotAscii:
      return AsciiSegment::kUnknown;
    case AsciiWordClass::kNewline:
      end = i;
      return AsciiSegment::kNotWord;
    case AsciiWordClass::kCR:
      end = (i < length && bytes[i] == '\n') ? i + 1 : i;
      return AsciiSegment::kNotWord;
    case AsciiWordClass::kSpace:
      while (i < length && bytes[i] == ' ') ++i;
      break;
    default:
      break;
  }
  // Whatever follows may attach to this segment only if it is a mark or a
  // format character, which is not ASCII.
  if (i < length && ascii_word_class(bytes[i]) == AsciiWordClass::kNotAscii) {
    return AsciiSegment::kUnknown;
  }
  end = i;
  return AsciiSegment::kNotWord;
}

}  // namespace wordmill::detail
