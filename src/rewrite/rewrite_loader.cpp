#include "wordmill/query/rewrite_loader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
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

/// The text with every "#" comment cut off its line and each line ending in
/// exactly one line feed (an unterminated last line gets one).
std::string strip_comments(std::string_view text) {
  std::string out;
  // One byte more than the input for the line feed of an unterminated last
  // line, so the copy never grows.
  out.reserve(text.size() + 1);
  // Lines without a comment are copied in runs up to the next "#", so every
  // byte is looked at once.
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t hash = text.find('#', pos);
    if (hash == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, hash - pos));
    // Resume at the line feed that ends the comment; it is kept.
    pos = text.find('\n', hash);
  }
  if (!text.empty() && text.back() != '\n') {
    out.push_back('\n');
  }
  return out;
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

std::string read_file_bytes(const std::string& key, const FailureSite& site) {
  // The operating system sees the path only up to its first NUL byte, which
  // would open some other file.
  if (key.find('\0') != std::string::npos) {
    throw_open_failure(key, site);
  }
  std::ifstream in(key, std::ios::in | std::ios::binary);
  if (!in) {
    throw_open_failure(key, site);
  }

  std::string bytes;
  // Only a regular file has a size worth reserving; for anything else the
  // reads below grow the buffer.
  std::error_code size_error;
  const std::uintmax_t size = fs::file_size(key, size_error);
  if (!size_error && size < bytes.max_size()) {
    bytes.reserve(static_cast<std::size_t>(size));
  }
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  while (in) {
    std::size_t room = bytes.capacity() - bytes.size();
    if (room == 0) {
      // A full buffer may hold the whole file: look before growing it.
      if (in.peek() == std::char_traits<char>::eof()) {
        break;
      }
      room = kChunk;
    }
    const std::size_t used = bytes.size();
    bytes.resize(used + room);
    in.read(bytes.data() + used, static_cast<std::streamsize>(room));
    bytes.resize(used + static_cast<std::size_t>(in.gcount()));
  }
  // A stream that opened but cannot be read (a directory, for one) has no
  // rules to give; it fails like a file that cannot be opened.
  if (in.bad()) {
    throw_open_failure(key, site);
  }
  return bytes;
}

/// The state of one parse or load_file call, or of one of their located
/// forms, which run the same code with `located` set.
class RuleCollector {
 public:
  explicit RuleCollector(bool located = false) : site_(located) {}

  std::vector<RewriteDefinition> take() { return std::move(definitions_); }
  std::vector<LocatedRewrite> take_located() { return std::move(located_rules_); }

  /// Appends the rules of `text`; `base_directory` resolves its includes and
  /// `file` names the text in located results; both are null for text that
  /// does not come from a file.
  void parse_statements(std::string_view text, const fs::path* base_directory,
                        const std::string* file) {
    const std::string clean = strip_comments(text);
    const std::string_view all = clean;
    // Comment removal keeps every line feed, so lines of the clean text are
    // lines of the file.
    std::size_t line = 1;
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
      parse_statement(statement, base_directory);
      if (end == all.size()) {
        break;
      }
      start = end + 1;
    }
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
    const std::string bytes = read_file_bytes(entry.key(), site_);
    const fs::path base_directory = fs::path(entry.key()).parent_path();
    parse_statements(bytes, &base_directory, &entry.key());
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
      site_.unreadable(error.what());
    }
  }

  void parse_statement(std::string_view statement, const fs::path* base_directory) {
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
    if (site_.located()) {
      located_rules_.push_back(LocatedRewrite{std::move(definition), site_.file(), site_.line()});
    } else {
      definitions_.push_back(std::move(definition));
    }
  }

  FailureSite site_;
  std::unordered_set<std::string> active_;
  std::vector<RewriteDefinition> definitions_;
  std::vector<LocatedRewrite> located_rules_;
};

}  // namespace

std::vector<RewriteDefinition> RewriteLoader::parse(std::string_view text) const {
  RuleCollector collector;
  collector.parse_statements(text, nullptr, nullptr);
  return collector.take();
}

std::vector<RewriteDefinition> RewriteLoader::load_file(const std::filesystem::path& path) const {
  RuleCollector collector;
  collector.load_file(path);
  return collector.take();
}

std::vector<LocatedRewrite> RewriteLoader::parse_located(std::string_view text) const {
  RuleCollector collector(/*located=*/true);
  collector.parse_statements(text, nullptr, nullptr);
  return collector.take_located();
}

std::vector<LocatedRewrite> RewriteLoader::load_file_located(
    const std::filesystem::path& path) const {
  RuleCollector collector(/*located=*/true);
  collector.load_file(path);
  return collector.take_located();
}

}  // namespace wordmill::query
