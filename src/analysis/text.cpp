#include "wordmill/text.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/utrans.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "analysis/unicode_internal.h"

namespace wordmill::detail {
namespace {

constexpr char kAsciiFoldingId[] = "NFKD; [:Nonspacing Mark:] Remove; Latin-ASCII; NFC";

void lowercase_ascii_in_place(std::string& text) noexcept {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
}

// Removes a trailing "'s" or "'S" (U+0027 only: the ASCII path).
void strip_ascii_possessive_in_place(std::string& text) noexcept {
  const std::size_t n = text.size();
  if (n >= 2 && (text[n - 1] == 's' || text[n - 1] == 'S') && text[n - 2] == '\'') {
    text.resize(n - 2);
  }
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

// Checks the length, then NFKC-normalizes the UTF-16 form of `text`.
icu::UnicodeString nfkc_unicode(std::string_view text) {
  check_icu_text_length(text.size());
  const icu::Normalizer2& normalizer = nfkc_instance();
  const icu::UnicodeString source = utf8_to_unicode(text);
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString destination;
  normalizer.normalize(source, destination, status);
  if (U_FAILURE(status)) throw std::runtime_error("failed to normalize UTF-8 text with ICU");
  return destination;
}

}  // namespace

std::string normalize_nfkc_utf8(std::string_view text) {
  if (is_ascii(text)) return std::string(text);
  return unicode_to_utf8(nfkc_unicode(text));
}

std::string lowercase_utf8(std::string_view text) {
  if (is_ascii(text)) {
    std::string result(text);
    lowercase_ascii_in_place(result);
    return result;
  }
  icu::UnicodeString unicode = utf8_to_unicode(text);
  unicode.toLower(icu::Locale::getRoot());
  return unicode_to_utf8(unicode);
}

std::string normalize_english_token_utf8(std::string_view text, bool unicode_normalization,
                                         bool english_possessive, bool lowercase) {
  if (!unicode_normalization && !english_possessive && !lowercase) return std::string(text);
  if (is_ascii(text)) {
    std::string result(text);
    if (english_possessive) strip_ascii_possessive_in_place(result);
    if (lowercase) lowercase_ascii_in_place(result);
    return result;
  }
  icu::UnicodeString unicode = unicode_normalization ? nfkc_unicode(text) : utf8_to_unicode(text);
  if (english_possessive) strip_possessive_in_place(unicode);
  if (lowercase) unicode.toLower(icu::Locale::getRoot());
  return unicode_to_utf8(unicode);
}

std::string ascii_fold_utf8(std::string_view text) {
  if (is_ascii(text)) return std::string(text);
  icu::UnicodeString unicode = utf8_to_unicode(text);
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::Transliterator> transliterator(icu::Transliterator::createInstance(
      icu::UnicodeString(kAsciiFoldingId, -1, US_INV), UTRANS_FORWARD, status));
  if (U_FAILURE(status) || transliterator == nullptr) {
    throw std::runtime_error("failed to create ICU ASCII folding transliterator");
  }
  transliterator->transliterate(unicode);
  return unicode_to_utf8(unicode);
}

std::string strip_english_possessive_suffix(std::string_view text) {
  if (text.size() <= 1) return std::string(text);
  if (is_ascii(text)) {
    std::string result(text);
    strip_ascii_possessive_in_place(result);
    return result;
  }
  icu::UnicodeString unicode = utf8_to_unicode(text);
  if (unicode.length() <= 1) return std::string(text);
  strip_possessive_in_place(unicode);
  return unicode_to_utf8(unicode);
}

}  // namespace wordmill::detail
