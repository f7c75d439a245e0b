// The analysis pipeline: an Analyzer turns UTF-8 text into tokens through
// three hooks (character filters, tokenizer, token filters) followed by a
// position pass. Clients use only the non-virtual operations:
//
//   const wordmill::Analyzer& a = english;
//   std::vector<std::string> terms = a.analyze_terms("The dog's bowl");  // {"dog", "bowl"}
//
// Analyzers are immutable after construction; every operation is const and may
// run on one object from several threads at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wordmill/packed_terms.h"
#include "wordmill/token.h"

namespace wordmill {

/// Cuts a text into raw tokens.
class Tokenizer {
 public:
  virtual ~Tokenizer() = default;
  virtual std::vector<Token> tokenize(std::string_view text) const = 0;
};

/// Rewrites a token sequence in place.
class TokenFilter {
 public:
  virtual ~TokenFilter() = default;
  virtual void apply(std::vector<Token>& tokens) const = 0;
};

/// Abstract analyzer: the hooks are virtual, the pipeline around them is not.
class Analyzer {
 public:
  virtual ~Analyzer() = default;

  /// Character filtering; the base returns the text unchanged.
  virtual std::string apply_char_filters(std::string_view text) const;
  virtual std::vector<Token> create_tokens(std::string_view text) const = 0;
  virtual void apply_token_filters(std::vector<Token>& tokens) const = 0;
  /// The whole text normalized as one string, without tokenizing.
  virtual std::string normalize_text(std::string_view text) const = 0;

  /// Character filters, tokenizer, token filters, then positions from increments.
  std::vector<Token> analyze(std::string_view text) const;
  /// The texts of analyze(text), in order, duplicates and empty strings kept.
  std::vector<std::string> analyze_terms(std::string_view text) const;
  /// Appends the terms of analyze_terms(text) to `terms`, packed. Throws
  /// what analyze throws; `terms` may then hold some of the text's terms.
  void collect_terms(std::string_view text, PackedTerms& terms) const;
  /// The first term of analyze(text), or nothing when no token remains.
  std::optional<std::string> analyze_term(std::string_view text) const;
  /// The terms joined with `separator` between neighbours.
  std::string analyze_to_string(std::string_view text, std::string_view separator) const;
  /// normalize_text(apply_char_filters(text)).
  std::string normalize(std::string_view text) const;

  /// Sets each position to the running sum of increments starting at -1,
  /// clamped at 0.
  static void recompute_positions(std::vector<Token>& tokens);

 protected:
  /// Appends the texts of analyze(text) to `terms`: the one way to the terms
  /// that analyze_terms and collect_terms, and through them TermExtractor
  /// and QueryAnalyzer, take. The base runs analyze; an analyzer that reaches
  /// the same terms without building tokens overrides it, and must give
  /// exactly those.
  virtual void append_terms(std::string_view text, PackedTerms& terms) const;
};

}  // namespace wordmill
