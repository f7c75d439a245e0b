#include "tokenizer_arguments.h"

#include <string>

namespace wordmill::sqlite {

EnglishAnalyzerOptions tokenizer_options(std::span<const std::string_view> arguments,
                                         WordFiles files) {
  try {
    return options_from_tokenizer_arguments(arguments, files);
  } catch (const EnglishOptionError& error) {
    throw TokenizerArgumentError(std::string("wordmill: ") + error.what());
  }
}

}  // namespace wordmill::sqlite
