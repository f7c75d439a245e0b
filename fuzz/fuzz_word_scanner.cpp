// The word scanner against ICU's iterator alone on any bytes: the same word
// spans, and each word's text the UTF-8 of its units in ICU's conversion.
// Seeded with the cases that sit where the ASCII fast path hands over to ICU.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "analysis/icu_word_reference_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string difference = wordmill::detail::scanner_difference(bytes);
  if (!difference.empty()) {
    std::fprintf(stderr, "word scanner differs from ICU: %s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
