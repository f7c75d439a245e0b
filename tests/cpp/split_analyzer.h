// A small analyzer for the query and rule tests and benchmarks, so that their
// figures and expectations show the query analyzer's and the validator's own
// work rather than tokenization: it splits at spaces and hyphens, lowercases
// ASCII and drops the stop words it is given. It throws std::runtime_error on
// its failure word, so that failures of an analyzer can be followed through
// the code that calls it.
//
//   const wordmill::testing::SplitAnalyzer plain;                 // no stop words
//   const wordmill::testing::SplitAnalyzer tests({"the", "of"}, "boom");
#pragma once

#include <cstddef>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wordmill/analyzer.h"
#include "wordmill/token.h"

namespace wordmill::testing {

class SplitAnalyzer : public Analyzer {
 public:
  /// An empty failure word fails nothing: no token is empty.
  explicit SplitAnalyzer(std::set<std::string, std::less<>> stop_words = {},
                         std::string failure_word = "")
      : stop_words_(std::move(stop_words)), failure_word_(std::move(failure_word)) {}

  std::vector<Token> create_tokens(std::string_view text) const override {
    std::vector<Token> tokens;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (i < text.size() && text[i] != ' ' && text[i] != '-') continue;
      if (i > start) {
        Token token;
        token.text = std::string(text.substr(start, i - start));
        token.start_offset = start;
        token.end_offset = i;
        tokens.push_back(std::move(token));
      }
      start = i + 1;
    }
    return tokens;
  }

  void apply_token_filters(std::vector<Token>& tokens) const override {
    for (Token& token : tokens) {
      token.text = normalize_text(token.text);
      if (token.text == failure_word_) throw std::runtime_error("analyzer failure");
    }
    if (!stop_words_.empty()) {
      std::erase_if(tokens, [&](const Token& token) { return stop_words_.contains(token.text); });
    }
  }

  std::string normalize_text(std::string_view text) const override {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }

 private:
  std::set<std::string, std::less<>> stop_words_;
  std::string failure_word_;
};

}  // namespace wordmill::testing
