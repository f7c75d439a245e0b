// The query parser, and the query analyzer over rules made from the same
// input. The input is "rules \0 query"; each rules line is "match ~ rewrite"
// with the kind chosen by the line's first byte.
#include <string>

#include "fuzz_checks.h"
#include "wordmill/english_analyzer.h"
#include "wordmill/query/query_analyzer.h"
#include "wordmill/query/query_parser.h"

using wordmill::fuzz::check;
using namespace wordmill::query;

namespace {

std::vector<RewriteDefinition> rules_from(std::string_view text) {
  std::vector<RewriteDefinition> rules;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::size_t split = line.find('~');
    if (line.empty() || split == std::string_view::npos) continue;
    RewriteDefinition rule;
    rule.kind = static_cast<RewriteKind>(static_cast<unsigned char>(line[0]) % 3);
    rule.match = std::string(line.substr(1, split == 0 ? 0 : split - 1));
    rule.rewrite = std::string(line.substr(split + 1));
    rules.push_back(std::move(rule));
  }
  return rules;
}

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view rules_text = split == std::string_view::npos ? "" : input.substr(0, split);
  const std::string_view query = split == std::string_view::npos ? input : input.substr(split + 1);

  const ParsedQuery parsed = QueryParser().parse(query);
  check(parsed.text == query, "the parsed query keeps its text");
  for (const ParsedClause& clause : parsed.clauses) {
    check(!clause.text.empty(), "no empty clause");
    check(query.find(clause.text) != std::string_view::npos,
          "a clause is a substring of the query");
    if (!clause.quoted) {
      for (const char c : clause.text) check(!is_space(c), "bare clauses hold no whitespace");
    }
  }

  static const wordmill::EnglishAnalyzer analyzer;
  QueryAnalysisOptions options;
  options.rewrites = rules_from(rules_text);
  options.deduplicate_alternatives = !rules_text.empty() && (rules_text[0] & 1);
  const QueryAnalyzer query_analyzer(analyzer, options);
  const AnalyzedQuery analyzed = query_analyzer.analyze(query);
  check(analyzed.clauses.size() == parsed.clauses.size(), "one analyzed clause per clause");
  for (std::size_t i = 0; i < analyzed.clauses.size(); ++i) {
    const AnalyzedClause& clause = analyzed.clauses[i];
    check(clause.text == parsed.clauses[i].text, "clause text copied");
    check(clause.occur == parsed.clauses[i].occur, "clause occur copied");
    if (clause.terms.empty()) check(clause.alternatives.empty(), "no alternatives without terms");
    for (const AnalyzedAlternative& alternative : clause.alternatives) {
      check(alternative.kind != RewriteKind::CANONICAL, "alternatives are never canonical");
      check(!alternative.terms.empty(), "alternatives are never empty");
      if (options.deduplicate_alternatives) {
        check(alternative.terms != clause.terms, "deduplication hides the clause's own terms");
      }
    }
  }
  return 0;
}
