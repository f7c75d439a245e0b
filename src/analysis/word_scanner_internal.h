// The words of a text as the standard tokenizer cuts them, shared by
// StandardTokenizer::tokenize (tokens) and EnglishAnalyzer::collect_terms
// (terms without tokens), so that both cut every text the same way (not
// installed).
//
//   wordmill::detail::WordScanner scanner(text);   // throws std::length_error
//   std::string scratch;
//   scanner.for_each_piece(255, [&](wordmill::detail::Span piece) {
//     std::string_view raw = scanner.piece_text(piece, scratch);
//   });
//
// A word is a segment of ICU's root word break rules with rule status 100 or
// more that is not made only of low lines; a word joins the one before it
// when exactly one ":" separates them and both hold an ASCII letter; a word
// longer than the maximum is cut into pieces of the maximum length. Offsets
// are UTF-16 code units of the text.
//
// ASCII stretches are segmented by ascii_word_breaks_internal.h, which gives
// ICU's own answer without ICU; only stretches around other characters go to
// the calling thread's ICU iterator. An ASCII text is never converted to
// UTF-16 (its units are its bytes).
#pragma once

#include <unicode/brkiter.h>
#include <unicode/ubrk.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "analysis/ascii_word_breaks_internal.h"

namespace wordmill::detail {

/// A word's bounds in the text's UTF-16 form, in code units.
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

/// Where ICU must take over from `from`, which holds or precedes a unit that
/// is not ASCII, to the returned position: the first place after the
/// non-ASCII units where two ASCII units meet at a certain boundary (or the
/// end). Non-ASCII units a little further on are taken into the same
/// stretch, since handing ICU a new text costs more than iterating a few
/// ASCII words.
std::int32_t end_of_icu_stretch(const char16_t* units, std::int32_t from, std::int32_t length);

/// Calls `on_word(Span)` for each word ICU finds in units [start, stop),
/// which are boundaries of the whole text.
template <typename OnWord>
void for_each_icu_word(const char16_t* units, std::int32_t start, std::int32_t stop,
                       OnWord&& on_word) {
  icu::BreakIterator& iterator = thread_word_iterator();
  UErrorCode status = U_ZERO_ERROR;
  UText text = UTEXT_INITIALIZER;
  utext_openUChars(&text, units + start, stop - start, &status);
  iterator.setText(&text, status);
  if (U_FAILURE(status)) {
    utext_close(&text);
    throw std::runtime_error("failed to set the text of ICU word break iterator");
  }
  std::int32_t begin = iterator.first();
  for (std::int32_t end = iterator.next(); end != icu::BreakIterator::DONE;
       begin = end, end = iterator.next()) {
    if (end <= begin || iterator.getRuleStatus() < UBRK_WORD_NONE_LIMIT) continue;
    bool only_low_lines = true;
    for (std::int32_t i = begin; i < end && only_low_lines; ++i) {
      only_low_lines = units[start + i] == u'_';
    }
    if (!only_low_lines) on_word(Span{start + begin, start + end});
  }
  utext_close(&text);
}

/// Calls `on_word(Span)` for each segment of the text that ICU would tag as
/// a word (status 100 or more, not only low lines), in order. `units` is the
/// UTF-16 form of the text, or its bytes when every one is ASCII.
template <typename Unit, typename OnWord>
void for_each_raw_word(const Unit* units, std::int32_t length, OnWord&& on_word) {
  static_assert(std::is_same_v<Unit, char> || std::is_same_v<Unit, char16_t>);
  const auto n = static_cast<std::size_t>(length);
  std::size_t start = 0;
  while (start < n) {
    std::size_t end = start;
    switch (next_ascii_segment(units, start, n, end)) {
      case AsciiSegment::kWord:
        on_word(Span{static_cast<std::int32_t>(start), static_cast<std::int32_t>(end)});
        start = end;
        break;
      case AsciiSegment::kNotWord:
        start = end;
        break;
      case AsciiSegment::kUnknown:
        if constexpr (std::is_same_v<Unit, char16_t>) {
          const auto from = static_cast<std::int32_t>(start);
          const std::int32_t stop = end_of_icu_stretch(units, from, length);
          for_each_icu_word(units, from, stop, on_word);
          start = static_cast<std::size_t>(stop);
        } else {
          // Byte units are given only for ASCII texts, whose segments are
          // never unknown; a byte of 0x80 or more would be a caller's fault.
          start = n;
        }
        break;
    }
  }
}

template <typename Unit>
bool is_ascii_letter_unit(Unit unit) noexcept {
  const auto u = static_cast<std::uint32_t>(unit);
  return ((u | 0x20) >= 'a') && ((u | 0x20) <= 'z');
}

template <typename Unit>
bool contains_ascii_letter(const Unit* units, const Span& span) noexcept {
  for (std::int32_t i = span.start; i < span.end; ++i) {
    if (is_ascii_letter_unit(units[i])) return true;
  }
  return false;
}

/// Calls `on_word(Span)` for each word after joining words that exactly one
/// ":" separates when both hold an ASCII letter (the joined word runs from
/// the first's start to the second's end, colon included; chains join
/// whole). A word is handed on only once the next one has shown it is not
/// joined, so one word is held back at a time.
template <typename Unit, typename OnWord>
void for_each_joined_word(const Unit* units, std::int32_t length, OnWord&& on_word) {
  bool holding = false;
  Span current{0, 0};
  // Whether current holds an ASCII letter: unknown until first needed (the
  // test runs only where a colon joins two words, which is seldom), and true
  // once current has absorbed a word, since joining needs letters on both sides.
  enum class Letter { kUnknown, kYes, kNo } current_letter = Letter::kUnknown;
  for_each_raw_word(units, length, [&](const Span& following) {
    if (!holding) {
      current = following;
      current_letter = Letter::kUnknown;
      holding = true;
      return;
    }
    bool joined = following.start == current.end + 1 && current.end < length &&
                  units[current.end] == ':';
    if (joined) {
      if (current_letter == Letter::kUnknown) {
        current_letter = contains_ascii_letter(units, current) ? Letter::kYes : Letter::kNo;
      }
      joined = current_letter == Letter::kYes && contains_ascii_letter(units, following);
    }
    if (joined) {
      current.end = following.end;
      current_letter = Letter::kYes;
    } else {
      on_word(current);
      current = following;
      current_letter = Letter::kUnknown;
    }
  });
  if (holding) on_word(current);
}

/// Calls `on_piece(Span)` for each consecutive piece of `span` of at most
/// `max` units (the last one may be shorter); a span within the maximum is
/// its own single piece.
template <typename OnPiece>
void for_each_piece_of(const Span& span, std::size_t max, OnPiece&& on_piece) {
  const auto length = static_cast<std::size_t>(span.end - span.start);
  if (max >= kNoSplitMaximum || length <= max) {
    on_piece(span);
    return;
  }
  // Here max is below 2^31, so it fits ICU's 32-bit indices.
  const auto step = static_cast<std::int32_t>(max);
  for (std::int32_t piece = span.start; piece < span.end;) {
    const std::int32_t piece_end = span.end - piece > step ? piece + step : span.end;
    on_piece(Span{piece, piece_end});
    piece = piece_end;
  }
}

/// The number of pieces `span` is cut into at maximum `max`.
inline std::size_t piece_count(const Span& span, std::size_t max) noexcept {
  const auto length = static_cast<std::size_t>(span.end - span.start);
  return (max >= kNoSplitMaximum || length <= max) ? 1 : (length + max - 1) / max;
}

/// One text set up for scanning: its length checked, its ASCII test made
/// and, when it is not all ASCII, its UTF-16 form.
class WordScanner {
 public:
  /// Throws std::length_error for a text over ICU's 2^31 - 1 byte limit,
  /// before reading any byte of it.
  explicit WordScanner(std::string_view text);

  bool ascii() const noexcept { return ascii_; }
  /// The number of UTF-16 units of the text.
  std::int32_t length() const noexcept { return length_; }

  /// Calls `on_word(Span)` for each word, colons joined, before the cut.
  template <typename OnWord>
  void for_each_word(OnWord&& on_word) const {
    if (ascii_) {
      for_each_joined_word(text_.data(), length_, on_word);
    } else {
      for_each_joined_word(source_.getBuffer(), length_, on_word);
    }
  }

  /// Calls `on_piece(Span)` for each piece of each word at maximum `max`.
  template <typename OnPiece>
  void for_each_piece(std::size_t max, OnPiece&& on_piece) const {
    for_each_word([&](const Span& word) { for_each_piece_of(word, max, on_piece); });
  }

  /// The UTF-8 text of `piece`: a view of the text itself when the text is
  /// ASCII, otherwise of `scratch`, which is overwritten (a lone surrogate
  /// half left by a cut becomes U+FFFD). Valid until scratch changes.
  std::string_view piece_text(const Span& piece, std::string& scratch) const;

 private:
  std::string_view text_;
  bool ascii_;
  icu::UnicodeString source_;
  std::int32_t length_;
};

}  // namespace wordmill::detail
