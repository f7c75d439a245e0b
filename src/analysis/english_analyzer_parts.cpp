// EnglishAnalyzer's token filters and terms calls with split_word_parts on.
// They live apart from english_analyzer.cpp because a second caller there of
// the helpers that the default chain's loop inlines (PackedTerms::push_back,
// the scanner's walk) would have the compiler make them calls, which costs
// that loop a few percent.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/english_chain_internal.h"
#include "analysis/term_memo_internal.h"
#include "analysis/word_parts_internal.h"
#include "analysis/word_scanner_internal.h"
#include "wordmill/english_analyzer.h"

namespace wordmill {
namespace {

// One per thread, kept from call to call: a splitter's vectors grow to the
// longest token it has cut, and a short text (a line, a title) has few
// tokens, so one made per call costs more in allocations than the splitting.
// No call here runs inside another on the same thread. The splitter of the
// joiners' cuts is another, so that neither remembers the other's cuts.
detail::WordPartSplitter& thread_splitter(bool split_at_joiners) {
  thread_local detail::WordPartSplitter splitter;
  thread_local detail::WordPartSplitter joiners_splitter(true);
  return split_at_joiners ? joiners_splitter : splitter;
}

}  // namespace

// scan_terms with each piece cut into its word parts first: calls
// `on_term(term, scanner, word, span)` with the span of the part (or of the
// piece, when it is not cut). The chain's memo holds what the chain makes of
// a raw part as of any raw token, so a token cut into parts is looked up
// part by part.
template <typename OnTerm>
void EnglishAnalyzer::scan_part_terms(std::string_view text, OnTerm&& on_term) const {
  const detail::WordScanner scanner(text);
  const detail::EnglishChain& chain = *chain_;
  detail::TermMemo& memo = detail::thread_term_memo(chain.id());
  std::string scratch;
  std::string work;
  detail::WordPartSplitter& splitter = thread_splitter(split_at_joiners_);
  scanner.for_each_piece(
      tokenizer_.max_token_length(), [&](const detail::Word& word, const detail::Span& piece) {
        const std::string_view raw = scanner.piece_text(word, piece, scratch);
        // The memo holds only texts that are one part: pieces not cut and
        // parts, which are never cut again. Most words are met before, so
        // most pieces are never looked at for cuts.
        const detail::TermMemo::Entry* seen = memo.find(detail::TermMemo::key_of(raw));
        const bool whole = seen != nullptr || !splitter.split(raw);
        const std::size_t count = whole ? 1 : splitter.parts().size();
        // One call of on_term, so that the compiler inlines it as in scan_terms.
        for (std::size_t k = 0; k < count; ++k) {
          bool keyword = false;
          std::optional<std::string_view> term;
          detail::Span span = piece;
          if (seen != nullptr) {
            if (seen->kept) term = seen->term();
          } else if (whole) {
            term = chain.term_of(raw, work, keyword, memo);
          } else {
            const detail::WordPart& part = splitter.parts()[k];
            term = chain.term_of(raw.substr(part.byte_start, part.byte_end - part.byte_start), work,
                                 keyword, memo);
            // A piece is at most the tokenizer's maximum long, so its units
            // fit ICU's indices.
            span = {piece.start + static_cast<std::int32_t>(part.unit_start),
                    piece.start + static_cast<std::int32_t>(part.unit_end)};
          }
          if (term) on_term(*term, scanner, word, span);
        }
      });
}

namespace {

// The tokens kept, written over the ones already read, as the stop filter
// keeps them: only when the parts of a token would overtake the tokens not
// yet read do they move to a vector of their own.
class KeptTokens {
 public:
  explicit KeptTokens(std::vector<Token>& tokens) : tokens_(tokens) {}

  /// Keeps `token`, taken from or made from tokens_[read] or before it,
  /// which are read already.
  void keep(Token&& token, std::size_t read) {
    if (!spilled_ && out_ <= read) {
      // A token kept where it stands is not moved onto itself.
      if (&tokens_[out_] != &token) tokens_[out_] = std::move(token);
      ++out_;
      return;
    }
    if (!spilled_) {
      spilled_ = true;
      spill_.reserve(tokens_.size() + tokens_.size() / 4);
      for (std::size_t i = 0; i < out_; ++i) spill_.push_back(std::move(tokens_[i]));
    }
    spill_.push_back(std::move(token));
  }

  /// Leaves the tokens kept in the vector, in order.
  void finish() {
    if (spilled_) {
      tokens_ = std::move(spill_);
    } else {
      tokens_.resize(out_);
    }
  }

 private:
  std::vector<Token>& tokens_;
  std::size_t out_ = 0;
  bool spilled_ = false;
  std::vector<Token> spill_;
};

}  // namespace

void EnglishAnalyzer::apply_part_filters(std::vector<Token>& tokens) const {
  const detail::EnglishChain& chain = *chain_;
  detail::TermMemo& memo = detail::thread_term_memo(chain.id());
  detail::WordPartSplitter& splitter = thread_splitter(split_at_joiners_);
  KeptTokens kept(tokens);
  // As the stop filter carries them: a removed token's increment (or that
  // of a token that left no part) waits for the next token kept.
  std::size_t pending = 0;
  std::int64_t position = -1;
  const auto keep = [&](Token&& token, std::size_t read) {
    position += static_cast<std::int64_t>(pending);
    token.position = position > 0 ? static_cast<std::size_t>(position) : 0;
    token.position_increment = pending;
    pending = 0;
    kept.keep(std::move(token), read);
  };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    Token& token = tokens[i];
    pending += token.position_increment;
    // A token that comes in marked keyword is not stemmed, so its outcome is
    // not the one its raw text alone decides: it bypasses the memo. The memo
    // holds only texts that are one part (see scan_part_terms), so a text it
    // holds needs no look for cuts.
    if (!token.keyword) {
      if (const detail::TermMemo::Entry* seen = memo.find(detail::TermMemo::key_of(token.text))) {
        if (!seen->kept) continue;
        token.keyword = seen->keyword;
        token.text.assign(seen->term());
        keep(std::move(token), i);
        continue;
      }
    }
    if (!splitter.split(token.text)) {
      const bool stays = token.keyword ? chain.run(token.text, token.keyword)
                                       : chain.run(token.text, token.keyword, memo);
      if (stays) keep(std::move(token), i);
      continue;
    }
    const Token whole = std::move(token);
    bool first = true;
    for (const detail::WordPart& part : splitter.parts()) {
      if (!first) ++pending;
      first = false;
      Token piece = detail::part_token(whole, part);
      const bool stays = piece.keyword ? chain.run(piece.text, piece.keyword)
                                       : chain.run(piece.text, piece.keyword, memo);
      if (stays) keep(std::move(piece), i);
    }
  }
  kept.finish();
}

void EnglishAnalyzer::append_part_terms(std::string_view text, PackedTerms& terms) const {
  scan_part_terms(text, [&](std::string_view term, const detail::WordScanner&, const detail::Word&,
                            const detail::Span&) { terms.push_back(term); });
}

void EnglishAnalyzer::for_each_part_term(
    std::string_view text,
    const std::function<void(std::string_view term, std::size_t byte_start, std::size_t byte_end)>&
        on_term) const {
  scan_part_terms(text, [&](std::string_view term, const detail::WordScanner& scanner,
                            const detail::Word& word, const detail::Span& span) {
    const auto [byte_start, byte_end] = scanner.piece_bytes(word, span);
    on_term(term, byte_start, byte_end);
  });
}

}  // namespace wordmill
