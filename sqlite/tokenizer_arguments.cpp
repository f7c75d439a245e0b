#include "tokenizer_arguments.h"

#include <array>
#include <fstream>

namespace wordmill::sqlite {
namespace {

struct Switch {
  std::string_view name;
  bool EnglishAnalyzerOptions::*field;
};

constexpr std::array<Switch, 7> kSwitches{{
    {"normalize", &EnglishAnalyzerOptions::unicode_normalization},
    {"lowercase", &EnglishAnalyzerOptions::lowercase},
    {"possessive", &EnglishAnalyzerOptions::english_possessive},
    {"stop", &EnglishAnalyzerOptions::stop_filter},
    {"stem", &EnglishAnalyzerOptions::stemming},
    {"fold", &EnglishAnalyzerOptions::ascii_folding},
    {"default_stop_words", &EnglishAnalyzerOptions::use_default_stop_words},
}};

constexpr std::string_view kOff = "no_";

// Sets the switch the argument names; false when it names none.
bool apply_switch(std::string_view argument, EnglishAnalyzerOptions& options) {
  const bool off = argument.starts_with(kOff);
  const std::string_view name = off ? argument.substr(kOff.size()) : argument;
  for (const Switch& entry : kSwitches) {
    if (entry.name == name) {
      options.*entry.field = !off;
      return true;
    }
  }
  return false;
}

std::string_view trim_blanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\f\v";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

}  // namespace

std::unordered_set<std::string> read_word_file(const std::string& path) {
  std::ifstream file(path, std::ios::in | std::ios::binary);
  if (!file) throw TokenizerArgumentError("wordmill: cannot open word file '" + path + "'");
  std::unordered_set<std::string> words;
  std::string line;
  while (std::getline(file, line)) {
    const std::string_view word = trim_blanks(line);
    if (!word.empty()) words.emplace(word);
  }
  if (file.bad()) throw TokenizerArgumentError("wordmill: cannot read word file '" + path + "'");
  return words;
}

EnglishAnalyzerOptions tokenizer_options(std::span<const std::string_view> arguments) {
  EnglishAnalyzerOptions options;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string_view argument = arguments[index];
    if (apply_switch(argument, options)) continue;
    const bool takes_file = argument == "stop_words" || argument == "stem_exclusions";
    if (!takes_file) {
      throw TokenizerArgumentError("wordmill: unknown tokenizer argument '" +
                                   std::string(argument) + "'");
    }
    if (index + 1 == arguments.size()) {
      throw TokenizerArgumentError("wordmill: tokenizer argument '" + std::string(argument) +
                                   "' needs a file name after it");
    }
    std::unordered_set<std::string> words = read_word_file(std::string(arguments[++index]));
    if (argument == "stop_words") {
      options.use_default_stop_words = false;
      options.stop_words = std::move(words);
    } else {
      options.stem_exclusion_set = std::move(words);
    }
  }
  return options;
}

}  // namespace wordmill::sqlite
