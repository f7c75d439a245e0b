// The English analyzer: word-break tokens, then per token NFKC, possessive
// stripping and lowercasing, stop words, stem-exclusion marks, Porter
// stemming and (optionally) ASCII folding.
//
//   wordmill::EnglishAnalyzerOptions options;
//   options.stem_exclusion_set = {"running"};
//   wordmill::EnglishAnalyzer analyzer(options);
//   analyzer.analyze_terms("The dog's bowl");   // {"dog", "bowl"}
//
// Stop words and exclusions are normalized like the tokens (NFKC, possessive,
// lowercase, as switched on), never stemmed or folded.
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
#include "wordmill/packed_terms.h"
#include "wordmill/standard_tokenizer.h"
#include "wordmill/token_filters.h"

namespace wordmill {

namespace detail {
class EnglishChain;
}  // namespace detail

/// Options of EnglishAnalyzer:
///   unicode_normalization   true   NFKC each token (and the text in normalize)
///   lowercase               true   lowercase each token (and the text in normalize)
///   english_possessive      true   strip a trailing apostrophe-s from each token
///   stop_filter             true   remove stop words
///   stemming                true   Porter-stem tokens not marked keyword
///   ascii_folding           false  fold tokens (and the text in normalize) to ASCII
///   use_default_stop_words  true   use default_stop_words() and ignore stop_words
///   stop_words              {}     stop words when use_default_stop_words is false
///   stem_exclusion_set      {}     words marked keyword and so never stemmed
///   split_word_parts        false  replace a token of several word parts by its parts
///                                  (fix_memory_leak, os.path, getElementById, HTTPServer)
///   unify_apostrophes       false  read U+2019 and U+FF07 in a token as the apostrophe '
struct EnglishAnalyzerOptions {
  bool unicode_normalization = true;
  bool lowercase = true;
  bool english_possessive = true;
  bool stop_filter = true;
  bool stemming = true;
  bool ascii_folding = false;
  bool use_default_stop_words = true;
  std::unordered_set<std::string> stop_words;
  std::unordered_set<std::string> stem_exclusion_set;
  bool split_word_parts = false;
  bool unify_apostrophes = false;
};

/// One field of EnglishAnalyzerOptions as the tools that set options name it.
/// kEnglishAnalyzerOptions is the one list of them: the Python keywords, the
/// `[analyzer]` keys of a configuration file, the command's switches, the
/// SQLite tokenizer's arguments and the stages that `wordmill explain` shows
/// are all made from it, so a new option is a field, its stage in the chain,
/// and a row here.
struct EnglishAnalyzerOption {
  /// The field's name: the Python keyword and the configuration key.
  std::string_view name;
  /// The field of a switch, or nullptr for a word set.
  bool EnglishAnalyzerOptions::*flag;
  /// The field of a word set, or nullptr for a switch.
  std::unordered_set<std::string> EnglishAnalyzerOptions::*words;
  /// A switch's default; word sets start empty.
  bool default_on;
  /// The stage of the chain the option switches on, as `wordmill explain`
  /// names its column, and the stage's place after the tokenizer (1 first);
  /// "" and 0 for an option that only changes another's stage.
  std::string_view stage;
  int stage_order;
  /// The SQLite tokenizer's argument: a switch's own (`no_` before it turns
  /// it off; also the command's `--` switch when the option has a stage), a
  /// word set's inline list.
  std::string_view argument;
  /// A word set's tokenizer argument that names a word-list file; "" for a switch.
  std::string_view file_argument;
  /// One line of help, without the default.
  std::string_view help;
};

/// Every option in the order of the record's fields.
inline constexpr std::array<EnglishAnalyzerOption, 11> kEnglishAnalyzerOptions{{
    {"unicode_normalization", &EnglishAnalyzerOptions::unicode_normalization, nullptr, true,
     "normalization", 3, "normalize", "", "NFKC-normalize tokens"},
    {"lowercase", &EnglishAnalyzerOptions::lowercase, nullptr, true, "lowercase", 5, "lowercase",
     "", "lowercase tokens"},
    {"english_possessive", &EnglishAnalyzerOptions::english_possessive, nullptr, true, "possessive",
     4, "possessive", "", "strip a trailing 's from tokens"},
    {"stop_filter", &EnglishAnalyzerOptions::stop_filter, nullptr, true, "stop_words", 6, "stop",
     "", "remove stop words"},
    {"stemming", &EnglishAnalyzerOptions::stemming, nullptr, true, "stemming", 8, "stem", "",
     "Porter-stem tokens that are not keywords"},
    {"ascii_folding", &EnglishAnalyzerOptions::ascii_folding, nullptr, false, "folding", 9, "fold",
     "", "fold tokens to ASCII, caf\u00e9 to cafe"},
    {"use_default_stop_words", &EnglishAnalyzerOptions::use_default_stop_words, nullptr, true, "",
     0, "default_stop_words", "", "use the 33 built-in English stop words and ignore stop_words"},
    {"stop_words", nullptr, &EnglishAnalyzerOptions::stop_words, false, "", 0, "stop_word_list",
     "stop_words", "the stop words when the built-in ones are not used"},
    {"stem_exclusion_set", nullptr, &EnglishAnalyzerOptions::stem_exclusion_set, false,
     "keyword_marks", 7, "stem_exclusion_list", "stem_exclusions",
     "words whose tokens are marked keyword and not stemmed"},
    {"split_word_parts", &EnglishAnalyzerOptions::split_word_parts, nullptr, false, "word_parts", 1,
     "split_word_parts", "",
     "split tokens into their word parts at _, . and case and digit changes, "
     "fix_memory_leak to fix memory leak"},
    {"unify_apostrophes", &EnglishAnalyzerOptions::unify_apostrophes, nullptr, false, "apostrophes",
     2, "unify_apostrophes", "",
     "read \u2019 and \uFF07 in tokens as the apostrophe ', don\u2019t as don't"},
}};

class EnglishAnalyzer : public Analyzer {
 public:
  EnglishAnalyzer();
  /// Normalizes the stop words and exclusions; ICU errors on non-ASCII words
  /// propagate as std::runtime_error.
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
  /// stemming, folding, in that order, each as switched on.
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
  bool unify_apostrophes_;
  // Shared like the chain, so that copying an analyzer copies no word sets.
  std::shared_ptr<const EnglishAnalyzerOptions> options_;
};

}  // namespace wordmill
