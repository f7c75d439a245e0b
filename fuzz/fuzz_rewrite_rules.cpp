// The rule loader on arbitrary text: every outcome is a list of rules or one
// of the loader's own errors; what loads is validated, and every rule number
// in the report names a loaded rule.
#include <stdexcept>

#include "fuzz_checks.h"
#include "wordmill/english_analyzer.h"
#include "wordmill/query/rewrite_loader.h"
#include "wordmill/query/rewrite_validator.h"

using wordmill::fuzz::check;
using namespace wordmill::query;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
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
