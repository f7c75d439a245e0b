// NFKC, the possessive and lowercasing of a token that is not ASCII, without
// ICU where a table decides it (not installed).
//
//   std::string word = "Ἀθῆναι";
//   if (!wordmill::detail::normalize_by_table(word, true, true, true)) {
//     /* ICU's path: normalize_english_token_by_icu (text_internal.h) */
//   }
//
// The table holds, for each character of the Latin, Greek, Cyrillic and
// other alphabetic blocks below U+3000 and of the halfwidth and fullwidth
// forms, what ICU's NFKC makes of it and what ICU's lowercasing (root
// locale) makes of it, where each is one character of the plane. NFKC is
// taken from the table only for characters before which ICU's normalizer
// has a boundary whatever precedes them, so that a word of such characters
// normalizes character by character; lowercasing is taken from it for every
// character but the capital sigma, whose lowercase depends on its place in
// the word. Everything else (combining marks, characters that compose or
// expand, the dictionary's scripts) goes to ICU. The path is proved equal to
// ICU's in tests/cpp/normalization_table_test.cpp, on every character of the
// table's blocks with every combination of the steps, on pairs of them and
// on random words, and by the fuzz target fuzz_unicode_paths on the words of
// text of every script.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "analysis/character_table_blocks_internal.h"

namespace wordmill::detail {

class NormalizationTable {
 public:
  NormalizationTable();

  /// What NFKC makes of `c` alone when it is one character and no
  /// neighbour can change it; 0 when the table does not decide.
  std::uint16_t nfkc(std::uint32_t c) const noexcept { return entry(c).nfkc; }
  /// What lowercasing makes of `c` wherever it stands, when it is one
  /// character; 0 when the table does not decide.
  std::uint16_t lower(std::uint32_t c) const noexcept { return entry(c).lower; }

 private:
  struct Entry {
    std::uint16_t nfkc = 0;
    std::uint16_t lower = 0;
  };
  const Entry& entry(std::uint32_t c) const noexcept {
    static constexpr Entry kUndecided{};
    const std::uint32_t index = table_index(c);
    return index < kTableSize ? entries_[index] : kUndecided;
  }

  std::unique_ptr<Entry[]> entries_;
};

/// The process's table, built on first use from ICU (a few milliseconds);
/// safe to share between threads.
const NormalizationTable& normalization_table();

/// What normalize_english_token_in_place makes of `text`, written over it,
/// when the table decides every character: true. False leaves `text` as it
/// was, for ICU's path.
bool normalize_by_table(std::string& text, bool unicode_normalization, bool english_possessive,
                        bool lowercase);

}  // namespace wordmill::detail
