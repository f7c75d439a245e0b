// Chinese and Japanese words as ICU's root word break iterator finds them,
// without the iterator (not installed): the word scanner's path for runs of
// Han ideographs, Hiragana and Katakana.
//
//   const wordmill::detail::CjkDictionary* dictionary = wordmill::detail::cjk_dictionary();
//   if (dictionary != nullptr && dictionary->may_start_run(bytes, start, size)) {
//     const std::size_t end = dictionary->run_end(table, bytes, start, size);
//     if (end != 0) dictionary->segment(bytes + start, (end - start) / 3, boundaries);
//   }
//
// ICU's rules chain Han, Hiragana and Katakana into one segment of rule
// status 400, and its break engine for Chinese and Japanese cuts that
// segment again by its dictionary: the cut whose words' costs add up to the
// least, where a word is a dictionary entry of at most 20 units, any single
// character (cost 255 when the dictionary has none) or, in Japanese, a run of
// Katakana of fewer than 20 characters (a cost by its length). Every part
// keeps the segment's status. This file does the same on the same
// dictionary, which it reads from ICU's own data (the break iterators'
// "dict" file that ICU's resource bundle names for Han) with ICU's public
// trie reader.
//
// It takes only runs whose answer it can be sure of, and leaves the rest to
// ICU: a run is a maximal stretch of characters of the Basic Multilingual
// Plane that the rules chain and ICU's engine takes whole (Han, Hiragana,
// Katakana and the prolonged sound mark) and that its normalization to NFKC
// leaves alone; it starts at a boundary, with an ideograph or a kana (of
// status 400 alone, and of a script that gives ICU's engine for Chinese and
// Japanese whatever the iterator met before), and ends where the next
// character stands apart from it (the end of the text or a character of a
// known class that neither attaches nor joins Katakana). ICU has a
// boundary before such a first character whenever the one before it is of
// a known class that neither attaches nor joins Katakana, which is where
// the scanner ends the segment or the stretch left to ICU before it.
// The equality with ICU is proved in tests/cpp/cjk_words_test.cpp and by the
// fuzz target fuzz_cjk_words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/unicode_word_breaks_internal.h"
#include "analysis/word_break_classes_internal.h"

namespace wordmill::detail {

class CjkDictionary {
 public:
  /// What a character of the plane is to a run: a bit set of the flags below.
  enum : std::uint8_t {
    kInRun = 1,       // the rules chain it with Han, the engine takes it, NFKC leaves it
    kStartsRun = 2,   // and its rule status alone is 400, its script calls the engine up
    kKatakanaRun = 4  // the engine's Katakana for its run cost
  };

  /// Reads the dictionary and the characters' properties from ICU; throws
  /// std::runtime_error when the data is not there.
  CjkDictionary();
  ~CjkDictionary();
  CjkDictionary(const CjkDictionary&) = delete;
  CjkDictionary& operator=(const CjkDictionary&) = delete;

  std::uint8_t flags(std::uint32_t c) const noexcept { return c < 0x10000 ? flags_[c] : 0; }

  /// The end of the run that starts at byte `start` (a boundary of ICU's,
  /// below `size`) of the UTF-8 `bytes`, or 0 when no run this path takes
  /// starts there. A run's characters take three bytes each.
  std::size_t run_end(const WordBreakTable& table, const char* bytes, std::size_t start,
                      std::size_t size) const noexcept;

  /// Whether the character at byte `at` (below `size`) may start a run: a
  /// first look, before run_end or segment_before_run.
  bool may_start_run(const char* bytes, std::size_t at, std::size_t size) const noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes) + at;
    if (p[0] < 0xE2 || p[0] > 0xEF || size - at < 3) return false;
    if ((p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return false;
    const std::uint32_t c = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    return (flags_[c] & kStartsRun) != 0;
  }

  /// The segment from the boundary `start`, given that of
  /// unicode_word_breaks_internal.h, which stopped at a character left to
  /// ICU at `segment.unknown_at`: when that character starts a run and the
  /// one before it neither attaches to nor joins Katakana, ICU has a
  /// boundary before it and the segment is what it would be at the end of
  /// the text; otherwise the segment as it was (kUnknown).
  AsciiSegment segment_before_run(const WordBreakTable& table, const char* bytes, std::size_t start,
                                  std::size_t size, UnicodeSegment& segment) const noexcept;

  /// Cuts the run of `count` characters at `run` (UTF-8, three bytes each,
  /// as run_end found it) as ICU's engine does: `boundaries` gets the
  /// character offsets of the cuts, from 0 to `count`.
  void segment(const char* run, std::size_t count, std::vector<std::int32_t>& boundaries) const;

 private:
  struct Data;
  std::unique_ptr<Data> data_;
  std::unique_ptr<std::uint8_t[]> flags_;
};

/// Whether the character at byte `at` (below `size`) may be one that starts
/// a run, before the dictionary is read: its lead byte is that of the
/// blocks from U+3000 to U+9FFF, or of the compatibility ideographs.
inline bool may_start_cjk_run(const char* bytes, std::size_t at, std::size_t size) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes) + at;
  if (p[0] >= 0xE3 && p[0] <= 0xE9) return true;
  return p[0] == 0xEF && size - at >= 2 && p[1] >= 0xA4 && p[1] <= 0xAB;
}

/// The process's dictionary, read on first use, or nullptr when ICU's data
/// has none (the runs then stay with ICU's iterator); safe to share between
/// threads.
const CjkDictionary* cjk_dictionary() noexcept;

}  // namespace wordmill::detail
