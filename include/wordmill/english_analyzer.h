// The English analyzer: word-break tokens, then per token NFKC, possessive
// stripping and lowercasing, stop words, stem-exclusion marks, stemming (the
// chosen stemmer, or a word's override) and (optionally) ASCII folding. Its
// options and their table are in wordmill/english_analyzer_options.h.
//
//   wordmill::EnglishAnalyzerOptions options;
//   options.stem_exclusion_set = {"running"};
//   wordmill::EnglishAnalyzer analyzer(options);
//   analyzer.analyze_terms("The dog's bowl");   // {"dog", "bowl"}
//
// Stop words, exclusions and the words of stem overrides are normalized like
// the tokens (NFKC, possessive, lowercase, as switched on), never stemmed or
// folded; an override's stem is taken as given, and folded as a stem is.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "wordmill/analyzer.h"
#include "wordmill/english_analyzer_options.h"
#include "wordmill/packed_terms.h"
#include "wordmill/standard_tokenizer.h"
#include "wordmill/token_filters.h"

namespace wordmill {

namespace detail {
class EnglishChain;
}  // namespace detail

class EnglishAnalyzer : public Analyzer {
 public:
  EnglishAnalyzer();
  /// Normalizes the stop words and exclusions; ICU errors on non-ASCII words
  /// propagate as std::runtime_error, options that cannot go together
  /// (check_english_options) are an EnglishOptionError.
  explicit EnglishAnalyzer(EnglishAnalyzerOptions options);
  ~EnglishAnalyzer() override = default;

  /// The options the analyzer was made from, as given: the analyzer itself
  /// works from their normalized stop words and exclusions, which are no
  /// valid options record, so this is what remakes an equal analyzer.
  const EnglishAnalyzerOptions& options() const noexcept { return *options_; }

  /// The 33 built-in English stop words, built on first use and shared.
  static const std::unordered_set<std::string>& default_stop_words();

  /// The text unchanged, as the base gives it, after refusing a text the
  /// tokenizer would refuse anyway (over 2^31 - 1 bytes, std::length_error)
  /// before copying it.
  std::string apply_char_filters(std::string_view text) const override;
  std::vector<Token> create_tokens(std::string_view text) const override;
  /// Word parts, apostrophes, normalize, stop words, keyword marks,
  /// stemming, folding, in that order, each as switched on, in one pass that
  /// drops the tokens the chain drops and gives the kept ones their
  /// positions anew from their increments (from -1, clamped at 0), whatever
  /// the options: no stage is ever skipped here that the terms calls run.
  void apply_token_filters(std::vector<Token>& tokens) const override;
  /// Sets `keyword` on every token whose text is in the exclusion set.
  void mark_keywords(std::vector<Token>& tokens) const;
  /// One apostrophe, NFKC, lowercase and ASCII folding of the whole text,
  /// as switched on.
  std::string normalize_text(std::string_view text) const override;

  /// Calls `on_term(term, byte_start, byte_end)` for each term of
  /// collect_terms(text) by this class's own chain (a derived class's hooks
  /// are not called), in order, with the bounds of the bytes of `text`
  /// the term was made from (end exclusive): what a full-text index needs to
  /// mark the original words. A piece of a word cut at the maximum token
  /// length in the middle of a character covers that whole character. The
  /// term is valid only during the call. Throws what collect_terms throws.
  void for_each_term(std::string_view text,
                     const std::function<void(std::string_view term, std::size_t byte_start,
                                              std::size_t byte_end)>& on_term) const;

 protected:
  /// The terms of analyze(text) for analyze_terms and collect_terms (and so
  /// TermExtractor and QueryAnalyzer), made one after another in a reused
  /// buffer instead of through a vector of tokens (terms need no offsets or
  /// positions), which saves most of the work that is not ICU's own. That is
  /// for an EnglishAnalyzer itself: a derived class may override the hooks,
  /// which only analyze calls, so for it this is the base's way through
  /// analyze, and the hooks always apply to its terms.
  void append_terms(std::string_view text, PackedTerms& terms) const override;

 private:
  template <typename OnTerm>
  void scan_terms(std::string_view text, OnTerm&& on_term) const;
  // The token filters and the terms calls with split_word_parts on, in a
  // file of their own (english_analyzer_parts.cpp), so that the default
  // chain's loops are compiled as if they were not there.
  void apply_part_filters(std::vector<Token>& tokens) const;
  void append_part_terms(std::string_view text, PackedTerms& terms) const;
  void for_each_part_term(std::string_view text,
                          const std::function<void(std::string_view term, std::size_t byte_start,
                                                   std::size_t byte_end)>& on_term) const;
  template <typename OnTerm>
  void scan_part_terms(std::string_view text, OnTerm&& on_term) const;

  StandardTokenizer tokenizer_;
  // Shared, since it never changes: copies of an analyzer use the same chain.
  std::shared_ptr<const detail::EnglishChain> chain_;
  bool unicode_normalization_;
  bool lowercase_;
  bool ascii_folding_;
  bool split_word_parts_;
  bool split_at_joiners_;
  bool unify_apostrophes_;
  // Shared like the chain, so that copying an analyzer copies no word sets.
  std::shared_ptr<const EnglishAnalyzerOptions> options_;
};

}  // namespace wordmill
