// Loads rewrite rules from rule text or rule files.
//
//   # synonyms.rules
//   tv -> television;          # canonical: replace
//   car => automobile;         # equivalent alternative
//   nyc ~> new york city;      # expansion alternative
//   include "common.rules";    # resolved against this file's directory
//
// Statements end at ";" (not at line ends); "#" starts a comment to the end of
// the line. The loader checks syntax only; RewriteValidator checks meaning.
// Errors are std::invalid_argument (malformed text, cyclic or too deep
// includes) or std::runtime_error (a file that cannot be opened); no partial
// result is ever returned. Messages quote statements and paths byte for byte,
// except that a NUL byte is written as `\x00`, so what() holds all of them.
//
// The *_located operations load the same rules and also say where each one
// was written, for tools that point rule authors at a line:
//
//   try {
//     for (const auto& rule : RewriteLoader().load_file_located("synonyms.rules"))
//       std::cout << rule.file << ':' << rule.line << ": " << rule.definition.match << '\n';
//   } catch (const RewriteLoadError& error) {
//     std::cerr << error.file() << ':' << error.line() << ": " << error.message() << '\n';
//   }
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "wordmill/query/query_types.h"

namespace wordmill::query {

/// A rule together with the place its statement starts.
struct LocatedRewrite {
  RewriteDefinition definition;
  /// The normalized absolute path of the file that holds the statement (the
  /// included file for rules that come through an include); empty for text.
  std::string file;
  /// 1-based line of the statement's first byte after trimming, that is
  /// where its text visibly begins; comment lines and blank lines before it
  /// in the same statement are not counted as its start.
  std::size_t line = 0;
};

/// Where a located load stopped. Caught as this type, both failures of the
/// *_located operations give the place; caught as their standard base, they
/// behave exactly like the errors of parse and load_file, with the same
/// message.
///
/// The place is the statement that failed: the malformed statement itself,
/// or for a file that cannot be opened, is part of an include cycle or is
/// one include too deep, the include statement that named it. For the top
/// file of load_file_located, which no statement names, it is that file's
/// normalized absolute path with line 0 (empty for a path that cannot be
/// made absolute, such as the empty path). For text, `file()` is empty.
class RewriteLoadError {
 public:
  virtual ~RewriteLoadError() = default;

  const std::string& file() const noexcept { return *file_; }
  /// 1-based, or 0 when the failure belongs to no statement.
  std::size_t line() const noexcept { return line_; }
  /// The message parse or load_file gives for the same failure.
  virtual const char* message() const noexcept = 0;

 protected:
  RewriteLoadError(std::string file, std::size_t line);
  RewriteLoadError(const RewriteLoadError&) noexcept = default;
  RewriteLoadError& operator=(const RewriteLoadError&) noexcept = default;

 private:
  // Shared so that copying the exception cannot throw.
  std::shared_ptr<const std::string> file_;
  std::size_t line_ = 0;
};

/// Malformed rule text, an include cycle or includes nested too deep: the
/// failures load_file reports as std::invalid_argument.
class RewriteRuleError final : public std::invalid_argument, public RewriteLoadError {
 public:
  RewriteRuleError(const std::string& message, std::string file, std::size_t line);
  const char* message() const noexcept override { return what(); }
};

/// A rule file that cannot be opened or read: the failure load_file reports
/// as std::runtime_error.
class RewriteFileError final : public std::runtime_error, public RewriteLoadError {
 public:
  RewriteFileError(const std::string& message, std::string file, std::size_t line);
  const char* message() const noexcept override { return what(); }
};

class RewriteLoader {
 public:
  /// How many files deep includes may nest, the top file counting as the
  /// first. It stays below the 40 symbolic links the system follows in one
  /// path, so that even a loop through a linked directory with one file per
  /// turn ends here rather than in a failing open. Deeper chains (or a loop through symbolic links,
  /// which gives new path strings at each turn) fail with "rewrite include depth exceeds the limit
  /// of 32 files: " followed by the path that would go deeper.
  static constexpr std::size_t kMaxIncludeDepth = 32;

  /// Rules of `text`; include statements are refused.
  std::vector<RewriteDefinition> parse(std::string_view text) const;
  /// Rules of the file at `path`, includes followed depth first.
  std::vector<RewriteDefinition> load_file(const std::filesystem::path& path) const;

  /// parse, with the line of each rule (and an empty file); fails with
  /// RewriteRuleError where parse fails.
  std::vector<LocatedRewrite> parse_located(std::string_view text) const;
  /// load_file, with the file and line of each rule; fails with
  /// RewriteRuleError or RewriteFileError where load_file fails with
  /// std::invalid_argument or std::runtime_error.
  std::vector<LocatedRewrite> load_file_located(const std::filesystem::path& path) const;
};

}  // namespace wordmill::query
