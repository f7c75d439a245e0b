// ICU's root word break rules on ASCII text, without ICU (not installed).
//
//   std::size_t end;
//   switch (wordmill::detail::next_ascii_segment(units, start, length, end)) {
//     case AsciiSegment::kWord:    /* [start, end) is a word */
//     case AsciiSegment::kNotWord: /* [start, end) is space or punctuation */
//     case AsciiSegment::kUnknown: /* a unit at or after start is not ASCII: ask ICU */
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

namespace wordmill::detail {

enum class AsciiWordClass : std::uint8_t {
  kOther,
  kCR,
  kNewline,  // LF, VT, FF
  kSpace,
  kLetter,  // "A".."Z", "a".."z" and "@"
  kDigit,
  kLowLine,
  kMidLetterOrNumber,  // "." and "'": join letters, and digits
  kMidNumber,          // "," and ";": join digits only
  kDoubleQuote,
};

inline constexpr std::array<AsciiWordClass, 128> kAsciiWordClasses = [] {
  std::array<AsciiWordClass, 128> classes{};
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

template <typename Unit>
constexpr bool is_ascii_unit(Unit unit) noexcept {
  return static_cast<std::uint32_t>(unit) < 0x80;
}

/// The class of an ASCII unit.
template <typename Unit>
constexpr AsciiWordClass ascii_word_class(Unit unit) noexcept {
  return kAsciiWordClasses[static_cast<std::uint32_t>(unit)];
}

constexpr bool is_word_core(AsciiWordClass c) noexcept {
  return c == AsciiWordClass::kLetter || c == AsciiWordClass::kDigit ||
         c == AsciiWordClass::kLowLine;
}

/// Whether ICU breaks between the ASCII units `before` and `after` whatever
/// stands around them: one of the two joins nothing on that side except a
/// non-ASCII character (a combining mark, a Hebrew letter) or a space or LF
/// that is part of the pair itself.
template <typename Unit>
constexpr bool is_certain_ascii_boundary(Unit before, Unit after) noexcept {
  const AsciiWordClass a = ascii_word_class(before);
  const AsciiWordClass b = ascii_word_class(after);
  if (a == AsciiWordClass::kCR && after == '\n') return false;
  if (a == AsciiWordClass::kSpace && b == AsciiWordClass::kSpace) return false;
  const auto stands_alone = [](AsciiWordClass c) {
    return c == AsciiWordClass::kOther || c == AsciiWordClass::kSpace ||
           c == AsciiWordClass::kCR || c == AsciiWordClass::kNewline ||
           c == AsciiWordClass::kDoubleQuote;
  };
  return stands_alone(a) || stands_alone(b);
}

enum class AsciiSegment : std::uint8_t { kWord, kNotWord, kUnknown };

/// The segment that starts at the boundary `start` (below `length`): sets
/// `end` and says whether it is a word, or says kUnknown when the answer
/// depends on a unit that is not ASCII (then `end` is not set).
template <typename Unit>
AsciiSegment next_ascii_segment(const Unit* units, std::size_t start, std::size_t length,
                                std::size_t& end) noexcept {
  const Unit first = units[start];
  if (!is_ascii_unit(first)) return AsciiSegment::kUnknown;
  const AsciiWordClass first_class = ascii_word_class(first);
  std::size_t i = start + 1;
  switch (first_class) {
    case AsciiWordClass::kNewline:
      end = i;
      return AsciiSegment::kNotWord;
    case AsciiWordClass::kCR:
      end = (i < length && units[i] == '\n') ? i + 1 : i;
      return AsciiSegment::kNotWord;
    case AsciiWordClass::kSpace:
      while (i < length && units[i] == ' ') ++i;
      break;
    case AsciiWordClass::kLetter:
    case AsciiWordClass::kDigit:
    case AsciiWordClass::kLowLine: {
      bool word = first_class != AsciiWordClass::kLowLine;
      AsciiWordClass last = first_class;
      while (i < length) {
        const Unit unit = units[i];
        if (!is_ascii_unit(unit)) return AsciiSegment::kUnknown;
        const AsciiWordClass c = ascii_word_class(unit);
        if (is_word_core(c)) {
          word = word || c != AsciiWordClass::kLowLine;
          last = c;
          ++i;
          continue;
        }
        // A middle character joins when the characters on both sides are
        // letters ("." and "'"), or digits ("." "'" "," ";").
        const bool may_join =
            (c == AsciiWordClass::kMidLetterOrNumber &&
             (last == AsciiWordClass::kLetter || last == AsciiWordClass::kDigit)) ||
            (c == AsciiWordClass::kMidNumber && last == AsciiWordClass::kDigit);
        if (!may_join || i + 1 >= length) break;
        const Unit next = units[i + 1];
        if (!is_ascii_unit(next)) return AsciiSegment::kUnknown;
        if (ascii_word_class(next) != last) break;
        i += 2;
      }
      end = i;
      return word ? AsciiSegment::kWord : AsciiSegment::kNotWord;
    }
    default:
      break;
  }
  // Whatever follows may attach to this segment only if it is a mark or a
  // format character, which is not ASCII.
  if (i < length && !is_ascii_unit(units[i])) return AsciiSegment::kUnknown;
  end = i;
  return AsciiSegment::kNotWord;
}

}  // namespace wordmill::detail
