// ASCII folding of a word without the transliterator where a table made
// from it decides the word (not installed).
//
//   std::string folded;
//   if (!wordmill::detail::fold_by_table("Stra\xC3\x9F" "e", folded)) {
//     /* the transliterator: ascii_fold_by_transliterator (text_internal.h) */
//   }
//
// The transliterator is "NFKD; [:Nonspacing Mark:] Remove; Latin-ASCII;
// NFC", each step over the whole word. The table holds, for each character
// of the blocks below U+3000 and of the halfwidth and fullwidth forms, what
// the transliterator makes of that character alone, where the character
// meets three conditions that make the steps act on each character by
// itself: every character of its NFKD form that is not a starter is a
// nonspacing mark (so that the removal leaves no character that reordering
// could have moved); every character that is left after the removal, and
// every character of its folded form, is a starter that NFC leaves as it is
// and composes with nothing before it (so that neither Latin-ASCII's own
// NFD and NFC nor the last NFC can join two characters' results). Latin-ASCII
// itself maps one character at a time, without context. A word of such
// characters folds to the concatenation of their entries; any other word
// goes through the transliterator. Proved equal to the transliterator in
// tests/cpp/folding_table_test.cpp on every character of the table's
// blocks, on sequences of a base letter and combining marks, and on random
// words, and by the fuzz target fuzz_unicode_paths on the words of text of
// every script.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "analysis/character_table_blocks_internal.h"

namespace wordmill::detail {

class FoldingTable {
 public:
  FoldingTable();

  /// The folded UTF-8 form of `c` alone, or nothing when the table does not
  /// decide a word holding `c`.
  bool decides(std::uint32_t c) const noexcept { return entry(c).decided; }
  std::string_view folded(std::uint32_t c) const noexcept {
    const Entry& e = entry(c);
    return std::string_view(pool_).substr(e.offset, e.length);
  }

 private:
  struct Entry {
    std::uint32_t offset = 0;
    std::uint8_t length = 0;
    bool decided = false;
  };
  const Entry& entry(std::uint32_t c) const noexcept {
    static constexpr Entry kUndecided{};
    const std::uint32_t index = table_index(c);
    return index < kTableSize ? entries_[index] : kUndecided;
  }

  std::unique_ptr<Entry[]> entries_;
  std::string pool_;  // the folded forms end to end
};

/// The process's table, built on first use from ICU (one transliteration of
/// each character of its blocks, about ten milliseconds); safe to share
/// between threads. Throws std::runtime_error when ICU cannot provide the
/// transliterator or its pieces.
const FoldingTable& folding_table();

/// The transliterator's folding of the UTF-8 `text` into `out` when the
/// table decides every character: true. False leaves `out` unspecified.
bool fold_by_table(std::string_view text, std::string& out);

}  // namespace wordmill::detail
