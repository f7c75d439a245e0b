// The options of the English analyzer, the one table of them, and their one
// codec: the tokenizer-argument text an FTS5 table (and so an index) is made
// with, and the {name: value} settings that keywords, a configuration's
// `[analyzer]` table and the command's flags give. Every tool reads and
// writes options here, so that a rule or a message stands once.
//
//   wordmill::EnglishAnalyzerOptions options;
//   options.stem_overrides = {{"news", "news"}};
//   const std::string text = wordmill::tokenizer_text(options);
//   // "wordmill word_parts ... stem_override_list 'news news'"
//   options == wordmill::options_from_tokenizer_text(text);   // true
#pragma once

#include <array>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace wordmill {

/// The stemmers EnglishAnalyzerOptions::stemmer may name, the default first.
/// A new stemmer is a name here and its case in the chain's dispatch
/// (src/analysis/english_chain.cpp).
inline constexpr std::array<std::string_view, 2> kStemmerNames{"porter", "porter2"};

/// Options of EnglishAnalyzer. The defaults stand here and nowhere else;
/// kEnglishAnalyzerOptions names and explains each field.
struct EnglishAnalyzerOptions {
  bool unicode_normalization = true;
  bool lowercase = true;
  bool english_possessive = true;
  bool stop_filter = true;
  bool stemming = true;
  bool ascii_folding = false;
  bool use_default_stop_words = true;
  std::unordered_set<std::string> stop_words{};
  std::unordered_set<std::string> stem_exclusion_set{};
  bool split_word_parts = false;
  bool split_at_joiners = false;
  bool unify_apostrophes = false;
  std::string stemmer{kStemmerNames[0]};
  std::unordered_map<std::string, std::string> stem_overrides{};

  bool operator==(const EnglishAnalyzerOptions&) const = default;
};

/// What an option holds: a switch (bool), a set of words, a choice among
/// named values (a string), or a mapping of word to word.
enum class EnglishOptionKind { kSwitch, kWords, kChoice, kMapping };

/// One field of EnglishAnalyzerOptions as the tools that set options name it.
/// kEnglishAnalyzerOptions is the one list of them: the Python keywords and
/// the pickled state, the `[analyzer]` keys of a configuration file, the
/// command's flags, the tokenizer's arguments and the stages that
/// `wordmill explain` shows are all made from it.
struct EnglishAnalyzerOption {
  /// The field's name: the Python keyword and the configuration key.
  std::string_view name{};
  EnglishOptionKind kind = EnglishOptionKind::kSwitch;
  /// The field, of the member of its kind; the others are nullptr.
  bool EnglishAnalyzerOptions::*flag = nullptr;
  std::unordered_set<std::string> EnglishAnalyzerOptions::*words = nullptr;
  std::string EnglishAnalyzerOptions::*choice = nullptr;
  std::unordered_map<std::string, std::string> EnglishAnalyzerOptions::*mapping = nullptr;
  /// A choice's values.
  std::span<const std::string_view> choices{};
  /// The stage of the chain the option switches on, as `wordmill explain`
  /// names its column, and the stage's place after the tokenizer (1 first);
  /// "" and 0 for an option that only changes another's stage.
  std::string_view stage{};
  int stage_order = 0;
  /// The tokenizer's argument: a switch's own (`no_` before it turns it
  /// off; also the command's `--` flag), a choice's name before its value,
  /// a word set's or a mapping's inline list.
  std::string_view argument{};
  /// The tokenizer argument of a word set or a mapping that names a list
  /// file (also the configuration's key of files and the command's flag of
  /// one); "" otherwise.
  std::string_view file_argument{};
  /// The word of one entry, for messages ("stop word") and, for a word set
  /// or a mapping, the command's flag of one entry.
  std::string_view entry{};
  std::string_view entry_flag{};
  /// One line of help, without the default.
  std::string_view help{};
};

namespace detail {

constexpr EnglishAnalyzerOption switch_option(std::string_view name,
                                              bool EnglishAnalyzerOptions::*flag,
                                              std::string_view stage, int stage_order,
                                              std::string_view argument, std::string_view help) {
  EnglishAnalyzerOption option{name, EnglishOptionKind::kSwitch};
  option.flag = flag;
  option.stage = stage;
  option.stage_order = stage_order;
  option.argument = argument;
  option.help = help;
  return option;
}

constexpr EnglishAnalyzerOption words_option(
    std::string_view name, std::unordered_set<std::string> EnglishAnalyzerOptions::*words,
    std::string_view stage, int stage_order, std::string_view argument,
    std::string_view file_argument, std::string_view entry, std::string_view entry_flag,
    std::string_view help) {
  EnglishAnalyzerOption option{name, EnglishOptionKind::kWords};
  option.words = words;
  option.stage = stage;
  option.stage_order = stage_order;
  option.argument = argument;
  option.file_argument = file_argument;
  option.entry = entry;
  option.entry_flag = entry_flag;
  option.help = help;
  return option;
}

constexpr EnglishAnalyzerOption choice_option(std::string_view name,
                                              std::string EnglishAnalyzerOptions::*choice,
                                              std::span<const std::string_view> choices,
                                              std::string_view argument, std::string_view help) {
  EnglishAnalyzerOption option{name, EnglishOptionKind::kChoice};
  option.choice = choice;
  option.choices = choices;
  option.argument = argument;
  option.entry = name;
  option.help = help;
  return option;
}

constexpr EnglishAnalyzerOption mapping_option(
    std::string_view name,
    std::unordered_map<std::string, std::string> EnglishAnalyzerOptions::*mapping,
    std::string_view argument, std::string_view file_argument, std::string_view entry,
    std::string_view entry_flag, std::string_view help) {
  EnglishAnalyzerOption option{name, EnglishOptionKind::kMapping};
  option.mapping = mapping;
  option.argument = argument;
  option.file_argument = file_argument;
  option.entry = entry;
  option.entry_flag = entry_flag;
  option.help = help;
  return option;
}

}  // namespace detail

/// Every option in the order of the record's fields, which is the order of
/// the pickled state and of the tokenizer text.
inline constexpr std::array<EnglishAnalyzerOption, 14> kEnglishAnalyzerOptions{{
    detail::switch_option("unicode_normalization", &EnglishAnalyzerOptions::unicode_normalization,
                          "normalization", 3, "normalize", "NFKC-normalize tokens"),
    detail::switch_option("lowercase", &EnglishAnalyzerOptions::lowercase, "lowercase", 5,
                          "lowercase", "lowercase tokens"),
    detail::switch_option("english_possessive", &EnglishAnalyzerOptions::english_possessive,
                          "possessive", 4, "possessive", "strip a trailing 's from tokens"),
    detail::switch_option("stop_filter", &EnglishAnalyzerOptions::stop_filter, "stop_words", 6,
                          "stop", "remove stop words"),
    detail::switch_option("stemming", &EnglishAnalyzerOptions::stemming, "stemming", 8, "stem",
                          "stem tokens that are not keywords"),
    detail::switch_option("ascii_folding", &EnglishAnalyzerOptions::ascii_folding, "folding", 9,
                          "fold", "fold tokens to ASCII, caf\u00e9 to cafe"),
    detail::switch_option("use_default_stop_words", &EnglishAnalyzerOptions::use_default_stop_words,
                          "", 0, "default_stop_words",
                          "use the 33 built-in English stop words and ignore stop_words"),
    detail::words_option("stop_words", &EnglishAnalyzerOptions::stop_words, "", 0, "stop_word_list",
                         "stop_words", "stop word", "stop_word",
                         "the stop words, which replace the built-in ones"),
    detail::words_option("stem_exclusion_set", &EnglishAnalyzerOptions::stem_exclusion_set,
                         "keyword_marks", 7, "stem_exclusion_list", "stem_exclusions",
                         "stem exclusion", "keep",
                         "words whose tokens are marked keyword and not stemmed"),
    detail::switch_option("split_word_parts", &EnglishAnalyzerOptions::split_word_parts,
                          "word_parts", 1, "split_word_parts",
                          "split tokens into their word parts at _, . and case and digit "
                          "changes, fix_memory_leak to fix memory leak"),
    detail::switch_option("split_at_joiners", &EnglishAnalyzerOptions::split_at_joiners, "", 0,
                          "split_at_joiners",
                          "also split word parts at @ and at an apostrophe between letters "
                          "(not before a final s), jloup@gzip.org to jloup gzip org, gzip'd to "
                          "gzip d; needs split_word_parts"),
    detail::switch_option("unify_apostrophes", &EnglishAnalyzerOptions::unify_apostrophes,
                          "apostrophes", 2, "unify_apostrophes",
                          "read \u2019 and \uFF07 in tokens as the apostrophe ', don\u2019t as "
                          "don't"),
    detail::choice_option("stemmer", &EnglishAnalyzerOptions::stemmer, kStemmerNames, "stemmer",
                          "the stemming algorithm"),
    detail::mapping_option("stem_overrides", &EnglishAnalyzerOptions::stem_overrides,
                           "stem_override_list", "stem_overrides", "stem override", "stem_override",
                           "words and the stems they get instead of the stemmer's, news to news"),
}};

/// The row of the option called `name`, or nullptr.
const EnglishAnalyzerOption* find_english_option(std::string_view name) noexcept;

/// An option that cannot be set as asked: an unknown name, a value of the
/// wrong kind (EnglishOptionKindError), a value not allowed, or a word
/// that can never be a token. `option()` is the name at fault ("" for a
/// tokenizer argument the table does not know).
class EnglishOptionError : public std::invalid_argument {
 public:
  EnglishOptionError(std::string option, const std::string& message)
      : std::invalid_argument(message), option_(std::move(option)) {}
  const std::string& option() const noexcept { return option_; }

 private:
  std::string option_;
};

/// A value of the wrong kind for its option (a list for a switch).
class EnglishOptionKindError : public EnglishOptionError {
 public:
  using EnglishOptionError::EnglishOptionError;
};

/// What a value of the option must be, as messages say it: "a bool", "a
/// collection of str", "one of 'porter'", "a mapping of str to str".
std::string expected_value(const EnglishAnalyzerOption& option);

/// The message of a value of the wrong kind, `got` naming what was given:
/// "stemming must be a bool, not int".
std::string wrong_kind_message(const EnglishAnalyzerOption& option, std::string_view got);

/// One option's value as a {name: value} mapping gives it.
using EnglishOptionValue = std::variant<bool, std::string, std::unordered_set<std::string>,
                                        std::unordered_map<std::string, std::string>>;

/// `base` with the settings given set, by the rules every surface shares:
/// stop words given replace the built-in ones (so they turn
/// use_default_stop_words off, and are refused with it given true),
/// split_word_parts given false turns split_at_joiners off unless that is
/// given too, a choice takes only its named values. Throws
/// EnglishOptionError for an unknown name, a wrong kind, a value not allowed
/// or options that cannot go together (check_english_options).
EnglishAnalyzerOptions english_options_from(
    std::span<const std::pair<std::string, EnglishOptionValue>> settings,
    EnglishAnalyzerOptions base = {});

/// Refuses options that cannot go together: split_at_joiners without
/// split_word_parts, whose cuts it adds to. english_options_from, the
/// tokenizer's arguments, tokenizer_text and EnglishAnalyzer all check it,
/// so that a record made field by field is refused where it is used.
void check_english_options(const EnglishAnalyzerOptions& options);

/// Whether FTS5 should use the word files a tokenizer text names.
enum class WordFiles { kRead, kRefuse };

/// The options the tokenizer arguments ask for (those after the tokenizer's
/// name, dequoted), starting from the defaults; a later argument overrides
/// an earlier one. Throws EnglishOptionError, its message naming the
/// argument or the file.
EnglishAnalyzerOptions options_from_tokenizer_arguments(std::span<const std::string_view> arguments,
                                                        WordFiles files = WordFiles::kRead);

/// The `tokenize` text of an FTS5 table analyzed with `options` (without
/// SQL quotes): "wordmill", every switch and choice, then the stop words
/// (when the built-in ones are not used), the exclusions and the overrides
/// inline, each list sorted. The same options always give the same text.
/// Throws EnglishOptionError for a word that can never be a token (empty,
/// or holding whitespace or a control character): it could not be told
/// apart in a list.
std::string tokenizer_text(const EnglishAnalyzerOptions& options);

/// The words of a `tokenize` text as FTS5 splits it: barewords, and
/// strings in '', "", `` or [] quotes, a doubled quote inside standing for
/// itself. Throws EnglishOptionError for a text FTS5 would not split.
std::vector<std::string> split_tokenizer_text(std::string_view text);

/// The options of a `tokenize` text of the wordmill tokenizer, read as the
/// tokenizer reads it but without reading files: what tokenizer_text wrote
/// gives back the options written. Throws EnglishOptionError.
EnglishAnalyzerOptions options_from_tokenizer_text(std::string_view text);

}  // namespace wordmill
