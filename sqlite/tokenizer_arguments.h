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
//   stop_word_list 'WORD WORD ...'      stop_words (and no_default_stop_words)
//   stem_exclusion_list 'WORD WORD ...' stem_exclusion_set
//   split_word_parts | no_split_word_parts     split_word_parts
//   unify_apostrophes | no_unify_apostrophes   unify_apostrophes
//
// The switches and the word sets are those of wordmill::kEnglishAnalyzerOptions,
// whose `argument` and `file_argument` name them here.
//
// A FILE is a word list as wordmill/word_list.h reads it: one word a line,
// '#' comments, at most kMaxWordListBytes, a regular file only. A list is
// the one argument after its name (FTS5 dequotes a quoted one), holding the
// words separated by ASCII spaces, so that an index needs no file beside it;
// an empty list holds no words.
#pragma once

#include <span>
#include <stdexcept>
#include <string_view>

#include "wordmill/english_analyzer.h"

namespace wordmill::sqlite {

/// An argument the directive cannot take, or a word file that cannot be read;
/// the message names the argument or the file.
class TokenizerArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

/// Whether `stop_words FILE` and `stem_exclusions FILE` may read their file.
/// A program that opens databases it did not make refuses them: the file is
/// one the database's maker chose, read with the program's permissions.
enum class WordFiles { kRead, kRefuse };

/// The options the arguments ask for, starting from the defaults; a later
/// argument overrides an earlier one. Throws TokenizerArgumentError.
EnglishAnalyzerOptions tokenizer_options(std::span<const std::string_view> arguments,
                                         WordFiles files = WordFiles::kRead);

}  // namespace wordmill::sqlite
