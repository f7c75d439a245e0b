// The arguments of an FTS5 `tokenize = 'wordmill ...'` directive, turned into
// the options of the analyzer the tokenizer runs. See docs/sqlite.md.
//
//   normalize | no_normalize            EnglishAnalyzerOptions::unicode_normalization
//   lowercase | no_lowercase            lowercase
//   possessive | no_possessive          english_possessive
//   stop | no_stop                      stop_filter
//   stem | no_stem                      stemming
//   fold | no_fold                      ascii_folding
//   default_stop_words | no_default_stop_words   use_default_stop_words
//   stop_words FILE                     stop_words (and no_default_stop_words)
//   stem_exclusions FILE                stem_exclusion_set
//
// A FILE holds one word a line; blank lines are skipped.
#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>

#include "wordmill/english_analyzer.h"

namespace wordmill::sqlite {

/// An argument the directive cannot take, or a word file that cannot be read;
/// the message names the argument or the file.
class TokenizerArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

/// The options the arguments ask for, starting from the defaults; a later
/// argument overrides an earlier one. Throws TokenizerArgumentError.
EnglishAnalyzerOptions tokenizer_options(std::span<const std::string_view> arguments);

/// The words of a file, one a line, without surrounding ASCII blanks (and so
/// without a CR of CRLF line ends); blank lines are skipped. The file is only
/// read. Throws TokenizerArgumentError when it cannot be opened or read.
std::unordered_set<std::string> read_word_file(const std::string& path);

}  // namespace wordmill::sqlite
