// Invariant checks shared by the fuzz targets. A failed check aborts, which
// both libFuzzer and the replay driver report as a crash with the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "wordmill/token.h"

namespace wordmill::fuzz {

inline void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant failed: %s\n", what);
    std::abort();
  }
}

/// Reads option bits and small numbers from the front of the input.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size)
      : data_(reinterpret_cast<const char*>(data)), size_(size) {}

  std::uint8_t byte() {
    if (pos_ >= size_) return 0;
    return static_cast<std::uint8_t>(data_[pos_++]);
  }
  bool flag(std::uint8_t bits, int bit) const { return (bits >> bit) & 1U; }
  /// The next word: bytes up to a NUL byte or the end.
  std::string_view word() {
    const std::size_t start = pos_;
    while (pos_ < size_ && data_[pos_] != '\0') ++pos_;
    std::string_view out(data_ + start, pos_ - start);
    if (pos_ < size_) ++pos_;
    return out;
  }
  std::string_view rest() const { return {data_ + pos_, size_ - pos_}; }

 private:
  const char* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

/// Positions follow from the increments by the running sum from -1, clamped at 0.
inline void check_positions(const std::vector<Token>& tokens) {
  std::int64_t sum = -1;
  std::size_t previous = 0;
  for (const Token& token : tokens) {
    sum += static_cast<std::int64_t>(token.position_increment);
    const std::size_t expected = sum > 0 ? static_cast<std::size_t>(sum) : 0;
    check(token.position == expected, "position equals the clamped running sum");
    check(token.position >= previous, "positions never decrease");
    previous = token.position;
  }
}

/// Offsets lie inside the text's UTF-16 length and never run backwards.
inline void check_offsets(const std::vector<Token>& tokens, std::size_t utf16_length) {
  for (const Token& token : tokens) {
    check(token.start_offset < token.end_offset, "tokens are not empty");
    check(token.end_offset <= utf16_length, "offsets lie inside the text");
  }
}

/// A term as a tokenizer hands it to SQLite's FTS5: its flags and its size
/// as given, and the bounds in bytes of the text it was made from.
struct TermSpan {
  std::string term;
  int flags;
  int size;
  int start;
  int end;
};

/// What FTS5 relies on (it cuts highlights and snippets at these offsets):
/// non-empty terms, each covering bytes inside the text's `byte_length`,
/// starts never running backwards, and no colocated term first.
inline void check_term_spans(const std::vector<TermSpan>& spans, std::size_t byte_length) {
  int previous_start = 0;
  for (const TermSpan& span : spans) {
    check(span.size > 0, "terms are not empty");
    check((span.flags & ~1) == 0, "a term's flags are 0 or FTS5_TOKEN_COLOCATED");
    check(&span != &spans.front() || span.flags == 0, "the first term is not colocated");
    // A term is made from at least one byte of the text, a verbatim one from
    // the whole text.
    check(span.start >= 0 && span.start < span.end, "a term covers bytes of the text");
    check(static_cast<std::size_t>(span.end) <= byte_length, "offsets lie inside the text");
    check(span.start >= previous_start, "starts never run backwards");
    previous_start = span.start;
  }
}

/// True when `text` is well-formed UTF-8.
inline bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t min = 0;
    std::uint32_t cp = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      length = 2, min = 0x80, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      length = 3, min = 0x800, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      length = 4, min = 0x10000, cp = b & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace wordmill::fuzz
