#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "analysis/normalization_table_internal.h"
#include "analysis/utf8_internal.h"

namespace wordmill::detail {
namespace {

// The one code point of the plane that `text` holds, or 0.
std::uint16_t single_character(const icu::UnicodeString& text) {
  if (text.length() != 1) return 0;
  return static_cast<std::uint16_t>(text.charAt(0));
}

// Words longer than this go to ICU: the table's path keeps them on the stack.
constexpr std::size_t kMaxCharacters = 128;

}  // namespace

NormalizationTable::NormalizationTable() : entries_(new Entry[kTableSize]) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc =
      icu::Normalizer2::getInstance(nullptr, "nfkc", UNORM2_COMPOSE, status);
  if (U_FAILURE(status) || nfkc == nullptr) {
    throw std::runtime_error("failed to load ICU NFKC normalizer");
  }
  const auto fill = [&](std::uint32_t first, std::uint32_t end, std::size_t at) {
    for (std::uint32_t c = first; c < end; ++c, ++at) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      const auto code_point = static_cast<UChar32>(c);
      const icu::UnicodeString alone(code_point);
      Entry& e = entries_[at];
      if (nfkc->hasBoundaryBefore(code_point)) {
        UErrorCode error = U_ZERO_ERROR;
        const icu::UnicodeString normalized = nfkc->normalize(alone, error);
        if (U_SUCCESS(error)) e.nfkc = single_character(normalized);
      }
      // The capital sigma lowercases to a final or a medial sigma by where it
      // stands in the word.
      if (c != 0x03A3) {
        icu::UnicodeString lowered = alone;
        e.lower = single_character(lowered.toLower(icu::Locale::getRoot()));
      }
    }
  };
  fill(0, kTableLowEnd, 0);
  fill(kTableFormsStart, 0x10000, kTableLowEnd);
}

const NormalizationTable& normalization_table() {
  static const NormalizationTable table;
  return table;
}

bool normalize_by_table(std::string& text, bool unicode_normalization, bool english_possessive,
                        bool lowercase) {
  const NormalizationTable& table = normalization_table();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::uint16_t characters[kMaxCharacters];
  std::size_t count = 0;
  for (std::size_t i = 0; i < size;) {
    if (count == kMaxCharacters) return false;
    // Only well-formed characters of the plane; anything else is ICU's.
    const PlaneCharacter read = decode_plane_character(p + i, size - i);
    if (read.length == 0) return false;
    i += read.length;
    std::uint32_t c = read.code_point;
    if (unicode_normalization) {
      c = table.nfkc(c);
      if (c == 0) return false;
    }
    characters[count++] = static_cast<std::uint16_t>(c);
  }
  if (english_possessive && count >= 2) {
    const std::uint16_t last = characters[count - 1];
    const std::uint16_t mark = characters[count - 2];
    if ((last == 's' || last == 'S') && (mark == 0x0027 || mark == 0x2019 || mark == 0xFF07)) {
      count -= 2;
    }
  }
  if (lowercase) {
    for (std::size_t k = 0; k < count; ++k) {
      characters[k] = table.lower(characters[k]);
      if (characters[k] == 0) return false;
    }
  }
  char bytes[kMaxCharacters * 3];
  char* end = bytes;
  for (std::size_t k = 0; k < count; ++k) end = put_plane_character(end, characters[k]);
  text.assign(bytes, static_cast<std::size_t>(end - bytes));
  return true;
}

}  // namespace wordmill::detail
