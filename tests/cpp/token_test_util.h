// Shared rendering of tokens for the analysis tests.
//
// A token renders as text@position[start,end)+increment, with a trailing "!"
// when it is marked keyword: "dog@1[4,9)+2". A sequence renders as its tokens
// separated by single spaces, so a whole analysis reads as one golden string.
// The terms of for_each_term render with their byte ranges: "dog[4,9)".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "wordmill/english_analyzer.h"
#include "wordmill/token.h"

namespace wordmill::testing {

inline std::string render(const Token& token) {
  std::string out = token.text;
  out += '@' + std::to_string(token.position);
  out += '[' + std::to_string(token.start_offset) + ',' + std::to_string(token.end_offset) + ')';
  out += '+' + std::to_string(token.position_increment);
  if (token.keyword) out += '!';
  return out;
}

inline std::string render(const std::vector<Token>& tokens) {
  std::string out;
  for (const Token& token : tokens) {
    if (!out.empty()) out += ' ';
    out += render(token);
  }
  return out;
}

inline std::string render_term_bytes(const EnglishAnalyzer& analyzer, std::string_view text) {
  std::string out;
  analyzer.for_each_term(text, [&](std::string_view term, std::size_t start, std::size_t end) {
    if (!out.empty()) out += ' ';
    out += std::string(term) + "[" + std::to_string(start) + "," + std::to_string(end) + ")";
  });
  return out;
}

inline Token make_token(std::string text, std::size_t increment = 1, std::size_t start = 0,
                        std::size_t end = 0) {
  Token token;
  token.text = std::move(text);
  token.position_increment = increment;
  token.start_offset = start;
  token.end_offset = end;
  return token;
}

}  // namespace wordmill::testing
