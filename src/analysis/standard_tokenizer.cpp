#include "wordmill/standard_tokenizer.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/word_scanner_internal.h"

namespace wordmill {
namespace {

void check_max_token_length(std::size_t max_token_length) {
  if (max_token_length == 0) {
    throw std::invalid_argument("standard tokenizer max token length must be greater than zero");
  }
}

}  // namespace

StandardTokenizer::StandardTokenizer(std::size_t max_token_length)
    : max_token_length_(max_token_length) {
  check_max_token_length(max_token_length);
}

void StandardTokenizer::set_max_token_length(std::size_t max_token_length) {
  check_max_token_length(max_token_length);
  max_token_length_ = max_token_length;
}

std::vector<Token> StandardTokenizer::tokenize(std::string_view text) const {
  const detail::WordScanner scanner(text);
  // English has a word every six or seven bytes: a quarter of the length is
  // room enough for almost any text, so the tokens are seldom moved to grow,
  // and room never written costs no memory.
  std::vector<Token> tokens;
  tokens.reserve(text.size() / 4 + 1);
  std::string scratch;
  // Every increment is 1, so the positions are 0, 1, 2, ... (what
  // Analyzer::recompute_positions gives).
  scanner.for_each_piece(max_token_length_, [&](const detail::Word& word, detail::Span piece) {
    // The text is built in its place: assigning to a token's empty string
    // goes through the general replace, which shows on short words.
    tokens.emplace_back(std::string(scanner.piece_text(word, piece, scratch)),
                        static_cast<std::size_t>(piece.start), static_cast<std::size_t>(piece.end),
                        tokens.size());
  });
  return tokens;
}

}  // namespace wordmill
