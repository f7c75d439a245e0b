// Word lists, stem-override lists and the SQLite tokenizer's arguments on
// arbitrary bytes: a list either fails with std::invalid_argument or gives
// words that a single word given by itself reads back unchanged, and the
// tokenizer's arguments fail only with their own error; options they give
// are written as a tokenizer text that reads back as the same options.
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_checks.h"
#include "tokenizer_arguments.h"
#include "wordmill/english_analyzer_options.h"
#include "wordmill/word_list.h"

using wordmill::fuzz::check;

namespace {

void check_list(std::string_view text) {
  std::unordered_set<std::string> words;
  try {
    words = wordmill::parse_word_list(text, "<fuzz>");
  } catch (const std::invalid_argument&) {
    return;
  }
  check(wordmill::fuzz::is_valid_utf8(text), "only valid UTF-8 gives words");
  for (const std::string& word : words) {
    check(!word.empty(), "a word is never empty");
    check(word.find('\n') == std::string::npos, "a word is one line");
    check(wordmill::list_word(word) == word, "a listed word reads back as itself");
  }
}

void check_tokenizer_arguments(wordmill::fuzz::InputReader& input) {
  std::vector<std::string_view> arguments;
  for (std::string_view word = input.word(); !word.empty() && arguments.size() < 8;
       word = input.word()) {
    // Word files are not read here: a fuzzer must not open paths it makes up.
    if (word == "stop_words" || word == "stem_exclusions" || word == "stem_overrides") continue;
    arguments.push_back(word);
  }
  wordmill::EnglishAnalyzerOptions options;
  try {
    options = wordmill::sqlite::tokenizer_options(arguments);
  } catch (const wordmill::sqlite::TokenizerArgumentError&) {
    return;
  }
  std::string text;
  try {
    text = wordmill::tokenizer_text(options);
  } catch (const wordmill::EnglishOptionError&) {
    return;  // a word the lists take that could never be a token
  }
  check(wordmill::options_from_tokenizer_text(text) == options,
        "the tokenizer text reads back as the options it was written from");
}

void check_override_list(std::string_view text) {
  try {
    for (const auto& [word, stem] : wordmill::parse_stem_override_list(text, "<fuzz>")) {
      check(wordmill::list_word(word) == word && !word.empty(), "a word reads back as itself");
      check(wordmill::list_word(stem) == stem && !stem.empty(), "a stem reads back as itself");
    }
  } catch (const std::invalid_argument&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_list(std::string_view(reinterpret_cast<const char*>(data), size));
  check_override_list(std::string_view(reinterpret_cast<const char*>(data), size));
  wordmill::fuzz::InputReader input(data, size);
  check_tokenizer_arguments(input);
  return 0;
}
