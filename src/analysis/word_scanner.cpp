#include "analysis/word_scanner_internal.h"

#include <unicode/locid.h>
#include <unicode/utf16.h>

#include <memory>
#include <stdexcept>
#include <utility>

#include "analysis/ascii_internal.h"
#include "analysis/unicode_internal.h"

namespace wordmill::detail {
namespace {

// ASCII units between two non-ASCII ones up to which both go to ICU in one
// stretch: a new text for the iterator costs about as much as a few words.
constexpr std::int32_t kStretchJoinGap = 48;

// Writes the UTF-8 form of units [start, end) to `out`, replacing its
// contents. A surrogate half without its partner inside the range becomes
// U+FFFD, as in ICU's UnicodeString::toUTF8. The exact length is counted
// first so that the string is sized once.
void assign_utf8(std::string& out, const char16_t* units, std::int32_t start, std::int32_t end) {
  std::size_t length = 0;
  for (std::int32_t i = start; i < end; ++i) {
    const char16_t unit = units[i];
    if (unit < 0x80) {
      length += 1;
    } else if (unit < 0x800) {
      length += 2;
    } else if (U16_IS_LEAD(unit) && i + 1 < end && U16_IS_TRAIL(units[i + 1])) {
      length += 4;
      ++i;
    } else {
      length += 3;  // other BMP characters, and U+FFFD for a lone half
    }
  }
  out.resize(length);
  char* p = out.data();
  for (std::int32_t i = start; i < end; ++i) {
    std::uint32_t c = units[i];
    if (c < 0x80) {
      *p++ = static_cast<char>(c);
      continue;
    }
    if (c < 0x800) {
      *p++ = static_cast<char>(0xC0 | (c >> 6));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
      continue;
    }
    if (U16_IS_SURROGATE(c)) {
      if (U16_IS_LEAD(c) && i + 1 < end && U16_IS_TRAIL(units[i + 1])) {
        c = U16_GET_SUPPLEMENTARY(c, units[i + 1]);
        ++i;
        *p++ = static_cast<char>(0xF0 | (c >> 18));
        *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
        continue;
      }
      c = 0xFFFD;
    }
    *p++ = static_cast<char>(0xE0 | (c >> 12));
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The first position after `from` where two ASCII units meet at a certain
// boundary, or `length`.
std::int32_t next_certain_boundary(const char16_t* units, std::int32_t from, std::int32_t length) {
  for (std::int32_t q = from + 1; q < length; ++q) {
    if (is_ascii_unit(units[q - 1]) && is_ascii_unit(units[q]) &&
        is_certain_ascii_boundary(units[q - 1], units[q])) {
      return q;
    }
  }
  return length;
}

}  // namespace

icu::BreakIterator& thread_word_iterator() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator;
  if (!iterator) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> created(
        icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || created == nullptr) {
      throw std::runtime_error("failed to create ICU word break iterator");
    }
    iterator = std::move(created);
  }
  return *iterator;
}

std::int32_t end_of_icu_stretch(const char16_t* units, std::int32_t from, std::int32_t length) {
  std::int32_t last_non_ascii = from;
  while (last_non_ascii < length && is_ascii_unit(units[last_non_ascii])) ++last_non_ascii;
  for (;;) {
    const std::int32_t stop = next_certain_boundary(units, last_non_ascii, length);
    const std::int32_t horizon = length - stop > kStretchJoinGap ? stop + kStretchJoinGap : length;
    std::int32_t next_non_ascii = stop;
    while (next_non_ascii < horizon && is_ascii_unit(units[next_non_ascii])) ++next_non_ascii;
    if (next_non_ascii == horizon) return stop;
    last_non_ascii = next_non_ascii;
  }
}

WordScanner::WordScanner(std::string_view text) : text_(text), ascii_(false), length_(0) {
  check_icu_text_length(text.size());
  ascii_ = is_ascii(text);
  if (ascii_) {
    length_ = static_cast<std::int32_t>(text.size());
  } else {
    source_ = utf8_to_unicode(text);
    length_ = source_.length();
  }
}

std::string_view WordScanner::piece_text(const Span& piece, std::string& scratch) const {
  const auto size = static_cast<std::size_t>(piece.end - piece.start);
  if (ascii_) return text_.substr(static_cast<std::size_t>(piece.start), size);
  const char16_t* units = source_.getBuffer();
  scratch.resize(size);
  if (narrow_ascii(units + piece.start, size, scratch.data())) return scratch;
  assign_utf8(scratch, units, piece.start, piece.end);
  return scratch;
}

}  // namespace wordmill::detail
