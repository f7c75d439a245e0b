// The porter2 stemmer on arbitrary bytes: never longer than its input, words
// of one or two letters kept, every byte from 0x80 up kept in order (every
// rule removes or rewrites ASCII only), and valid UTF-8 in gives valid UTF-8
// out.
#include <algorithm>
#include <string>
#include <string_view>

#include "fuzz_checks.h"
#include "wordmill/porter2_stemmer.h"

using wordmill::fuzz::check;

namespace {

std::string high_bytes(std::string_view text) {
  std::string high;
  std::copy_if(text.begin(), text.end(), std::back_inserter(high),
               [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  return high;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view word(reinterpret_cast<const char*>(data), size);
  const std::string stem = wordmill::detail::porter2_stem(word);
  check(stem.size() <= word.size(), "a stem is never longer than the word");
  check(high_bytes(stem) == high_bytes(word), "the bytes from 0x80 up are kept in order");
  if (wordmill::fuzz::is_valid_utf8(word)) {
    check(wordmill::fuzz::is_valid_utf8(stem), "valid UTF-8 stays valid");
    const auto letters = std::count_if(word.begin(), word.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U;
    });
    if (letters <= 2) check(stem == word, "words of one or two letters are kept");
  }
  return 0;
}
