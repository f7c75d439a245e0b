/*
 * Converts the analyzer's options between the struct the analyzer takes and three outside forms:
 * named typed settings, a tokenizer's argument list, and a single line of tokenizer text. The
 * table `kEnglishAnalyzerOptions` drives these conversions: an entry's kind says which of its
 * member pointers (flag, choice, words or mapping) reaches the field. Tokenizer text is split into
 * words, stripped of the tokenizer's name and then read as arguments, so both ways in end in
 * options that `check_english_options` has passed. Writing checks the words and choices it puts
 * down, so that reading gives the same options back.
 */
#include "wordmill/english_analyzer_options.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "wordmill/word_list.h"

namespace wordmill {
namespace {

constexpr std::string_view kTokenizerName = "wordmill";
// Put before a switch's argument to turn it off; `tokenizer_text` writes it and `switch_of` strips
// it.
constexpr std::string_view kOff = "no_";

// A word as messages show it: quoted, its ASCII controls escaped (a NUL
// would end what() there), as Python's repr shows them.
std::string quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown = "'";
  for (const char byte : text) {
    // Where char is signed, a UTF-8 byte from 0x80 up is negative: it would pass for a control
    // below 0x20 and index `kHex` out of range.
    const auto code = static_cast<unsigned char>(byte);
    if (byte == '\n') {
      shown += "\\n";
    } else if (byte == '\t') {
      shown += "\\t";
    } else if (byte == '\r') {
      shown += "\\r";
    } else if (code < 0x20 || code == 0x7F) {
      shown += "\\x";
      // High half first, two digits each time: the byte 0x1B shows as \x1b.
      shown += kHex[code >> 4];
      shown += kHex[code & 0xF];
    } else {
      shown += byte;
    }
  }
  return shown + "'";
}

// `option` is empty when the fault lies in the tokenizer's arguments or text and not in a named
// option. Since this never returns, callers may use a looked-up pointer right after the null check
// that calls it.
[[noreturn]] void refuse(std::string_view option, const std::string& message) {
  throw EnglishOptionError(std::string(option), message);
}

std::string choices_text(const EnglishAnalyzerOption& option) {
  std::string text;
  for (const std::string_view choice : option.choices) {
    if (!text.empty()) text += ", ";
    text += quoted(choice);
  }
  return text;
}

bool is_choice(const EnglishAnalyzerOption& option, std::string_view value) {
  return std::find(option.choices.begin(), option.choices.end(), value) != option.choices.end();
}

// `what` is how the caller's user named the setting: the option's own name, or the quoted
// tokenizer argument. The error carries the option's name either way.
[[noreturn]] void refuse_choice(const EnglishAnalyzerOption& option, std::string_view what,
                                std::string_view value) {
  refuse(option.name,
         std::string(what) + " must be one of " + choices_text(option) + ", not " + quoted(value));
}

// A word of a list that the tokenizer text holds: one that could be a token,
// so that it can stand between the spaces that separate a list's words.
void check_token_word(const EnglishAnalyzerOption& option, const std::string& word) {
  if (word.empty()) {
    refuse(option.name, std::string(option.entry) + " '' is empty and can never match a token");
  }
  // Passes only if `list_word`, which also reads the words of a list, gives the word back
  // unchanged. When it throws, `clean` stays false, so a changed word and a refused one end in the
  // same message.
  bool clean = false;
  try {
    clean = list_word(word) == word;
  } catch (const std::invalid_argument&) {
  }
  if (!clean) {
    refuse(option.name, std::string(option.entry) + " " + quoted(word) +
                            " holds whitespace or a control character and can never match a "
                            "token");
  }
}

// The stop words' rule, the same for every surface: stop words of one's own
// replace the built-in ones, and so cannot go with them asked for.
void set_stop_words(EnglishAnalyzerOptions& options, std::unordered_set<std::string> words) {
  options.stop_words = std::move(words);
  options.use_default_stop_words = false;
}

// ---------------------------------------------------------- tokenizer text

std::string list_argument(const std::vector<std::string>& words) {
  // Writes the words as one quoted argument: don't and stop become 'don''t stop', and
  // `split_tokenizer_text` undoes the doubling. The text already holds the opening quote, so
  // `first`, not an empty text, tells whether a space is due.
  std::string text = "'";
  bool first = true;
  for (const std::string& word : words) {
    if (!first) text += ' ';
    first = false;
    for (const char byte : word) {
      // FTS5 takes only single quotes around an argument of a tokenize directive.
      if (byte == '\'') text += '\'';
      text += byte;
    }
  }
  return text + "'";
}

// Keeps the words' order and repeats, which a mapping's list needs for its pairs. `argument`
// serves only the error message.
std::vector<std::string> list_items(std::string_view argument, std::string_view list) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start < list.size()) {
    const std::size_t space = list.find(' ', start);
    const std::size_t end = space == std::string_view::npos ? list.size() : space;
    try {
      std::string word = list_word(list.substr(start, end - start));
      // A piece that `list_word` reduces to nothing is dropped here, before a mapping's words are
      // counted and paired.
      if (!word.empty()) items.push_back(std::move(word));
    } catch (const std::invalid_argument& error) {
      refuse("", "tokenizer argument " + quoted(argument) + ": " + error.what());
    }
    // After the last word this is one past the list's size, which the loop's condition ends on
    // before `substr` could see it.
    start = end + 1;
  }
  return items;
}

// A table's schema names the file, and a database may come from anyone: the
// library's reader is the one that refuses devices, FIFOs and files too
// large to be lists.
template <typename Read>
auto read_list_file(std::string_view path, Read&& read) {
  // The return type is whatever `read` gives, a set or a map. Two handlers are needed because
  // std::invalid_argument is a std::logic_error, not a std::runtime_error; both become option
  // errors with no option name, and other exceptions pass through.
  try {
    return read(std::string(path));
  } catch (const std::invalid_argument& error) {
    refuse("", error.what());
  } catch (const std::runtime_error& error) {
    refuse("", error.what());
  }
}

// Sets `on` even when it returns nullptr, so the caller reads it only after a match. The result
// points into the option table.
const EnglishAnalyzerOption* switch_of(std::string_view argument, bool& on) {
  on = !argument.starts_with(kOff);
  const std::string_view name = on ? argument : argument.substr(kOff.size());
  for (const EnglishAnalyzerOption& option : kEnglishAnalyzerOptions) {
    // Switches alone can be matched, so the prefix before the argument of a list or a choice finds
    // nothing here.
    if (option.kind == EnglishOptionKind::kSwitch && option.argument == name) return &option;
  }
  return nullptr;
}

}  // namespace

// Looks up the option's name, as settings use it, and not its tokenizer argument, which is a
// separate field. Returns nullptr for an unknown name.
const EnglishAnalyzerOption* find_english_option(std::string_view name) noexcept {
  for (const EnglishAnalyzerOption& option : kEnglishAnalyzerOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

std::string expected_value(const EnglishAnalyzerOption& option) {
  switch (option.kind) {
    case EnglishOptionKind::kSwitch:
      return "a bool";
    case EnglishOptionKind::kWords:
      return "a collection of str";
    case EnglishOptionKind::kChoice:
      return "one of " + choices_text(option);
    case EnglishOptionKind::kMapping:
      return "a mapping of str to str";
  }
  return {};
}

std::string wrong_kind_message(const EnglishAnalyzerOption& option, std::string_view got) {
  return std::string(option.name) + " must be " + expected_value(option) + ", not " +
         std::string(got);
}

// Looks at the combined options, so it belongs after the last setting is applied: a check made
// midway would refuse a valid pair whose joiners' switch happens to come first.
void check_english_options(const EnglishAnalyzerOptions& options) {
  if (options.split_at_joiners && !options.split_word_parts) {
    refuse("split_at_joiners", "split_at_joiners needs split_word_parts, whose cuts it adds to");
  }
}

// `base` supplies whatever the settings leave out. It is a copy, so a throw midway leaves the
// caller's options as they were. Settings apply in order, the last of a repeated name winning;
// rules that span two settings wait until after the loop, so their order does not matter there.
EnglishAnalyzerOptions english_options_from(
    std::span<const std::pair<std::string, EnglishOptionValue>> settings,
    EnglishAnalyzerOptions base) {
  // Indexed by the variant's alternative, so the order must stay that of `EnglishOptionValue`, as
  // must the numbers in `fits` below.
  static constexpr std::array<std::string_view, 4> kKindNames{"bool", "str", "set", "dict"};
  // These point into `settings` and stay null when the option is not given, which tells a value
  // asked for from one that `base` brought along.
  const std::pair<std::string, EnglishOptionValue>* stop_words = nullptr;
  const std::pair<std::string, EnglishOptionValue>* use_default = nullptr;
  bool parts_turned_off = false;
  bool joiners_given = false;
  for (const auto& setting : settings) {
    const EnglishAnalyzerOption* option = find_english_option(setting.first);
    if (option == nullptr)
      refuse(setting.first, "unknown analyzer option " + quoted(setting.first));
    const auto& value = setting.second;
    // The kind and the held alternative must agree before the switch below, whose std::get calls
    // would otherwise throw std::bad_variant_access.
    const bool fits = (option->kind == EnglishOptionKind::kSwitch && value.index() == 0) ||
                      (option->kind == EnglishOptionKind::kChoice && value.index() == 1) ||
                      (option->kind == EnglishOptionKind::kWords && value.index() == 2) ||
                      (option->kind == EnglishOptionKind::kMapping && value.index() == 3);
    if (!fits) {
      throw EnglishOptionKindError(std::string(option->name),
                                   wrong_kind_message(*option, kKindNames[value.index()]));
    }
    switch (option->kind) {
      case EnglishOptionKind::kSwitch:
        base.*option->flag = std::get<bool>(value);
        if (option->flag == &EnglishAnalyzerOptions::use_default_stop_words) use_default = &setting;
        // Follows the last value given: false and then true leaves the word parts on and the
        // joiners' switch alone.
        if (option->flag == &EnglishAnalyzerOptions::split_word_parts) {
          parts_turned_off = !std::get<bool>(value);
        }
        if (option->flag == &EnglishAnalyzerOptions::split_at_joiners) joiners_given = true;
        break;
      case EnglishOptionKind::kChoice:
        if (!is_choice(*option, std::get<std::string>(value))) {
          refuse_choice(*option, option->name, std::get<std::string>(value));
        }
        base.*option->choice = std::get<std::string>(value);
        break;
      case EnglishOptionKind::kWords:
        base.*option->words = std::get<std::unordered_set<std::string>>(value);
        if (option->words == &EnglishAnalyzerOptions::stop_words) stop_words = &setting;
        break;
      case EnglishOptionKind::kMapping:
        // Stems are checked like the words, because both stand in one space-separated list in the
        // tokenizer text.
        for (const auto& [word, stem] : std::get<3>(value)) {
          check_token_word(*option, word);
          check_token_word(*option, stem);
        }
        base.*option->mapping = std::get<3>(value);
        break;
    }
  }
  if (stop_words != nullptr) {
    // Refuses only when the settings themselves ask for the built-in words. A true that comes from
    // `base` is simply turned off below.
    if (use_default != nullptr && std::get<bool>(use_default->second)) {
      refuse("stop_words", "stop words are not used when use_default_stop_words is true");
    }
    // The set passes through a by-value parameter and back into its own field, so what this
    // changes is the flag for the built-in words.
    set_stop_words(base, std::move(base.stop_words));
  }
  // The joiners' cuts are word-part cuts: turning the word parts off takes
  // them along (an index's default has both on), unless they are asked for,
  // which check_english_options then refuses.
  if (parts_turned_off && !joiners_given) base.split_at_joiners = false;
  // Judges settings and `base` together: joiners asked for over a base without word parts are
  // refused, unless the settings turn the parts on too.
  check_english_options(base);
  return base;
}

// Starts from the default options. A switch takes one argument; any other option takes two, its
// name and then its value.
EnglishAnalyzerOptions options_from_tokenizer_arguments(std::span<const std::string_view> arguments,
                                                        WordFiles files) {
  EnglishAnalyzerOptions options;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string_view argument = arguments[index];
    bool on = true;
    if (const EnglishAnalyzerOption* option = switch_of(argument, on)) {
      options.*option->flag = on;
      continue;
    }
    const EnglishAnalyzerOption* found = nullptr;
    bool file = false;
    for (const EnglishAnalyzerOption& option : kEnglishAnalyzerOptions) {
      if (option.kind == EnglishOptionKind::kSwitch) continue;
      if (option.argument == argument) found = &option;
      // The list's own argument and its file form lead to the same option; `file` records which
      // was given and so how the value is read.
      if (!option.file_argument.empty() && option.file_argument == argument) {
        found = &option;
        file = true;
      }
      if (found != nullptr) break;
    }
    if (found == nullptr) refuse("", "unknown tokenizer argument " + quoted(argument));
    if (index + 1 == arguments.size()) {
      const std::string_view needed = file ? "a file name"
                                      : found->kind == EnglishOptionKind::kChoice
                                          ? "a value"
                                          : "a list of words";
      refuse("", "tokenizer argument " + quoted(argument) + " needs " + std::string(needed) +
                     " after it");
    }
    // Steps over the value, so that the loop's own increment lands on the next option's name.
    const std::string_view value = arguments[++index];
    // Comes before the switch below, so that a refused file is never opened.
    if (file && files == WordFiles::kRefuse) {
      refuse("", "tokenizer argument " + quoted(argument) + " names the file " + quoted(value) +
                     ", and this connection reads no word files");
    }
    switch (found->kind) {
      // Not reached, since the search above skips switches; it completes the cases of the enum.
      case EnglishOptionKind::kSwitch:
        break;
      case EnglishOptionKind::kChoice:
        if (!is_choice(*found, value)) {
          refuse_choice(*found, "tokenizer argument " + quoted(argument), value);
        }
        options.*found->choice = std::string(value);
        break;
      case EnglishOptionKind::kWords: {
        std::unordered_set<std::string> words;
        if (file) {
          words =
              read_list_file(value, [](const std::string& path) { return read_word_list(path); });
        } else {
          // An empty list gives an empty set, which for stop words still replaces the built-in
          // ones.
          for (std::string& word : list_items(argument, value)) words.insert(std::move(word));
        }
        if (found->words == &EnglishAnalyzerOptions::stop_words) {
          set_stop_words(options, std::move(words));
        } else {
          options.*found->words = std::move(words);
        }
        break;
      }
      case EnglishOptionKind::kMapping: {
        std::unordered_map<std::string, std::string> mapping;
        if (file) {
          mapping = read_list_file(
              value, [](const std::string& path) { return read_stem_override_list(path); });
        } else {
          const std::vector<std::string> items = list_items(argument, value);
          // Words alternate with their stems: the items a b c d map a to b and c to d. The even
          // count is also what keeps `k + 1` in range below.
          if (items.size() % 2 != 0) {
            refuse("", "tokenizer argument " + quoted(argument) +
                           " needs a word and its stem for each entry, and its last word has none");
          }
          for (std::size_t k = 0; k < items.size(); k += 2) {
            // A word listed twice keeps its last stem.
            mapping.insert_or_assign(items[k], items[k + 1]);
          }
        }
        options.*found->mapping = std::move(mapping);
        break;
      }
    }
  }
  check_english_options(options);
  return options;
}

// Writes switches and choices even at their defaults, so the text reads back the same without
// leaning on what the defaults are. Lists gather apart and follow them. File arguments are never
// written, which is why the reader can refuse them.
std::string tokenizer_text(const EnglishAnalyzerOptions& options) {
  // Options that would not read back.
  check_english_options(options);
  std::string text(kTokenizerName);
  std::string lists;
  for (const EnglishAnalyzerOption& option : kEnglishAnalyzerOptions) {
    switch (option.kind) {
      case EnglishOptionKind::kSwitch:
        text += ' ';
        if (!(options.*option.flag)) text += kOff;
        text += option.argument;
        break;
      case EnglishOptionKind::kChoice: {
        const std::string& value = options.*option.choice;
        // A value outside the choices would not read back.
        if (!is_choice(option, value)) refuse_choice(option, option.name, value);
        text += ' ';
        text += option.argument;
        text += ' ';
        text += value;
        break;
      }
      case EnglishOptionKind::kWords: {
        // The stop words' list also turns the built-in ones off, so it
        // stands even when empty; they are unused, and left out, with the
        // built-in ones on. No exclusions need no list.
        const bool is_stop_words = option.words == &EnglishAnalyzerOptions::stop_words;
        if (is_stop_words ? options.use_default_stop_words : (options.*option.words).empty()) {
          break;
        }
        // An unordered set's iteration order is unspecified; sorting gives equal options equal
        // text.
        const std::set<std::string> sorted((options.*option.words).begin(),
                                           (options.*option.words).end());
        // A word with a space inside would come back as two, so it is refused here and not
        // written.
        for (const std::string& word : sorted) check_token_word(option, word);
        lists += ' ';
        lists += option.argument;
        lists += ' ';
        lists += list_argument({sorted.begin(), sorted.end()});
        break;
      }
      case EnglishOptionKind::kMapping: {
        if ((options.*option.mapping).empty()) break;
        const std::map<std::string, std::string> sorted((options.*option.mapping).begin(),
                                                        (options.*option.mapping).end());
        // Flattened to word, stem, word, stem, the order in which the reader pairs them: mice with
        // the stem mouse is written 'mice mouse'.
        std::vector<std::string> items;
        for (const auto& [word, stem] : sorted) {
          check_token_word(option, word);
          check_token_word(option, stem);
          items.push_back(word);
          items.push_back(stem);
        }
        lists += ' ';
        lists += option.argument;
        lists += ' ';
        lists += list_argument(items);
        break;
      }
    }
  }
  return text + lists;
}

// Returns the words with their quotes removed, the tokenizer's name still among them. Blank text
// gives an empty vector.
std::vector<std::string> split_tokenizer_text(std::string_view text) {
  const auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  // Bytes from 0x80 up count as bare, so UTF-8 words outside ASCII need no quotes.
  const auto is_bare = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
           (byte >= 'A' && byte <= 'Z') || byte == '_' || byte == 0x1A;
  };
  std::vector<std::string> words;
  std::size_t at = 0;
  while (true) {
    while (at < text.size() && is_space(text[at])) ++at;
    if (at == text.size()) break;
    const char open = text[at];
    if (open == '\'' || open == '"' || open == '`' || open == '[') {
      // A bracket closes with its counterpart, the other quotes with themselves.
      const char close = open == '[' ? ']' : open;
      std::string word;
      ++at;
      while (true) {
        if (at == text.size()) refuse("", "the tokenizer text holds a quote that is not closed");
        if (text[at] == close) {
          // A doubled closing quote stands for one and the word goes on: 'don''t' gives don't. A
          // pair with nothing inside gives an empty word, which is kept, because an empty stop
          // word list is written that way.
          if (at + 1 < text.size() && text[at + 1] == close) {
            word += close;
            at += 2;
            continue;
          }
          ++at;
          break;
        }
        word += text[at++];
      }
      words.push_back(std::move(word));
    } else {
      const std::size_t start = at;
      while (at < text.size() && is_bare(text[at])) ++at;
      // No bare character at all, as at a comma or a hyphen; the message shows the byte that
      // stopped it.
      if (at == start) {
        refuse("", "the tokenizer text holds " + quoted(text.substr(at, 1)) +
                       ", which is neither a word nor a quote");
      }
      words.emplace_back(text.substr(start, at - start));
    }
    // Both kinds of word must end at a space or the text's end, so a quote right after a bare
    // word, or a hyphen inside one, is refused.
    if (at < text.size() && !is_space(text[at])) {
      refuse("", "the tokenizer text holds words not separated by a space");
    }
  }
  return words;
}

EnglishAnalyzerOptions options_from_tokenizer_text(std::string_view text) {
  const std::vector<std::string> words = split_tokenizer_text(text);
  // The emptiness test comes first because `front()` needs a word, as does the `begin() + 1`
  // below.
  if (words.empty() || words.front() != kTokenizerName) {
    refuse("", "the tokenizer text does not name the wordmill tokenizer");
  }
  // These views point into `words`, which outlives the call that reads them.
  const std::vector<std::string_view> arguments(words.begin() + 1, words.end());
  return options_from_tokenizer_arguments(arguments, WordFiles::kRefuse);
}

}  // namespace wordmill
