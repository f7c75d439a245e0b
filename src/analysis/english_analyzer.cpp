#include "wordmill/english_analyzer.h"

#include <cstddef>
#include <optional>
#include <typeinfo>
#include <utility>

#include "analysis/english_chain_internal.h"
#include "analysis/term_memo_internal.h"
#include "analysis/text_internal.h"
#include "analysis/token_filters_internal.h"
#include "analysis/unicode_internal.h"
#include "analysis/word_scanner_internal.h"
#include "wordmill/text.h"

namespace wordmill {
namespace {

constexpr std::size_t kMaxTokenLength = 255;

}  // namespace

EnglishAnalyzer::EnglishAnalyzer() : EnglishAnalyzer(EnglishAnalyzerOptions{}) {}

EnglishAnalyzer::EnglishAnalyzer(EnglishAnalyzerOptions options)
    : tokenizer_(kMaxTokenLength),
      chain_(std::make_shared<const detail::EnglishChain>(options)),
      unicode_normalization_(options.unicode_normalization),
      lowercase_(options.lowercase),
      ascii_folding_(options.ascii_folding),
      split_word_parts_(options.split_word_parts),
      split_at_joiners_(options.split_at_joiners),
      unify_apostrophes_(options.unify_apostrophes),
      options_(std::make_shared<const EnglishAnalyzerOptions>(std::move(options))) {
  check_english_options(*options_);
}

const std::unordered_set<std::string>& EnglishAnalyzer::default_stop_words() {
  static const std::unordered_set<std::string> words = {
      "a",   "an",    "and",  "are",   "as",    "at",   "be",   "but", "by",  "for",  "if",
      "in",  "into",  "is",   "it",    "no",    "not",  "of",   "on",  "or",  "such", "that",
      "the", "their", "then", "there", "these", "they", "this", "to",  "was", "will", "with"};
  return words;
}

std::string EnglishAnalyzer::apply_char_filters(std::string_view text) const {
  detail::check_icu_text_length(text.size());
  return Analyzer::apply_char_filters(text);
}

// The chain straight on the scanner's pieces: calls `on_term(term, scanner,
// word, piece)` for each term kept, the term valid during the call.
template <typename OnTerm>
void EnglishAnalyzer::scan_terms(std::string_view text, OnTerm&& on_term) const {
  const detail::WordScanner scanner(text);
  const detail::EnglishChain& chain = *chain_;
  detail::TermMemo& memo = detail::thread_term_memo(chain.id());
  std::string scratch;
  std::string work;
  scanner.for_each_piece(
      tokenizer_.max_token_length(), [&](const detail::Word& word, const detail::Span& piece) {
        bool keyword = false;
        const std::optional<std::string_view> term =
            chain.term_of(scanner.piece_text(word, piece, scratch), work, keyword, memo);
        if (term) on_term(*term, scanner, word, piece);
      });
}

std::vector<Token> EnglishAnalyzer::create_tokens(std::string_view text) const {
  return tokenizer_.tokenize(text);
}

void EnglishAnalyzer::apply_token_filters(std::vector<Token>& tokens) const {
  if (split_word_parts_) {
    apply_part_filters(tokens);
    return;
  }
  const detail::EnglishChain& chain = *chain_;
  detail::TermMemo& memo = detail::thread_term_memo(chain.id());
  const auto filter = [&](Token& token) {
    // A token that comes in marked keyword is not stemmed, so its outcome is
    // not the one its raw text alone decides: it bypasses the memo.
    if (token.keyword) return chain.run(token.text, token.keyword);
    return chain.run(token.text, token.keyword, memo);
  };
  // Every stage of the chain looks at one token at a time (the stop filter's
  // increments aside, which it carries along in order), so all of them run in
  // one pass over the tokens that drops what the chain drops: one trip
  // through memory instead of five, which for a long text is much of the
  // cost. The pass runs whatever the options, so that a stage that drops
  // tokens is never skipped here while the terms calls run it.
  detail::remove_stop_words(tokens, filter, chain.drops_tokens());
}

void EnglishAnalyzer::append_terms(std::string_view text, PackedTerms& terms) const {
  if (typeid(*this) != typeid(EnglishAnalyzer)) {
    Analyzer::append_terms(text, terms);
    return;
  }
  // Refused before anything is read, as analyze refuses it.
  detail::check_icu_text_length(text.size());
  if (terms.empty()) terms.reserve_for_prose(text.size());
  if (split_word_parts_) {
    append_part_terms(text, terms);
    return;
  }
  scan_terms(text, [&](std::string_view term, const detail::WordScanner&, const detail::Word&,
                       const detail::Span&) { terms.push_back(term); });
}

void EnglishAnalyzer::for_each_term(
    std::string_view text,
    const std::function<void(std::string_view term, std::size_t byte_start, std::size_t byte_end)>&
        on_term) const {
  if (split_word_parts_) {
    for_each_part_term(text, on_term);
    return;
  }
  scan_terms(text, [&](std::string_view term, const detail::WordScanner& scanner,
                       const detail::Word& word, const detail::Span& piece) {
    const auto [byte_start, byte_end] = scanner.piece_bytes(word, piece);
    on_term(term, byte_start, byte_end);
  });
}

void EnglishAnalyzer::mark_keywords(std::vector<Token>& tokens) const {
  for (Token& token : tokens) {
    if (chain_->is_excluded(token.text)) token.keyword = true;
  }
}

std::string EnglishAnalyzer::normalize_text(std::string_view text) const {
  std::string normalized(text);
  if (unify_apostrophes_) detail::unify_apostrophes_in_place(normalized);
  if (unicode_normalization_) normalized = detail::normalize_nfkc_utf8(normalized);
  if (lowercase_) normalized = detail::lowercase_utf8(normalized);
  if (ascii_folding_) normalized = detail::ascii_fold_utf8(normalized);
  return normalized;
}

}  // namespace wordmill
