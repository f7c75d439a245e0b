// Plain records shared by the query parser, the query analyzer, the rewrite
// loader and the rewrite validator. They own all their strings and vectors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wordmill::query {

enum class ClauseOccur : std::int32_t {
  SHOULD = 0,    ///< no prefix
  MUST = 1,      ///< prefix "+"
  MUST_NOT = 2,  ///< prefix "-"
};

enum class RewriteKind : std::int32_t {
  CANONICAL = 0,   ///< "->": the clause's terms are replaced
  EQUIVALENT = 1,  ///< "=>": offered as an equivalent alternative
  EXPANSION = 2,   ///< "~>": offered as an expansion alternative
};

/// One clause of a parsed query.
struct ParsedClause {
  ClauseOccur occur = ClauseOccur::SHOULD;
  std::string text;  ///< as written, without prefix and enclosing quotes
  bool quoted = false;
};

struct ParsedQuery {
  std::string text;  ///< the whole query as given
  std::vector<ParsedClause> clauses;
};

/// One rewrite rule as written; the texts are analyzed by its consumers.
struct RewriteDefinition {
  std::string match;
  std::string rewrite;
  RewriteKind kind = RewriteKind::EQUIVALENT;
};

/// Options of QueryAnalyzer (and input of RewriteValidator):
///   rewrites                  {}     rules in priority order, earlier wins
///   deduplicate_alternatives  true   suppress repeated alternatives
///   match_adjacent_clauses    false  join a run of bare clauses that together
///                                    analyze to a rule's match into one clause
struct QueryAnalysisOptions {
  std::vector<RewriteDefinition> rewrites;
  bool deduplicate_alternatives = true;
  bool match_adjacent_clauses = false;
};

struct AnalyzedAlternative {
  std::vector<std::string> terms;
  RewriteKind kind = RewriteKind::EQUIVALENT;
};

struct AnalyzedClause {
  ClauseOccur occur = ClauseOccur::SHOULD;
  std::string text;
  bool quoted = false;
  std::vector<std::string> terms;  ///< analyzed terms after canonical rewriting
  std::vector<AnalyzedAlternative> alternatives;
};

struct AnalyzedQuery {
  std::string text;
  std::vector<AnalyzedClause> clauses;
};

}  // namespace wordmill::query
