// Analyzes a query into terms per clause, applies canonical rewrite rules and
// attaches the targets of equivalent and expansion rules as alternatives.
// Rules match on whole analyzed term sequences, never on raw text.
//
//   wordmill::query::QueryAnalysisOptions options;
//   options.rewrites = wordmill::query::RewriteLoader().load_file("synonyms.rules");
//   wordmill::query::QueryAnalyzer qa(analyzer, options);   // keeps a reference
//   wordmill::query::AnalyzedQuery q = qa.analyze("+\"big apple\" pizza");
//
// Rules are analyzed once at construction and indexed by their match terms,
// so analyzing a clause costs a few hash look-ups whatever the rule count.
//
// With options.match_adjacent_clauses, bare clauses that the parser split
// apart are joined back into one clause when together they analyze to the
// match of a rule, so the bare query north face fires a rule written for
// "north face". A run joins only clauses of one occur, none of them quoted;
// it starts and ends with a clause that has terms, and clauses without terms
// (stop words) inside it join it. Runs are taken leftmost first, and from
// one start the longest; the joined clause's text is the clause texts joined
// by single spaces.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "wordmill/analyzer.h"
#include "wordmill/query/query_parser.h"
#include "wordmill/query/query_types.h"

namespace wordmill::query {

class QueryAnalyzer {
 public:
  /// Keeps a reference to `analyzer`, which must outlive this object.
  QueryAnalyzer(const Analyzer& analyzer, QueryAnalysisOptions options);
  ~QueryAnalyzer();
  QueryAnalyzer(QueryAnalyzer&&) noexcept;
  QueryAnalyzer& operator=(QueryAnalyzer&&) = delete;

  const QueryAnalysisOptions& options() const noexcept { return options_; }
  const Analyzer& analyzer() const noexcept { return analyzer_; }

  ParsedQuery parse(std::string_view text) const;
  AnalyzedQuery analyze(std::string_view text) const;
  AnalyzedQuery analyze(const ParsedQuery& query) const;
  /// The terms after following canonical rules, at most one replacement per
  /// compiled rule.
  std::vector<std::string> apply_canonical_rewrites(const std::vector<std::string>& terms) const;
  /// Appends the alternatives for clause.terms to clause.alternatives.
  void append_rewrite_alternatives(AnalyzedClause& clause) const;

 private:
  struct RuleIndex;

  /// The clause with canonical rewrites and alternatives applied to `terms`.
  AnalyzedClause analyze_clause(const ParsedClause& parsed, std::vector<std::string> terms) const;
  /// analyze(query) with options.match_adjacent_clauses on: each clause is
  /// analyzed first, then runs of clauses that together spell a rule's
  /// match are joined, and only then are the rules applied.
  AnalyzedQuery analyze_joining_adjacent(const ParsedQuery& query) const;

  const Analyzer& analyzer_;
  QueryAnalysisOptions options_;
  QueryParser parser_;
  std::unique_ptr<const RuleIndex> index_;
};

}  // namespace wordmill::query
