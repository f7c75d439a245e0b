// The word scanner's path for Chinese and Japanese (cjk_words_internal.h)
// against ICU alone: the scanner's words against ICU's iterator on text
// made of ICU's dictionary words, characters of the runs the path takes and
// of those it leaves to ICU, and what stands around runs; and the first run
// of the text alone, cut by the path, against ICU's boundaries and rule
// statuses over it.
//
// A byte below 0x40 picks a piece of a fixed list; a byte from 0x40 to 0xBF
// and the two after it pick a word of the dictionary; a byte of 0xC0 or
// more and the one after it a character of the kana blocks or of the
// unified ideographs.
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "analysis/cjk_reference_internal.h"
#include "analysis/icu_word_reference_internal.h"
#include "fuzz_checks.h"

namespace {

using wordmill::fuzz::check;

// Punctuation, spaces, Latin and digits beside runs; the characters of the
// engine the path leaves to ICU (halfwidth Katakana and its marks,
// iteration marks, compatibility and extension ideographs, radicals);
// combining marks, joiners, Hangul, Thai and emoji.
constexpr const char* kPieces[64] = {"\xE3\x80\x80",
                                     " ",
                                     "\n",
                                     "\r\n",
                                     "\xE3\x80\x81",
                                     "\xE3\x80\x82",
                                     "\xEF\xBC\x8C",
                                     "\xE3\x80\x8C",
                                     "\xE3\x80\x8D",
                                     "!",
                                     "abc",
                                     "Tokyo",
                                     "2027",
                                     "\xEF\xBC\x91",
                                     "_",
                                     "a_",
                                     "\xE3\x83\xBC",
                                     "\xE3\x83\xBB",
                                     "\xE3\x80\x85",
                                     "\xE3\x82\x9D",
                                     "\xE3\x82\x9E",
                                     "\xEF\xBD\xB1",
                                     "\xEF\xBE\x9E",
                                     "\xEF\xBD\xB0",
                                     "\xE3\x82\x99",
                                     "\xCC\x81",
                                     "\xEF\xA4\x80",
                                     "\xF0\xA0\x80\x80",
                                     "\xE2\xBC\x80",
                                     "\xF0\x9F\x98\x80",
                                     "\xE2\x80\x8D",
                                     "\xE2\x80\x8B",
                                     "\xE3\x82\xA0",
                                     "\xE3\x80\xB1",
                                     "\xEA\xB0\x80",
                                     "\xE0\xB8\x81",
                                     "\xC3\xA9t\xC3\xA9",
                                     ":",
                                     "'",
                                     ".",
                                     "\xE2\x80\x99",
                                     "\xE3\x82\xA2",
                                     "\xE3\x82\xA4\xE3\x83\xBC",
                                     "\xE3\x81\x82",
                                     "\xE4\xB8\xAD",
                                     "\xE6\x96\x87",
                                     "\xEF\xBC\x9F",
                                     "\xEF\xBC\x81",
                                     "\xE3\x80\x8E",
                                     "\xE3\x80\x8F",
                                     "\xEF\xBC\x88",
                                     "\xEF\xBC\x89",
                                     "-",
                                     "\t",
                                     "\xC2\xA0",
                                     "\xE2\x80\x94",
                                     "\xE3\x8C\x80",
                                     "\xE3\x8B\x90",
                                     "\xE3\x87\xB0",
                                     "\xE3\x83\xBF",
                                     "\xE2\xBA\x80",
                                     "\xE3\x80\x87",
                                     "\xE3\x80\x86",
                                     "\xEF\xBD\xA5"};

void append_utf8(std::string& out, char32_t c) {
  char bytes[U8_MAX_LENGTH];
  std::int32_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, c);
  out.append(bytes, static_cast<std::size_t>(length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using wordmill::detail::CjkDictionary;
  const CjkDictionary& dictionary = wordmill::detail::checked_cjk_dictionary();
  const auto& words = wordmill::detail::dictionary_words();
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = data[i];
    if (b < 0x40) {
      text += kPieces[b];
    } else if (b < 0xC0) {
      std::size_t index = b - 0x40u;
      for (int k = 0; k < 2; ++k) index = index << 8 | (i + 1 < size ? data[++i] : 0);
      text += wordmill::detail::utf8(words[index % words.size()]);
    } else {
      const std::uint32_t next = i + 1 < size ? data[++i] : 0;
      const std::uint32_t pick = (b & 0x1Fu) << 8 | next;
      append_utf8(text, (b & 0x20) != 0 ? 0x4E00 + pick : 0x3040 + pick % 0xC0);
    }
  }
  const std::string difference = wordmill::detail::scanner_difference(text);
  if (!difference.empty()) {
    std::fprintf(stderr, "word scanner differs from ICU: %s\n", difference.c_str());
    std::abort();
  }
  // The first run the path would take, alone.
  const auto in_run_at = [&](std::size_t k) {
    if (k + 3 > text.size()) return false;
    const icu::UnicodeString c = icu::UnicodeString::fromUTF8(text.substr(k, 3));
    return c.length() == 1 && (dictionary.flags(c.charAt(0)) & CjkDictionary::kInRun) != 0;
  };
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (!dictionary.may_start_run(text.data(), at, text.size())) continue;
    std::size_t end = at + 3;
    while (in_run_at(end)) end += 3;
    const std::string run = text.substr(at, end - at);
    check(wordmill::detail::icu_boundaries(icu::UnicodeString::fromUTF8(run)) ==
              wordmill::detail::path_boundaries(run),
          "a run's boundaries or statuses differ from ICU's");
    break;
  }
  return 0;
}
