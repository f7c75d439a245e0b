#include "wordmill/token_filters.h"

#include <cstdint>
#include <utility>

#include "analysis/porter_stemmer_internal.h"
#include "analysis/unicode_internal.h"
#include "wordmill/text.h"

namespace wordmill {

StopFilter::StopFilter(std::unordered_set<std::string> stop_words)
    : stop_words_(std::move(stop_words)) {}

void StopFilter::apply(std::vector<Token>& tokens) const {
  // Without stop words nothing is removed, and the positions are left exactly
  // as they came, even if they were never computed.
  if (stop_words_.empty()) return;
  std::vector<Token> kept;
  kept.reserve(tokens.size());
  // A removed token's increment waits here for the next kept token, so the
  // gap it leaves is still visible in the positions.
  std::size_t pending_increment = 0;
  // Signed so that a first increment of 0 clamps to position 0 instead of wrapping.
  std::int64_t position = -1;
  for (Token& token : tokens) {
    pending_increment += token.position_increment;
    if (stop_words_.contains(token.text)) continue;
    position += static_cast<std::int64_t>(pending_increment);
    token.position = position > 0 ? static_cast<std::size_t>(position) : 0;
    token.position_increment = pending_increment;
    pending_increment = 0;
    kept.push_back(std::move(token));
  }
  tokens.swap(kept);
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
