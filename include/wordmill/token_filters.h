// Single-stage token filters for callers who build a chain of their own.
// EnglishAnalyzer does not run these classes: it runs its own chain
// (stop words, keyword marks, stemming and folding among its stages, in one
// pass), whose result on tokens equals these filters applied in its order
// (a test holds the two together). Use these on any token vector; use
// EnglishAnalyzer for what the analyzer gives.
//
//   wordmill::StopFilter stop({"the"});
//   stop.apply(tokens);   // "the quick fox" -> quick (+2, @1), fox (+1, @2)
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "wordmill/analyzer.h"

namespace wordmill {

/// Removes tokens whose text is byte-equal to a stop word and carries their
/// increments to the next kept token. Neither the set nor the tokens are
/// normalized here. An empty set leaves the tokens exactly as they are.
class StopFilter : public TokenFilter {
 public:
  explicit StopFilter(std::unordered_set<std::string> stop_words);
  ~StopFilter() override = default;

  const std::unordered_set<std::string>& stop_words() const noexcept { return stop_words_; }
  void apply(std::vector<Token>& tokens) const override;

 private:
  std::unordered_set<std::string> stop_words_;
};

/// Replaces the text of every token not marked `keyword` by its Porter stem
/// (the analyzer's default stemmer; its overrides are the analyzer's own).
class PorterStemFilter : public TokenFilter {
 public:
  PorterStemFilter() = default;
  ~PorterStemFilter() override = default;
  void apply(std::vector<Token>& tokens) const override;
};

/// Folds the text of every token (keywords too) to ASCII.
class AsciiFoldingFilter : public TokenFilter {
 public:
  AsciiFoldingFilter() = default;
  ~AsciiFoldingFilter() override = default;
  void apply(std::vector<Token>& tokens) const override;
};

}  // namespace wordmill
