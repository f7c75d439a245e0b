// EnglishAnalyzer's terms calls with split_word_parts on. They live apart
// from english_analyzer.cpp because a second caller of the helpers that the
// default chain's loop inlines (PackedTerms::push_back, the scanner's walk)
// would have the compiler make them calls there, which costs that loop a few
// percent.
#include <cstdint>
#include <optional>

#include "analysis/english_chain_internal.h"
#include "analysis/term_memo_internal.h"
#include "analysis/word_parts_internal.h"
#include "analysis/word_scanner_internal.h"
#include "wordmill/english_analyzer.h"

namespace wordmill {

// scan_terms with each piece cut into its word parts first: calls
// `on_term(term, scanner, word, span)` with the span of the part (or of the
// piece, when it is not cut). The memo holds what the chain makes of a raw
// part as of any raw token, so a token cut into parts is looked up part by
// part.
template <typename OnTerm>
void EnglishAnalyzer::scan_part_terms(std::string_view text, OnTerm&& on_term) const {
  const detail::WordScanner scanner(text);
  const detail::EnglishChain& chain = *chain_;
  detail::TermMemo& memo = detail::thread_term_memo(chain.id());
  std::string scratch;
  std::string work;
  detail::WordPartSplitter splitter;
  scanner.for_each_piece(
      tokenizer_.max_token_length(), [&](const detail::Word& word, const detail::Span& piece) {
        bool keyword = false;
        const std::string_view raw = scanner.piece_text(word, piece, scratch);
        if (!splitter.split(raw)) {
          const std::optional<std::string_view> term = chain.term_of(raw, work, keyword, memo);
          if (term) on_term(*term, scanner, word, piece);
          return;
        }
        for (const detail::WordPart& part : splitter.parts()) {
          keyword = false;
          const std::optional<std::string_view> term = chain.term_of(
              raw.substr(part.byte_start, part.byte_end - part.byte_start), work, keyword, memo);
          if (!term) continue;
          // A piece is at most the tokenizer's maximum long, so its units fit ICU's indices.
          const detail::Span span{piece.start + static_cast<std::int32_t>(part.unit_start),
                                  piece.start + static_cast<std::int32_t>(part.unit_end)};
          on_term(*term, scanner, word, span);
        }
      });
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
