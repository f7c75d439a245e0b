#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "analysis/folding_table_internal.h"
#include "analysis/text_internal.h"
#include "analysis/utf8_internal.h"

namespace wordmill::detail {
namespace {

// Calls visit(code point) for each character of `text`.
template <typename Visit>
bool all_characters(const icu::UnicodeString& text, Visit&& visit) {
  for (std::int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    if (!visit(c)) return false;
    i += U16_LENGTH(c);
  }
  return true;
}

// A starter that NFC leaves as it is and that composes with nothing before
// it: a string of such characters is in NFC, and stays so when cut or
// joined to another such string.
bool stable_starter(UChar32 c) {
  return u_getCombiningClass(c) == 0 &&
         u_getIntPropertyValue(c, UCHAR_NFC_QUICK_CHECK) == UNORM_YES;
}

}  // namespace

FoldingTable::FoldingTable() : entries_(new Entry[kTableSize]) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  icu::UnicodeSet marks(icu::UnicodeString("[:Nonspacing Mark:]", -1, US_INV), status);
  const std::unique_ptr<icu::Transliterator> folder(icu::Transliterator::createInstance(
      icu::UnicodeString(kAsciiFoldingId, -1, US_INV), UTRANS_FORWARD, status));
  if (U_FAILURE(status) || nfkd == nullptr || !folder || marks.isBogus()) {
    throw std::runtime_error("failed to build the ASCII folding table from ICU");
  }
  marks.freeze();
  const auto fill = [&](std::uint32_t first, std::uint32_t end, std::size_t at) {
    for (std::uint32_t c = first; c < end; ++c, ++at) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      const icu::UnicodeString alone(static_cast<UChar32>(c));
      UErrorCode error = U_ZERO_ERROR;
      const icu::UnicodeString decomposed = nfkd->normalize(alone, error);
      if (U_FAILURE(error)) continue;
      // What reordering may move is removed; what is left joins nothing.
      const bool steps_apart = all_characters(decomposed, [&](UChar32 d) {
        if (marks.contains(d)) return true;
        return stable_starter(d);
      });
      if (!steps_apart) continue;
      icu::UnicodeString folded = alone;
      folder->transliterate(folded);
      if (!all_characters(folded, stable_starter)) continue;
      std::string bytes;
      folded.toUTF8String(bytes);
      if (bytes.size() > 0xFF) continue;
      Entry& e = entries_[at];
      e.offset = static_cast<std::uint32_t>(pool_.size());
      e.length = static_cast<std::uint8_t>(bytes.size());
      e.decided = true;
      pool_ += bytes;
    }
  };
  fill(0, kTableLowEnd, 0);
  fill(kTableFormsStart, 0x10000, kTableLowEnd);
}

const FoldingTable& folding_table() {
  static const FoldingTable table;
  return table;
}

bool fold_by_table(std::string_view text, std::string& out) {
  const FoldingTable& table = folding_table();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  out.clear();
  for (std::size_t i = 0; i < size;) {
    const PlaneCharacter c = decode_plane_character(p + i, size - i);
    if (c.length == 0 || !table.decides(c.code_point)) return false;
    out += table.folded(c.code_point);
    i += c.length;
  }
  return true;
}

}  // namespace wordmill::detail
