#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <cstdint>

#include "analysis/word_break_classes_internal.h"

namespace wordmill::detail {
namespace {

// The characters that ICU's rules hand to a dictionary or that its root
// rules treat in a way of their own: these stay with ICU.
bool left_to_icu(UChar32 c) {
  if (u_getIntPropertyValue(c, UCHAR_LINE_BREAK) == U_LB_COMPLEX_CONTEXT) return true;
  if (u_hasBinaryProperty(c, UCHAR_IDEOGRAPHIC)) return true;
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(c, &status);
  if (U_FAILURE(status)) return true;
  if (script == USCRIPT_HAN || script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA) {
    return true;
  }
  if (c >= 0xAC00 && c <= 0xD7A3) return true;  // Hangul syllables
  // Digits, "#" and "*" are emoji too, and ICU's rules take them as such only
  // after a zero width joiner, which is left to ICU itself.
  return c >= 0x80 && (u_hasBinaryProperty(c, UCHAR_EMOJI) ||
                       u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC));
}

}  // namespace

WordBreakClass word_break_class_of(std::uint32_t code_point) {
  const auto c = static_cast<UChar32>(code_point);
  if (code_point >= 0x10000 || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    return WordBreakClass::kUnknown;
  }
  // ICU's root rules count "@" a letter, so that mail addresses hold
  // together, and take the colons out of the letter joiners.
  if (c == '@') return WordBreakClass::kLetter;
  if (c == ':' || c == 0xFE55 || c == 0xFF1A) return WordBreakClass::kOther;
  if (left_to_icu(c)) return WordBreakClass::kUnknown;
  switch (u_getIntPropertyValue(c, UCHAR_WORD_BREAK)) {
    case U_WB_ALETTER:
      return WordBreakClass::kLetter;
    case U_WB_HEBREW_LETTER:
      return WordBreakClass::kHebrewLetter;
    case U_WB_NUMERIC:
      return WordBreakClass::kNumeric;
    case U_WB_EXTENDNUMLET:
      return WordBreakClass::kExtendNumLet;
    case U_WB_MIDLETTER:
      return WordBreakClass::kMidLetter;
    case U_WB_MIDNUMLET:
      return WordBreakClass::kMidNumLet;
    case U_WB_SINGLE_QUOTE:
      return WordBreakClass::kSingleQuote;
    case U_WB_MIDNUM:
      return WordBreakClass::kMidNum;
    case U_WB_EXTEND:
    case U_WB_FORMAT:
      return WordBreakClass::kExtend;
    case U_WB_WSEGSPACE:
      return WordBreakClass::kSpace;
    case U_WB_CR:
      return WordBreakClass::kCR;
    case U_WB_LF:
    case U_WB_NEWLINE:
      return WordBreakClass::kNewline;
    case U_WB_DOUBLE_QUOTE:
      return WordBreakClass::kDoubleQuote;
    case U_WB_OTHER:
      return WordBreakClass::kOther;
    default:  // Katakana, regional indicators, the joiner
      return WordBreakClass::kUnknown;
  }
}

WordBreakTable::WordBreakTable() : classes_(new WordBreakClass[kPlaneSize]) {
  for (std::uint32_t c = 0; c < kPlaneSize; ++c) classes_[c] = word_break_class_of(c);
}

const WordBreakTable& word_break_table() {
  static const WordBreakTable table;
  return table;
}

}  // namespace wordmill::detail
