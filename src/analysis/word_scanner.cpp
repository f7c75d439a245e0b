#include <unicode/locid.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

#include "analysis/ascii_internal.h"
#include "analysis/unicode_internal.h"
#include "analysis/utf8_internal.h"
#include "analysis/word_scanner_internal.h"

namespace wordmill::detail {
namespace {

// Bytes after a certain boundary within which another character left to ICU
// joins the same stretch: a new text for the iterator costs about as much as
// a few words.
constexpr std::size_t kStretchJoinGap = 48;

// Writes the UTF-8 form of units [start, end) to `out`, replacing its
// contents. A surrogate half without its partner inside the range becomes
// U+FFFD, as in ICU's UnicodeString::toUTF8. The exact length is counted
// first so that the string is sized once.
void assign_utf8(std::string& out, const char16_t* units, std::size_t start, std::size_t end) {
  std::size_t length = 0;
  for (std::size_t i = start; i < end; ++i) {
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
  for (std::size_t i = start; i < end; ++i) {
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

// Whether a character of this class before one that starts a run of Han or
// kana has a boundary of ICU's between them: it is known, and neither
// attaches to what follows nor joins Katakana.
bool starts_run_apart(WordBreakClass before) {
  return before != WordBreakClass::kUnknown && before != WordBreakClass::kExtend &&
         before != WordBreakClass::kExtendNumLet;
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

void DecodedStretch::decode(std::string_view bytes) {
  // Never more units than bytes.
  if (units_.size() < bytes.size()) {
    units_.resize(bytes.size());
    byte_of_unit_.resize(bytes.size() + 1);
  }
  const Utf8Decoded decoded = decode_utf8(bytes, units_.data(), byte_of_unit_.data());
  size_ = decoded.units;
  well_formed_ = decoded.well_formed;
}

WordScanner::WordScanner(std::string_view text) : text_(text) {
  check_icu_text_length(text.size());
}

std::size_t WordScanner::end_of_icu_stretch(const WordBreakTable& table,
                                            std::size_t unknown_at) const noexcept {
  const char* bytes = text_.data();
  const std::size_t n = text_.size();
  std::size_t last_unknown = unknown_at;
  for (;;) {
    ClassifiedCharacter before = table.classify(bytes, last_unknown, n);
    std::size_t stop = last_unknown + before.length;
    while (stop < n) {
      const ClassifiedCharacter after = table.classify(bytes, stop, n);
      if (is_certain_boundary(before.word_class, after.word_class)) break;
      // A run of Han or kana that this scanner may cut itself ends the
      // stretch where it begins, when ICU has a boundary before it whatever
      // the run holds.
      if (after.word_class == WordBreakClass::kUnknown && starts_run_apart(before.word_class) &&
          may_start_cjk_run(bytes, stop, n)) {
        const CjkDictionary* cjk = cjk_dictionary();
        if (cjk != nullptr && cjk->may_start_run(bytes, stop, n)) return stop;
      }
      before = after;
      stop += after.length;
    }
    if (stop >= n) return n;
    const std::size_t horizon = n - stop > kStretchJoinGap ? stop + kStretchJoinGap : n;
    std::size_t next_unknown = stop;
    while (next_unknown < horizon) {
      const ClassifiedCharacter c = table.classify(bytes, next_unknown, n);
      if (c.word_class == WordBreakClass::kUnknown) break;
      next_unknown += c.length;
    }
    if (next_unknown >= horizon) return stop;
    last_unknown = next_unknown;
  }
}

icu::BreakIterator& WordScanner::iterator_over(const DecodedStretch& stretch) {
  icu::BreakIterator& iterator = thread_word_iterator();
  UErrorCode status = U_ZERO_ERROR;
  UText text = UTEXT_INITIALIZER;
  utext_openUChars(&text, stretch.units(), static_cast<std::int64_t>(stretch.size()), &status);
  // The iterator keeps its own shallow clone of the UText, which reads the
  // stretch's units until the next setText.
  iterator.setText(&text, status);
  utext_close(&text);
  if (U_FAILURE(status)) throw std::runtime_error("failed to set ICU word break iterator text");
  return iterator;
}

WordScanner::WordWindow WordScanner::decoded_units(const Word& word, std::size_t first,
                                                   std::size_t end) const {
  const bool same_word =
      window_valid_ && window_word_ == word.byte_start && window_word_end_ == word.byte_end;
  if (same_word && first >= window_unit_ && end <= window_unit_ + window_units_) {
    return {&window_, window_unit_, window_byte_};
  }
  // The next window starts at unit `first` when the current one reaches it
  // (pieces are asked for in order), else at the word's start.
  std::size_t unit = 0;
  std::size_t byte = word.byte_start;
  if (same_word && first >= window_unit_ && first <= window_unit_ + window_units_) {
    std::size_t k = first - window_unit_;
    // Both units of a surrogate pair start at its byte: a window starts at
    // a character, so at the pair.
    if (k > 0 && window_.byte_of_unit(k) == window_.byte_of_unit(k - 1)) --k;
    unit = window_unit_ + k;
    byte = window_byte_ + window_.byte_of_unit(k);
  }
  window_valid_ = false;  // until the decoding has finished (it may throw bad_alloc)
  // A unit takes at most three bytes (an ill-formed sequence gives one
  // U+FFFD for up to three), and a character ends within four bytes of its
  // start: past its last four bytes a window holds only whole characters.
  constexpr std::size_t kWindowBytes = std::size_t{1} << 16;
  const std::size_t left = word.byte_end - byte;
  std::size_t length = std::max(kWindowBytes, 3 * (end - unit) + 8);
  if (length >= left) length = left;
  window_.decode(text_.substr(byte, length));
  std::size_t whole = window_.size();
  if (length < left) {
    // A character cut by the window's end may decode otherwise than whole.
    while (whole > 0 && window_.byte_of_unit(whole - 1) + 4 > length) --whole;
  }
  window_word_ = word.byte_start;
  window_word_end_ = word.byte_end;
  window_unit_ = unit;
  window_byte_ = byte;
  window_units_ = whole;
  window_valid_ = true;
  return {&window_, unit, byte};
}

std::pair<std::size_t, std::size_t> WordScanner::piece_bytes(const Word& word,
                                                             const Span& piece) const {
  const auto first = static_cast<std::size_t>(piece.start - word.span.start);
  const auto last = static_cast<std::size_t>(piece.end - word.span.start);
  if (word.ascii) return {word.byte_start + first, word.byte_start + last};
  // A word within the maximum is its own piece: its bounds are already known.
  if (piece.start == word.span.start && piece.end == word.span.end) {
    return {word.byte_start, word.byte_end};
  }
  const auto word_units = static_cast<std::size_t>(word.span.end - word.span.start);
  const WordWindow window = decoded_units(word, first, std::min(last + 1, word_units));
  const DecodedStretch& decoded = *window.decoded;
  const std::size_t from = first - window.first_unit;
  const std::size_t to = last - window.first_unit;
  // A piece that stops inside a surrogate pair ends with that character's
  // bytes. UTF-8 decodes to a lead unit followed by a trail unit only as a
  // pair.
  const char16_t* units = decoded.units();
  const bool inside_pair =
      last < word_units && U16_IS_TRAIL(units[to]) && U16_IS_LEAD(units[to - 1]);
  const std::size_t end = inside_pair ? to + 1 : to;
  return {window.first_byte + decoded.byte_of_unit(from),
          window.first_byte + decoded.byte_of_unit(end)};
}

std::string_view WordScanner::non_ascii_piece_text(const Word& word, const Span& piece,
                                                   std::string& scratch) const {
  const std::string_view bytes = text_.substr(word.byte_start, word.byte_end - word.byte_start);
  // A whole word of well-formed UTF-8 encodes back to its own bytes.
  const bool whole = piece.start == word.span.start && piece.end == word.span.end;
  if (whole && word.well_formed) return bytes;
  const auto first = static_cast<std::size_t>(piece.start - word.span.start);
  const auto last = static_cast<std::size_t>(piece.end - word.span.start);
  const WordWindow window = decoded_units(word, first, last);
  assign_utf8(scratch, window.decoded->units(), first - window.first_unit,
              last - window.first_unit);
  return scratch;
}

}  // namespace wordmill::detail
