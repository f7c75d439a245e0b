// Word tokenizer on ICU's root-locale word break rules (UAX #29).
//
//   wordmill::StandardTokenizer tokenizer;        // maximum token length 255
//   auto tokens = tokenizer.tokenize("Hello, world!");  // Hello [0,5), world [7,12)
//
// Keeps segments that ICU tags as words (numbers, letters, kana, ideographs),
// skips segments made only of low lines, re-joins words split at a single
// colon when both sides hold an ASCII letter ("foo:bar"), and cuts words
// longer than the maximum into pieces of the maximum length. Offsets and
// lengths are in UTF-16 code units. A maximum of 2^31 or more can never be
// reached by a token (ICU indices are 32-bit) and so means no splitting.
//
// Each thread keeps one ICU break iterator, made on its first call and
// destroyed when the thread ends; tokenize() takes no lock.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "wordmill/analyzer.h"

namespace wordmill {

class StandardTokenizer : public Tokenizer {
 public:
  /// Throws std::invalid_argument when `max_token_length` is 0.
  explicit StandardTokenizer(std::size_t max_token_length = 255);
  ~StandardTokenizer() override = default;

  /// Throws std::invalid_argument when 0; the old maximum then stays.
  void set_max_token_length(std::size_t max_token_length);
  std::size_t max_token_length() const noexcept { return max_token_length_; }

  /// Throws std::length_error for a text longer than 2^31 - 1 bytes and
  /// std::runtime_error when ICU cannot make a word break iterator.
  std::vector<Token> tokenize(std::string_view text) const override;

 private:
  std::size_t max_token_length_ = 255;
};

}  // namespace wordmill
