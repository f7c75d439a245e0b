#include "wordmill/standard_tokenizer.h"

#include <stdexcept>
#include <string>
#include <utility>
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
  // English has a word every six or seven bytes; a quarter of the length is
  // room enough for almost any text, so the pieces are seldom copied to grow.
  std::vector<std::pair<detail::Word, detail::Span>> pieces;
  pieces.reserve(text.size() / 4 + 1);
  scanner.for_each_piece(max_token_length_,
                         [&pieces](const detail::Word& word, detail::Span piece) {
                           pieces.emplace_back(word, piece);
                         });
  // Every increment is 1, so the positions are 0, 1, 2, ... (what
  // Analyzer::recompute_positions gives).
  std::vector<Token> tokens(pieces.size());
  std::string scratch;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const auto& [word, piece] = pieces[i];
    Token& token = tokens[i];
    token.text = scanner.piece_text(word, piece, scratch);
    token.start_offset = static_cast<std::size_t>(piece.start);
    token.end_offset = static_cast<std::size_t>(piece.end);
    token.position = i;
  }
  return tokens;
}

}  // namespace wordmill
