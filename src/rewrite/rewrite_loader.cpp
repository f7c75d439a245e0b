#include "wordmill/query/rewrite_loader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "analysis/ascii_internal.h"
#include "analysis/interruption_internal.h"
#include "analysis/regular_file_internal.h"
#include "analysis/utf8_internal.h"
#include "query/space_internal.h"

namespace wordmill::query {

RewriteLoadError::RewriteLoadError(std::string file, std::size_t line)
    : file_(std::make_shared<const std::string>(std::move(file))), line_(line) {}

RewriteLoadError::RewriteLoadError(std::string file, std::size_t line, RewriteLoadQuote quote,
                                   std::size_t quote_offset)
    : file_(std::make_shared<const std::string>(std::move(file))),
      line_(line),
      quote_(quote),
      quote_offset_(quote_offset) {}

RewriteRuleError::RewriteRuleError(const std::string& message, std::string file, std::size_t line)
    : RewriteRuleError(message, std::move(file), line, RewriteLoadQuote::kNothing, message.size()) {
}

RewriteRuleError::RewriteRuleError(const std::string& message, std::string file, std::size_t line,
                                   RewriteLoadQuote quote, std::size_t quote_offset)
    : std::invalid_argument(message),
      RewriteLoadError(std::move(file), line, quote, std::min(quote_offset, message.size())) {}

RewriteFileError::RewriteFileError(const std::string& message, std::string file, std::size_t line)
    : RewriteFileError(message, std::move(file), line, RewriteLoadQuote::kNothing, message.size()) {
}

RewriteFileError::RewriteFileError(const std::string& message, std::string file, std::size_t line,
                                   RewriteLoadQuote quote, std::size_t quote_offset)
    : std::runtime_error(message),
      RewriteLoadError(std::move(file), line, quote, std::min(quote_offset, message.size())) {}

namespace {

namespace fs = std::filesystem;

/// Where a statement starts: the key of its file (null for text given in
/// memory), which must stay alive while the place is used, and its 1-based
/// line. Line 0 is a failure that belongs to a file rather than a statement.
struct Place {
  const std::string* file = nullptr;
  std::size_t line = 0;
};

/// Messages quote statements and paths, which may hold NUL bytes; what() is
/// read up to the first one, so each is spelled `\x00` instead.
std::string without_nul(const std::string& message) {
  std::string text;
  text.reserve(message.size());
  for (const char byte : message) {
    if (byte == '\0') {
      text += "\\x00";
    } else {
      text += byte;
    }
  }
  return text;
}

std::string file_of(const Place& place) {
  return place.file == nullptr ? std::string() : *place.file;
}

/// A message of fixed text, and what it quotes after that text.
struct Message {
  std::string text;
  RewriteLoadQuote quote = RewriteLoadQuote::kNothing;
  std::size_t quote_offset = 0;

  Message(std::string fixed) : text(std::move(fixed)), quote_offset(text.size()) {}
  Message(const char* fixed) : Message(std::string(fixed)) {}
  Message(std::string_view fixed, RewriteLoadQuote what, std::string_view quoted)
      : quote(what), quote_offset(fixed.size()) {
    text.reserve(fixed.size() + quoted.size());
    text.append(fixed).append(quoted);
  }
};

/// Malformed text, a cycle or too deep an include.
[[noreturn]] void reject(const Message& message, const Place& place) {
  // The fixed text holds no NUL byte, so the quote still begins where it did.
  throw RewriteRuleError(without_nul(message.text), file_of(place), place.line, message.quote,
                         message.quote_offset);
}

/// A file that cannot be opened or read, or a load past a limit.
[[noreturn]] void unreadable(const Message& message, const Place& place) {
  throw RewriteFileError(without_nul(message.text), file_of(place), place.line, message.quote,
                         message.quote_offset);
}

/// A message that names the file at `key`.
Message naming(std::string_view fixed, const std::string& key) {
  return Message(fixed, RewriteLoadQuote::kPath, key);
}

constexpr std::string_view kIncludeKeyword = "include";

std::string_view trim_start(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && detail::is_space_byte(text[start])) {
    ++start;
  }
  return text.substr(start);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && detail::is_space_byte(text[end - 1])) {
    --end;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

/// The line feeds in text[from, to). Every load counts the lines of all its
/// text, a statement's worth at a time, by the analysis code's block count.
std::size_t count_line_feeds(std::string_view text, std::size_t from, std::size_t to) noexcept {
  return wordmill::detail::count_byte(text, from, to, '\n');
}

/// Appends `text` to `out` with every "#" comment cut off its line. The
/// line feeds that end comments are kept, so lines of the result are lines
/// of the text. `in_comment` carries a comment that runs on from one piece
/// of a file to the next, so a file can be cleaned piece by piece.
void append_without_comments(std::string& out, std::string_view text, bool& in_comment) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (in_comment) {
      const std::size_t line_end = text.find('\n', pos);
      if (line_end == std::string_view::npos) {
        return;
      }
      in_comment = false;
      pos = line_end;
    }
    const std::size_t hash = text.find('#', pos);
    const std::size_t run_end = hash == std::string_view::npos ? text.size() : hash;
    out.append(text.substr(pos, run_end - pos));
    if (hash == std::string_view::npos) {
      return;
    }
    in_comment = true;
    pos = hash + 1;
  }
}

// Inlined into the statement loop, which runs once a statement; find_join
// calls it too.
[[gnu::always_inline]] inline bool is_include_statement(std::string_view statement) {
  if (!statement.starts_with(kIncludeKeyword)) {
    return false;
  }
  if (statement.size() == kIncludeKeyword.size()) {
    return true;
  }
  const char next = statement[kIncludeKeyword.size()];
  return detail::is_space_byte(next) || next == '"';
}

/// The path named by an include statement: the quoted bytes, or the whole
/// trimmed argument when it does not open with a quote.
std::string_view include_path(std::string_view statement, const Place& place) {
  const std::string_view argument = trim(statement.substr(kIncludeKeyword.size()));
  if (argument.empty()) {
    reject("rewrite include statement is missing a path", place);
  }
  if (argument.front() != '"') {
    return argument;
  }
  if (argument.size() < 2 || argument.back() != '"') {
    reject("rewrite include path must end with a quote", place);
  }
  return argument.substr(1, argument.size() - 2);
}

struct RewriteOperator {
  std::size_t position = 0;
  RewriteKind kind = RewriteKind::EQUIVALENT;
};

constexpr std::size_t kOperatorLength = 2;

/// The operators, each for its kind: the loader's only list of them.
struct OperatorEntry {
  std::string_view text;
  RewriteKind kind;
};
constexpr OperatorEntry kOperators[] = {
    {"=>", RewriteKind::EQUIVALENT},
    {"~>", RewriteKind::EXPANSION},
    {"->", RewriteKind::CANONICAL},
};

/// The search below relies on all of them being a lead byte and ">", with
/// no lead byte twice.
constexpr bool operators_searchable() {
  for (std::size_t i = 0; i < std::size(kOperators); ++i) {
    if (kOperators[i].text.size() != kOperatorLength || kOperators[i].text[1] != '>') return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kOperators[j].text[0] == kOperators[i].text[0]) return false;
    }
  }
  return true;
}
static_assert(operators_searchable());

/// The kind of the operator that `byte` leads, if any. The search spells
/// kOperators out as a switch, the fastest test of a byte; the check below
/// holds the two together at compile time.
constexpr std::optional<RewriteKind> kind_led_by(char byte) noexcept {
  switch (byte) {
    case '=':
      return RewriteKind::EQUIVALENT;
    case '~':
      return RewriteKind::EXPANSION;
    case '-':
      return RewriteKind::CANONICAL;
    default:
      return std::nullopt;
  }
}

constexpr bool lead_bytes_agree() {
  for (int value = -128; value < 128; ++value) {
    const char byte = static_cast<char>(value);
    std::optional<RewriteKind> kind;
    for (const OperatorEntry& entry : kOperators) {
      if (entry.text[0] == byte) kind = entry.kind;
    }
    if (kind_led_by(byte) != kind) return false;
  }
  return true;
}
static_assert(lead_bytes_agree());

/// The leftmost "->", "=>" or "~>". All three end in ">", so the first ">"
/// preceded by one of the three lead bytes marks the leftmost operator.
[[gnu::always_inline]] inline std::optional<RewriteOperator> find_leftmost_operator(
    std::string_view statement) {
  for (std::size_t arrow = statement.find('>', 1); arrow != std::string_view::npos;
       arrow = statement.find('>', arrow + 1)) {
    if (const std::optional<RewriteKind> kind = kind_led_by(statement[arrow - 1])) {
      return RewriteOperator{arrow - 1, *kind};
    }
  }
  return std::nullopt;
}

/// A rule statement's rule, and where in the statement its operator and its
/// rewrite text begin (its match text begins the statement).
struct RuleStatement {
  RewriteDefinition definition;
  std::size_t operator_offset = 0;
  std::size_t rewrite_offset = 0;
};

/// Whether a malformed statement of the file being read may be quoted in
/// its message. An include may name any file the process can read
/// (/etc/shadow, /proc/self/environ), and a file that is not rules is one
/// malformed statement from its first byte: quoting it would print the
/// file. So a statement of an included file is quoted only when the file
/// reads as text and the statement is one short printable line; otherwise
/// the message says why it is not, and the error's place points at it.
struct Quoting {
  bool included = false;
  /// No byte of the file read so far is a control byte other than tab,
  /// line feed and carriage return.
  bool text = true;
};

/// Sets the quoting of a file for as long as it is read, and gives the
/// including file's back on every way out.
class QuotingScope {
 public:
  QuotingScope(Quoting& current, Quoting file) noexcept : current_(current), saved_(current) {
    current = file;
  }
  ~QuotingScope() { current_ = saved_; }
  QuotingScope(const QuotingScope&) = delete;
  QuotingScope& operator=(const QuotingScope&) = delete;

 private:
  Quoting& current_;
  Quoting saved_;
};

constexpr std::size_t kMaxQuotedIncludedStatement = 80;

/// Whether `piece` of a file reads as text: no NUL or other control byte
/// but tab, line feed and carriage return. A piece of a larger file may
/// end inside a character; UTF-8 is checked on what is quoted.
bool reads_as_text(std::string_view piece) noexcept {
  return std::none_of(piece.begin(), piece.end(), [](char byte) {
    const auto value = static_cast<unsigned char>(byte);
    return (value < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || value == 0x7F;
  });
}

/// Whether `statement` is well-formed UTF-8 with no control character (C0,
/// DEL or C1) but tab, line feed and carriage return.
bool printable(std::string_view statement) noexcept {
  const auto* bytes = reinterpret_cast<const unsigned char*>(statement.data());
  for (std::size_t at = 0; at < statement.size();) {
    const unsigned char lead = bytes[at];
    if (lead < 0x80) {
      if ((lead < 0x20 && lead != '\t' && lead != '\n' && lead != '\r') || lead == 0x7F) {
        return false;
      }
      ++at;
      continue;
    }
    std::size_t subpart = 0;
    const std::size_t length =
        wordmill::detail::utf8_sequence_length(bytes + at, statement.size() - at, &subpart);
    // U+0080 to U+009F are C2 80 to C2 9F.
    if (length == 0 || (lead == 0xC2 && bytes[at + 1] < 0xA0)) return false;
    at += length;
  }
  return true;
}

Message invalid_statement_message(std::string_view statement, const Quoting& quoting) {
  if (quoting.included) {
    if (!quoting.text || !printable(statement)) {
      return "invalid rewrite statement (not quoted: the included file does not read as text)";
    }
    if (statement.size() > kMaxQuotedIncludedStatement ||
        statement.find_first_of("\r\n") != std::string_view::npos) {
      return "invalid rewrite statement (not quoted: not one line of at most " +
             std::to_string(kMaxQuotedIncludedStatement) + " bytes, in an included file)";
    }
  }
  return Message("invalid rewrite statement: ", RewriteLoadQuote::kStatement, statement);
}

RuleStatement parse_rule_statement(std::string_view statement, const Place& place,
                                   const Quoting& quoting) {
  const std::optional<RewriteOperator> op =
      statement.size() < kOperatorLength ? std::nullopt : find_leftmost_operator(statement);
  if (!op) {
    reject(invalid_statement_message(statement, quoting), place);
  }
  const std::string_view match = trim_end(statement.substr(0, op->position));
  const std::string_view rewrite = trim_start(statement.substr(op->position + kOperatorLength));
  if (match.empty() || rewrite.empty()) {
    reject("rewrite statements require non-empty match and rewrite text", place);
  }
  // The rewrite text runs to the end of the trimmed statement.
  return RuleStatement{RewriteDefinition{std::string(match), std::string(rewrite), op->kind},
                       op->position, statement.size() - rewrite.size()};
}

/// A line and a 1-based column, as LocatedRewrite gives them.
struct TextPosition {
  std::size_t line = 1;
  std::size_t column = 1;
};

/// Walks forward through comment-free text and tells the line, and when
/// asked for them the column, of the offset it stands at. Lines and columns
/// of the clean text are those of the file: comment removal keeps every
/// line feed, and a comment runs to the end of its line.
class TextCursor {
 public:
  /// `first` is the position of text[0].
  TextCursor(std::string_view text, TextPosition first, bool with_columns) noexcept
      : text_(text), line_(first.line), column_base_(first.column), with_columns_(with_columns) {}

  /// Moves to `offset`, which is not before the offset it stands at.
  void move_to(std::size_t offset) noexcept {
    const std::size_t feeds = count_line_feeds(text_, offset_, offset);
    if (feeds != 0) {
      line_ += feeds;
      if (with_columns_) {
        // One of the line feeds just counted, so the search stops there.
        line_start_ = text_.rfind('\n', offset - 1) + 1;
        column_base_ = 1;
      }
    }
    offset_ = offset;
  }

  /// Where the cursor stands; the column is 0 without columns.
  TextPosition position() const noexcept {
    return TextPosition{line_, with_columns_ ? column_base_ + (offset_ - line_start_) : 0};
  }

 private:
  std::string_view text_;
  std::size_t offset_ = 0;
  std::size_t line_;
  // Where the cursor's line begins in `text_`, and that byte's column: the
  // position given for text[0] until a line feed has been passed.
  std::size_t line_start_ = 0;
  std::size_t column_base_;
  bool with_columns_;
};

/// Holds a file's key in the active include set for as long as the file is
/// being loaded, on every way out.
class ActiveIncludeEntry {
 public:
  ActiveIncludeEntry(std::unordered_set<std::string>& active, std::string key)
      : active_(active), position_(active.insert(std::move(key)).first) {}
  ~ActiveIncludeEntry() { active_.erase(position_); }
  ActiveIncludeEntry(const ActiveIncludeEntry&) = delete;
  ActiveIncludeEntry& operator=(const ActiveIncludeEntry&) = delete;

  const std::string& key() const { return *position_; }

 private:
  std::unordered_set<std::string>& active_;
  std::unordered_set<std::string>::iterator position_;
};

[[noreturn]] void throw_open_failure(const std::string& key, const Place& place) {
  unreadable(naming("failed to open rewrite file: ", key), place);
}

/// What one load has taken in against its limits: files and bytes read,
/// rules collected, counted over the top file and all its includes. Past a
/// limit the load fails like a file that cannot be read, naming the limit
/// and the file.
class LoadBudget {
 public:
  /// No limits, for text that is already in memory.
  LoadBudget() = default;
  LoadBudget(std::size_t max_files, std::size_t max_bytes, std::size_t max_rules)
      : max_files_(max_files), max_bytes_(max_bytes), max_rules_(max_rules) {}

  /// Whether the load has gone past a limit, after which it cannot go on.
  bool exhausted() const noexcept { return exhausted_; }

  /// Counts the opening of the file at `key`, before it is opened.
  void take_file(const std::string& key, const Place& place) {
    if (files_ == max_files_) {
      exceeded(max_files_, "files read", key, place);
    }
    ++files_;
  }

  std::size_t bytes_left() const noexcept { return max_bytes_ - bytes_; }

  /// Counts `count` bytes read, at most bytes_left().
  void take_bytes(std::size_t count) noexcept { bytes_ += count; }

  /// The file at `key` has more bytes than bytes_left().
  [[noreturn]] void bytes_exceeded(const std::string& key, const Place& place) const {
    exceeded(max_bytes_, "bytes read", key, place);
  }

  std::size_t rules_left() const noexcept { return max_rules_ - rules_; }

  /// Counts a rule of the file at `key`.
  void take_rule(const std::string& key, const Place& place) {
    if (rules_ == max_rules_) {
      exceeded(max_rules_, "rules", key, place);
    }
    ++rules_;
  }

 private:
  [[noreturn]] void exceeded(std::size_t limit, std::string_view what, const std::string& key,
                             const Place& place) const {
    exhausted_ = true;
    unreadable(naming("rewrite load exceeds the limit of " + std::to_string(limit) + " " +
                          std::string(what) + ": ",
                      key),
               place);
  }

  static constexpr std::size_t kUnlimited = static_cast<std::size_t>(-1);
  std::size_t max_files_ = kUnlimited;
  std::size_t max_bytes_ = kUnlimited;
  std::size_t max_rules_ = kUnlimited;
  std::size_t files_ = 0;
  std::size_t bytes_ = 0;
  std::size_t rules_ = 0;
  mutable bool exhausted_ = false;
};

/// Opens the file at `key`, which must be a regular file: a FIFO would wait
/// for a writer and a device may never end, so both are refused at once,
/// before a byte is read. A file too large for `budget` fails here too.
/// Failures are placed at `place`, where the file was named.
void open_rule_file(const wordmill::detail::RegularFile& file, const std::string& key,
                    const LoadBudget& budget, const Place& place) {
  switch (file.status()) {
    case wordmill::detail::OpenStatus::kOpened:
      break;
    case wordmill::detail::OpenStatus::kCannotOpen:
      throw_open_failure(key, place);
    case wordmill::detail::OpenStatus::kCannotRead:
      unreadable(naming("failed to read rewrite file: ", key), place);
    case wordmill::detail::OpenStatus::kNotRegular:
      unreadable(naming("rewrite file is not a regular file: ", key), place);
  }
  if (file.size() > budget.bytes_left()) {
    budget.bytes_exceeded(key, place);
  }
}

/// Hands the bytes of `file`, the file at `key`, to `take` piece by piece,
/// each piece taken from `budget`. Never more than one byte is read past
/// what the budget allows, so that a file too large for it fails there
/// even when it grows while it is read (or is one of /proc, whose size
/// says nothing).
template <typename Take>
void read_pieces(wordmill::detail::RegularFile& file, const std::string& key, LoadBudget& budget,
                 const Place& place, Take&& take) {
  constexpr std::size_t kPiece = std::size_t{1} << 16;
  std::string piece;
  while (true) {
    const std::size_t allowed = budget.bytes_left();
    // At the limit one byte is read, to tell a file that ended exactly there
    // from one that goes on.
    piece.resize(allowed == 0 ? 1 : std::min(kPiece, allowed));
    const std::ptrdiff_t count = file.read(piece.data(), piece.size());
    if (count < 0) {
      unreadable(naming("failed to read rewrite file: ", key), place);
    }
    if (count == 0) {
      return;
    }
    if (allowed == 0) {
      budget.bytes_exceeded(key, place);
    }
    piece.resize(static_cast<std::size_t>(count));
    budget.take_bytes(piece.size());
    take(std::string_view(piece));
  }
}

/// The rules of one load in the order they were written, with their places
/// when the result is to be located: the plain result is the rules' vector
/// as it stands. The places take 48 bytes a rule besides, more than a short
/// rule's text, so a plain load neither keeps nor works them out; a located
/// one keeps the name of a file once for each run of rules from it. A
/// checker's load also looks for the joins of its rules' statements.
enum class Places { kDropped, kKept, kKeptWithJoins };

/// Where a rule statement seems to hold the start of another (RewriteJoin),
/// as an offset in the statement: past the statement's first line, the
/// first line that begins, after whitespace, as an include statement does,
/// or a further operator in the rewrite text, whichever comes first.
struct StatementJoin {
  std::size_t offset = 0;
  RewriteJoin::What what = RewriteJoin::What::kOperator;
  RewriteKind operator_kind = RewriteKind::EQUIVALENT;
};

std::optional<StatementJoin> find_join(std::string_view statement, std::size_t rewrite_offset) {
  std::optional<StatementJoin> join;
  // Only the rewrite text can hold a further operator: the rule's own is the
  // statement's leftmost.
  if (const std::optional<RewriteOperator> further =
          find_leftmost_operator(statement.substr(rewrite_offset))) {
    join = StatementJoin{rewrite_offset + further->position, RewriteJoin::What::kOperator,
                         further->kind};
  }
  const std::size_t searched = join ? join->offset : statement.size();
  for (std::size_t feed = statement.find('\n'); feed < searched;
       feed = statement.find('\n', feed + 1)) {
    std::size_t begin = feed + 1;
    while (begin < searched && statement[begin] != '\n' &&
           detail::is_space_byte(statement[begin])) {
      ++begin;
    }
    // The rest of the statement from there, as the statement it would be
    // with a ";" before it.
    if (begin < searched && is_include_statement(statement.substr(begin))) {
      return StatementJoin{begin, RewriteJoin::What::kInclude, RewriteKind::EQUIVALENT};
    }
  }
  return join;
}

/// The places of a rule's statement, the fields of LocatedRewrite.
struct StatementPlaces {
  TextPosition start;
  TextPosition op;
  TextPosition rewrite;
};

class CollectedRules {
 public:
  explicit CollectedRules(Places places) noexcept
      : with_places_(places != Places::kDropped), with_joins_(places == Places::kKeptWithJoins) {}

  bool keeps_places() const noexcept { return with_places_; }
  bool keeps_joins() const noexcept { return with_joins_; }

  /// The join of the rule added next.
  void add_join(RewriteJoin join) {
    join.rule = definitions_.size();
    joins_.push_back(join);
  }

  std::vector<RewriteJoin> take_joins() { return std::move(joins_); }

  /// The next rule starts a new run; called wherever the file the rules come
  /// from may change.
  void break_run() noexcept { run_broken_ = true; }

  /// Reserves room for `more` rules. Short rules take more memory as records
  /// than as text, and a vector grown by doubling holds its old and new
  /// storage at once: for a large file of short rules that was the peak of
  /// the whole load. The room is only reserved, and pages never written cost
  /// no memory.
  void make_room(std::size_t more) {
    make_room(definitions_, more);
    if (with_places_) make_room(places_, more);
  }

  /// A rule of a plain load.
  void add(RewriteDefinition&& definition) { definitions_.push_back(std::move(definition)); }

  /// A rule of a located load, from the file `place` names. Inlined into
  /// the statement loop, as when it had no other caller.
  [[gnu::always_inline]] void add(RewriteDefinition&& definition, const Place& place,
                                  const StatementPlaces& places) {
    if (run_broken_) {
      runs_.push_back(Run{definitions_.size(), file_of(place)});
      run_broken_ = false;
    }
    definitions_.push_back(std::move(definition));
    places_.push_back(places);
  }

  std::vector<RewriteDefinition> take_definitions() { return std::move(definitions_); }

  std::vector<LocatedRewrite> take_located() {
    std::vector<LocatedRewrite> located;
    located.reserve(definitions_.size());
    std::size_t run = 0;
    for (std::size_t i = 0; i < definitions_.size(); ++i) {
      while (run + 1 < runs_.size() && runs_[run + 1].first_rule == i) {
        ++run;
      }
      const StatementPlaces& places = places_[i];
      located.push_back(LocatedRewrite{
          std::move(definitions_[i]), runs_[run].file, places.start.line, places.start.column,
          places.op.line, places.op.column, places.rewrite.line, places.rewrite.column});
    }
    return located;
  }

 private:
  struct Run {
    std::size_t first_rule = 0;
    std::string file;
  };

  // At least doubles when it grows, so that many small included files still
  // cost amortized constant time per rule.
  template <typename Items>
  static void make_room(Items& items, std::size_t more) {
    const std::size_t needed = items.size() + std::min(more, items.max_size() - items.size());
    if (needed <= items.capacity()) return;
    try {
      items.reserve(std::max(needed, 2 * items.capacity()));
    } catch (const std::bad_alloc&) {
      // Only a bound was reserved: the rules still fit as they come.
    }
  }

  bool with_places_;
  bool with_joins_;
  std::vector<RewriteDefinition> definitions_;
  std::vector<RewriteJoin> joins_;
  std::vector<StatementPlaces> places_;
  std::vector<Run> runs_;
  bool run_broken_ = true;
};

/// The state of one parse or load_file call, or of one of their located
/// forms: all four collect the same rules, the located ones with their
/// places, and fail with the located errors.
class RuleCollector {
 public:
  explicit RuleCollector(Places places, LoadBudget budget = LoadBudget())
      : budget_(budget), rules_(places) {}

  CollectedRules take() { return std::move(rules_); }

  /// From now on a failing statement is added to `failures` and skipped
  /// rather than thrown.
  void report_failures_into(std::vector<RewriteLoadFailure>& failures) { failures_ = &failures; }

  /// Whether the load went past one of its limits.
  bool exhausted() const noexcept { return budget_.exhausted(); }

  /// Adds the failure to those reported.
  void report(const RewriteLoadError& error) {
    failures_->push_back(RewriteLoadFailure{error.message(), error.file(), error.line(),
                                            error.quote(), error.quote_offset()});
  }

  /// Collects the rules of text given in memory, which may not hold includes.
  void parse_text(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    bool in_comment = false;
    append_without_comments(clean, text, in_comment);
    parse_statements(clean, nullptr, nullptr, TextPosition{});
  }

  /// Collects the rules of the file at `path`, its includes followed. The
  /// failures that concern the file itself are placed at the include
  /// statement that named it, which is where the place stands.
  void load_file(const fs::path& path) {
    std::string key = file_key(path);
    if (active_.contains(key)) {
      reject(naming("cyclic rewrite include detected for file: ", key), place_);
    }
    // Bounds the recursion, and ends include loops through symbolic links,
    // where every turn gives a new path string.
    if (active_.size() >= RewriteLoader::kMaxIncludeDepth) {
      reject(naming("rewrite include depth exceeds the limit of " +
                        std::to_string(RewriteLoader::kMaxIncludeDepth) + " files: ",
                    key),
             place_);
    }
    const ActiveIncludeEntry entry(active_, std::move(key));
    if (active_.size() == 1) {
      // No statement names the top file: its failures belong to the file.
      place_ = Place{&entry.key(), 0};
    }
    budget_.take_file(entry.key(), place_);
    rules_.break_run();
    const fs::path base_directory = fs::path(entry.key()).parent_path();
    // The file is cleaned and parsed piece by piece, up to the last ";" of
    // what has been read, so that only an unfinished statement is held
    // besides the rules: a load needs little more memory than its result.
    std::string pending;
    bool in_comment = false;
    TextPosition position;
    // Failures of reading belong where the file was named, wherever its
    // statements have moved the place by then.
    const Place file_place = place_;
    const QuotingScope quoting(quoting_, Quoting{active_.size() > 1, true});
    wordmill::detail::RegularFile file(entry.key());
    open_rule_file(file, entry.key(), budget_, file_place);
    // A rule takes at least five bytes with its ";" ("a->b;"), which bounds
    // the rules of the file, as does what is left of the load's rule limit.
    rules_.make_room(std::min(static_cast<std::size_t>(file.size()) / 5 + 1, budget_.rules_left()));
    read_pieces(file, entry.key(), budget_, file_place, [&](std::string_view piece) {
      // What is pending holds no ";": only the new bytes are searched, so a
      // statement without end costs its length once, not once per piece.
      quoting_.text = quoting_.text && reads_as_text(piece);
      const std::size_t searched = pending.size();
      append_without_comments(pending, piece, in_comment);
      const std::size_t found = std::string_view(pending).substr(searched).rfind(';');
      if (found == std::string_view::npos) {
        return;
      }
      const std::size_t last = searched + found;
      position = parse_statements(std::string_view(pending).substr(0, last), &base_directory,
                                  &entry.key(), position);
      // The ";" ends no line.
      ++position.column;
      pending.erase(0, last + 1);
    });
    parse_statements(pending, &base_directory, &entry.key(), position);
  }

 private:
  /// The normalized absolute path that names the file in messages and in the
  /// cycle check. A path that has none (the empty path, or a relative one
  /// without a working directory) is a file that cannot be opened, with the
  /// file system's message.
  std::string file_key(const fs::path& path) const {
    try {
      return fs::absolute(path).lexically_normal().string();
    } catch (const fs::filesystem_error& error) {
      unreadable(error.what(), place_);
    }
  }

  /// Collects the rules of comment-free text whose first byte is at
  /// `first`; `base_directory` resolves its includes and `file` names the
  /// text in places and limit failures; both are null for text that does
  /// not come from a file. Returns the position just past its last byte
  /// (with column 0 when places are dropped).
  TextPosition parse_statements(std::string_view clean, const fs::path* base_directory,
                                const std::string* file, TextPosition first) {
    TextCursor cursor(clean, first, rules_.keeps_places());
    std::size_t start = 0;
    while (true) {
      std::size_t end = clean.find(';', start);
      if (end == std::string_view::npos) {
        end = clean.size();
      }
      const std::string_view statement = trim(clean.substr(start, end - start));
      countdown_.step();
      if (!statement.empty()) {
        const auto offset = static_cast<std::size_t>(statement.data() - clean.data());
        cursor.move_to(offset);
        place_ = Place{file, cursor.position().line};
        parse_statement(statement, base_directory, file, cursor, offset);
      }
      if (end == clean.size()) {
        break;
      }
      start = end + 1;
    }
    cursor.move_to(clean.size());
    return cursor.position();
  }

  /// Collects the statement that starts at `offset` of the text `cursor`
  /// walks, where the cursor stands; for a located rule, the cursor moves on
  /// to the start of its rewrite text.
  void parse_statement(std::string_view statement, const fs::path* base_directory,
                       const std::string* file, TextCursor& cursor, std::size_t offset) {
    if (failures_ == nullptr) {
      collect_statement(statement, base_directory, file, cursor, offset);
      return;
    }
    const Place statement_place = place_;
    try {
      collect_statement(statement, base_directory, file, cursor, offset);
      return;
    } catch (const RewriteRuleError& error) {
      report(error);
    } catch (const RewriteFileError& error) {
      // Past a limit every further statement would fail too.
      if (budget_.exhausted()) throw;
      report(error);
    }
    // A failing include leaves the place in the file it named, and may have
    // given rules of that file.
    place_ = statement_place;
    rules_.break_run();
  }

  /// Collects one statement, throwing its failure.
  void collect_statement(std::string_view statement, const fs::path* base_directory,
                         const std::string* file, TextCursor& cursor, std::size_t offset) {
    if (is_include_statement(statement)) {
      if (base_directory == nullptr) {
        reject("rewrite include statements are only supported when loading from a file", place_);
      }
      // The append operator keeps an absolute path and otherwise joins the
      // two with one separator.
      const Place include_place = place_;
      load_file(*base_directory / fs::path(include_path(statement, place_)));
      // The included file moved the place into itself; come back to the
      // include statement, whose file is still being parsed.
      place_ = include_place;
      rules_.break_run();
      return;
    }
    RuleStatement rule = parse_rule_statement(statement, place_, quoting_);
    if (file != nullptr) {
      budget_.take_rule(*file, place_);
    }
    if (!rules_.keeps_places()) {
      rules_.add(std::move(rule.definition));
      return;
    }
    if (rules_.keeps_joins()) {
      add_with_join(std::move(rule), statement, cursor, offset);
      return;
    }
    StatementPlaces places;
    places.start = cursor.position();
    cursor.move_to(offset + rule.operator_offset);
    places.op = cursor.position();
    cursor.move_to(offset + rule.rewrite_offset);
    places.rewrite = cursor.position();
    rules_.add(std::move(rule.definition), place_, places);
  }

  /// Adds a rule with its places and its join, for a load that looks for
  /// joins; the cursor stands at the rule's statement, which starts at
  /// `offset` of the text it walks. Kept out of line, so that the loads that
  /// do not look for joins run the statement loop they always ran.
  [[gnu::noinline]] void add_with_join(RuleStatement&& rule, std::string_view statement,
                                       TextCursor& cursor, std::size_t offset) {
    const std::optional<StatementJoin> join = find_join(statement, rule.rewrite_offset);
    // The cursor only moves forward, and a join stands before the operator
    // or after the start of the rewrite text.
    const bool join_in_match = join && join->offset < rule.operator_offset;
    StatementPlaces places;
    places.start = cursor.position();
    if (join_in_match) {
      add_join(*join, true, cursor, offset);
    }
    cursor.move_to(offset + rule.operator_offset);
    places.op = cursor.position();
    cursor.move_to(offset + rule.rewrite_offset);
    places.rewrite = cursor.position();
    if (join && !join_in_match) {
      add_join(*join, false, cursor, offset);
    }
    rules_.add(std::move(rule.definition), place_, places);
  }

  /// Adds the join of the rule about to be added, the cursor moved to it;
  /// `offset` is where the statement starts in the text the cursor walks.
  void add_join(const StatementJoin& join, bool in_match, TextCursor& cursor, std::size_t offset) {
    cursor.move_to(offset + join.offset);
    const TextPosition position = cursor.position();
    rules_.add_join(
        RewriteJoin{0, join.what, join.operator_kind, position.line, position.column, in_match});
  }

  Place place_;
  // For the file being read; kept aside while one it includes is read.
  Quoting quoting_;
  LoadBudget budget_;
  std::unordered_set<std::string> active_;
  CollectedRules rules_;
  // One for the whole load: a file is parsed in pieces.
  wordmill::detail::InterruptionCountdown countdown_;
  std::vector<RewriteLoadFailure>* failures_ = nullptr;
};

/// The limits of `loader`, for one load.
LoadBudget budget_of(const RewriteLoader& loader) {
  return LoadBudget(loader.max_load_files(), loader.max_load_bytes(), loader.max_load_rules());
}

CollectedRules collect_text(std::string_view text, Places places) {
  RuleCollector collector(places);
  collector.parse_text(text);
  return collector.take();
}

CollectedRules collect_file(const RewriteLoader& loader, const fs::path& path, Places places) {
  RuleCollector collector(places, budget_of(loader));
  collector.load_file(path);
  return collector.take();
}

/// The rules `collect` finds, without their places. Its failures are thrown
/// again as the standard exceptions the located ones derive from, with the
/// same message, so that what a plain call shows is the located call's
/// result with the places left out.
template <typename Collect>
std::vector<RewriteDefinition> without_places(Collect&& collect) {
  try {
    return collect().take_definitions();
  } catch (const RewriteRuleError& error) {
    throw std::invalid_argument(error.what());
  } catch (const RewriteFileError& error) {
    throw std::runtime_error(error.what());
  }
}

}  // namespace

std::string_view rewrite_operator(RewriteKind kind) noexcept {
  for (const OperatorEntry& entry : kOperators) {
    if (entry.kind == kind) return entry.text;
  }
  return {};
}

RewriteLoader& RewriteLoader::set_max_load_files(std::size_t files) noexcept {
  max_load_files_ = files;
  return *this;
}

RewriteLoader& RewriteLoader::set_max_load_bytes(std::size_t bytes) noexcept {
  max_load_bytes_ = bytes;
  return *this;
}

RewriteLoader& RewriteLoader::set_max_load_rules(std::size_t rules) noexcept {
  max_load_rules_ = rules;
  return *this;
}

std::vector<RewriteDefinition> RewriteLoader::parse(std::string_view text) const {
  return without_places([&] { return collect_text(text, Places::kDropped); });
}

std::vector<RewriteDefinition> RewriteLoader::load_file(const std::filesystem::path& path) const {
  return without_places([&] { return collect_file(*this, path, Places::kDropped); });
}

std::vector<LocatedRewrite> RewriteLoader::parse_located(std::string_view text) const {
  return collect_text(text, Places::kKept).take_located();
}

std::vector<LocatedRewrite> RewriteLoader::load_file_located(
    const std::filesystem::path& path) const {
  return collect_file(*this, path, Places::kKept).take_located();
}

namespace {

/// The places a report of `detail` keeps.
Places places_of(RewriteReportDetail detail) {
  return detail == RewriteReportDetail::kStatements ? Places::kKeptWithJoins : Places::kKept;
}

/// The rules of `collector` into `report`.
void take_rules(RuleCollector& collector, RewriteLoadReport& report) {
  CollectedRules rules = collector.take();
  report.joins = rules.take_joins();
  report.rules = rules.take_located();
}

}  // namespace

RewriteLoadReport RewriteLoader::parse_reporting(std::string_view text,
                                                 RewriteReportDetail detail) const {
  RewriteLoadReport report;
  RuleCollector collector(places_of(detail));
  collector.report_failures_into(report.failures);
  collector.parse_text(text);
  take_rules(collector, report);
  return report;
}

RewriteLoadReport RewriteLoader::load_file_reporting(const std::filesystem::path& path,
                                                     RewriteReportDetail detail) const {
  RewriteLoadReport report;
  RuleCollector collector(places_of(detail), budget_of(*this));
  collector.report_failures_into(report.failures);
  try {
    collector.load_file(path);
  } catch (const RewriteLoadError& error) {
    collector.report(error);
    // A load cut at a limit holds rules up to wherever that fell: a rule
    // set nobody wrote, whose findings would mislead.
    if (collector.exhausted()) return report;
  }
  take_rules(collector, report);
  return report;
}

}  // namespace wordmill::query
