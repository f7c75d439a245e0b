#include "wordmill/standard_tokenizer.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/ubrk.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "analysis/unicode_internal.h"

namespace wordmill {
namespace {

// A maximum at or above this can never be exceeded by a token: ICU indices
// are 32-bit, so no segment is longer than 2^31 - 1 units.
constexpr std::size_t kNoSplitMaximum = std::size_t{1} << 31;

// A word's bounds in the UTF-16 source, before conversion to a token.
struct Span {
  std::int32_t start;
  std::int32_t end;
  bool has_ascii_letter;
  bool ascii;
};

void check_max_token_length(std::size_t max_token_length) {
  if (max_token_length == 0) {
    throw std::invalid_argument("standard tokenizer max token length must be greater than zero");
  }
}

// The calling thread's word break iterator, created on first use and
// destroyed when the thread ends. A failed creation stores nothing, so the
// next call tries again.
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

// The UTF-16 form of `text`; for ASCII text each byte is widened to one unit,
// which is exactly what UnicodeString::fromUTF8 gives for such text.
icu::UnicodeString to_source(std::string_view text, bool ascii) {
  if (!ascii) return detail::utf8_to_unicode(text);
  const auto length = static_cast<std::int32_t>(text.size());
  icu::UnicodeString source;
  if (length == 0) return source;
  char16_t* buffer = source.getBuffer(length);
  if (buffer == nullptr) throw std::bad_alloc();
  for (std::int32_t i = 0; i < length; ++i) buffer[i] = static_cast<unsigned char>(text[i]);
  source.releaseBuffer(length);
  return source;
}

bool is_ascii_letter(char16_t unit) noexcept {
  return ((unit | 0x20) >= u'a') && ((unit | 0x20) <= u'z');
}

// What the segment pass needs to know of a segment, from one look at each of
// its units.
struct SegmentTraits {
  bool only_low_lines = true;  // one or more U+005F and nothing else
  bool has_ascii_letter = false;
  bool ascii = true;  // every unit below 0x80
};

SegmentTraits segment_traits(const char16_t* units, std::int32_t start, std::int32_t end) noexcept {
  SegmentTraits traits;
  char16_t any = 0;
  for (std::int32_t i = start; i < end; ++i) {
    const char16_t unit = units[i];
    any |= unit;
    traits.only_low_lines = traits.only_low_lines && unit == u'_';
    traits.has_ascii_letter = traits.has_ascii_letter || is_ascii_letter(unit);
  }
  traits.ascii = any < 0x80;
  return traits;
}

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

// The token text of source units [start, end). For ASCII input the units are
// the input bytes at the same indices, and so are they for a span of ASCII
// units in other input, narrowed unit by unit.
void assign_span_text(std::string& out, std::string_view text, bool ascii_text, bool ascii_span,
                      const char16_t* units, std::int32_t start, std::int32_t end) {
  const auto length = static_cast<std::size_t>(end - start);
  if (ascii_text) {
    out.assign(text.data() + start, length);
  } else if (ascii_span) {
    out.resize(length);
    for (std::size_t i = 0; i < length; ++i) {
      out[i] = static_cast<char>(units[static_cast<std::size_t>(start) + i]);
    }
  } else {
    assign_utf8(out, units, start, end);
  }
}

}  // namespace

StandardTokenizer::StandardTokenizer(std::size_t max_token_length)
    : max_token_length_(max_token_length) {
  check_max_token_length(max_token_length);
}

void StandardTokenizer::set_max_token_length(std::size_t max_token_length) {
  check_max_token_length(max_token_length);
  max_token_length_ = max_token_length;
}

std::vector<Token> StandardTokenizer::tokenize(std::string_view text) const {
  // The limit is checked before any byte is read.
  detail::check_icu_text_length(text.size());
  const bool ascii = detail::is_ascii(text);
  const icu::UnicodeString source = to_source(text, ascii);
  const char16_t* units = source.getBuffer();
  const std::int32_t source_length = source.length();

  // Segment pass: the word segments (rule status 100 or more), minus those
  // made only of low lines.
  icu::BreakIterator& iterator = thread_word_iterator();
  iterator.setText(source);
  std::vector<Span> spans;
  std::int32_t start = iterator.first();
  for (std::int32_t end = iterator.next(); end != icu::BreakIterator::DONE;
       start = end, end = iterator.next()) {
    if (end <= start || iterator.getRuleStatus() < UBRK_WORD_NONE_LIMIT) continue;
    const SegmentTraits traits = segment_traits(units, start, end);
    if (traits.only_low_lines) continue;
    spans.push_back(Span{start, end, traits.has_ascii_letter, traits.ascii});
  }

  // Colon merge pass: a following word joins the current one when exactly one
  // ":" separates them and both hold an ASCII letter. The merged text is
  // C ":" F, which is the source between C's start and F's end.
  if (spans.size() >= 2) {
    std::size_t out = 0;
    Span current = spans[0];
    for (std::size_t i = 1; i < spans.size(); ++i) {
      const Span& following = spans[i];
      const bool mergeable = following.start == current.end + 1 && current.end < source_length &&
                             units[current.end] == u':' && current.has_ascii_letter &&
                             following.end > following.start && following.has_ascii_letter;
      if (mergeable) {
        current.end = following.end;
        current.ascii = current.ascii && following.ascii;
      } else {
        spans[out++] = current;
        current = following;
      }
    }
    spans[out++] = current;
    spans.resize(out);
  }

  // Length pass and conversion: each span becomes one token, or consecutive
  // pieces of the maximum length when longer. Every increment is 1, so the
  // positions are 0, 1, 2, ... (what Analyzer::recompute_positions gives).
  const std::size_t max = max_token_length_;
  std::size_t piece_count = 0;
  for (const Span& span : spans) {
    const auto length = static_cast<std::size_t>(span.end - span.start);
    piece_count += (max >= kNoSplitMaximum || length <= max) ? 1 : (length + max - 1) / max;
  }
  std::vector<Token> tokens;
  tokens.reserve(piece_count);
  auto emit = [&](std::int32_t piece_start, std::int32_t piece_end, bool ascii_span) {
    Token& token = tokens.emplace_back();
    assign_span_text(token.text, text, ascii, ascii_span, units, piece_start, piece_end);
    token.start_offset = static_cast<std::size_t>(piece_start);
    token.end_offset = static_cast<std::size_t>(piece_end);
    token.position = tokens.size() - 1;
  };
  for (const Span& span : spans) {
    const auto length = static_cast<std::size_t>(span.end - span.start);
    if (max >= kNoSplitMaximum || length <= max) {
      emit(span.start, span.end, span.ascii);
      continue;
    }
    // max < 2^31 here, so it fits ICU's 32-bit indices.
    const auto step = static_cast<std::int32_t>(max);
    for (std::int32_t piece = span.start; piece < span.end;) {
      const std::int32_t piece_end = span.end - piece > step ? piece + step : span.end;
      emit(piece, piece_end, span.ascii);
      piece = piece_end;
    }
  }
  return tokens;
}

}  // namespace wordmill
