// The words of a text as the standard tokenizer cuts them, shared by
// StandardTokenizer::tokenize (tokens) and EnglishAnalyzer::collect_terms
// (terms without tokens), so that both cut every text the same way (not
// installed).
//
//   const wordmill::detail::WordScanner scanner(text);   // throws std::length_error
//   std::string scratch;
//   scanner.for_each_piece(255, [&](const Word& word, Span piece) {
//     std::string_view raw = scanner.piece_text(word, piece, scratch);
//   });
//
// A word is a segment of ICU's root word break rules with rule status 100 or
// more that is not made only of low lines; a word joins the one before it
// when exactly one ":" separates them and both hold an ASCII letter; a word
// longer than the maximum is cut into pieces of the maximum length. Offsets
// are UTF-16 code units of the text's UTF-16 form (ICU's conversion, each
// ill-formed sequence one U+FFFD), though the text is never converted whole.
//
// The scanner walks the UTF-8 bytes. ASCII stretches are segmented by
// ascii_word_breaks_internal.h, and text of the scripts that need no
// dictionary by unicode_word_breaks_internal.h, and runs of Han and kana by
// ICU's dictionary in cjk_words_internal.h, all giving ICU's own answer
// without ICU's iterator; a stretch around the characters left to ICU (the
// other dictionary scripts, emoji, ill-formed bytes and a few more), cut where a
// boundary is certain whatever the characters around it, is converted to
// UTF-16 on its own and handed to the calling thread's ICU iterator.
#pragma once

#include <unicode/brkiter.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/ascii_internal.h"
#include "analysis/ascii_word_breaks_internal.h"
#include "analysis/cjk_words_internal.h"
#include "analysis/interruption_internal.h"
#include "analysis/unicode_word_breaks_internal.h"
#include "analysis/utf8_internal.h"
#include "analysis/word_break_classes_internal.h"

namespace wordmill::detail {

/// Bounds in the text's UTF-16 form, in code units.
struct Span {
  std::int32_t start;
  std::int32_t end;
};

/// A word: its bounds in UTF-16 units and the bytes of the text they were
/// decoded from.
struct Word {
  Span span;
  std::size_t byte_start;
  std::size_t byte_end;
  bool ascii;        // every byte below 0x80: each unit is the byte at the same place
  bool well_formed;  // UTF-8 without an ill-formed sequence: its text is its bytes
};

/// A maximum at or above this can never be exceeded by a token: ICU indices
/// are 32-bit, so no segment is longer than 2^31 - 1 units.
inline constexpr std::size_t kNoSplitMaximum = std::size_t{1} << 31;

/// The calling thread's word break iterator, created on first use and
/// destroyed when the thread ends. Throws std::runtime_error "failed to
/// create ICU word break iterator"; a failed creation stores nothing, so the
/// next call tries again.
icu::BreakIterator& thread_word_iterator();

/// UTF-8 bytes decoded as ICU's UnicodeString::fromUTF8 decodes them (each
/// maximal ill-formed subpart becomes one U+FFFD), with the byte offset at
/// which each unit's character starts; `byte_of_unit` has one more entry,
/// the number of bytes. The buffers are reused from call to call.
class DecodedStretch {
 public:
  void decode(std::string_view bytes);

  const char16_t* units() const noexcept { return units_.data(); }
  std::size_t size() const noexcept { return size_; }
  /// The byte at which unit `i` (0 to size(), the last one the end) starts;
  /// both units of a surrogate pair start at the same byte.
  std::size_t byte_of_unit(std::size_t i) const noexcept {
    return static_cast<std::size_t>(byte_of_unit_[i]);
  }
  bool well_formed() const noexcept { return well_formed_; }
  /// Room for a batch of the word segments ICU finds in the stretch, kept
  /// with the other buffers so that it too is reused.
  std::vector<Span>& word_segments() noexcept { return word_segments_; }

 private:
  // Kept at the largest size met, so that a stretch costs no clearing of
  // storage that the decoder writes over anyway. The offsets are a table
  // rather than found again from the lead bytes: a walk over mixed text
  // branches on every character's length, which costs more than the table's
  // memory traffic.
  std::vector<char16_t> units_;
  std::vector<std::int32_t> byte_of_unit_;
  std::vector<Span> word_segments_;
  std::size_t size_ = 0;
  bool well_formed_ = true;
};

/// One text set up for scanning: its length checked and its words found on
/// demand.
class WordScanner {
 public:
  /// Throws std::length_error for a text over ICU's 2^31 - 1 byte limit,
  /// before reading any byte of it.
  explicit WordScanner(std::string_view text);

  std::string_view text() const noexcept { return text_; }

  /// Calls `on_word(const Word&)` for each segment ICU would tag as a word,
  /// in order, before colons are joined.
  template <typename OnWord>
  void for_each_raw_word(OnWord&& on_word) const;

  /// Calls `on_word(const Word&)` for each word, colons joined. A word is
  /// handed on only once the next one has shown it is not joined.
  template <typename OnWord>
  void for_each_word(OnWord&& on_word) const;

  /// Calls `on_piece(const Word&, Span)` for each piece of each word at
  /// maximum `max`: the word itself when within the maximum, else
  /// consecutive pieces of `max` units, the last one possibly shorter.
  template <typename OnPiece>
  void for_each_piece(std::size_t max, OnPiece&& on_piece) const;

  /// The UTF-8 text of `piece` of `word`: the encoding of its UTF-16 units,
  /// so that an ill-formed sequence reads U+FFFD and a surrogate half left
  /// by a cut reads U+FFFD. A view of the text itself where that is the same
  /// bytes, otherwise of `scratch`, which is overwritten.
  /// The bytes [first, second) of the text that `piece` of `word` was
  /// decoded from. A cut between the two units of a character outside the
  /// Basic Multilingual Plane gives that character's bytes to both pieces.
  std::pair<std::size_t, std::size_t> piece_bytes(const Word& word, const Span& piece) const;

  std::string_view piece_text(const Word& word, const Span& piece, std::string& scratch) const {
    if (!word.ascii) return non_ascii_piece_text(word, piece, scratch);
    return text_.substr(word.byte_start + static_cast<std::size_t>(piece.start - word.span.start),
                        static_cast<std::size_t>(piece.end - piece.start));
  }

 private:
  // How many words ICU finds in a stretch before they are handed on: few
  // enough that their bounds stay in the first-level cache.
  static constexpr std::size_t kWordBatch = 1024;

  // Bytes (or UTF-16 units) of a segment that count as one more step of the
  // interruption countdown: a segment costs about as much as a word plus a
  // little for each byte, and the longest one is the whole text.
  static constexpr std::size_t kBytesPerStep = 64;

  // Where ICU's stretch ends, given the place of a character left to it:
  // the first certain boundary after it (or the end), unless another such
  // character follows soon after, which then joins the same stretch.
  std::size_t end_of_icu_stretch(const WordBreakTable& table,
                                 std::size_t unknown_at) const noexcept;

  // Calls on_word for each word ICU finds in bytes [start, stop), both
  // boundaries of the whole text, whose first unit is `first_unit`; returns
  // the number of units of the stretch.
  template <typename OnWord>
  std::int32_t for_each_icu_word(std::size_t start, std::size_t stop, std::int32_t first_unit,
                                 DecodedStretch& stretch, OnWord&& on_word) const;

  // Calls on_word for each word of the run of Chinese and Japanese in bytes
  // [start, stop) that cjk_words_internal.h cuts, whose first unit is
  // `first_unit`; returns the number of units of the run.
  template <typename OnWord>
  std::int32_t for_each_cjk_word(const CjkDictionary& dictionary, std::size_t start,
                                 std::size_t stop, std::int32_t first_unit,
                                 std::vector<std::int32_t>& boundaries, OnWord&& on_word) const;

  std::string_view non_ascii_piece_text(const Word& word, const Span& piece,
                                        std::string& scratch) const;

  // Sets the calling thread's iterator on the stretch's units.
  static icu::BreakIterator& iterator_over(const DecodedStretch& stretch);

  // Units [first, end) of `word` (counted from its start), with the byte at
  // which unit `end` starts: a window of the word's units decoded from a
  // character boundary, reused while the pieces asked for fall inside it.
  // A word longer than the maximum (a letter under a million marks) has
  // thousands of pieces; decoding the whole word for each would make its
  // cost grow with the square of its length, and decoding it whole once
  // would take six bytes of memory for each of its bytes, in one step the
  // thread's check could not stop.
  struct WordWindow {
    const DecodedStretch* decoded;
    std::size_t first_unit;  // the word's unit that the window's unit 0 is
    std::size_t first_byte;  // where in the text the window's bytes begin
  };
  WordWindow decoded_units(const Word& word, std::size_t first, std::size_t end) const;

  std::string_view text_;
  // The window last decoded, of the word of bytes [window_word_,
  // window_word_end_).
  // A scanner serves one call on one thread, so the cache needs no lock.
  mutable DecodedStretch window_;
  mutable std::size_t window_word_ = 0;
  mutable std::size_t window_word_end_ = 0;
  mutable std::size_t window_unit_ = 0;
  mutable std::size_t window_byte_ = 0;
  mutable std::size_t window_units_ = 0;  // units of the window that are the word's own
  mutable bool window_valid_ = false;
};

// ---------------------------------------------------------------------------

template <typename OnWord>
std::int32_t WordScanner::for_each_icu_word(std::size_t start, std::size_t stop,
                                            std::int32_t first_unit, DecodedStretch& stretch,
                                            OnWord&& on_word) const {
  stretch.decode(text_.substr(start, stop - start));
  // ICU finds the stretch's words a batch at a time, and only then are they
  // handed on: the iterator's tables and the callers' token building,
  // interleaved word by word, would keep pushing each other out of the
  // caches. A batch is bounded so that a long stretch (a whole text of
  // Chinese, say) needs no room for all its words at once.
  std::vector<Span>& segments = stretch.word_segments();
  segments.clear();
  const auto hand_on = [&]() {
    for (const Span& segment : segments) {
      const std::size_t byte_start =
          start + stretch.byte_of_unit(static_cast<std::size_t>(segment.start));
      const std::size_t byte_end =
          start + stretch.byte_of_unit(static_cast<std::size_t>(segment.end));
      // In well-formed UTF-8 only ASCII takes one byte a unit; an ill-formed
      // byte also gives one unit (U+FFFD), so there the bytes must be looked at.
      const bool one_byte_a_unit =
          byte_end - byte_start == static_cast<std::size_t>(segment.end - segment.start);
      const std::string_view bytes = text_.substr(byte_start, byte_end - byte_start);
      on_word(Word{{first_unit + segment.start, first_unit + segment.end},
                   byte_start,
                   byte_end,
                   one_byte_a_unit && (stretch.well_formed() || is_ascii(bytes)),
                   stretch.well_formed() || is_well_formed_utf8(bytes)});
    }
    segments.clear();
  };
  icu::BreakIterator& iterator = iterator_over(stretch);
  const char16_t* units = stretch.units();
  InterruptionCountdown countdown;
  std::int32_t begin = iterator.first();
  for (std::int32_t end = iterator.next(); end != icu::BreakIterator::DONE;
       begin = end, end = iterator.next()) {
    countdown.advance(1 + static_cast<std::size_t>(end > begin ? end - begin : 0) / kBytesPerStep);
    if (end <= begin || iterator.getRuleStatus() < UBRK_WORD_NONE_LIMIT) continue;
    bool only_low_lines = true;
    for (std::int32_t i = begin; i < end && only_low_lines; ++i) {
      only_low_lines = units[i] == u'_';
    }
    if (only_low_lines) continue;
    segments.push_back(Span{begin, end});
    if (segments.size() == kWordBatch) hand_on();
  }
  hand_on();
  return static_cast<std::int32_t>(stretch.size());
}

template <typename OnWord>
std::int32_t WordScanner::for_each_cjk_word(const CjkDictionary& dictionary, std::size_t start,
                                            std::size_t stop, std::int32_t first_unit,
                                            std::vector<std::int32_t>& boundaries,
                                            OnWord&& on_word) const {
  // Three bytes a character, one unit each; every part is a word of status 400.
  const std::size_t count = (stop - start) / 3;
  dictionary.segment(text_.data() + start, count, boundaries);
  InterruptionCountdown countdown;
  for (std::size_t k = 1; k < boundaries.size(); ++k) {
    countdown.step();
    const std::int32_t from = boundaries[k - 1];
    const std::int32_t to = boundaries[k];
    on_word(Word{{first_unit + from, first_unit + to},
                 start + 3 * static_cast<std::size_t>(from),
                 start + 3 * static_cast<std::size_t>(to),
                 false,
                 true});
  }
  return static_cast<std::int32_t>(count);
}

template <typename OnWord>
void WordScanner::for_each_raw_word(OnWord&& on_word) const {
  const char* bytes = text_.data();
  const std::size_t n = text_.size();
  // Units before the current byte: the byte index until the first non-ASCII
  // stretch, then less by what each stretch's UTF-8 took beyond its units.
  std::int32_t unit = 0;
  std::size_t start = 0;
  DecodedStretch stretch;
  InterruptionCountdown countdown;
  const WordBreakTable* table = nullptr;  // looked up at the first byte of 0x80 or more
  // Read at the first character that may start a run (not at the first
  // byte of 0x80 or more: reading it takes tens of milliseconds); nullptr
  // before, and without ICU's dictionary.
  const CjkDictionary* cjk = nullptr;
  bool cjk_read = false;
  const auto run_may_start = [&](std::size_t at) {
    if (!cjk_read) {
      if (!may_start_cjk_run(bytes, at, n)) return false;
      cjk = cjk_dictionary();
      cjk_read = true;
    }
    return cjk != nullptr && cjk->may_start_run(bytes, at, n);
  };
  std::vector<std::int32_t> cjk_boundaries;
  std::size_t counted = 0;  // where the countdown's last step ended
  while (start < n) {
    countdown.advance(1 + (start - counted) / kBytesPerStep);
    counted = start;
    std::size_t end = start;
    switch (next_ascii_segment(bytes, start, n, end)) {
      case AsciiSegment::kWord: {
        const auto length = static_cast<std::int32_t>(end - start);
        on_word(Word{{unit, unit + length}, start, end, true, true});
        unit += length;
        start = end;
        break;
      }
      case AsciiSegment::kNotWord:
        unit += static_cast<std::int32_t>(end - start);
        start = end;
        break;
      case AsciiSegment::kUnknown: {
        if (table == nullptr) table = &word_break_table();
        if (run_may_start(start)) {
          const std::size_t run_end = cjk->run_end(*table, bytes, start, n);
          if (run_end != 0) {
            unit += for_each_cjk_word(*cjk, start, run_end, unit, cjk_boundaries, on_word);
            start = run_end;
            break;
          }
        }
        UnicodeSegment segment;
        AsciiSegment kind = next_unicode_segment(*table, bytes, start, n, segment);
        // A run that this scanner cuts itself may begin where the rules saw a
        // character left to ICU; the segment before it then ends as at the
        // end of the text.
        if (kind == AsciiSegment::kUnknown && run_may_start(segment.unknown_at)) {
          kind = cjk->segment_before_run(*table, bytes, start, n, segment);
        }
        if (kind == AsciiSegment::kUnknown) {
          const std::size_t stop = end_of_icu_stretch(*table, segment.unknown_at);
          unit += for_each_icu_word(start, stop, unit, stretch, on_word);
          start = stop;
          break;
        }
        if (kind == AsciiSegment::kWord) {
          const bool ascii = segment.end - start == static_cast<std::size_t>(segment.units);
          on_word(Word{{unit, unit + segment.units}, start, segment.end, ascii, true});
        }
        unit += segment.units;
        start = segment.end;
        break;
      }
    }
  }
}

template <typename OnWord>
void WordScanner::for_each_word(OnWord&& on_word) const {
  const auto holds_ascii_letter = [this](const Word& word) {
    for (std::size_t i = word.byte_start; i < word.byte_end; ++i) {
      const auto c = static_cast<unsigned char>(text_[i]);
      if (((c | 0x20) >= 'a') && ((c | 0x20) <= 'z')) return true;
    }
    return false;
  };
  bool holding = false;
  Word current{};
  // Whether current holds an ASCII letter: unknown until first needed (the
  // test runs only where a colon joins two words, which is seldom), and true
  // once current has absorbed a word, since joining needs letters on both sides.
  enum class Letter { kUnknown, kYes, kNo } current_letter = Letter::kUnknown;
  for_each_raw_word([&](const Word& following) {
    if (!holding) {
      current = following;
      current_letter = Letter::kUnknown;
      holding = true;
      return;
    }
    // One ":" between them: one byte, one unit.
    bool joined = following.span.start == current.span.end + 1 && current.byte_end < text_.size() &&
                  text_[current.byte_end] == ':';
    if (joined) {
      if (current_letter == Letter::kUnknown) {
        current_letter = holds_ascii_letter(current) ? Letter::kYes : Letter::kNo;
      }
      joined = current_letter == Letter::kYes && holds_ascii_letter(following);
    }
    if (joined) {
      current.span.end = following.span.end;
      current.byte_end = following.byte_end;
      current.ascii = current.ascii && following.ascii;
      current.well_formed = current.well_formed && following.well_formed;
    } else {
      on_word(current);
      current = following;
      current_letter = Letter::kUnknown;
    }
  });
  if (holding) on_word(current);
}

template <typename OnPiece>
void WordScanner::for_each_piece(std::size_t max, OnPiece&& on_piece) const {
  for_each_word([&](const Word& word) {
    const Span& span = word.span;
    const auto length = static_cast<std::size_t>(span.end - span.start);
    if (max >= kNoSplitMaximum || length <= max) {
      on_piece(word, span);
      return;
    }
    // Here max is below 2^31, so it fits ICU's 32-bit indices.
    const auto step = static_cast<std::int32_t>(max);
    // One word may give millions of pieces, each a token for the chain.
    InterruptionCountdown countdown;
    for (std::int32_t piece = span.start; piece < span.end;) {
      countdown.step();
      const std::int32_t piece_end = span.end - piece > step ? piece + step : span.end;
      on_piece(word, Span{piece, piece_end});
      piece = piece_end;
    }
  });
}

}  // namespace wordmill::detail
