// ICU's side of the checks of the word scanner's path for Chinese and
// Japanese (cjk_words_internal.h), shared by tests/cpp/cjk_words_test.cpp
// and the fuzz target fuzz_cjk_words (not installed): ICU's boundaries and
// rule statuses over a text, the path's over a run in the same form, and
// the words of ICU's dictionary, read through ICU's public trie reader.
#pragma once

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/ucharstrie.h>
#include <unicode/udata.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/cjk_words_internal.h"

namespace wordmill::detail {

// ICU's own answer for a run that begins with a character of the engine's
// set whose script is Common (the prolonged sound mark) depends on whether
// the process has made its engine for Chinese and Japanese yet: before,
// that character stands apart; after, any iterator's engine takes it with
// the run. (The path leaves such runs to ICU.) So the engine is made once,
// by a Han text, before any comparison.
inline void make_icu_cjk_engine() {
  static const bool made = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator) throw std::runtime_error("no ICU word break iterator");
    const icu::UnicodeString text(u"\u4E2D\u6587");
    iterator->setText(text);
    while (iterator->next() != icu::BreakIterator::DONE) {
    }
    return true;
  }();
  (void)made;
}

inline const CjkDictionary& checked_cjk_dictionary() {
  make_icu_cjk_engine();
  const CjkDictionary* d = cjk_dictionary();
  if (d == nullptr) throw std::runtime_error("ICU's data has no dictionary for Han");
  return *d;
}

inline std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

inline std::string utf8(UChar32 c) { return utf8(icu::UnicodeString(c)); }

// ICU's boundaries over `text`, each with the rule status of the segment
// that ends there: "b:s" pairs.
inline std::string icu_boundaries(const icu::UnicodeString& text) {
  thread_local std::unique_ptr<icu::BreakIterator> iterator;
  if (!iterator) {
    UErrorCode status = U_ZERO_ERROR;
    iterator.reset(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator) throw std::runtime_error("no ICU word break iterator");
  }
  iterator->setText(text);
  std::string out;
  iterator->first();
  for (std::int32_t end = iterator->next(); end != icu::BreakIterator::DONE;
       end = iterator->next()) {
    out += std::to_string(end) + ":" + std::to_string(iterator->getRuleStatus()) + " ";
  }
  return out;
}

// The path's boundaries over a run, all of status 400, in the same form.
inline std::string path_boundaries(const std::string& run) {
  std::vector<std::int32_t> boundaries;
  checked_cjk_dictionary().segment(run.data(), run.size() / 3, boundaries);
  std::string out;
  for (std::size_t k = 1; k < boundaries.size(); ++k) {
    out += std::to_string(boundaries[k]) + ":400 ";
  }
  return out;
}

// Every word of ICU's dictionary, through the public trie reader on the
// same data file the path reads.
inline const std::vector<icu::UnicodeString>& dictionary_words() {
  static const std::vector<icu::UnicodeString> words = [] {
    make_icu_cjk_engine();
    UErrorCode status = U_ZERO_ERROR;
    const char* const tree = U_ICUDATA_NAME U_TREE_SEPARATOR_STRING "brkitr";
    UDataMemory* file = udata_open(tree, "dict", "cjdict", &status);
    if (U_FAILURE(status)) throw std::runtime_error("no cjdict");
    const auto* bytes = static_cast<const std::uint8_t*>(udata_getMemory(file));
    const auto* indexes = reinterpret_cast<const std::int32_t*>(bytes);
    icu::UCharsTrie trie(reinterpret_cast<const char16_t*>(bytes + indexes[0]));
    std::vector<icu::UnicodeString> out;
    icu::UCharsTrie::Iterator it(trie, 0, status);
    while (it.next(status)) out.push_back(it.getString());
    udata_close(file);
    return out;
  }();
  return words;
}

}  // namespace wordmill::detail
