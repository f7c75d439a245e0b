#include "wordmill/analyzer.h"

#include <cstdint>
#include <utility>

#include "analysis/text_internal.h"

namespace wordmill {

std::string Analyzer::apply_char_filters(std::string_view text) const { return std::string(text); }

std::vector<Token> Analyzer::analyze(std::string_view text) const {
  const std::string filtered = apply_char_filters(text);
  std::vector<Token> tokens = create_tokens(filtered);
  apply_token_filters(tokens);
  recompute_positions(tokens);
  return tokens;
}

std::vector<std::string> Analyzer::analyze_terms(std::string_view text) const {
  PackedTerms terms;
  append_terms(text, terms);
  return terms.to_vector();
}

void Analyzer::collect_terms(std::string_view text, PackedTerms& terms) const {
  append_terms(text, terms);
}

void Analyzer::append_terms(std::string_view text, PackedTerms& terms) const {
  for (const Token& token : analyze(text)) terms.push_back(token.text);
}

std::optional<std::string> Analyzer::analyze_term(std::string_view text) const {
  std::vector<Token> tokens = analyze(text);
  if (tokens.empty()) return std::nullopt;
  return std::move(tokens.front().text);
}

std::string Analyzer::analyze_to_string(std::string_view text, std::string_view separator) const {
  return detail::join_terms(analyze_terms(text), separator);
}

std::string Analyzer::normalize(std::string_view text) const {
  return normalize_text(apply_char_filters(text));
}

void Analyzer::recompute_positions(std::vector<Token>& tokens) {
  // The sum starts at -1 so that a first increment of 0 clamps to position 0.
  // It is kept unsigned (wrapping, never undefined) and read as signed, which
  // gives the signed running sum for every stream that fits in 64 bits.
  std::uint64_t sum = static_cast<std::uint64_t>(-1);
  for (Token& token : tokens) {
    sum += token.position_increment;
    const auto position = static_cast<std::int64_t>(sum);
    token.position = position > 0 ? static_cast<std::size_t>(position) : 0;
  }
}

}  // namespace wordmill
