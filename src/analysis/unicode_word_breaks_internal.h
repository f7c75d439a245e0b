// ICU's root word break rules on text of any script that needs no
// dictionary, without ICU (not installed): the step the word scanner takes
// where the ASCII table of ascii_word_breaks_internal.h meets a byte of 0x80
// or more.
//
//   wordmill::detail::UnicodeSegment segment;
//   switch (wordmill::detail::next_unicode_segment(table, bytes, start, length, segment)) {
//     case AsciiSegment::kWord:    /* [start, segment.end) is a word of segment.units units */
//     case AsciiSegment::kNotWord: /* the same, space or punctuation */
//     case AsciiSegment::kUnknown: /* ask ICU: segment.unknown_at holds a character it must see */
//   }
//
// What it gives equals what ICU's iterator gives on the same text: the same
// boundaries, and a segment is a word exactly when ICU's rule status for it
// is 100 or more and it is not made only of low lines. It answers only where
// every character it had to look at has a class of word_break_classes_internal.h
// other than kUnknown. The rules, as ICU's root rules apply them to those
// classes:
//   - CR LF stays together; a newline breaks on both sides, and an Extend or
//     Format character after it begins a segment of its own.
//   - Extend and Format characters belong to the character before them, and
//     the rules below look through them.
//   - Spaces group (only directly: a mark after a space ends the group).
//   - Letters, digits and ExtendNumLet characters join one another.
//   - MidLetter, MidNumLet and the single quote join two letters; MidNum,
//     MidNumLet and the single quote two digits; the double quote two Hebrew
//     letters; a single quote after a Hebrew letter belongs to it.
//   - A segment is a word when it holds a letter or a digit, or two
//     ExtendNumLet characters (ICU's status for one alone is none).
// The equality is proved in tests/cpp/unicode_word_breaks_test.cpp, for
// every character of the plane in contexts that tell each class from every
// other, exhaustively over short strings of one character of each class,
// over Unicode's WordBreakTest.txt and generated texts of every script; the
// fuzz target fuzz_unicode_paths compares the two on text of every
// script.
#pragma once

#include <cstddef>
#include <cstdint>

#include "analysis/ascii_word_breaks_internal.h"
#include "analysis/word_break_classes_internal.h"

namespace wordmill::detail {

struct UnicodeSegment {
  std::size_t end = 0;         // the byte after the segment
  std::int32_t units = 0;      // its UTF-16 units: one a character of the plane
  std::size_t unknown_at = 0;  // kUnknown: a character of class kUnknown
};

/// Whether ICU breaks between characters of classes `before` and `after`
/// whatever stands around them: one of the two joins nothing, and the pair
/// is not CR LF, two spaces, or a character and what attaches to it.
inline bool is_certain_boundary(WordBreakClass before, WordBreakClass after) noexcept {
  if (before == WordBreakClass::kUnknown || after == WordBreakClass::kUnknown) return false;
  if (after == WordBreakClass::kExtend) return false;
  if (before == WordBreakClass::kCR && after == WordBreakClass::kNewline) return false;
  if (before == WordBreakClass::kSpace && after == WordBreakClass::kSpace) return false;
  // The double quote joins only a Hebrew letter (and what attaches to it) to
  // another.
  const auto apart_from_quote = [](WordBreakClass c) {
    return c != WordBreakClass::kHebrewLetter && c != WordBreakClass::kExtend;
  };
  if (before == WordBreakClass::kDoubleQuote && apart_from_quote(after)) return true;
  if (after == WordBreakClass::kDoubleQuote && apart_from_quote(before)) return true;
  return joins_nothing(before) || joins_nothing(after);
}

inline bool is_letter(WordBreakClass c) noexcept {
  return c == WordBreakClass::kLetter || c == WordBreakClass::kHebrewLetter;
}

inline bool only_low_lines(const char* bytes, std::size_t start, std::size_t end) noexcept {
  for (std::size_t k = start; k < end; ++k) {
    if (bytes[k] != '_') return false;
  }
  return true;
}

/// The segment that starts at the boundary `start` (below `length`) of the
/// UTF-8 `bytes`; see the file comment. The character after the segment, if
/// any, has a known class too, since one of class kUnknown might join it.
inline AsciiSegment next_unicode_segment(const WordBreakTable& table, const char* bytes,
                                         std::size_t start, std::size_t length,
                                         UnicodeSegment& segment) noexcept {
  std::size_t i = start;
  std::int32_t units = 0;
  // Reads the character at i into `c`; false when it is left to ICU.
  ClassifiedCharacter c{};
  const auto read = [&](std::size_t at) {
    c = table.classify(bytes, at, length);
    if (c.word_class != WordBreakClass::kUnknown) return true;
    segment.unknown_at = at;
    return false;
  };
  const auto take = [&]() {
    i += c.length;
    ++units;
  };
  // Past the Extend and Format characters at i; false at one left to ICU.
  const auto skip_extend = [&]() {
    while (i < length) {
      if (!read(i)) return false;
      if (c.word_class != WordBreakClass::kExtend) return true;
      take();
    }
    return true;
  };
  if (!read(i)) return AsciiSegment::kUnknown;
  const WordBreakClass first = c.word_class;
  take();
  bool word = false;
  switch (first) {
    case WordBreakClass::kCR:
      if (i < length && bytes[i] == '\n') take();
      break;
    case WordBreakClass::kNewline:
      break;
    case WordBreakClass::kSpace:
      while (i < length) {
        if (!read(i)) return AsciiSegment::kUnknown;
        if (c.word_class != WordBreakClass::kSpace) break;
        take();
      }
      if (!skip_extend()) return AsciiSegment::kUnknown;
      break;
    case WordBreakClass::kLetter:
    case WordBreakClass::kHebrewLetter:
    case WordBreakClass::kNumeric:
    case WordBreakClass::kExtendNumLet: {
      bool letter_or_digit = first != WordBreakClass::kExtendNumLet;
      int extend_num_lets = first == WordBreakClass::kExtendNumLet ? 1 : 0;
      WordBreakClass last = first;
      std::size_t after_last = i;  // the end of the last character that is not Extend
      if (!skip_extend()) return AsciiSegment::kUnknown;
      while (i < length) {
        // c is the character at i, read by skip_extend.
        const WordBreakClass next = c.word_class;
        if (next <= WordBreakClass::kExtendNumLet) {
          letter_or_digit = letter_or_digit || next != WordBreakClass::kExtendNumLet;
          if (next == WordBreakClass::kExtendNumLet) ++extend_num_lets;
          last = next;
          take();
          after_last = i;
          if (!skip_extend()) return AsciiSegment::kUnknown;
          continue;
        }
        const bool letter = is_letter(last);
        const bool hebrew = last == WordBreakClass::kHebrewLetter;
        const bool between_letters =
            (letter && (next == WordBreakClass::kMidLetter || next == WordBreakClass::kMidNumLet ||
                        next == WordBreakClass::kSingleQuote)) ||
            (hebrew && next == WordBreakClass::kDoubleQuote);
        const bool between_digits =
            last == WordBreakClass::kNumeric &&
            (next == WordBreakClass::kMidNum || next == WordBreakClass::kMidNumLet ||
             next == WordBreakClass::kSingleQuote);
        if (!between_letters && !between_digits) break;
        // The middle character joins only if a letter (after the double
        // quote, a Hebrew letter) or a digit follows it, as one preceded it.
        const std::size_t middle = i;
        const std::int32_t middle_units = units;
        take();
        const std::size_t after_middle = i;
        if (!skip_extend()) return AsciiSegment::kUnknown;
        const bool joined =
            i < length && (next == WordBreakClass::kDoubleQuote
                               ? c.word_class == WordBreakClass::kHebrewLetter
                               : (letter ? is_letter(c.word_class) : c.word_class == last));
        if (joined) continue;
        // A single quote ends a Hebrew letter's word even so, with what
        // attaches to it.
        if (hebrew && next == WordBreakClass::kSingleQuote) {
          last = next;
          after_last = after_middle;
          break;
        }
        i = middle;
        units = middle_units;
        break;
      }
      // Only low lines: a word to ICU when two or more, but never a token.
      // ICU gives no status at all to a segment that ends in marks after an
      // ExtendNumLet or a Hebrew letter's quote, whatever came before.
      const bool marks_after_joiner =
          (last == WordBreakClass::kExtendNumLet || last == WordBreakClass::kSingleQuote) &&
          after_last != i;
      word = (letter_or_digit || (extend_num_lets >= 2 && !only_low_lines(bytes, start, i))) &&
             !marks_after_joiner;
      break;
    }
    default:  // Extend at the start of a region, punctuation, symbols
      if (!skip_extend()) return AsciiSegment::kUnknown;
      break;
  }
  // What follows must be known: a character left to ICU might attach.
  if (i < length && !read(i)) return AsciiSegment::kUnknown;
  segment.end = i;
  segment.units = units;
  return word ? AsciiSegment::kWord : AsciiSegment::kNotWord;
}

}  // namespace wordmill::detail
