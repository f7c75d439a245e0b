// The plain path that the word scanner must equal (not installed): ICU's
// root word break iterator over a whole text, keeping the segments of rule
// status 100 or more that are not made only of low lines. The library itself
// never takes it; it lives beside the scanner so that the scanner's tests and
// its fuzz target compare with one and the same reference.
//
//   const std::string difference = wordmill::detail::scanner_difference(bytes);
//   // "" when the scanner and ICU alone agree on `bytes`
#pragma once

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/ubrk.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/word_scanner_internal.h"

namespace wordmill::detail {

/// Word spans rendered as "[start,end)" one after another, for messages.
inline std::string render_spans(const std::vector<Span>& spans) {
  std::string out;
  for (const Span& span : spans) {
    out += "[" + std::to_string(span.start) + "," + std::to_string(span.end) + ")";
  }
  return out;
}

inline bool same_spans(const std::vector<Span>& a, const std::vector<Span>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].start != b[i].start || a[i].end != b[i].end) return false;
  }
  return true;
}

/// The words of `text` by ICU alone, on an iterator of the caller's own.
inline std::vector<Span> icu_words(const icu::UnicodeString& text) {
  thread_local std::unique_ptr<icu::BreakIterator> iterator;
  if (!iterator) {
    UErrorCode status = U_ZERO_ERROR;
    iterator.reset(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator) throw std::runtime_error("no ICU word break iterator");
  }
  iterator->setText(text);
  std::vector<Span> words;
  std::int32_t start = iterator->first();
  for (std::int32_t end = iterator->next(); end != icu::BreakIterator::DONE;
       start = end, end = iterator->next()) {
    if (iterator->getRuleStatus() < UBRK_WORD_NONE_LIMIT) continue;
    bool only_low_lines = true;
    for (std::int32_t i = start; i < end; ++i) only_low_lines = only_low_lines && text[i] == u'_';
    if (!only_low_lines) words.push_back({start, end});
  }
  return words;
}

/// The words of the UTF-8 `bytes` by the scanner, before colons are joined.
inline std::vector<Span> scanner_words(std::string_view bytes) {
  std::vector<Span> words;
  WordScanner(bytes).for_each_raw_word([&](const Word& word) { words.push_back(word.span); });
  return words;
}

/// Compares the scanner with ICU alone on any bytes: the same word spans,
/// and each word's text the UTF-8 of its units in ICU's conversion of the
/// bytes. Returns "" when they agree, else what differs first.
inline std::string scanner_difference(std::string_view bytes) {
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(bytes.data(), static_cast<std::int32_t>(bytes.size())));
  const std::vector<Span> expected = icu_words(text);
  const WordScanner scanner(bytes);
  std::vector<Word> words;
  scanner.for_each_raw_word([&](const Word& word) { words.push_back(word); });
  std::vector<Span> spans;
  for (const Word& word : words) spans.push_back(word.span);
  if (!same_spans(expected, spans)) {
    return "spans differ: ICU " + render_spans(expected) + ", scanner " + render_spans(spans);
  }
  std::string scratch;
  for (const Word& word : words) {
    std::string wanted;
    text.tempSubStringBetween(word.span.start, word.span.end).toUTF8String(wanted);
    const std::string_view got = scanner.piece_text(word, word.span, scratch);
    if (got != wanted) {
      return "text of word " + render_spans({word.span}) + " differs: ICU \"" + wanted +
             "\", scanner \"" + std::string(got) + "\"";
    }
  }
  return "";
}

}  // namespace wordmill::detail
