// The rule loader on arbitrary text: every outcome is a list of rules or one
// of the loader's own errors; what loads is validated, and every rule number
// in the report names a loaded rule. A checker's report holds the same rules
// and failures, each join inside its rule's statement and each quote inside
// its message.
#include <stdexcept>
#include <utility>

#include "fuzz_checks.h"
#include "wordmill/english_analyzer.h"
#include "wordmill/query/rewrite_loader.h"
#include "wordmill/query/rewrite_validator.h"

using wordmill::fuzz::check;
using namespace wordmill::query;

namespace {

using Place = std::pair<std::size_t, std::size_t>;

void check_report(std::string_view text) {
  const RewriteLoader loader;
  const RewriteLoadReport plain = loader.parse_reporting(text);
  const RewriteLoadReport report = loader.parse_reporting(text, RewriteReportDetail::kStatements);
  check(plain.joins.empty(), "joins only when asked for");
  check(report.rules.size() == plain.rules.size(), "the same rules with joins");
  check(report.failures.size() == plain.failures.size(), "the same failures with joins");
  for (std::size_t i = 0; i < report.rules.size(); ++i) {
    check(report.rules[i].definition.match == plain.rules[i].definition.match &&
              report.rules[i].definition.rewrite == plain.rules[i].definition.rewrite &&
              report.rules[i].rewrite_column == plain.rules[i].rewrite_column,
          "the same rules with joins");
  }
  for (const RewriteLoadFailure& failure : report.failures) {
    check(failure.quote_offset <= failure.message.size(), "a quote inside its message");
  }
  std::size_t next = 0;
  for (const RewriteJoin& join : report.joins) {
    check(join.rule >= next && join.rule < report.rules.size(), "one join a rule, in order");
    next = join.rule + 1;
    const LocatedRewrite& rule = report.rules[join.rule];
    const Place at{join.line, join.column};
    if (join.in_match) {
      check(at < Place{rule.operator_line, rule.operator_column},
            "in the match, before the operator");
    } else {
      check(at >= Place{rule.rewrite_line, rule.rewrite_column}, "in the rewrite text");
    }
    if (join.what == RewriteJoin::What::kOperator) {
      check(!join.in_match, "a further operator is in the rewrite text");
      check(rule.definition.rewrite.find(rewrite_operator(join.operator_kind)) != std::string::npos,
            "the rewrite text holds the further operator");
    } else {
      check(join.line > rule.line, "an include line past its statement's first line");
      const std::string_view texts[] = {rule.definition.match, rule.definition.rewrite};
      check(texts[join.in_match ? 0 : 1].find("include") != std::string_view::npos,
            "the text holds the include line");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_report(text);
  std::vector<RewriteDefinition> rules;
  try {
    rules = RewriteLoader().parse(text);
  } catch (const std::invalid_argument&) {
    return 0;  // a syntax error is a fine outcome; any other exception is a bug
  }
  for (const RewriteDefinition& rule : rules) {
    check(!rule.match.empty() && !rule.rewrite.empty(), "rules have both texts");
    // Comments and statement separators never survive into a rule.
    for (const std::string* part : {&rule.match, &rule.rewrite}) {
      check(part->find_first_of("#;") == std::string::npos, "no '#' or ';' inside a rule");
    }
  }

  static const wordmill::EnglishAnalyzer analyzer;
  const RewriteValidator validator(analyzer);
  QueryAnalysisOptions options;
  options.rewrites = rules;
  options.deduplicate_alternatives = size > 0 && (data[0] & 1);
  const RewriteValidationResult result = validator.validate(options);
  check(result.rewrites.size() == rules.size(), "one validated rule per rule");
  for (std::size_t i = 0; i < result.rewrites.size(); ++i) {
    check(result.rewrites[i].rule_index == i, "rule numbers count from zero");
  }
  for (const RewriteValidationIssue& issue : result.issues) {
    check(!issue.rule_indices.empty(), "an issue names its rules");
    check(!issue.message.empty(), "an issue has a message");
    for (const std::size_t index : issue.rule_indices)
      check(index < rules.size(), "rule number in range");
  }
  return 0;
}
