#include "tokenizer_arguments.h"

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>

#include "wordmill/word_list.h"

namespace wordmill::sqlite {
namespace {

constexpr std::string_view kOff = "no_";

// Sets the switch the argument names (its own argument, or that with "no_"
// before it); false when it names none.
bool apply_switch(std::string_view argument, EnglishAnalyzerOptions& options) {
  const bool off = argument.starts_with(kOff);
  const std::string_view name = off ? argument.substr(kOff.size()) : argument;
  for (const EnglishAnalyzerOption& option : kEnglishAnalyzerOptions) {
    if (option.flag != nullptr && option.argument == name) {
      options.*option.flag = !off;
      return true;
    }
  }
  return false;
}

// How an argument that takes the one after it gives its words: a file, or
// the words themselves.
enum class Source { kFile, kList };

struct WordArgument {
  const EnglishAnalyzerOption* option = nullptr;
  Source source = Source::kList;
};

WordArgument find_word_argument(std::string_view name) {
  for (const EnglishAnalyzerOption& option : kEnglishAnalyzerOptions) {
    if (option.words == nullptr) continue;
    if (option.argument == name) return {&option, Source::kList};
    if (option.file_argument == name) return {&option, Source::kFile};
  }
  return {};
}

[[noreturn]] void refuse(const std::string& message) {
  throw TokenizerArgumentError("wordmill: " + message);
}

// A table's schema names the file, and a database may come from anyone: the
// library's reader is the one that refuses devices, FIFOs and files too
// large to be word lists.
std::unordered_set<std::string> words_of_file(std::string_view path) {
  try {
    return read_word_list(std::string(path));
  } catch (const std::invalid_argument& error) {
    refuse(error.what());
  } catch (const std::runtime_error& error) {
    refuse(error.what());
  }
}

std::unordered_set<std::string> words_of_list(std::string_view argument, std::string_view list) {
  std::unordered_set<std::string> words;
  std::size_t start = 0;
  while (start < list.size()) {
    const std::size_t space = list.find(' ', start);
    const std::size_t end = space == std::string_view::npos ? list.size() : space;
    try {
      std::string word = list_word(list.substr(start, end - start));
      if (!word.empty()) words.insert(std::move(word));
    } catch (const std::invalid_argument& error) {
      refuse("tokenizer argument '" + std::string(argument) + "': " + error.what());
    }
    start = end + 1;
  }
  return words;
}

std::unordered_set<std::string> words_of(const WordArgument& argument, std::string_view name,
                                         std::string_view value, WordFiles files) {
  if (argument.source == Source::kList) return words_of_list(name, value);
  if (files == WordFiles::kRefuse) {
    refuse("tokenizer argument '" + std::string(name) + "' names the file '" + std::string(value) +
           "', and this connection reads no word files");
  }
  return words_of_file(value);
}

}  // namespace

EnglishAnalyzerOptions tokenizer_options(std::span<const std::string_view> arguments,
                                         WordFiles files) {
  EnglishAnalyzerOptions options;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string_view argument = arguments[index];
    if (apply_switch(argument, options)) continue;
    const WordArgument word_argument = find_word_argument(argument);
    if (word_argument.option == nullptr) {
      refuse("unknown tokenizer argument '" + std::string(argument) + "'");
    }
    if (index + 1 == arguments.size()) {
      const std::string_view needed =
          word_argument.source == Source::kFile ? "a file name" : "a list of words";
      refuse("tokenizer argument '" + std::string(argument) + "' needs " + std::string(needed) +
             " after it");
    }
    options.*word_argument.option->words =
        words_of(word_argument, argument, arguments[++index], files);
    // Stop words of one's own replace the built-in ones.
    if (word_argument.option->words == &EnglishAnalyzerOptions::stop_words) {
      options.use_default_stop_words = false;
    }
  }
  return options;
}

}  // namespace wordmill::sqlite
