// The arguments of an FTS5 `tokenize = 'wordmill ...'` directive, turned into
// the options of the analyzer the tokenizer runs. See docs/sqlite.md.
//
// The arguments are those of the library's one reader,
// wordmill::options_from_tokenizer_arguments, which reads what
// wordmill::tokenizer_text writes: every switch as its `argument` of
// wordmill::kEnglishAnalyzerOptions (`no_` before it turns it off), a
// choice as its argument and value (`stemmer porter`), a word set or a
// mapping as its inline list (`stop_word_list 'WORD WORD ...'`,
// `stem_override_list 'WORD STEM WORD STEM ...'`) or its list file
// (`stop_words FILE`, `stem_exclusions FILE`, `stem_overrides FILE`).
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

#include "wordmill/english_analyzer_options.h"

namespace wordmill::sqlite {

/// An argument the directive cannot take, or a word file that cannot be read;
/// the message names the argument or the file.
class TokenizerArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

/// Whether the arguments that name a list file may read it. A program that
/// opens databases it did not make refuses them: the file is one the
/// database's maker chose, read with the program's permissions.
using WordFiles = wordmill::WordFiles;

/// The options the arguments ask for, starting from the defaults; a later
/// argument overrides an earlier one. Throws TokenizerArgumentError.
EnglishAnalyzerOptions tokenizer_options(std::span<const std::string_view> arguments,
                                         WordFiles files = WordFiles::kRead);

}  // namespace wordmill::sqlite
