#include "wordmill/english_analyzer.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "analysis/porter_stemmer_internal.h"
#include "analysis/term_memo_internal.h"
#include "analysis/token_filters_internal.h"
#include "analysis/unicode_internal.h"
#include "analysis/word_spans_internal.h"
#include "wordmill/text.h"

namespace wordmill {
namespace {

constexpr std::size_t kMaxTokenLength = 255;

// The three per-token normalization switches, as normalize_english_token_utf8 takes them.
struct TokenNormalization {
  bool unicode_normalization;
  bool english_possessive;
  bool lowercase;

  bool any() const noexcept { return unicode_normalization || english_possessive || lowercase; }
};

std::string normalize_word(std::string_view word, TokenNormalization n) {
  return detail::normalize_english_token_utf8(word, n.unicode_normalization, n.english_possessive,
                                              n.lowercase);
}

// The ICU path, kept out of line so that the ASCII path below stays small
// enough to be inlined into the filter pass.
[[gnu::noinline]] void normalize_non_ascii_token_text(std::string& text, TokenNormalization n) {
  text = normalize_word(text, n);
}

// Gives `text` exactly what normalize_english_token_utf8 would return. ASCII
// text, which is most English, is edited in place (drop "'s" by shortening,
// lowercase a word of bytes at a time), so a token costs no new string;
// anything else goes through the helper and ICU.
inline void normalize_token_text(std::string& text, TokenNormalization n) {
  if (!n.any()) return;
  const std::size_t size = text.size();
  // The possessive test looks at the bytes as they were: lowercasing only
  // turns "S" into "s", which the test accepts either way, and the two bytes
  // it removes are gone whatever case they had.
  const bool possessive = n.english_possessive && size >= 2 &&
                          (text[size - 1] == 's' || text[size - 1] == 'S') &&
                          text[size - 2] == '\'';
  const bool ascii =
      n.lowercase ? detail::lowercase_in_place_if_ascii(text.data(), size) : detail::is_ascii(text);
  if (!ascii) {
    normalize_non_ascii_token_text(text, n);
    return;
  }
  if (possessive) text.resize(size - 2);
}

// Words normalized the way tokens are, so that they are compared with tokens
// at a point of the chain where both have the same form; words that become
// equal collapse, and a word that becomes empty stays as "".
std::unordered_set<std::string> normalize_words(const std::unordered_set<std::string>& words,
                                                TokenNormalization n) {
  std::unordered_set<std::string> normalized;
  normalized.reserve(words.size());
  for (const std::string& word : words) normalized.insert(normalize_word(word, n));
  return normalized;
}

TokenNormalization token_normalization(const EnglishAnalyzerOptions& options) {
  return {options.unicode_normalization, options.english_possessive, options.lowercase};
}

std::unordered_set<std::string> effective_stop_words(const EnglishAnalyzerOptions& options) {
  if (!options.stop_filter) return {};
  // The default list replaces stop_words outright; the two are never merged.
  const std::unordered_set<std::string>& source =
      options.use_default_stop_words ? EnglishAnalyzer::default_stop_words() : options.stop_words;
  return normalize_words(source, token_normalization(options));
}

}  // namespace

EnglishAnalyzer::EnglishAnalyzer() : EnglishAnalyzer(EnglishAnalyzerOptions{}) {}

EnglishAnalyzer::EnglishAnalyzer(EnglishAnalyzerOptions options)
    : unicode_normalization_(options.unicode_normalization),
      lowercase_(options.lowercase),
      english_possessive_(options.english_possessive),
      stemming_(options.stemming),
      ascii_folding_(options.ascii_folding),
      tokenizer_(kMaxTokenLength),
      stop_filter_(effective_stop_words(options)),
      stem_exclusions_(normalize_words(options.stem_exclusion_set, token_normalization(options))),
      stop_table_(std::make_shared<const detail::WordTable>(stop_filter_.stop_words())) {}

const std::unordered_set<std::string>& EnglishAnalyzer::default_stop_words() {
  static const std::unordered_set<std::string> words = {
      "a",   "an",    "and",  "are",   "as",    "at",   "be",   "but", "by",  "for",  "if",
      "in",  "into",  "is",   "it",    "no",    "not",  "of",   "on",  "or",  "such", "that",
      "the", "their", "then", "there", "these", "they", "this", "to",  "was", "will", "with"};
  return words;
}

std::vector<Token> EnglishAnalyzer::create_tokens(std::string_view text) const {
  return tokenizer_.tokenize(text);
}

void EnglishAnalyzer::normalize_token(std::string& text) const {
  normalize_token_text(text, {unicode_normalization_, english_possessive_, lowercase_});
}

bool EnglishAnalyzer::is_stop_word(const std::string& text) const noexcept {
  return stop_table_->contains(text);
}

void EnglishAnalyzer::finish_token(std::string& text, bool& keyword) const {
  if (!stem_exclusions_.empty() && stem_exclusions_.contains(text)) keyword = true;
  if (stemming_ && !keyword) detail::porter_stem_in_place(text);
  // What AsciiFoldingFilter does to each token.
  if (ascii_folding_ && !detail::is_ascii(text)) text = detail::ascii_fold_utf8(text);
}

bool EnglishAnalyzer::run_chain(std::string& text, bool& keyword) const {
  normalize_token(text);
  if (is_stop_word(text)) return false;
  finish_token(text, keyword);
  return true;
}

bool EnglishAnalyzer::filter_token(std::string& text, bool& keyword,
                                   detail::TermMemo* memo) const {
  // A token that comes in marked keyword is not stemmed, so its outcome is
  // not the one its raw text alone decides: it bypasses the memo.
  if (memo == nullptr || keyword) return run_chain(text, keyword);
  // A string's storage holds capacity() + 1 bytes (the terminator
  // included), which for every string of this library is at least sixteen.
  const bool readable = text.capacity() + 1 >= detail::TermMemo::kMaxBytes;
  const detail::TermMemo::Key key =
      readable && !text.empty() && text.size() <= detail::TermMemo::kMaxBytes
          ? detail::TermMemo::key_of_readable(text.data(), text.size())
          : detail::TermMemo::key_of(text);
  if (!key.usable()) return run_chain(text, keyword);
  if (const detail::TermMemo::Entry* seen = memo->find(key)) {
    if (!seen->kept) return false;
    text.assign(seen->term());
    keyword = seen->keyword;
    return true;
  }
  const bool kept = run_chain(text, keyword);
  memo->remember(key, kept, text, keyword);
  return kept;
}

void EnglishAnalyzer::apply_token_filters(std::vector<Token>& tokens) const {
  std::optional<detail::TermMemo> memo;
  if (tokens.size() >= detail::TermMemo::kMinTokens) memo.emplace();
  detail::TermMemo* const seen = memo ? &*memo : nullptr;
  if (stop_table_->empty()) {
    // Without stop words the stop filter changes nothing, positions included.
    for (Token& token : tokens) filter_token(token.text, token.keyword, seen);
    return;
  }
  // Every stage of the chain looks at one token at a time (the stop filter's
  // increments aside, which it carries along in order), so all of them run in
  // the stop filter's one pass over the tokens, each token going through the
  // stages in their fixed order: one trip through memory instead of five,
  // which for a long text is much of the cost.
  detail::remove_stop_words(
      tokens, [&](Token& token) { return filter_token(token.text, token.keyword, seen); });
}

void EnglishAnalyzer::collect_terms(std::string_view text, PackedTerms& terms) const {
  detail::check_icu_text_length(text.size());
  const bool ascii = detail::is_ascii(text);
  const icu::UnicodeString source = detail::utf8_to_unicode(text);
  const char16_t* units = source.getBuffer();
  const std::int32_t length = source.length();
  // About one term every eight units of English, at about six bytes each.
  if (terms.empty()) {
    terms.reserve(static_cast<std::size_t>(length) / 8, static_cast<std::size_t>(length) * 3 / 4);
  }
  std::optional<detail::TermMemo> memo;
  if (text.size() >= detail::TermMemo::kMinTextBytes) memo.emplace();
  detail::TermMemo* const seen = memo ? &*memo : nullptr;

  icu::BreakIterator& iterator = detail::thread_word_iterator();
  iterator.setText(source);
  const std::size_t max = tokenizer_.max_token_length();
  std::string term;
  // Memo lookups take the raw text straight from the source (or narrowed
  // from it), so that a word seen before costs no string work at all.
  // The buffer is set once so that the bytes past a short word are old
  // bytes, never unset ones; the key masks them off.
  char narrowed[detail::TermMemo::kMaxBytes + 16] = {};
  const auto memo_key = [&](std::int32_t start, std::int32_t end) {
    const auto size = static_cast<std::size_t>(end - start);
    if (seen == nullptr || size > detail::TermMemo::kMaxBytes) return detail::TermMemo::Key{};
    if (ascii) {
      const auto first = static_cast<std::size_t>(start);
      if (text.size() - first >= detail::TermMemo::kMaxBytes) {
        return detail::TermMemo::key_of_readable(text.data() + first, size);
      }
      return detail::TermMemo::key_of(text.substr(first, size));
    }
    if (!detail::narrow_ascii(units, start, end, length, narrowed)) return detail::TermMemo::Key{};
    return detail::TermMemo::key_of_readable(narrowed, size);
  };
  detail::for_each_word_span(iterator, units, length, [&](const detail::Span& span) {
    detail::for_each_piece(span, max, [&](std::int32_t start, std::int32_t end) {
      const detail::TermMemo::Key key = memo_key(start, end);
      if (key.usable()) {
        if (const detail::TermMemo::Entry* entry = seen->find(key)) {
          if (entry->kept) terms.push_back(entry->term());
          return;
        }
      }
      if (key.usable() && !ascii) {
        // memo_key has just narrowed the piece: its bytes are the text.
        term.assign(narrowed, static_cast<std::size_t>(end - start));
      } else {
        detail::assign_piece_text(term, text, ascii, units, length, start, end);
      }
      bool keyword = false;
      const bool kept = run_chain(term, keyword);
      if (key.usable()) seen->remember(key, kept, term, keyword);
      if (kept) terms.push_back(term);
    });
  });
}

void EnglishAnalyzer::mark_keywords(std::vector<Token>& tokens) const {
  if (stem_exclusions_.empty()) return;
  for (Token& token : tokens) {
    if (stem_exclusions_.contains(token.text)) token.keyword = true;
  }
}

std::string EnglishAnalyzer::normalize_text(std::string_view text) const {
  std::string normalized(text);
  if (unicode_normalization_) normalized = detail::normalize_nfkc_utf8(normalized);
  if (lowercase_) normalized = detail::lowercase_utf8(normalized);
  if (ascii_folding_) normalized = detail::ascii_fold_utf8(normalized);
  return normalized;
}

}  // namespace wordmill
