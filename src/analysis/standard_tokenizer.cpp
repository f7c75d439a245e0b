#include "wordmill/standard_tokenizer.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/word_scanner_internal.h"

namespace wordmill {
namespace {

void check_max_token_length(std::size_t max_token_length) {
  if (max_token_length == 0) {
    throw std::invalid_argument("standard tokenizer max token length must be greater than zero");
  }
}

// What std::string holds without allocating.
constexpr std::size_t kShortString = 15;

// A token's text not yet built. The token is constructed from it in the
// token vector itself, so the conversion makes the string right in the
// token: a string made first and moved in costs a second copy of a varying
// number of bytes per token. A short text with kShortString bytes readable
// from its start is copied as a fixed kShortString bytes and cut to length,
// which costs no call and no length test that token lengths mispredict.
struct PieceText {
  const detail::WordScanner& scanner;
  const detail::Word& word;
  detail::Span piece;
  std::string& scratch;

  operator std::string() const {  // NOLINT(google-explicit-constructor): the point
    const std::string_view text = scanner.piece_text(word, piece, scratch);
    // A text not in the scratch string is a view of the scanned text.
    const bool in_scanned_text = text.data() != scratch.data();
    const std::string_view whole = scanner.text();
    const auto readable =
        in_scanned_text ? whole.size() - static_cast<std::size_t>(text.data() - whole.data()) : 0;
    if (text.size() > kShortString || readable < kShortString) return std::string(text);
    std::string result(text.data(), kShortString);
    result.resize(text.size());
    return result;
  }
};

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
    const PieceText unbuilt{scanner, word, piece, scratch};
#if defined(__cpp_aggregate_paren_init)
    // Built in place: the text straight into the token, increment 1, no
    // keyword.
    tokens.emplace_back(unbuilt, static_cast<std::size_t>(piece.start),
                        static_cast<std::size_t>(piece.end), tokens.size());
#else
    // Compilers without parenthesized aggregate initialization (Clang before
    // 16): increment 1 and no keyword are the defaults; the text is moved in.
    Token& token = tokens.emplace_back();
    token.text = unbuilt;
    token.start_offset = static_cast<std::size_t>(piece.start);
    token.end_offset = static_cast<std::size_t>(piece.end);
    token.position = tokens.size() - 1;
#endif
  });
  return tokens;
}

}  // namespace wordmill
