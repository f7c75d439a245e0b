#include "wordmill/standard_tokenizer.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/ubrk.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "analysis/unicode_internal.h"
#include "analysis/word_spans_internal.h"

namespace wordmill {
namespace {

void check_max_token_length(std::size_t max_token_length) {
  if (max_token_length == 0) {
    throw std::invalid_argument("standard tokenizer max token length must be greater than zero");
  }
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

// A string of the `length` bytes at `bytes`, where at least kShortString
// bytes may be read. Short strings are copied as a fixed kShortString bytes
// (two moves, no call) and cut to length: copying a short variable-length
// run costs a call whose size tests mispredict as token lengths vary.
constexpr std::size_t kShortString = 15;  // what std::string holds without allocating

std::string short_or_copied_string(const char* bytes, std::size_t length) {
  std::string result(bytes, kShortString);
  if (length > kShortString) {
    result.append(bytes + kShortString, length - kShortString);
  } else {
    result.resize(length);
  }
  return result;
}

// A token's text not yet built. Where a token can be constructed from its
// fields in place (parenthesized aggregate initialization, GCC 10 and
// Clang 16 on), it is constructed from this in the token vector itself, and
// converting it there makes the string right in the token: a string made
// first and moved in costs a copy of its bytes of varying length per token,
// a few percent of the whole chain.
struct SpanText {
  std::string_view text;
  bool ascii_text;
  const char16_t* units;
  std::int32_t source_length;
  std::int32_t start;
  std::int32_t end;

  operator std::string() const {  // NOLINT(google-explicit-constructor): the point
    return detail::piece_text(text, ascii_text, units, source_length, start, end);
  }
};

}  // namespace

namespace detail {

bool narrow_ascii(const char16_t* units, std::int32_t start, std::int32_t end,
                  std::int32_t readable, char* out) noexcept {
  std::int32_t i = start;
#if defined(__SSE2__)
  // Sixteen units at a time. A unit is ASCII when its bits above the low
  // seven are clear; the comparisons give 0xFFFF for those, which pack to one
  // 0xFF byte each, so the byte mask has a bit set for every ASCII unit. The
  // ASCII units themselves pack to their own values.
  const __m128i non_ascii_bits = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  for (; i < end && readable - i >= 16; i += 16) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i + 8));
    const __m128i ascii =
        _mm_packs_epi16(_mm_cmpeq_epi16(_mm_and_si128(low, non_ascii_bits), zero),
                        _mm_cmpeq_epi16(_mm_and_si128(high, non_ascii_bits), zero));
    const int count = end - i < 16 ? end - i : 16;
    const unsigned wanted = (1U << count) - 1U;
    if ((static_cast<unsigned>(_mm_movemask_epi8(ascii)) & wanted) != wanted) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (i - start)), _mm_packus_epi16(low, high));
  }
#else
  (void)readable;
#endif
  for (; i < end; ++i) {
    if (units[i] >= 0x80) return false;
    out[i - start] = static_cast<char>(units[i]);
  }
  return true;
}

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

// For ASCII input the units are the input bytes at the same indices.
// Otherwise a short run of ASCII units (most words of most text) is narrowed
// into a buffer and copied once; anything else is encoded.
std::string piece_text(std::string_view text, bool ascii_text, const char16_t* units,
                       std::int32_t length, std::int32_t start, std::int32_t end) {
  const auto size = static_cast<std::size_t>(end - start);
  if (ascii_text) {
    const auto first = static_cast<std::size_t>(start);
    if (text.size() - first >= kShortString) return short_or_copied_string(text.data() + first, size);
    return std::string(text.data() + first, size);
  }
  constexpr std::size_t kBuffer = 64;
  if (size <= kBuffer) {
    // Room for the last block of sixteen, which may pass the end; the first
    // sixteen bytes are set, so the fixed short copy reads no unset byte.
    char buffer[kBuffer + 16] = {};
    if (detail::narrow_ascii(units, start, end, length, buffer)) {
      return short_or_copied_string(buffer, size);
    }
  }
  std::string encoded;
  assign_utf8(encoded, units, start, end);
  return encoded;
}

void assign_piece_text(std::string& out, std::string_view text, bool ascii_text,
                       const char16_t* units, std::int32_t length, std::int32_t start,
                       std::int32_t end) {
  const auto size = static_cast<std::size_t>(end - start);
  if (ascii_text) {
    out.assign(text.data() + start, size);
    return;
  }
  constexpr std::size_t kBuffer = 64;
  if (size <= kBuffer) {
    // narrow_ascii stores whole blocks of sixteen, up to fifteen bytes past
    // the end; only the first `size` bytes are read back.
    char buffer[kBuffer + 16];
    if (narrow_ascii(units, start, end, length, buffer)) {
      out.assign(buffer, size);
      return;
    }
  }
  assign_utf8(out, units, start, end);
}

}  // namespace detail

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
  const icu::UnicodeString source = detail::utf8_to_unicode(text);
  const char16_t* units = source.getBuffer();
  const std::int32_t source_length = source.length();

  icu::BreakIterator& iterator = detail::thread_word_iterator();
  iterator.setText(source);
  // English has a word every six or seven units; a quarter of the length is
  // room enough for almost any text, so the spans are seldom copied to grow.
  std::vector<detail::Span> spans;
  spans.reserve(static_cast<std::size_t>(source_length) / 4 + 1);
  detail::for_each_word_span(iterator, units, source_length,
                             [&spans](const detail::Span& span) { spans.push_back(span); });

  // Each span becomes one token, or consecutive pieces of the maximum length
  // when longer. Every increment is 1, so the positions are 0, 1, 2, ...
  // (what Analyzer::recompute_positions gives).
  const std::size_t max = max_token_length_;
  std::size_t pieces = 0;
  for (const detail::Span& span : spans) pieces += detail::piece_count(span, max);
  std::vector<Token> tokens;
  tokens.reserve(pieces);
  for (const detail::Span& span : spans) {
    detail::for_each_piece(span, max, [&](std::int32_t start, std::int32_t end) {
      const SpanText piece_text{text, ascii, units, source_length, start, end};
#if defined(__cpp_aggregate_paren_init)
      // Built in place: the text straight into the token, increment 1, no keyword.
      tokens.emplace_back(piece_text, static_cast<std::size_t>(start),
                          static_cast<std::size_t>(end), tokens.size());
#else
      // Increment 1 and no keyword are the defaults; the text is moved in.
      Token& token = tokens.emplace_back();
      token.text = piece_text;
      token.start_offset = static_cast<std::size_t>(start);
      token.end_offset = static_cast<std::size_t>(end);
      token.position = tokens.size() - 1;
#endif
    });
  }
  return tokens;
}

}  // namespace wordmill
