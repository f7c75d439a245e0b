// The English analyzer's per-token chain as one object made from its options
// (not installed): normalization (one apostrophe, NFKC, possessive,
// lowercase), stop words, stem-exclusion marks, stemming (a word's override,
// or else the chosen stemmer) and ASCII folding, in that order. Word parts are cut before it
// (word_parts_internal.h), so that it sees each part as a token of its own. EnglishAnalyzer runs it
// through its token filter hook (analyze) and straight on the scanner's words (collect_terms), so
// both give the same terms.
//
//   const wordmill::detail::EnglishChain chain(options);
//   std::string text = "Dog's";
//   bool keyword = false;
//   if (chain.run(text, keyword)) { /* text == "dog" */ }
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "analysis/term_memo_internal.h"
#include "analysis/token_filters_internal.h"
#include "wordmill/english_analyzer.h"

namespace wordmill::detail {

class EnglishChain {
 public:
  /// Normalizes the stop words and exclusions like tokens; ICU errors on
  /// non-ASCII words propagate as std::runtime_error.
  explicit EnglishChain(const EnglishAnalyzerOptions& options);

  /// The normalization steps alone, in place: one apostrophe (when
  /// switched on), NFKC, possessive, lowercase.
  void normalize(std::string& text) const;
  bool is_stop_word(std::string_view text) const noexcept { return stop_words_.contains(text); }
  bool is_excluded(const std::string& text) const {
    return !stem_exclusions_.empty() && stem_exclusions_.contains(text);
  }

  /// Whether a stage that may drop a token is on (today the stop words):
  /// only then does the chain's pass renumber positions, as a stop filter
  /// without stop words leaves them. A new stage that drops tokens says so
  /// here; the pass runs every stage whatever this says.
  bool drops_tokens() const noexcept { return !stop_words_.empty(); }

  /// The chosen stemmer on `text`, in place.
  void stem(std::string& text) const;
  /// `text` replaced by its override's stem, if it has one; whether it had.
  bool override_stem(std::string& text) const;

  /// A number no other chain of the process has, naming its memo.
  std::uint64_t id() const noexcept { return id_; }

  /// The whole chain on one token's text, in place: false when it is a stop
  /// word (removed). `keyword` is the token's mark, set by an exclusion; a
  /// token marked keyword is not stemmed.
  bool run(std::string& text, bool& keyword) const;

  /// run() for a token not marked keyword, through this chain's memo: a raw
  /// text seen before costs a lookup, since every step depends on the raw
  /// text alone.
  bool run(std::string& text, bool& keyword, TermMemo& memo) const;

  /// The same on a raw text given as a view: the term, or nothing for a stop
  /// word. The term is a view of `work` or of `memo`, valid until either
  /// changes, so that a word seen before is never copied.
  std::optional<std::string_view> term_of(std::string_view raw, std::string& work, bool& keyword,
                                          TermMemo& memo) const;

 private:
  std::uint64_t id_;
  bool unicode_normalization_;
  bool english_possessive_;
  bool lowercase_;
  bool stemming_;
  bool ascii_folding_;
  bool unify_apostrophes_;
  std::size_t stemmer_;
  WordTable stop_words_;
  std::unordered_set<std::string> stem_exclusions_;
  std::unordered_map<std::string, std::string> stem_overrides_;
};

}  // namespace wordmill::detail
