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
// result is ever returned.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "wordmill/query/query_types.h"

namespace wordmill::query {

class RewriteLoader {
 public:
  /// How many files deep includes may nest, the top file counting as the
  /// first. It stays below the 40 symbolic links the system follows in one
  /// path, so that even a loop through a linked directory with one file per
  /// turn ends here rather than in a failing open. Deeper chains (or a loop through symbolic links, which gives new
  /// path strings at each turn) fail with "rewrite include depth exceeds the
  /// limit of 32 files: " followed by the path that would go deeper.
  static constexpr std::size_t kMaxIncludeDepth = 32;

  /// Rules of `text`; include statements are refused.
  std::vector<RewriteDefinition> parse(std::string_view text) const;
  /// Rules of the file at `path`, includes followed depth first.
  std::vector<RewriteDefinition> load_file(const std::filesystem::path& path) const;
};

}  // namespace wordmill::query
