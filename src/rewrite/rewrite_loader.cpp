#include "wordmill/query/rewrite_loader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

namespace wordmill::query {

RewriteLoadError::RewriteLoadError(std::string file, std::size_t line)
    : file_(std::make_shared<const std::string>(std::move(file))), line_(line) {}

RewriteRuleError::RewriteRuleError(const std::string& message, std::string file, std::size_t line)
    : std::invalid_argument(message), RewriteLoadError(std::move(file), line) {}

RewriteFileError::RewriteFileError(const std::string& message, std::string file, std::size_t line)
    : std::runtime_error(message), RewriteLoadError(std::move(file), line) {}

namespace {

namespace fs = std::filesystem;

/// The statement being processed, and how its failures are thrown: as the
/// plain standard exceptions for parse and load_file, or with the place
/// attached for the located operations. Only the located operations keep the
/// place up to date; the plain ones never pay for counting lines.
class FailureSite {
 public:
  /// Messages quote statements and paths, which may hold NUL bytes; what()
  /// is read up to the first one, so each is spelled `\x00` instead.
  static std::string without_nul(const std::string& message) {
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

  explicit FailureSite(bool located) : located_(located) {}

  bool located() const noexcept { return located_; }

  /// `file` is the key of the file being parsed, or null for text; it must
  /// stay alive until the next call.
  void move_to(const std::string* file, std::size_t line) noexcept {
    file_ = file;
    line_ = line;
  }

  std::string file() const { return file_ == nullptr ? std::string() : *file_; }
  std::size_t line() const noexcept { return line_; }

  /// Malformed text, a cycle or too deep an include.
  [[noreturn]] void reject(const std::string& message) const {
    if (located_) {
      throw RewriteRuleError(without_nul(message), file(), line_);
    }
    throw std::invalid_argument(without_nul(message));
  }

  /// A file that cannot be opened or read.
  [[noreturn]] void unreadable(const std::string& message) const {
    if (located_) {
      throw RewriteFileError(without_nul(message), file(), line_);
    }
    throw std::runtime_error(without_nul(message));
  }

 private:
  bool located_;
  const std::string* file_ = nullptr;
  std::size_t line_ = 0;
};

constexpr std::string_view kIncludeKeyword = "include";

// Tested byte by byte so that neither the locale nor bytes from 0x80 up can
// change what separates a statement from its surroundings.
bool is_rule_space(char byte) {
  switch (byte) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
      return true;
    default:
      return false;
  }
}

std::string_view trim_start(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && is_rule_space(text[start])) {
    ++start;
  }
  return text.substr(start);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && is_rule_space(text[end - 1])) {
    --end;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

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

bool is_include_statement(std::string_view statement) {
  if (!statement.starts_with(kIncludeKeyword)) {
    return false;
  }
  if (statement.size() == kIncludeKeyword.size()) {
    return true;
  }
  const char next = statement[kIncludeKeyword.size()];
  return is_rule_space(next) || next == '"';
}

/// The path named by an include statement: the quoted bytes, or the whole
/// trimmed argument when it does not open with a quote.
std::string_view include_path(std::string_view statement, const FailureSite& site) {
  const std::string_view argument = trim(statement.substr(kIncludeKeyword.size()));
  if (argument.empty()) {
    site.reject("rewrite include statement is missing a path");
  }
  if (argument.front() != '"') {
    return argument;
  }
  if (argument.size() < 2 || argument.back() != '"') {
    site.reject("rewrite include path must end with a quote");
  }
  return argument.substr(1, argument.size() - 2);
}

struct RewriteOperator {
  std::size_t position = 0;
  RewriteKind kind = RewriteKind::EQUIVALENT;
};

constexpr std::size_t kOperatorLength = 2;

/// The leftmost "->", "=>" or "~>". All three end in ">", so the first ">"
/// preceded by one of the three lead bytes marks the leftmost operator.
std::optional<RewriteOperator> find_leftmost_operator(std::string_view statement) {
  for (std::size_t arrow = statement.find('>', 1); arrow != std::string_view::npos;
       arrow = statement.find('>', arrow + 1)) {
    switch (statement[arrow - 1]) {
      case '=':
        return RewriteOperator{arrow - 1, RewriteKind::EQUIVALENT};
      case '~':
        return RewriteOperator{arrow - 1, RewriteKind::EXPANSION};
      case '-':
        return RewriteOperator{arrow - 1, RewriteKind::CANONICAL};
      default:
        break;
    }
  }
  return std::nullopt;
}

RewriteDefinition parse_rule_statement(std::string_view statement, const FailureSite& site) {
  const std::optional<RewriteOperator> op =
      statement.size() < kOperatorLength ? std::nullopt : find_leftmost_operator(statement);
  if (!op) {
    site.reject("invalid rewrite statement: " + std::string(statement));
  }
  const std::string_view match = trim_end(statement.substr(0, op->position));
  const std::string_view rewrite = trim_start(statement.substr(op->position + kOperatorLength));
  if (match.empty() || rewrite.empty()) {
    site.reject("rewrite statements require non-empty match and rewrite text");
  }
  return RewriteDefinition{std::string(match), std::string(rewrite), op->kind};
}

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

[[noreturn]] void throw_open_failure(const std::string& key, const FailureSite& site) {
  site.unreadable("failed to open rewrite file: " + key);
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

  /// Counts the opening of the file at `key`, before it is opened.
  void take_file(const std::string& key, const FailureSite& site) {
    if (files_ == max_files_) {
      exceeded(max_files_, "files read", key, site);
    }
    ++files_;
  }

  std::size_t bytes_left() const noexcept { return max_bytes_ - bytes_; }

  /// Counts `count` bytes read, at most bytes_left().
  void take_bytes(std::size_t count) noexcept { bytes_ += count; }

  /// The file at `key` has more bytes than bytes_left().
  [[noreturn]] void bytes_exceeded(const std::string& key, const FailureSite& site) const {
    exceeded(max_bytes_, "bytes read", key, site);
  }

  std::size_t rules_left() const noexcept { return max_rules_ - rules_; }

  /// Counts a rule of the file at `key`.
  void take_rule(const std::string& key, const FailureSite& site) {
    if (rules_ == max_rules_) {
      exceeded(max_rules_, "rules", key, site);
    }
    ++rules_;
  }

 private:
  [[noreturn]] static void exceeded(std::size_t limit, std::string_view what,
                                    const std::string& key, const FailureSite& site) {
    site.unreadable("rewrite load exceeds the limit of " + std::to_string(limit) + " " +
                    std::string(what) + ": " + key);
  }

  static constexpr std::size_t kUnlimited = static_cast<std::size_t>(-1);
  std::size_t max_files_ = kUnlimited;
  std::size_t max_bytes_ = kUnlimited;
  std::size_t max_rules_ = kUnlimited;
  std::size_t files_ = 0;
  std::size_t bytes_ = 0;
  std::size_t rules_ = 0;
};

/// The bytes of the file at `key`, piece by piece, each taken from
/// `budget`. Never more than one byte is read past what the budget allows,
/// so that a file too large for it fails there whatever it is: a device that
/// never ends, a pipe, a file that grows while it is read. A regular file
/// too large fails before a byte is read.
class FileReader {
 public:
  FileReader(const std::string& key, LoadBudget& budget, const FailureSite& site)
      : key_(key), budget_(budget), site_(site) {
    // The operating system sees the path only up to its first NUL byte,
    // which would open some other file.
    if (key.find('\0') != std::string::npos) {
      throw_open_failure(key, site);
    }
    in_.open(key, std::ios::in | std::ios::binary);
    if (!in_) {
      throw_open_failure(key, site);
    }
    std::error_code size_error;
    const std::uintmax_t size = fs::file_size(key, size_error);
    if (!size_error) {
      if (size > budget.bytes_left()) {
        budget.bytes_exceeded(key, site);
      }
      size_ = static_cast<std::size_t>(size);
    }
  }

  /// The size of a regular file; 0 for anything else.
  std::size_t size() const noexcept { return size_; }

  /// Replaces `piece` with the next bytes of the file; false at its end.
  bool next(std::string& piece) {
    piece.clear();
    if (done_) {
      return false;
    }
    const std::size_t allowed = budget_.bytes_left();
    if (allowed == 0) {
      // Look before failing: the file may have ended exactly at the limit.
      if (in_.peek() == std::char_traits<char>::eof()) {
        done_ = true;
        return false;
      }
      budget_.bytes_exceeded(key_, site_);
    }
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    piece.resize(std::min(kPiece, allowed));
    in_.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    piece.resize(static_cast<std::size_t>(in_.gcount()));
    // A stream that opened but cannot be read (a directory, for one) has no
    // rules to give; it fails like a file that cannot be opened.
    if (in_.bad()) {
      throw_open_failure(key_, site_);
    }
    budget_.take_bytes(piece.size());
    done_ = !in_;
    return !piece.empty() || !done_;
  }

 private:
  const std::string& key_;
  LoadBudget& budget_;
  const FailureSite& site_;
  std::ifstream in_;
  std::size_t size_ = 0;
  bool done_ = false;
};

/// The state of one parse or load_file call, or of one of their located
/// forms, which run the same code with `located` set.
class RuleCollector {
 public:
  explicit RuleCollector(bool located, LoadBudget budget = LoadBudget())
      : site_(located), budget_(budget) {}

  std::vector<RewriteDefinition> take() { return std::move(definitions_); }
  std::vector<LocatedRewrite> take_located() { return std::move(located_rules_); }

  /// Appends the rules of text given in memory, which may not hold includes.
  void parse_text(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    bool in_comment = false;
    append_without_comments(clean, text, in_comment);
    parse_statements(clean, nullptr, nullptr, 1);
  }

  /// Appends the rules of the file at `path`, its includes followed. The
  /// failures that concern the file itself are placed at the include
  /// statement that named it, which is where the site stands.
  void load_file(const fs::path& path) {
    std::string key = file_key(path);
    if (active_.contains(key)) {
      site_.reject("cyclic rewrite include detected for file: " + key);
    }
    // Bounds the recursion, and ends include loops through symbolic links,
    // where every turn gives a new path string.
    if (active_.size() >= RewriteLoader::kMaxIncludeDepth) {
      site_.reject("rewrite include depth exceeds the limit of " +
                   std::to_string(RewriteLoader::kMaxIncludeDepth) + " files: " + key);
    }
    const ActiveIncludeEntry entry(active_, std::move(key));
    if (active_.size() == 1) {
      // No statement names the top file: its failures belong to the file.
      site_.move_to(&entry.key(), 0);
    }
    budget_.take_file(entry.key(), site_);
    // Failures of reading belong where the file was named, wherever its
    // statements have moved the site by then.
    const FailureSite file_site = site_;
    FileReader reader(entry.key(), budget_, file_site);
    make_room_for_rules(reader.size());
    const fs::path base_directory = fs::path(entry.key()).parent_path();
    // The file is cleaned and parsed piece by piece, up to the last ";" of
    // what has been read, so that only an unfinished statement is held
    // besides the rules: a load needs little more memory than its result.
    std::string piece;
    std::string pending;
    bool in_comment = false;
    std::size_t line = 1;
    while (reader.next(piece)) {
      // What is pending holds no ";": only the new bytes are searched, so a
      // statement without end costs its length once, not once per piece.
      const std::size_t searched = pending.size();
      append_without_comments(pending, piece, in_comment);
      const std::size_t found = std::string_view(pending).substr(searched).rfind(';');
      if (found == std::string_view::npos) {
        continue;
      }
      const std::size_t last = searched + found;
      line = parse_statements(std::string_view(pending).substr(0, last), &base_directory,
                              &entry.key(), line);
      pending.erase(0, last + 1);
    }
    parse_statements(pending, &base_directory, &entry.key(), line);
  }

 private:
  /// Reserves room for the rules of a file of `size` bytes before parsing
  /// it. Short rules take more memory as records than as text, and a vector
  /// grown by doubling holds its old and new storage at once: for a large
  /// file of short rules that was the peak of the whole load. A rule takes
  /// at least five bytes with its ";" ("a->b;"), which bounds the rules (as
  /// does what is left of the load's rule limit); the room is only reserved,
  /// and pages never written cost no memory.
  void make_room_for_rules(std::size_t size) {
    const std::size_t most = std::min(size / 5 + 1, budget_.rules_left());
    if (site_.located()) {
      make_room(located_rules_, most);
    } else {
      make_room(definitions_, most);
    }
  }

  // At least doubles when it grows, so that many small included files still
  // cost amortized constant time per rule.
  template <typename Rules>
  static void make_room(Rules& rules, std::size_t more) {
    const std::size_t needed = rules.size() + std::min(more, rules.max_size() - rules.size());
    if (needed <= rules.capacity()) return;
    try {
      rules.reserve(std::max(needed, 2 * rules.capacity()));
    } catch (const std::bad_alloc&) {
      // Only a bound was reserved: the rules still fit as they come.
    }
  }

  /// The normalized absolute path that names the file in messages and in the
  /// cycle check. A path that has none (the empty path, or a relative one
  /// without a working directory) is a file that cannot be opened, with the
  /// file system's message.
  std::string file_key(const fs::path& path) const {
    try {
      return fs::absolute(path).lexically_normal().string();
    } catch (const fs::filesystem_error& error) {
      site_.unreadable(error.what());
    }
  }

  /// Appends the rules of comment-free text whose first byte is on line
  /// `first_line`; `base_directory` resolves its includes and `file` names
  /// the text in located results and limit failures; both are null for text
  /// that does not come from a file. Returns the line its last byte is on
  /// (counted only for located results).
  std::size_t parse_statements(std::string_view clean, const fs::path* base_directory,
                               const std::string* file, std::size_t first_line) {
    const std::string_view all = clean;
    // Comment removal keeps every line feed, so lines of the clean text are
    // lines of the file.
    std::size_t line = first_line;
    std::size_t counted_to = 0;
    std::size_t start = 0;
    while (true) {
      std::size_t end = all.find(';', start);
      if (end == std::string_view::npos) {
        end = all.size();
      }
      const std::string_view statement = trim(all.substr(start, end - start));
      if (site_.located() && !statement.empty()) {
        const auto first = static_cast<std::size_t>(statement.data() - all.data());
        line += static_cast<std::size_t>(
            std::count(all.begin() + static_cast<std::ptrdiff_t>(counted_to),
                       all.begin() + static_cast<std::ptrdiff_t>(first), '\n'));
        counted_to = first;
        site_.move_to(file, line);
      }
      parse_statement(statement, base_directory, file);
      if (end == all.size()) {
        break;
      }
      start = end + 1;
    }
    if (site_.located()) {
      line += static_cast<std::size_t>(
          std::count(all.begin() + static_cast<std::ptrdiff_t>(counted_to), all.end(), '\n'));
    }
    return line;
  }

  void parse_statement(std::string_view statement, const fs::path* base_directory,
                       const std::string* file) {
    if (statement.empty()) {
      return;
    }
    if (is_include_statement(statement)) {
      if (base_directory == nullptr) {
        site_.reject("rewrite include statements are only supported when loading from a file");
      }
      // The append operator keeps an absolute path and otherwise joins the
      // two with one separator.
      const FailureSite include_site = site_;
      load_file(*base_directory / fs::path(include_path(statement, site_)));
      // The included file moved the site into itself; come back to the
      // include statement, whose file is still being parsed.
      site_ = include_site;
      return;
    }
    RewriteDefinition definition = parse_rule_statement(statement, site_);
    if (file != nullptr) {
      budget_.take_rule(*file, site_);
    }
    if (site_.located()) {
      located_rules_.push_back(LocatedRewrite{std::move(definition), site_.file(), site_.line()});
    } else {
      definitions_.push_back(std::move(definition));
    }
  }

  FailureSite site_;
  LoadBudget budget_;
  std::unordered_set<std::string> active_;
  std::vector<RewriteDefinition> definitions_;
  std::vector<LocatedRewrite> located_rules_;
};

/// The limits of `loader`, for one load.
LoadBudget budget_of(const RewriteLoader& loader) {
  return LoadBudget(loader.max_load_files(), loader.max_load_bytes(), loader.max_load_rules());
}

}  // namespace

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
  RuleCollector collector(/*located=*/false);
  collector.parse_text(text);
  return collector.take();
}

std::vector<RewriteDefinition> RewriteLoader::load_file(const std::filesystem::path& path) const {
  RuleCollector collector(/*located=*/false, budget_of(*this));
  collector.load_file(path);
  return collector.take();
}

std::vector<LocatedRewrite> RewriteLoader::parse_located(std::string_view text) const {
  RuleCollector collector(/*located=*/true);
  collector.parse_text(text);
  return collector.take_located();
}

std::vector<LocatedRewrite> RewriteLoader::load_file_located(
    const std::filesystem::path& path) const {
  RuleCollector collector(/*located=*/true, budget_of(*this));
  collector.load_file(path);
  return collector.take_located();
}

}  // namespace wordmill::query
