// Finds rewrite rules that are empty, no-ops, conflicting, shadowed, cyclic
// or duplicated once analyzed with the analyzer the query analyzer will use.
//
//   wordmill::query::RewriteValidator validator(analyzer);
//   auto result = validator.validate(rules);
//   for (const auto& issue : result.issues) std::cerr << issue.message << '\n';
//   if (result.has_errors()) return 1;
//
// The validator only reports; it never throws for a bad rule. Rule numbers
// are zero-based positions in the validated list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "wordmill/analyzer.h"
#include "wordmill/query/query_types.h"

namespace wordmill::query {

enum class RewriteValidationSeverity : std::int32_t {
  WARNING = 0,
  ERROR = 1,
};

enum class RewriteValidationCode : std::int32_t {
  EMPTY_MATCH_TERMS = 0,
  EMPTY_REWRITE_TERMS = 1,
  NO_OP_CANONICAL_RULE = 2,
  CONFLICTING_CANONICAL_TARGET = 3,
  CANONICAL_CYCLE = 4,
  SHADOWED_CANONICAL_RULE = 5,
  DUPLICATE_ALTERNATIVE_RULE = 6,
  SHADOWED_ALTERNATIVE_RULE = 7,
};

/// One input rule with its analyzed texts.
struct ValidatedRewrite {
  std::size_t rule_index = 0;
  RewriteDefinition definition;
  std::vector<std::string> analyzed_match_terms;
  std::vector<std::string> analyzed_rewrite_terms;
};

struct RewriteValidationIssue {
  RewriteValidationSeverity severity = RewriteValidationSeverity::WARNING;
  RewriteValidationCode code = RewriteValidationCode::DUPLICATE_ALTERNATIVE_RULE;
  std::vector<std::size_t> rule_indices;
  std::string message;
};

struct RewriteValidationResult {
  std::vector<ValidatedRewrite> rewrites;
  std::vector<RewriteValidationIssue> issues;

  bool has_errors() const;
  bool has_warnings() const;
};

class RewriteValidator {
 public:
  /// Keeps a reference to `analyzer`, which must outlive the validator.
  explicit RewriteValidator(const Analyzer& analyzer);

  const Analyzer& analyzer() const noexcept { return analyzer_; }

  RewriteValidationResult validate(const QueryAnalysisOptions& options) const;
  /// Validates with deduplicate_alternatives on.
  RewriteValidationResult validate(const std::vector<RewriteDefinition>& rewrites) const;

 private:
  const Analyzer& analyzer_;
};

}  // namespace wordmill::query
