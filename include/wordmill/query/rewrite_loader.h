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
// includes) or std::runtime_error (a file that cannot be opened, one that is
// not a regular file, or a load past one of the loader's limits); no partial
// result is ever returned. Only regular files are read: a FIFO or a device
// (such as /dev/zero), named or included, directly or through a symbolic
// link, fails at once with "rewrite file is not a regular file: " and its
// path.
// Messages quote statements and paths byte for byte, except that a NUL byte
// is written as `\x00`, so what() holds all of them. An include may name any
// file the process can read, such as /etc/shadow, so a malformed statement
// of an included file is quoted only when the file reads as text (no control
// bytes but tab, line feed and carriage return) and the statement is one
// line of at most 80 bytes; otherwise the message says why it is not quoted,
// and the located error's file and line still point at the statement.
//
// Includes may fan out: a file that includes the next one twice, twenty
// files deep, stands for a million inclusions of the last one. So one load
// is bounded as a whole, over the top file and all its includes, by the
// files it reads, the bytes it reads and the rules it collects (see
// set_max_load_files and the others). The defaults leave room for rule sets
// far larger than any written by hand; a program that loads generated rule
// files of hundreds of megabytes raises them.
//
// The *_located operations load the same rules and also say where each one
// was written, for tools that point rule authors at a line and column:
//
//   try {
//     for (const auto& rule : RewriteLoader().load_file_located("synonyms.rules"))
//       std::cout << rule.file << ':' << rule.line << ": " << rule.definition.match << '\n';
//   } catch (const RewriteLoadError& error) {
//     std::cerr << error.file() << ':' << error.line() << ": " << error.message() << '\n';
//   }
//
// A checker of rule files asks the reporting operations for more: where a
// rule's statement seems to hold the start of another, which is what a
// forgotten ";" leaves behind (RewriteReportDetail::kStatements). The places
// come from the loader's own reading of the statement, so a tool never needs
// a grammar of its own.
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

/// A rule together with the places of its statement: where the statement
/// starts, where its operator stands and where its rewrite text begins, so
/// that a tool can point at any byte of the match or rewrite text.
///
/// Lines are 1-based and end at line feeds; a carriage return is a byte of
/// its line like any other. Columns are 1-based and count bytes from the
/// start of the line: a tab is one column, a character of several UTF-8
/// bytes is as many columns. A comment runs to the end of its line, so it
/// never stands before a place on the place's line. A record that was not
/// loaded has 0 for all of them.
struct LocatedRewrite {
  RewriteDefinition definition;
  /// The normalized absolute path of the file that holds the statement (the
  /// included file for rules that come through an include); empty for text.
  std::string file;
  /// Line and column of the statement's first byte after trimming, that is
  /// where its match text begins; comment lines and blank lines before it
  /// in the same statement are not counted as its start.
  std::size_t line = 0;
  std::size_t column = 0;
  /// Line and column of the operator's first byte (the "-" of "->").
  std::size_t operator_line = 0;
  std::size_t operator_column = 0;
  /// Line and column of the rewrite text's first byte, past the whitespace
  /// after the operator, which may run over lines.
  std::size_t rewrite_line = 0;
  std::size_t rewrite_column = 0;
};

/// The operator that writes a rule of `kind` ("->", "=>" or "~>"); empty
/// for a value that is no kind.
std::string_view rewrite_operator(RewriteKind kind) noexcept;

/// What the message of a failed load quotes after its fixed text: the
/// statement at fault, a path, or nothing (a message that is all fixed text,
/// or one of the file system's, whose wording is not the loader's).
enum class RewriteLoadQuote { kNothing, kStatement, kPath };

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
  /// What the message quotes, and the byte of the message where the quote
  /// begins and runs to the end (the message's length when it quotes
  /// nothing), so that a tool can shorten a long quote and keep the rest.
  RewriteLoadQuote quote() const noexcept { return quote_; }
  std::size_t quote_offset() const noexcept { return quote_offset_; }

 protected:
  RewriteLoadError(std::string file, std::size_t line);
  RewriteLoadError(std::string file, std::size_t line, RewriteLoadQuote quote,
                   std::size_t quote_offset);
  RewriteLoadError(const RewriteLoadError&) noexcept = default;
  RewriteLoadError& operator=(const RewriteLoadError&) noexcept = default;

 private:
  // Shared so that copying the exception cannot throw.
  std::shared_ptr<const std::string> file_;
  std::size_t line_ = 0;
  RewriteLoadQuote quote_ = RewriteLoadQuote::kNothing;
  std::size_t quote_offset_ = 0;
};

/// Malformed rule text, an include cycle or includes nested too deep: the
/// failures load_file reports as std::invalid_argument.
class RewriteRuleError final : public std::invalid_argument, public RewriteLoadError {
 public:
  RewriteRuleError(const std::string& message, std::string file, std::size_t line);
  /// A message whose bytes from `quote_offset` on quote what `quote` says.
  RewriteRuleError(const std::string& message, std::string file, std::size_t line,
                   RewriteLoadQuote quote, std::size_t quote_offset);
  const char* message() const noexcept override { return what(); }
};

/// A rule file that cannot be opened or read, or a load past one of the
/// loader's limits: the failures load_file reports as std::runtime_error.
class RewriteFileError final : public std::runtime_error, public RewriteLoadError {
 public:
  RewriteFileError(const std::string& message, std::string file, std::size_t line);
  RewriteFileError(const std::string& message, std::string file, std::size_t line,
                   RewriteLoadQuote quote, std::size_t quote_offset);
  const char* message() const noexcept override { return what(); }
};

/// One failure of a load that goes on past its failures: what the
/// RewriteLoadError of the same failure says.
struct RewriteLoadFailure {
  std::string message;
  std::string file;
  std::size_t line = 0;
  RewriteLoadQuote quote = RewriteLoadQuote::kNothing;
  /// The message's length when it quotes nothing.
  std::size_t quote_offset = 0;
};

/// A rule statement that seems to hold the start of another: the first
/// byte of it, past its first line, where a statement of its own could
/// begin. Only ";" ends a statement, so a forgotten one joins the next
/// statement to the rule before it and the file still loads: "tv ->
/// television", a line break and "colour -> color" is the one rule tv ->
/// "television colour -> color". Such a place is either
///
///   - a further operator, which only the rewrite text can hold, the rule's
///     own being the statement's leftmost; or
///   - a line after the statement's first that begins, past whitespace, as
///     an include statement does ("include" followed by whitespace, a
///     double quote or the statement's end).
///
/// Lines and columns count as those of LocatedRewrite.
struct RewriteJoin {
  enum class What { kOperator, kInclude };
  /// The rule's position in the report's rules.
  std::size_t rule = 0;
  What what = What::kOperator;
  /// The kind of the further operator (for kOperator).
  RewriteKind operator_kind = RewriteKind::EQUIVALENT;
  std::size_t line = 0;
  std::size_t column = 0;
  /// Whether the place stands in the match text, before the rule's operator.
  bool in_match = false;
};

/// What the reporting operations find besides rules and failures.
enum class RewriteReportDetail {
  /// Rules and failures.
  kRules,
  /// Also the joined statements, at the cost of one more pass over each
  /// rule's text.
  kStatements,
};

/// The outcome of RewriteLoader::load_file_reporting: the rules that
/// loaded, in file order, and every failure, in the order met.
struct RewriteLoadReport {
  std::vector<LocatedRewrite> rules;
  std::vector<RewriteLoadFailure> failures;
  /// For RewriteReportDetail::kStatements: the first place of each rule
  /// whose statement seems to hold another, in rule order; at most one a
  /// rule.
  std::vector<RewriteJoin> joins;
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

  /// Default bound on the files one load_file call reads, every inclusion of
  /// a file counting again. Opening a file costs far more than its few
  /// bytes, so a fan-out of small files is ended by this bound, within a
  /// fraction of a second, rather than by the bound on bytes. Past it:
  /// "rewrite load exceeds the limit of 10000 files read: " and the path of
  /// the file that would be one too many.
  static constexpr std::size_t kDefaultMaxLoadFiles = 10'000;
  /// Default bound on the bytes one load_file call reads over all its files:
  /// 256 MiB, a few million rules. A file is read in pieces and only an
  /// unfinished statement is held besides the rules, but a file that grows
  /// while it is read (or one of /proc, whose size says nothing) may be one
  /// unfinished statement: this bound stops it. Past it: "rewrite load
  /// exceeds the limit of 268435456 bytes read: " and the path of the file
  /// being read.
  static constexpr std::size_t kDefaultMaxLoadBytes = std::size_t{1} << 28;
  /// Default bound on the rules one load_file call collects: 16,777,216,
  /// sixteen times a million-rule file. The bound on bytes alone would let
  /// the shortest rules ("a->b;", 72 bytes each once loaded) take about
  /// 4 GB. Past it: "rewrite load exceeds the limit of 16777216 rules: " and
  /// the path of the file that holds the rule one too many.
  static constexpr std::size_t kDefaultMaxLoadRules = std::size_t{1} << 24;

  /// The bounds of load_file and load_file_located. Like options, they are
  /// set before the loader is shared; loading never changes them, so a
  /// loader stays safe to use from many threads at once. Past a bound, the
  /// load fails as for a file that cannot be read (std::runtime_error,
  /// RewriteFileError in the located form), at the include statement that
  /// named the file read past the bound, or at the rule one too many.
  /// parse and parse_located have their text already and are not bounded.
  RewriteLoader& set_max_load_files(std::size_t files) noexcept;
  RewriteLoader& set_max_load_bytes(std::size_t bytes) noexcept;
  RewriteLoader& set_max_load_rules(std::size_t rules) noexcept;
  std::size_t max_load_files() const noexcept { return max_load_files_; }
  std::size_t max_load_bytes() const noexcept { return max_load_bytes_; }
  std::size_t max_load_rules() const noexcept { return max_load_rules_; }

  /// Rules of `text`; include statements are refused.
  std::vector<RewriteDefinition> parse(std::string_view text) const;
  /// Rules of the file at `path`, includes followed depth first.
  std::vector<RewriteDefinition> load_file(const std::filesystem::path& path) const;

  /// parse, with the places of each rule (and an empty file); fails with
  /// RewriteRuleError where parse fails.
  std::vector<LocatedRewrite> parse_located(std::string_view text) const;
  /// load_file, with the file and places of each rule; fails with
  /// RewriteRuleError or RewriteFileError where load_file fails with
  /// std::invalid_argument or std::runtime_error.
  std::vector<LocatedRewrite> load_file_located(const std::filesystem::path& path) const;
  /// load_file_located that goes on past a failing statement: a malformed
  /// statement, or an include whose file cannot be loaded (missing, cyclic,
  /// too deep, unreadable), is reported with the message and place that
  /// load_file_located would fail with, and skipped; the load goes on with
  /// the next statement, so that one load finds every failure of a rule
  /// set. Rules an included file gave before its own failure are kept. A
  /// load past one of the limits ends there, with that failure last and no
  /// rules (they would be a rule set cut at an arbitrary place); a top file
  /// that cannot be read is the one failure. Throws nothing of its own.
  /// With RewriteReportDetail::kStatements, the report also holds the joins
  /// of the rules it holds.
  RewriteLoadReport load_file_reporting(
      const std::filesystem::path& path,
      RewriteReportDetail detail = RewriteReportDetail::kRules) const;
  /// parse_located that goes on past a failing statement as
  /// load_file_reporting does (an include statement is one, as for
  /// parse_located).
  RewriteLoadReport parse_reporting(std::string_view text,
                                    RewriteReportDetail detail = RewriteReportDetail::kRules) const;

 private:
  std::size_t max_load_files_ = kDefaultMaxLoadFiles;
  std::size_t max_load_bytes_ = kDefaultMaxLoadBytes;
  std::size_t max_load_rules_ = kDefaultMaxLoadRules;
};

}  // namespace wordmill::query
