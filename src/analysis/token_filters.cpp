#include "wordmill/token_filters.h"

#include <utility>

#include "analysis/porter_stemmer_internal.h"
#include "analysis/token_filters_internal.h"
#include "analysis/unicode_internal.h"
#include "wordmill/text.h"

namespace wordmill {

StopFilter::StopFilter(std::unordered_set<std::string> stop_words)
    : stop_words_(std::move(stop_words)) {}

void StopFilter::apply(std::vector<Token>& tokens) const {
  // Without stop words nothing is removed, and the positions are left exactly
  // as they came, even if they were never computed.
  if (stop_words_.empty()) return;
  if (tokens.size() < detail::kWordTableMinTokens) {
    detail::remove_stop_words(
        tokens, [this](const Token& token) { return !stop_words_.contains(token.text); });
    return;
  }
  const detail::WordTable table(stop_words_);
  detail::remove_stop_words(tokens,
                            [&table](const Token& token) { return !table.contains(token.text); });
}

void PorterStemFilter::apply(std::vector<Token>& tokens) const {
  for (Token& token : tokens) {
    if (!token.keyword) detail::porter_stem_in_place(token.text);
  }
}

void AsciiFoldingFilter::apply(std::vector<Token>& tokens) const {
  for (Token& token : tokens) {
    // ASCII is already folded; skipping it saves the copy ascii_fold_utf8 would make.
    if (!detail::is_ascii(token.text)) token.text = detail::ascii_fold_utf8(token.text);
  }
}

}  // namespace wordmill
