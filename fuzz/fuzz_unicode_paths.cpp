// The fast paths for text beyond ASCII against ICU alone on text of every
// script: the word scanner against ICU's iterator, and on each word it finds
// the table paths of normalization (every combination of its steps) and of
// ASCII folding against ICU's normalization and the transliterator. The
// input picks characters rather than bytes, so that the fuzzer spends its
// time on stretches of letters, marks, joiners, spaces and digits of many
// scripts (and the characters left to ICU among them) instead of on
// ill-formed UTF-8, which fuzz_word_scanner covers.
//
// A byte below 0x80 picks a character of a fixed list; a byte of 0x80 or
// more and the byte after it pick any character of one of eight ranges.
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "analysis/icu_word_reference_internal.h"
#include "analysis/text_internal.h"
#include "fuzz_checks.h"
#include "wordmill/text.h"

namespace {

using wordmill::fuzz::check;

// Characters of every word break class and of the scripts of the
// benchmarks' mixed text, with the ones left to ICU beside them.
constexpr char32_t kCharacters[128] = {
    'a',     'b',    'Z',     '@',     '0',     '9',     '_',    '.',    '\'',   ',',    ';',
    ':',     '"',    ' ',     '\t',    '\r',    '\n',    '-',    '!',    '(',    0x00E9, 0x00DF,
    0x00F1,  0x00E7, 0x00C5,  0x0142,  0x0153,  0x0130,  0x0131, 0x00AA, 0x0250, 0x0259, 0x0283,
    0x02C8,  0x02D0, 0x02BC,  0x03B1,  0x03A3,  0x03C2,  0x1F00, 0x1FB6, 0x0390, 0x0436, 0x0416,
    0x0451,  0x0457, 0x0491,  0x04C0,  0xFF21,  0xFF41,  0xFF10, 0xFF19, 0xFF0E, 0xFF0C, 0xFF07,
    0xFF1A,  0xFF3F, 0x0663,  0x06F3,  0x0966,  0x066B,  0x066C, 0x00B7, 0x0387, 0x2019, 0x2018,
    0x2024,  0xFE52, 0x203F,  0x2040,  0x202F,  0xFE4D,  0x0301, 0x0308, 0x0345, 0x20DD, 0x00AD,
    0x200B,  0x2060, 0xFEFF,  0x200D,  0x3000,  0x2003,  0x1680, 0x00A0, 0x2028, 0x2029, 0x0085,
    0x000B,  0x00AB, 0x00BB,  0x2014,  0x2026,  0x201C,  0x3002, 0xFF01, 0x05D0, 0x05F3, 0x05F4,
    0x30A2,  0x30FC, 0xFF71,  0x3042,  0x4E2D,  0x6587,  0xAC00, 0x1100, 0x0E01, 0x0E31, 0x1780,
    0x1000,  0x0E81, 0x1F600, 0x1F3FB, 0x1F1E6, 0x1F1FA, 0x2764, 0xFE0F, 0x00A9, 0x231A, 0x10400,
    0x1D7CE, 0xE000, 0x0378,  0xFFFD,  0x0600,  0x0627,  0x0710,
};

// Ranges of the plane (and one beyond it) that the two-byte picks cover.
struct Range {
  char32_t first;
  char32_t size;
};
constexpr Range kRanges[8] = {{0x0080, 0x0F80},  {0x1000, 0x1000}, {0x2000, 0x1000},
                              {0x3000, 0x0400},  {0xA000, 0x0C00}, {0xF900, 0x0700},
                              {0x1F000, 0x1000}, {0x0300, 0x0100}};

void append_utf8(std::string& out, char32_t c) {
  char bytes[U8_MAX_LENGTH];
  std::int32_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, c);
  out.append(bytes, static_cast<std::size_t>(length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = data[i];
    if (b < 0x80) {
      append_utf8(text, kCharacters[b]);
      continue;
    }
    const std::uint8_t next = i + 1 < size ? data[++i] : 0;
    const Range& range = kRanges[(b >> 4) & 7];
    char32_t c = range.first + ((static_cast<char32_t>(b & 0xF) << 8) | next) % range.size;
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;  // no UTF-8 form
    append_utf8(text, c);
  }
  const std::string difference = wordmill::detail::scanner_difference(text);
  if (!difference.empty()) {
    std::fprintf(stderr, "word scanner differs from ICU: %s\n", difference.c_str());
    std::abort();
  }
  const wordmill::detail::WordScanner scanner(text);
  std::string scratch;
  scanner.for_each_piece(255,
                         [&](const wordmill::detail::Word& word, wordmill::detail::Span piece) {
                           const std::string raw(scanner.piece_text(word, piece, scratch));
                           for (int steps = 1; steps < 8; ++steps) {
                             std::string fast = raw;
                             std::string plain = raw;
                             wordmill::detail::normalize_english_token_in_place(
                                 fast, (steps & 1) != 0, (steps & 2) != 0, (steps & 4) != 0);
                             wordmill::detail::normalize_english_token_by_icu(
                                 plain, (steps & 1) != 0, (steps & 2) != 0, (steps & 4) != 0);
                             check(fast == plain, "normalization differs from ICU's");
                           }
                           check(wordmill::detail::ascii_fold_utf8(raw) ==
                                     wordmill::detail::ascii_fold_by_transliterator(raw),
                                 "folding differs from the transliterator");
                         });
  return 0;
}
