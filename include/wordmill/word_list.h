// Word lists: the stop words or stem exclusions of an analyzer, written one
// word a line, and its stem overrides, one `word => stem` a line. Every
// tool of the library reads them here, so that a list means the same to the
// command line, the configuration, Python and SQLite.
//
//   wordmill::EnglishAnalyzerOptions options;
//   options.use_default_stop_words = false;
//   options.stop_words = wordmill::read_word_list("stop.txt");
//   const std::string word = wordmill::list_word(" the ");  // "the"
//
// A list is UTF-8 text; lines end at '\n'. Each line is trimmed of Unicode
// white space (so the CR of a CRLF line end goes too); blank lines are
// skipped, and so is a line whose first character left is '#'. What is left
// of a line is one word, which may hold no white space and no control
// character: such a word could never be a token of the analyzer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace wordmill {

/// The most bytes read_word_list reads of a file (64 MiB).
inline constexpr std::size_t kMaxWordListBytes = std::size_t{64} << 20;

/// The words of the word-list file at `path`. Only a regular file is read,
/// so that a path naming a device or a FIFO fails at once instead of
/// reading forever or waiting for a writer. Throws std::runtime_error when
/// the file cannot be opened or read, is not a regular file or holds more
/// than kMaxWordListBytes; std::invalid_argument when its text is not valid
/// UTF-8 or a word holds white space or a control character. Each message
/// ends with ": " and the path, and names the line where a line is at fault.
std::unordered_set<std::string> read_word_list(const std::string& path);

/// The words of the word list `text`; `name` stands for it in messages,
/// where read_word_list gives the path. Throws std::invalid_argument as
/// read_word_list does for the text of a file.
std::unordered_set<std::string> parse_word_list(std::string_view text, std::string_view name);

/// The stem overrides of the list file at `path`: one `word => stem` a
/// line, trimmed, blank lines and '#' comments skipped as in a word list;
/// word and stem each one word as a word list's are, a later line winning
/// for a word given twice. Refused as read_word_list refuses, and a line
/// without both sides of its "=>" is a std::invalid_argument naming it.
std::unordered_map<std::string, std::string> read_stem_override_list(const std::string& path);

/// The stem overrides of the list `text`; `name` stands for it in messages.
std::unordered_map<std::string, std::string> parse_stem_override_list(std::string_view text,
                                                                      std::string_view name);

/// One word given by itself rather than in a list (a command-line option, an
/// entry of a configuration's list), trimmed as a line of a list is; "" when
/// nothing is left, which callers skip. Throws std::invalid_argument when
/// the word is not valid UTF-8 or what is left holds white space or a
/// control character. A '#' is no comment here: it is part of the word.
std::string list_word(std::string_view word);

}  // namespace wordmill
