// The standard tokenizer's passes over a text's UTF-16 form, shared by
// StandardTokenizer::tokenize (which makes tokens of the pieces) and the
// English analyzer's term stream (which makes terms of them without any token
// vector), so that both cut every text the same way (not installed).
//
//   icu::BreakIterator& it = wordmill::detail::thread_word_iterator();
//   it.setText(source);
//   wordmill::detail::for_each_word_span(it, units, length, [&](detail::Span span) {
//     wordmill::detail::for_each_piece(span, 255, [&](std::int32_t start, std::int32_t end) {
//       wordmill::detail::assign_piece_text(text, original, ascii, units, length, start, end);
//     });
//   });
//
// The callbacks are the library's own code: nothing may use the thread's
// iterator again before the scan is over.
#pragma once

#include <unicode/brkiter.h>
#include <unicode/ubrk.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wordmill::detail {

/// A word's bounds in the UTF-16 source, in code units.
struct Span {
  std::int32_t start;
  std::int32_t end;
};

/// A maximum at or above this can never be exceeded by a token: ICU indices
/// are 32-bit, so no segment is longer than 2^31 - 1 units.
inline constexpr std::size_t kNoSplitMaximum = std::size_t{1} << 31;

/// The calling thread's word break iterator, created on first use and
/// destroyed when the thread ends. Throws std::runtime_error "failed to
/// create ICU word break iterator"; a failed creation stores nothing, so the
/// next call tries again.
icu::BreakIterator& thread_word_iterator();

inline bool is_ascii_letter(char16_t unit) noexcept {
  return ((unit | 0x20) >= u'a') && ((unit | 0x20) <= u'z');
}

/// True when the segment is one or more U+005F LOW LINE and nothing else.
/// Almost every word fails at its first unit.
inline bool only_low_lines(const char16_t* units, std::int32_t start, std::int32_t end) noexcept {
  for (std::int32_t i = start; i < end; ++i) {
    if (units[i] != u'_') return false;
  }
  return true;
}

inline bool contains_ascii_letter(const char16_t* units, const Span& span) noexcept {
  for (std::int32_t i = span.start; i < span.end; ++i) {
    if (is_ascii_letter(units[i])) return true;
  }
  return false;
}

/// Calls `on_span(Span)` for each word of the text `iterator` is set on
/// (`units`, `length` units), in order: the segments ICU tags as words (rule
/// status 100 or more) that are not made only of low lines, where a word
/// joins the one before it when exactly one ":" separates them and both hold
/// an ASCII letter (the joined word runs from the first's start to the
/// second's end, colon included). A word is handed on only once the next
/// one has shown it is not joined, so one word is held back at a time.
template <typename OnSpan>
void for_each_word_span(icu::BreakIterator& iterator, const char16_t* units, std::int32_t length,
                        OnSpan&& on_span) {
  bool holding = false;
  Span current{0, 0};
  // Whether current holds an ASCII letter: unknown until first needed (the
  // test runs only where a colon joins two words, which is seldom), and true
  // once current has absorbed a word, since joining needs letters on both sides.
  enum class Letter { kUnknown, kYes, kNo } current_letter = Letter::kUnknown;

  std::int32_t start = iterator.first();
  for (std::int32_t end = iterator.next(); end != icu::BreakIterator::DONE;
       start = end, end = iterator.next()) {
    if (end <= start || iterator.getRuleStatus() < UBRK_WORD_NONE_LIMIT) continue;
    if (only_low_lines(units, start, end)) continue;
    const Span following{start, end};
    if (!holding) {
      current = following;
      current_letter = Letter::kUnknown;
      holding = true;
      continue;
    }
    bool joined = following.start == current.end + 1 && current.end < length &&
                  units[current.end] == u':';
    if (joined) {
      if (current_letter == Letter::kUnknown) {
        current_letter = contains_ascii_letter(units, current) ? Letter::kYes : Letter::kNo;
      }
      joined = current_letter == Letter::kYes && contains_ascii_letter(units, following);
    }
    if (joined) {
      current.end = following.end;
    } else {
      on_span(current);
      current = following;
      current_letter = Letter::kUnknown;
    }
  }
  if (holding) on_span(current);
}

/// The number of pieces `span` is cut into at maximum `max`.
inline std::size_t piece_count(const Span& span, std::size_t max) noexcept {
  const auto length = static_cast<std::size_t>(span.end - span.start);
  return (max >= kNoSplitMaximum || length <= max) ? 1 : (length + max - 1) / max;
}

/// Calls `on_piece(start, end)` for each consecutive piece of `span` of at
/// most `max` units (the last one may be shorter); a span within the maximum
/// is its own single piece.
template <typename OnPiece>
void for_each_piece(const Span& span, std::size_t max, OnPiece&& on_piece) {
  // Beyond the maximum, max is below 2^31, so it fits ICU's 32-bit indices.
  const auto length = static_cast<std::size_t>(span.end - span.start);
  const std::int32_t step = (max >= kNoSplitMaximum || length <= max)
                                ? span.end - span.start
                                : static_cast<std::int32_t>(max);
  for (std::int32_t piece = span.start; piece < span.end;) {
    const std::int32_t piece_end = span.end - piece > step ? piece + step : span.end;
    on_piece(piece, piece_end);
    piece = piece_end;
  }
}

/// Narrows units [start, end), all below 0x80, into `out` and returns true;
/// returns false as soon as a unit is 0x80 or above. Stores whole blocks of
/// sixteen bytes, so `out` needs room for end - start + 15 bytes. Units may
/// be read up to `readable` (the source's length) beyond the end, never
/// further.
bool narrow_ascii(const char16_t* units, std::int32_t start, std::int32_t end,
                  std::int32_t readable, char* out) noexcept;

/// The UTF-8 text of source units [start, end) as a new string. `text` is
/// the UTF-8 text the units were decoded from and `ascii_text` whether all
/// of it is ASCII (then unit i is byte i).
std::string piece_text(std::string_view text, bool ascii_text, const char16_t* units,
                       std::int32_t length, std::int32_t start, std::int32_t end);

/// The same text written over `out`, whose storage is reused: a caller that
/// makes one term after another allocates only when a term is longer than
/// every one before it.
void assign_piece_text(std::string& out, std::string_view text, bool ascii_text,
                       const char16_t* units, std::int32_t length, std::int32_t start,
                       std::int32_t end);

}  // namespace wordmill::detail
