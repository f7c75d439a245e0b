#include "wordmill/text.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utrans.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "analysis/folding_table_internal.h"
#include "analysis/normalization_table_internal.h"
#include "analysis/text_internal.h"
#include "analysis/unicode_internal.h"

namespace wordmill::detail {
namespace {

// Whether ASCII text ends in "'s" or "'S" (U+0027: the only apostrophe in ASCII).
bool ends_with_ascii_possessive(std::string_view text) noexcept {
  const std::size_t n = text.size();
  return n >= 2 && (text[n - 1] == 's' || text[n - 1] == 'S') && text[n - 2] == '\'';
}

bool is_possessive_apostrophe(char16_t unit) noexcept {
  return unit == u'\u0027' || unit == u'\u2019' || unit == u'\uFF07';
}

// Shortens `text` by two units when it ends in one of the three apostrophes
// followed by "s" or "S". Both are BMP characters, so comparing code units is
// the same as comparing the code points at those indices.
void strip_possessive_in_place(icu::UnicodeString& text) {
  const std::int32_t n = text.length();
  if (n < 2) return;
  const char16_t last = text.charAt(n - 1);
  if ((last == u's' || last == u'S') && is_possessive_apostrophe(text.charAt(n - 2))) {
    text.truncate(n - 2);
  }
}

const icu::Normalizer2& nfkc_instance() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer =
      icu::Normalizer2::getInstance(nullptr, "nfkc", UNORM2_COMPOSE, status);
  if (U_FAILURE(status) || normalizer == nullptr) {
    throw std::runtime_error("failed to load ICU NFKC normalizer");
  }
  return *normalizer;
}

// ICU puts the marks after a character into canonical order one insertion at
// a time, each moving back past every mark of a higher class: marks whose
// classes alternate (U+0301 U+0323 U+0301 ...) cost the square of their
// number. Sorting a long run of them first, stably by class, leaves ICU
// nothing to move, and changes no result: canonical ordering is that same
// stable sort, which a run already sorted in part comes out of unchanged, so
// the text has the same full decomposition, and so the same NFKC (and NFKD)
// form. A character joins a run as its decomposition, when every character
// of that is a mark (of a class other than 0).
// Only texts too long for tokens are looked at: within 255 units the square
// is small. And only every 16th unit is looked at until one is in a run: a
// run long enough to sort (32 characters, 32 units at least) holds one.
class MarkRuns {
 public:
  explicit MarkRuns(const icu::Normalizer2& normalizer) : normalizer_(normalizer) {}

  void sort_long_runs(icu::UnicodeString& text) {
    constexpr std::int32_t kShortText = 1024;
    constexpr std::int32_t kProbeStep = 16;
    const std::int32_t length = text.length();
    if (length <= kShortText) return;
    const char16_t* units = text.getBuffer();
    icu::UnicodeString sorted;
    std::int32_t copied = 0;  // units of `text` already in `sorted`
    std::int32_t probe = 0;
    while (probe < length) {
      std::int32_t at = probe;
      U16_SET_CP_START(units, 0, at);
      UChar32 c;
      U16_GET(units, 0, at, length, c);
      run_.clear();
      if (!append_if_in_run(c)) {
        probe += kProbeStep;
        continue;
      }
      // Back to the run's first character, then forward over all of it.
      std::int32_t run_start = at;
      while (run_start > 0) {
        std::int32_t before = run_start;
        UChar32 previous;
        U16_PREV(units, 0, before, previous);
        run_.clear();
        if (!append_if_in_run(previous)) break;
        run_start = before;
      }
      run_.clear();
      std::int32_t i = run_start;
      while (i < length) {
        std::int32_t next = i;
        UChar32 d;
        U16_NEXT(units, next, length, d);
        if (!append_if_in_run(d)) break;
        i = next;
      }
      if (run_.size() >= kLongRun && !std::is_sorted(run_.begin(), run_.end(), by_class)) {
        std::stable_sort(run_.begin(), run_.end(), by_class);
        sorted.append(text, copied, run_start - copied);
        for (const Mark& mark : run_) sorted.append(mark.code_point);
        copied = i;
      }
      probe = i > probe ? i : probe + kProbeStep;
    }
    if (copied == 0) return;
    sorted.append(text, copied, length - copied);
    text = std::move(sorted);
  }

 private:
  static constexpr std::size_t kLongRun = 32;
  struct Mark {
    std::uint8_t combining_class;
    UChar32 code_point;
  };
  static bool by_class(const Mark& a, const Mark& b) {
    return a.combining_class < b.combining_class;
  }

  // Appends what `c` gives a run and says true, or says false when it
  // stands outside runs.
  bool append_if_in_run(UChar32 c) {
    // Nothing below U+0300 is a mark or decomposes to marks alone, and a
    // character with a boundary before it starts with a character of class 0.
    if (c < 0x300 || normalizer_.hasBoundaryBefore(c)) return false;
    if (!normalizer_.getDecomposition(c, decomposition_)) {
      const std::uint8_t combining_class = normalizer_.getCombiningClass(c);
      if (combining_class == 0) return false;
      run_.push_back(Mark{combining_class, c});
      return true;
    }
    const std::size_t before = run_.size();
    for (std::int32_t k = 0; k < decomposition_.length();) {
      const UChar32 part = decomposition_.char32At(k);
      const std::uint8_t combining_class = normalizer_.getCombiningClass(part);
      if (combining_class == 0) {
        run_.resize(before);
        return false;
      }
      run_.push_back(Mark{combining_class, part});
      k += U16_LENGTH(part);
    }
    return true;
  }

  const icu::Normalizer2& normalizer_;
  std::vector<Mark> run_;
  icu::UnicodeString decomposition_;
};

void sort_long_mark_runs(icu::UnicodeString& text, const icu::Normalizer2& normalizer) {
  MarkRuns(normalizer).sort_long_runs(text);
}

// Checks the length, then NFKC-normalizes the UTF-16 form of `text`.
icu::UnicodeString nfkc_unicode(std::string_view text) {
  check_icu_text_length(text.size());
  const icu::Normalizer2& normalizer = nfkc_instance();
  icu::UnicodeString source = utf8_to_unicode(text);
  sort_long_mark_runs(source, normalizer);
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString destination;
  normalizer.normalize(source, destination, status);
  if (U_FAILURE(status)) throw std::runtime_error("failed to normalize UTF-8 text with ICU");
  return destination;
}

// The calling thread's folding transliterator, created on first use and
// destroyed when the thread ends. Building one parses the compound ID and the
// rules of each of its steps, work that no text changes and no word should
// repeat; and one instance is not safe to use from two threads at once, so
// each thread keeps its own. A failed creation stores nothing, so the next
// call tries again. Folding keeps no state between calls: transliterate() on
// a whole string starts afresh each time.
const icu::Transliterator& thread_ascii_folder() {
  thread_local std::unique_ptr<icu::Transliterator> transliterator;
  if (!transliterator) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> created(icu::Transliterator::createInstance(
        icu::UnicodeString(kAsciiFoldingId, -1, US_INV), UTRANS_FORWARD, status));
    if (U_FAILURE(status) || created == nullptr) {
      throw std::runtime_error("failed to create ICU ASCII folding transliterator");
    }
    transliterator = std::move(created);
  }
  return *transliterator;
}

// The folding transform runs four steps over the whole text: NFKD, removal
// of nonspacing marks, Latin-ASCII, NFC. Even with a cached transliterator,
// a word goes through the generic machinery of every object of the chain (a
// filter to consult, positions to keep, a pass of its own over the text),
// which for a short word is far more work than the steps themselves.
// For most words the outcome of Latin-ASCII is known without running it:
// once NFKD and the removal have been done with the same data, a text that
// is all ASCII is left alone by Latin-ASCII (it maps other characters to
// ASCII and ASCII to itself) and by NFC; and a text none of whose characters
// is in Latin-ASCII's filter (Greek, Cyrillic, CJK and other scripts) is left
// alone by Latin-ASCII, so only NFC remains. Everything else goes through
// the transliterator itself.
struct FoldingSteps {
  const icu::Normalizer2* nfkd = nullptr;
  const icu::Normalizer2* nfc = nullptr;
  // The removal step's filter, from the same pattern as in the ID.
  icu::UnicodeSet nonspacing_marks;
  // The filter of ICU's Latin-ASCII transliterator: the characters outside it
  // pass through that transliterator untouched.
  icu::UnicodeSet latin_ascii_scope;
  // False when ICU could not provide a piece; then every text takes the
  // transliterator.
  bool usable = false;
};

FoldingSteps make_folding_steps() {
  FoldingSteps steps;
  UErrorCode status = U_ZERO_ERROR;
  steps.nfkd = icu::Normalizer2::getNFKDInstance(status);
  steps.nfc = icu::Normalizer2::getNFCInstance(status);
  steps.nonspacing_marks.applyPattern(icu::UnicodeString("[:Nonspacing Mark:]", -1, US_INV),
                                      status);
  const std::unique_ptr<icu::Transliterator> latin_ascii(icu::Transliterator::createInstance(
      icu::UnicodeString("Latin-ASCII", -1, US_INV), UTRANS_FORWARD, status));
  if (U_FAILURE(status) || steps.nfkd == nullptr || steps.nfc == nullptr || !latin_ascii) {
    return steps;
  }
  const auto* scope = dynamic_cast<const icu::UnicodeSet*>(latin_ascii->getFilter());
  if (scope == nullptr) return steps;
  steps.latin_ascii_scope = *scope;
  if (steps.nonspacing_marks.isBogus() || steps.latin_ascii_scope.isBogus()) return steps;
  steps.nonspacing_marks.freeze();
  steps.latin_ascii_scope.freeze();
  steps.usable = true;
  return steps;
}

// Built once per process; frozen sets and ICU's normalizer instances are safe
// to share between threads.
const FoldingSteps& folding_steps() {
  static const FoldingSteps steps = make_folding_steps();
  return steps;
}

// The folded UTF-8 text when the steps above decide it, nothing otherwise.
std::optional<std::string> fold_by_steps(const icu::UnicodeString& text,
                                         const FoldingSteps& steps) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString decomposed;
  steps.nfkd->normalize(text, decomposed, status);
  if (U_FAILURE(status) || decomposed.isBogus()) return std::nullopt;

  const std::int32_t length = decomposed.length();
  const char16_t* units = decomposed.getBuffer();
  icu::UnicodeString kept;
  char16_t* out = kept.getBuffer(length);
  if (out == nullptr) return std::nullopt;
  std::int32_t kept_length = 0;
  bool ascii = true;
  bool outside_latin_ascii = true;
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U16_NEXT(units, i, length, c);
    if (steps.nonspacing_marks.contains(c)) continue;
    U16_APPEND_UNSAFE(out, kept_length, c);
    ascii = ascii && c < 0x80;
    outside_latin_ascii = outside_latin_ascii && !steps.latin_ascii_scope.contains(c);
  }
  kept.releaseBuffer(kept_length);

  if (ascii) {
    std::string folded(static_cast<std::size_t>(kept_length), '\0');
    const char16_t* kept_units = kept.getBuffer();
    for (std::int32_t i = 0; i < kept_length; ++i) {
      folded[static_cast<std::size_t>(i)] = static_cast<char>(kept_units[i]);
    }
    return folded;
  }
  if (!outside_latin_ascii) return std::nullopt;
  icu::UnicodeString composed;
  steps.nfc->normalize(kept, composed, status);
  if (U_FAILURE(status)) return std::nullopt;
  return unicode_to_utf8(composed);
}

}  // namespace

std::string normalize_nfkc_utf8(std::string_view text) {
  if (is_ascii(text)) return std::string(text);
  return unicode_to_utf8(nfkc_unicode(text));
}

std::string lowercase_utf8(std::string_view text) {
  if (is_ascii(text)) {
    std::string result(text);
    lowercase_ascii_in_place(result.data(), result.size());
    return result;
  }
  icu::UnicodeString unicode = utf8_to_unicode(text);
  unicode.toLower(icu::Locale::getRoot());
  return unicode_to_utf8(unicode);
}

void normalize_english_token_in_place(std::string& text, bool unicode_normalization,
                                      bool english_possessive, bool lowercase) {
  if (!unicode_normalization && !english_possessive && !lowercase) return;
  const std::size_t size = text.size();
  // The possessive test may look at the bytes before lowercasing: that only
  // turns "S" into "s", which the test accepts either way. NFKC leaves ASCII
  // as it is.
  const bool possessive = english_possessive && ends_with_ascii_possessive(text);
  const bool ascii = lowercase ? lowercase_in_place_if_ascii(text.data(), size) : is_ascii(text);
  if (ascii) {
    if (possessive) text.resize(size - 2);
    return;
  }
  if (normalize_by_table(text, unicode_normalization, english_possessive, lowercase)) return;
  normalize_english_token_by_icu(text, unicode_normalization, english_possessive, lowercase);
}

void normalize_english_token_by_icu(std::string& text, bool unicode_normalization,
                                    bool english_possessive, bool lowercase) {
  icu::UnicodeString unicode = unicode_normalization ? nfkc_unicode(text) : utf8_to_unicode(text);
  if (english_possessive) strip_possessive_in_place(unicode);
  if (lowercase) unicode.toLower(icu::Locale::getRoot());
  text = unicode_to_utf8(unicode);
}

void unify_apostrophes_in_place(std::string& text) {
  std::size_t from = text.find_first_of("\xE2\xEF");
  if (from == std::string::npos) return;
  std::size_t to = from;
  while (from < text.size()) {
    const std::string_view rest = std::string_view(text).substr(from);
    if (rest.starts_with("\xE2\x80\x99") || rest.starts_with("\xEF\xBC\x87")) {
      text[to++] = '\'';
      from += 3;
    } else {
      text[to++] = text[from++];
    }
  }
  text.resize(to);
}

std::string normalize_english_token_utf8(std::string_view text, bool unicode_normalization,
                                         bool english_possessive, bool lowercase) {
  // A text that needs ICU is refused before it is copied.
  if (!is_ascii(text)) check_icu_text_length(text.size());
  std::string result(text);
  normalize_english_token_in_place(result, unicode_normalization, english_possessive, lowercase);
  return result;
}

std::string ascii_fold_utf8(std::string_view text) {
  if (is_ascii(text)) return std::string(text);
  check_icu_text_length(text.size());
  // Made (or its creation error raised) whichever way the text is folded.
  const icu::Transliterator& folder = thread_ascii_folder();
  std::string by_table;
  if (fold_by_table(text, by_table)) return by_table;
  icu::UnicodeString unicode = utf8_to_unicode(text);
  // Both ways below begin with NFKD, which sorts marks as NFKC does.
  sort_long_mark_runs(unicode, nfkc_instance());
  const FoldingSteps& steps = folding_steps();
  if (steps.usable) {
    if (std::optional<std::string> folded = fold_by_steps(unicode, steps))
      return *std::move(folded);
  }
  folder.transliterate(unicode);
  return unicode_to_utf8(unicode);
}

std::string ascii_fold_by_transliterator(std::string_view text) {
  icu::UnicodeString unicode = utf8_to_unicode(text);
  thread_ascii_folder().transliterate(unicode);
  return unicode_to_utf8(unicode);
}

std::string strip_english_possessive_suffix(std::string_view text) {
  if (text.size() <= 1) return std::string(text);
  if (is_ascii(text)) {
    return std::string(ends_with_ascii_possessive(text) ? text.substr(0, text.size() - 2) : text);
  }
  icu::UnicodeString unicode = utf8_to_unicode(text);
  if (unicode.length() <= 1) return std::string(text);
  strip_possessive_in_place(unicode);
  return unicode_to_utf8(unicode);
}

}  // namespace wordmill::detail
