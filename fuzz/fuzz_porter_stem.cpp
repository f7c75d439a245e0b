// The Porter stemmer on arbitrary bytes: never longer than its input, and
// valid UTF-8 in gives valid UTF-8 out.
#include "fuzz_checks.h"
#include "wordmill/porter_stemmer.h"

using wordmill::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view word(reinterpret_cast<const char*>(data), size);
  const std::string stem = wordmill::detail::porter_stem(word);
  check(stem.size() <= word.size(), "a stem is never longer than the word");
  if (word.size() <= 2) check(stem == word, "words of one or two bytes are kept");
  if (wordmill::fuzz::is_valid_utf8(word)) {
    check(wordmill::fuzz::is_valid_utf8(stem), "valid UTF-8 stays valid");
  }
  return 0;
}
