#include <unicode/uchar.h>

#include <algorithm>
#include <cstddef>
#include <utility>

#include "analysis/term_memo_internal.h"
#include "analysis/utf8_internal.h"
#include "analysis/word_parts_internal.h"

namespace wordmill::detail {
namespace {

// A combining mark or format character stays with the character before it,
// as it does for the tokenizer's word breaks.
bool attaches_to_previous(UChar32 c) noexcept {
  switch (u_charType(c)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_FORMAT_CHAR:
      return true;
    default:
      return false;
  }
}

UChar32 decode_sequence(const unsigned char* p, std::size_t length) noexcept {
  if (length == 2) return ((p[0] & 0x1F) << 6) | (p[1] & 0x3F);
  if (length == 3) return ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
  return ((p[0] & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
}

}  // namespace

WordPartSplitter::CharClass WordPartSplitter::non_ascii_class(UChar32 c) noexcept {
  switch (u_charType(c)) {
    case U_UPPERCASE_LETTER:
      return CharClass::kUpper;
    case U_LOWERCASE_LETTER:
      return CharClass::kLower;
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
      return CharClass::kCaselessLetter;
    case U_DECIMAL_DIGIT_NUMBER:
      return CharClass::kDigit;
    default:
      return CharClass::kOther;
  }
}

// ASCII is classed without ICU: it has no marks or format characters.
WordPartSplitter::CharClass WordPartSplitter::ascii_class(unsigned char b) noexcept {
  if (b >= 'a' && b <= 'z') return CharClass::kLower;
  if (b >= 'A' && b <= 'Z') return CharClass::kUpper;
  if (b >= '0' && b <= '9') return CharClass::kDigit;
  if (b == '_') return CharClass::kLowLine;
  if (b == '.') return CharClass::kFullStop;
  return CharClass::kOther;
}

// Most tokens of prose are lower-case ASCII words, perhaps capitalized: a
// cut needs a byte outside ASCII, a low line, a full stop, a digit or a
// capital after the first byte, which one pass over the bytes rules out
// before any character is classed.
bool WordPartSplitter::could_cut(std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 'a' && b <= 'z') continue;
    if (b >= 0x80 || b == '_' || b == '.' || (b >= '0' && b <= '9') ||
        (i > 0 && b >= 'A' && b <= 'Z')) {
      return true;
    }
  }
  return false;
}

void WordPartSplitter::read_characters(std::string_view text) {
  characters_.clear();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t unit = 0;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = bytes[i];
    if (b < 0x80) {
      characters_.push_back({ascii_class(b), i, unit});
      ++unit;
      ++i;
      continue;
    }
    UChar32 c = 0xFFFD;
    std::size_t subpart = 1;
    std::size_t length = utf8_sequence_length(bytes + i, text.size() - i, &subpart);
    if (length == 0) {
      length = subpart;
    } else {
      c = decode_sequence(bytes + i, length);
    }
    if (characters_.empty() || !attaches_to_previous(c)) {
      characters_.push_back({non_ascii_class(c), i, unit});
    }
    unit += c > 0xFFFF ? 2 : 1;
    i += length;
  }
  characters_.push_back({CharClass::kOther, text.size(), unit});
}

bool WordPartSplitter::is_dropped(std::size_t i) const noexcept {
  const CharClass type = characters_[i].type;
  if (type == CharClass::kLowLine) return true;
  if (split_at_joiners_ && is_cut_joiner(i)) return true;
  const std::size_t count = characters_.size() - 1;
  return type == CharClass::kFullStop && i > 0 && i + 1 < count &&
         is_letter(characters_[i - 1].type) && is_letter(characters_[i + 1].type);
}

bool WordPartSplitter::cuts_before(std::size_t i) const noexcept {
  const CharClass before = characters_[i - 1].type;
  const CharClass here = characters_[i].type;
  if (before == CharClass::kLower && here == CharClass::kUpper) return true;
  // The entry past the last character is of no class, so it never reads as
  // a lower-case letter.
  if (before == CharClass::kUpper && here == CharClass::kUpper &&
      characters_[i + 1].type == CharClass::kLower) {
    return true;
  }
  return (is_letter(before) && here == CharClass::kDigit) ||
         (before == CharClass::kDigit && is_letter(here));
}

// ------------------------------------------------------- the joiners' cuts
//
// `@` and the apostrophes are of no class of their own (they read as
// "other", which no other rule looks at), so that these cuts stay out of
// the documented ones: a splitter without split_at_joiners cuts exactly as
// it always has, and an index made before the option analyzes as it did.

namespace {

bool holds_joiner_byte(std::string_view text) noexcept {
  // U+2019 and U+FF07 are outside ASCII, which could_cut lets through.
  return text.find_first_of("@'") != std::string_view::npos;
}

// The apostrophes the possessive stage strips before an s.
bool is_apostrophe_at(std::string_view text, std::size_t at) noexcept {
  const std::string_view rest = text.substr(at);
  return rest.starts_with('\'') || rest.starts_with("\xE2\x80\x99") ||
         rest.starts_with("\xEF\xBC\x87");
}

}  // namespace

bool WordPartSplitter::may_cut(std::string_view text) const noexcept {
  return could_cut(text) || (split_at_joiners_ && holds_joiner_byte(text));
}

bool WordPartSplitter::is_cut_joiner(std::size_t i) const noexcept {
  const std::size_t count = characters_.size() - 1;
  if (i == 0 || i + 1 >= count || characters_[i].type != CharClass::kOther) return false;
  const CharClass before = characters_[i - 1].type;
  const CharClass after = characters_[i + 1].type;
  const std::size_t at = characters_[i].byte_start;
  if (text_[at] == '@') {
    return (is_letter(before) || before == CharClass::kDigit) &&
           (is_letter(after) || after == CharClass::kDigit);
  }
  if (!is_letter(before) || !is_letter(after) || !is_apostrophe_at(text_, at)) return false;
  // John's stays whole: an s that ends the text after the apostrophe is a
  // possessive (or it's, he's), which the possessive stage strips.
  const std::size_t s = characters_[i + 1].byte_start;
  return !(s + 1 == text_.size() && (text_[s] == 's' || text_[s] == 'S'));
}

// ---------------------------------------------------------------------------

bool WordPartSplitter::split(std::string_view text) {
  if (text.size() > kMaxRememberedBytes || !may_cut(text)) return split_anew(text);
  const TermMemo::Key key = TermMemo::key_of(text);
  const std::uint64_t mixed =
      (key.words[0] * 0x9E3779B97F4A7C15ULL) ^ (key.words[1] * 0xC2B2AE3D27D4EB4FULL) ^ key.size;
  const std::size_t slot = static_cast<std::size_t>((mixed * 0x9E3779B97F4A7C15ULL) >> 55);
  static_assert(kRememberedSlots == std::size_t{1} << (64 - 55));
  if (!remembered_.empty()) {
    const Remembered& seen = remembered_[slot];
    if (seen.size == key.size && seen.raw[0] == key.words[0] && seen.raw[1] == key.words[1]) {
      parts_.clear();
      for (std::size_t k = 0; k < seen.count; ++k) {
        const std::uint8_t* b = seen.bounds[k];
        parts_.push_back({b[0], b[1], b[2], b[3]});
      }
      return true;
    }
  }
  // Only cut texts are remembered: a text that is not cut is remembered by
  // the chain's memo instead, so the callers never ask again.
  const bool cut = split_anew(text);
  if (!cut || parts_.size() > kRememberedPartLimit) return cut;
  if (remembered_.empty()) remembered_.resize(kRememberedSlots);
  Remembered& entry = remembered_[slot];
  entry.raw[0] = key.words[0];
  entry.raw[1] = key.words[1];
  entry.size = static_cast<std::uint8_t>(key.size);
  entry.count = static_cast<std::uint8_t>(parts_.size());
  for (std::size_t k = 0; k < parts_.size(); ++k) {
    const WordPart& part = parts_[k];
    entry.bounds[k][0] = static_cast<std::uint8_t>(part.byte_start);
    entry.bounds[k][1] = static_cast<std::uint8_t>(part.byte_end);
    entry.bounds[k][2] = static_cast<std::uint8_t>(part.unit_start);
    entry.bounds[k][3] = static_cast<std::uint8_t>(part.unit_end);
  }
  return true;
}

bool WordPartSplitter::split_anew(std::string_view text) {
  parts_.clear();
  if (!may_cut(text)) return false;
  text_ = text;
  read_characters(text);
  const std::size_t count = characters_.size() - 1;
  bool in_part = false;
  std::size_t start = 0;
  const auto close = [&](std::size_t end) {
    if (in_part) {
      parts_.push_back({characters_[start].byte_start, characters_[end].byte_start,
                        characters_[start].unit_start, characters_[end].unit_start});
    }
    in_part = false;
  };
  for (std::size_t i = 0; i < count; ++i) {
    if (is_dropped(i)) {
      close(i);
      continue;
    }
    if (in_part && cuts_before(i)) close(i);
    if (!in_part) {
      in_part = true;
      start = i;
    }
  }
  close(count);
  return !(parts_.size() == 1 && parts_[0].byte_start == 0 && parts_[0].byte_end == text.size());
}

Token part_token(const Token& token, const WordPart& part) {
  const std::size_t room =
      token.end_offset > token.start_offset ? token.end_offset - token.start_offset : 0;
  Token piece;
  piece.text = token.text.substr(part.byte_start, part.byte_end - part.byte_start);
  piece.start_offset = token.start_offset + std::min(part.unit_start, room);
  piece.end_offset = token.start_offset + std::min(part.unit_end, room);
  piece.keyword = token.keyword;
  return piece;
}

}  // namespace wordmill::detail
