#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "analysis/ascii_internal.h"
#include "analysis/english_chain_internal.h"
#include "analysis/porter2_stemmer_internal.h"
#include "analysis/porter_stemmer_internal.h"
#include "analysis/text_internal.h"
#include "wordmill/text.h"

namespace wordmill::detail {
namespace {

// Words normalized the way tokens are, so that they are compared with tokens
// at a point of the chain where both have the same form; words that become
// equal collapse, and a word that becomes empty stays as "".
std::unordered_set<std::string> normalize_words(const std::unordered_set<std::string>& words,
                                                const EnglishAnalyzerOptions& options) {
  std::unordered_set<std::string> normalized;
  normalized.reserve(words.size());
  for (const std::string& word : words) {
    std::string text = word;
    if (options.unify_apostrophes) unify_apostrophes_in_place(text);
    normalized.insert(normalize_english_token_utf8(text, options.unicode_normalization,
                                                   options.english_possessive, options.lowercase));
  }
  return normalized;
}

std::unordered_set<std::string> effective_stop_words(const EnglishAnalyzerOptions& options) {
  if (!options.stop_filter) return {};
  // The default list replaces stop_words outright; the two are never merged.
  const std::unordered_set<std::string>& source =
      options.use_default_stop_words ? EnglishAnalyzer::default_stop_words() : options.stop_words;
  return normalize_words(source, options);
}

std::unordered_map<std::string, std::string> normalize_overrides(
    const EnglishAnalyzerOptions& options) {
  std::unordered_map<std::string, std::string> normalized;
  normalized.reserve(options.stem_overrides.size());
  for (const auto& [word, stem] : options.stem_overrides) {
    std::string text = word;
    if (options.unify_apostrophes) unify_apostrophes_in_place(text);
    normalized.insert_or_assign(
        normalize_english_token_utf8(text, options.unicode_normalization,
                                     options.english_possessive, options.lowercase),
        stem);
  }
  return normalized;
}

// The index of the stemmer `name` in kStemmerNames, the one place a name
// becomes the algorithm (see stem()); a name no stemmer has is refused.
std::size_t stemmer_index(const std::string& name) {
  for (std::size_t index = 0; index < kStemmerNames.size(); ++index) {
    if (kStemmerNames[index] == name) return index;
  }
  throw std::invalid_argument("unknown stemmer '" + name + "'");
}

// Ids start at 1, so the 0 in an unused memo slot matches no chain. Relaxed order is enough
// because only uniqueness counts.
std::uint64_t new_chain_id() noexcept {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

EnglishChain::EnglishChain(const EnglishAnalyzerOptions& options)
    : id_(new_chain_id()),
      unicode_normalization_(options.unicode_normalization),
      english_possessive_(options.english_possessive),
      lowercase_(options.lowercase),
      stemming_(options.stemming),
      ascii_folding_(options.ascii_folding),
      unify_apostrophes_(options.unify_apostrophes),
      stemmer_(stemmer_index(options.stemmer)),
      stop_words_(effective_stop_words(options)),
      stem_exclusions_(normalize_words(options.stem_exclusion_set, options)),
      stem_overrides_(normalize_overrides(options)) {}

// Apart from run(), so that the chain without overrides, the common one,
// keeps its loop as small as it was.
[[gnu::noinline]] bool EnglishChain::override_stem(std::string& text) const {
  const auto overridden = stem_overrides_.find(text);
  if (overridden == stem_overrides_.end()) return false;
  text = overridden->second;
  return true;
}

void EnglishChain::stem(std::string& text) const {
  // Indexed like kStemmerNames; a new stemmer is a case here.
  switch (stemmer_) {
    case 0:
      porter_stem_in_place(text);
      break;
    case 1:
      porter2_stem_in_place(text);
      break;
    default:
      break;
  }
}

void EnglishChain::normalize(std::string& text) const {
  // Before the possessive test, so that it sees one apostrophe; NFKC makes
  // none of the two marks and maps neither onto anything else but "'".
  if (unify_apostrophes_) unify_apostrophes_in_place(text);
  normalize_english_token_in_place(text, unicode_normalization_, english_possessive_, lowercase_);
}

bool EnglishChain::run(std::string& text, bool& keyword) const {
  normalize(text);
  if (is_stop_word(text)) return false;
  if (is_excluded(text)) keyword = true;
  if (stemming_ && !keyword) {
    // An override's stem is the word's stem as given, not stemmed again.
    if (stem_overrides_.empty() || !override_stem(text)) stem(text);
  }
  if (ascii_folding_ && !is_ascii(text)) text = ascii_fold_utf8(text);
  return true;
}

bool EnglishChain::run(std::string& text, bool& keyword, TermMemo& memo) const {
  const TermMemo::Key key = TermMemo::key_of(text);
  if (const TermMemo::Entry* seen = memo.find(key)) {
    // The entry overwrites the caller's flag, so `keyword` must be false on entry. After a false
    // result `text` is not to be used: a hit leaves it raw, a miss normalized.
    keyword = seen->keyword;
    if (seen->kept) text.assign(seen->term());
    return seen->kept;
  }
  const bool kept = run(text, keyword);
  memo.remember(key, kept, text, keyword);
  return kept;
}

// A hit returns the entry's term and leaves `work` alone; a miss returns a view of `work`. Use the
// result before the next call that shares either.
std::optional<std::string_view> EnglishChain::term_of(std::string_view raw, std::string& work,
                                                      bool& keyword, TermMemo& memo) const {
  const TermMemo::Key key = TermMemo::key_of(raw);
  if (const TermMemo::Entry* seen = memo.find(key)) {
    keyword = seen->keyword;
    if (!seen->kept) return std::nullopt;
    return seen->term();
  }
  work.assign(raw);
  // `run` can only raise the flag, so a value left from the previous token would suppress
  // stemming.
  keyword = false;
  const bool kept = run(work, keyword);
  memo.remember(key, kept, work, keyword);
  if (!kept) return std::nullopt;
  return std::string_view(work);
}

}  // namespace wordmill::detail
