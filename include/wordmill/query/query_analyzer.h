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

  const Analyzer& analyzer_;
  QueryAnalysisOptions options_;
  QueryParser parser_;
  std::unique_ptr<const RuleIndex> index_;
};

}  // namespace wordmill::query
