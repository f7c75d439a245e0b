/*
 * Runs rule sets through RewriteValidator with a small test analyzer and compares the reported
 * issues as text. A table gives each rule set with its expected lines; ordered() checks that the
 * issues come in step order, sorts what the validator leaves unordered and renders each issue
 * through render(), so one vector comparison covers severity, code, rule numbers and message. The
 * later tests check what the table cannot show: the analyzed terms kept per rule, the order of
 * analyzer calls, an exception from the analyzer, the default values of the result types, and
 * chains of 200,000 rules.
 */
#include "wordmill/query/rewrite_validator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "query_test_util.h"
#include "split_analyzer.h"

namespace wordmill::query {
namespace {

// The shared split analyzer dropping "the" and "of", so single letters are
// words and "TV" and "tv" analyze alike. Throws on the word "boom".
class SplitAnalyzer : public testing::SplitAnalyzer {
 public:
  SplitAnalyzer() : testing::SplitAnalyzer({"the", "of"}, "boom") {}
};

// Records every text it is asked to analyze.
class RecordingAnalyzer : public SplitAnalyzer {
 public:
  // The text is noted before it is split, so the record has the calls in order and includes texts
  // whose tokens are all dropped later, such as "the".
  std::vector<Token> create_tokens(std::string_view text) const override {
    seen.emplace_back(text);
    return SplitAnalyzer::create_tokens(text);
  }

  mutable std::vector<std::string> seen;
};

using testing::parse_rules;

std::string code_name(RewriteValidationCode code) {
  switch (code) {
    case RewriteValidationCode::EMPTY_MATCH_TERMS:
      return "EMPTY_MATCH_TERMS";
    case RewriteValidationCode::EMPTY_REWRITE_TERMS:
      return "EMPTY_REWRITE_TERMS";
    case RewriteValidationCode::NO_OP_CANONICAL_RULE:
      return "NO_OP_CANONICAL_RULE";
    case RewriteValidationCode::CONFLICTING_CANONICAL_TARGET:
      return "CONFLICTING_CANONICAL_TARGET";
    case RewriteValidationCode::CANONICAL_CYCLE:
      return "CANONICAL_CYCLE";
    case RewriteValidationCode::SHADOWED_CANONICAL_RULE:
      return "SHADOWED_CANONICAL_RULE";
    case RewriteValidationCode::DUPLICATE_ALTERNATIVE_RULE:
      return "DUPLICATE_ALTERNATIVE_RULE";
    case RewriteValidationCode::SHADOWED_ALTERNATIVE_RULE:
      return "SHADOWED_ALTERNATIVE_RULE";
  }
  return "UNKNOWN";
}

// Turns an issue into the single line that the table compares. Rule numbers are joined with a bare
// comma, so indices {0, 2} give "[0,2]", unlike the "0, 2" inside the validator's own message. An
// empty message still leaves the space after the bracket.
std::string render(const RewriteValidationIssue& issue) {
  std::string out = issue.severity == RewriteValidationSeverity::ERROR ? "ERROR " : "WARNING ";
  out += code_name(issue.code) + " [";
  for (std::size_t i = 0; i < issue.rule_indices.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(issue.rule_indices[i]);
  }
  return out + "] " + issue.message;
}

// Which step of validate produces an issue: the single-rule checks, pass A,
// pass B, then the three steps of pass C.
int step_of(const RewriteValidationIssue& issue) {
  switch (issue.code) {
    case RewriteValidationCode::EMPTY_MATCH_TERMS:
    case RewriteValidationCode::EMPTY_REWRITE_TERMS:
    case RewriteValidationCode::NO_OP_CANONICAL_RULE:
      return 0;
    case RewriteValidationCode::CONFLICTING_CANONICAL_TARGET:
    case RewriteValidationCode::SHADOWED_CANONICAL_RULE:
      return 1;
    case RewriteValidationCode::CANONICAL_CYCLE:
      return 2;
    case RewriteValidationCode::DUPLICATE_ALTERNATIVE_RULE:
      return 4;
    case RewriteValidationCode::SHADOWED_ALTERNATIVE_RULE:
      // Two steps share this code and only the number of rules tells them apart: a rule that
      // rewrites to its own terms is reported alone, as [0], and belongs to step 3, while a
      // collapsed group names at least two rules, as [0,1], and belongs to step 5.
      return issue.rule_indices.size() == 1 ? 3 : 5;
  }
  return -1;
}

// Steps 0 and 3 are left out because they report rule by rule; their order is part of what the
// tests check and must not be sorted away.
bool visits_groups(int step) { return step == 1 || step == 2 || step == 4 || step == 5; }

// The issues rendered in a fixed order. The steps must already come in order;
// within a step that visits groups in hash-map order, the groups are sorted by
// their first rule number, while the issues of one group keep their order.
std::vector<std::string> ordered(const std::vector<RewriteValidationIssue>& issues) {
  std::vector<int> steps;
  for (const RewriteValidationIssue& issue : issues) steps.push_back(step_of(issue));
  // This has to run before the sort, which would hide a wrong step order. Equal neighbours pass,
  // so a step may report several issues. Being an EXPECT, it records the failure and still lets
  // the caller compare the lines.
  EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end())) << "issues out of step order";
  std::vector<const RewriteValidationIssue*> sorted;
  for (const RewriteValidationIssue& issue : issues) sorted.push_back(&issue);
  // Stability is what keeps the order inside a group: shadow issues [0,1] and [0,5] have the same
  // first rule number, compare equal and stay as the validator gave them, so a swapped pair still
  // fails the test.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
    const int step_a = step_of(*a);
    const int step_b = step_of(*b);
    if (step_a != step_b || !visits_groups(step_a)) return step_a < step_b;
    // Needs a rule number in both issues. Groups of one step share no rule, so their first numbers
    // differ, and [1,3] sorts after [0,2] whichever was visited first.
    return a->rule_indices.front() < b->rule_indices.front();
  });
  std::vector<std::string> out;
  for (const RewriteValidationIssue* issue : sorted) out.push_back(render(*issue));
  return out;
}

// Each issue renders as "SEVERITY CODE [rule numbers] message". The expected
// issues are listed in step order; where a step's group order is not defined
// they are listed by first rule number (see ordered()).
struct ValidationCase {
  // Rules are separated by "|" and numbered from 0. "->" makes a canonical rule, while "=>" and
  // "~>" make two different kinds of alternative, which is why "x => y | x ~> y" collapses under
  // deduplication but is no exact duplicate.
  std::string_view rules;
  bool deduplicate;
  std::vector<std::string_view> expected;
};

// Some cases pin down how the passes interact. In "a -> b | a -> c | b -> a" rules 0 and 1
// conflict, so that group has no single target and no cycle is reported. In "a -> b | b -> a | B
// -> a" rule 2 is shadowed by rule 1, and the cycle names only 0 and 1. In "a b -> c | a -> b"
// nothing is reported, because a chain continues only where a whole target equals a whole match
// side, not where they share a word.
const ValidationCase kValidationCases[] = {
    {"", true, {}},
    {"car -> automobile | car => auto | auto ~> vehicle", true, {}},
    // Single-rule checks.
    {"the -> of",
     true,
     {"ERROR EMPTY_MATCH_TERMS [0] rule 0 analyzes to no match terms and can never trigger",
      "ERROR EMPTY_REWRITE_TERMS [0] rule 0 analyzes to no rewrite terms and would produce no "
      "output"}},
    {"the => car",
     true,
     {"ERROR EMPTY_MATCH_TERMS [0] rule 0 analyzes to no match terms and can never trigger"}},
    {"car ~> -",
     true,
     {"ERROR EMPTY_REWRITE_TERMS [0] rule 0 analyzes to no rewrite terms and would produce no "
      "output"}},
    {"TV -> tv",
     true,
     {"WARNING NO_OP_CANONICAL_RULE [0] rule 0 is a no-op after analysis and has no effect"}},
    {"TV ~> tv", false, {}},
    {"x -> y | of => z | y -> x-the | the -> of | tv -> TV",
     true,
     {"ERROR EMPTY_MATCH_TERMS [1] rule 1 analyzes to no match terms and can never trigger",
      "ERROR EMPTY_MATCH_TERMS [3] rule 3 analyzes to no match terms and can never trigger",
      "ERROR EMPTY_REWRITE_TERMS [3] rule 3 analyzes to no rewrite terms and would produce no "
      "output",
      "WARNING NO_OP_CANONICAL_RULE [4] rule 4 is a no-op after analysis and has no effect",
      "ERROR CANONICAL_CYCLE [0,2] canonical rewrites 0, 2 form a cycle"}},
    // Pass A: canonical groups.
    {"tv -> television | TV -> television",
     true,
     {"WARNING SHADOWED_CANONICAL_RULE [0,1] rule 1 is shadowed by earlier canonical rule 0"}},
    {"tv -> television | TV -> television | x => y | p -> q | r ~> s | Tv -> Television",
     true,
     {"WARNING SHADOWED_CANONICAL_RULE [0,1] rule 1 is shadowed by earlier canonical rule 0",
      "WARNING SHADOWED_CANONICAL_RULE [0,5] rule 5 is shadowed by earlier canonical rule 0"}},
    {"tv -> television | tv -> telly",
     true,
     {"ERROR CONFLICTING_CANONICAL_TARGET [0,1] canonical rewrites 0, 1 share analyzed match "
      "terms 'tv' but rewrite to different analyzed targets"}},
    {"tv -> television | tv -> telly | tv -> television",
     true,
     {"ERROR CONFLICTING_CANONICAL_TARGET [0,1,2] canonical rewrites 0, 1, 2 share analyzed "
      "match terms 'tv' but rewrite to different analyzed targets"}},
    {"The Big-Apple -> nyc | x => y | big apple -> new york",
     true,
     {"ERROR CONFLICTING_CANONICAL_TARGET [0,2] canonical rewrites 0, 2 share analyzed match "
      "terms 'big apple' but rewrite to different analyzed targets"}},
    // A no-op takes no part in its group.
    {"tv -> tv | tv -> television | TV -> television",
     true,
     {"WARNING NO_OP_CANONICAL_RULE [0] rule 0 is a no-op after analysis and has no effect",
      "WARNING SHADOWED_CANONICAL_RULE [1,2] rule 2 is shadowed by earlier canonical rule 1"}},
    // Pass B: canonical cycles.
    {"a -> b | b -> a", true, {"ERROR CANONICAL_CYCLE [0,1] canonical rewrites 0, 1 form a cycle"}},
    {"b -> c | c -> a | a -> b",
     true,
     {"ERROR CANONICAL_CYCLE [0,1,2] canonical rewrites 0, 1, 2 form a cycle"}},
    {"x -> a | a -> b | b -> a",
     true,
     {"ERROR CANONICAL_CYCLE [1,2] canonical rewrites 1, 2 form a cycle"}},
    {"a -> b | b -> c", true, {}},
    {"a b -> c d | c d -> a b",
     true,
     {"ERROR CANONICAL_CYCLE [0,1] canonical rewrites 0, 1 form a cycle"}},
    {"a b -> c | a -> b", true, {}},
    {"a -> A",
     true,
     {"WARNING NO_OP_CANONICAL_RULE [0] rule 0 is a no-op after analysis and has no effect"}},
    {"a -> b | a -> c | b -> a",
     true,
     {"ERROR CONFLICTING_CANONICAL_TARGET [0,1] canonical rewrites 0, 1 share analyzed match "
      "terms 'a' but rewrite to different analyzed targets"}},
    {"a -> b | b -> a | B -> a",
     true,
     {"WARNING SHADOWED_CANONICAL_RULE [1,2] rule 2 is shadowed by earlier canonical rule 1",
      "ERROR CANONICAL_CYCLE [0,1] canonical rewrites 0, 1 form a cycle"}},
    {"c -> d | a -> b | d -> c | b -> a | x -> a | e -> f | f -> g | g -> e",
     true,
     {"ERROR CANONICAL_CYCLE [0,2] canonical rewrites 0, 2 form a cycle",
      "ERROR CANONICAL_CYCLE [1,3] canonical rewrites 1, 3 form a cycle",
      "ERROR CANONICAL_CYCLE [5,6,7] canonical rewrites 5, 6, 7 form a cycle"}},
    // Pass C: alternatives.
    {"x => y | X => Y",
     true,
     {"WARNING DUPLICATE_ALTERNATIVE_RULE [0,1] alternative rewrites 0, 1 are exact analyzed "
      "duplicates"}},
    {"x => y | X => Y",
     false,
     {"WARNING DUPLICATE_ALTERNATIVE_RULE [0,1] alternative rewrites 0, 1 are exact analyzed "
      "duplicates"}},
    {"x => y | x ~> y",
     true,
     {"WARNING SHADOWED_ALTERNATIVE_RULE [0,1] alternative rewrites 0, 1 collapse to one "
      "analyzed alternative when deduplication is enabled"}},
    {"x => y | x ~> y", false, {}},
    {"x => X",
     true,
     {"WARNING SHADOWED_ALTERNATIVE_RULE [0] rule 0 rewrites to the same analyzed terms and is "
      "suppressed by deduplication"}},
    {"x => X", false, {}},
    {"x => X | X => x",
     true,
     {"WARNING SHADOWED_ALTERNATIVE_RULE [0] rule 0 rewrites to the same analyzed terms and is "
      "suppressed by deduplication",
      "WARNING SHADOWED_ALTERNATIVE_RULE [1] rule 1 rewrites to the same analyzed terms and is "
      "suppressed by deduplication",
      "WARNING DUPLICATE_ALTERNATIVE_RULE [0,1] alternative rewrites 0, 1 are exact analyzed "
      "duplicates"}},
    {"x => X | X => x",
     false,
     {"WARNING DUPLICATE_ALTERNATIVE_RULE [0,1] alternative rewrites 0, 1 are exact analyzed "
      "duplicates"}},
    {"x ~> y | x => y | x ~> y",
     true,
     {"WARNING DUPLICATE_ALTERNATIVE_RULE [0,2] alternative rewrites 0, 2 are exact analyzed "
      "duplicates",
      "WARNING SHADOWED_ALTERNATIVE_RULE [0,1,2] alternative rewrites 0, 1, 2 collapse to one "
      "analyzed alternative when deduplication is enabled"}},
    // Canonical and alternative rules are never compared with each other.
    {"x -> y | x => y | y ~> x", true, {}},
    // Rules left out by the single-rule checks join no group.
    {"the => y | x => y | of => y | x => y",
     true,
     {"ERROR EMPTY_MATCH_TERMS [0] rule 0 analyzes to no match terms and can never trigger",
      "ERROR EMPTY_MATCH_TERMS [2] rule 2 analyzes to no match terms and can never trigger",
      "WARNING DUPLICATE_ALTERNATIVE_RULE [1,3] alternative rewrites 1, 3 are exact analyzed "
      "duplicates"}},
    // Every step at once, and the order between them.
    {"x => X | a -> b | b -> a | the -> y | A -> b | tv -> TV | p => q | P ~> q | p => Q | "
     "c -> d | c -> e",
     true,
     {"ERROR EMPTY_MATCH_TERMS [3] rule 3 analyzes to no match terms and can never trigger",
      "WARNING NO_OP_CANONICAL_RULE [5] rule 5 is a no-op after analysis and has no effect",
      "WARNING SHADOWED_CANONICAL_RULE [1,4] rule 4 is shadowed by earlier canonical rule 1",
      "ERROR CONFLICTING_CANONICAL_TARGET [9,10] canonical rewrites 9, 10 share analyzed match "
      "terms 'c' but rewrite to different analyzed targets",
      "ERROR CANONICAL_CYCLE [1,2] canonical rewrites 1, 2 form a cycle",
      "WARNING SHADOWED_ALTERNATIVE_RULE [0] rule 0 rewrites to the same analyzed terms and is "
      "suppressed by deduplication",
      "WARNING DUPLICATE_ALTERNATIVE_RULE [6,8] alternative rewrites 6, 8 are exact analyzed "
      "duplicates",
      "WARNING SHADOWED_ALTERNATIVE_RULE [6,7,8] alternative rewrites 6, 7, 8 collapse to one "
      "analyzed alternative when deduplication is enabled"}},
    {"x => X | a -> b | b -> a | the -> y | A -> b | tv -> TV | p => q | P ~> q | p => Q | "
     "c -> d | c -> e",
     false,
     {"ERROR EMPTY_MATCH_TERMS [3] rule 3 analyzes to no match terms and can never trigger",
      "WARNING NO_OP_CANONICAL_RULE [5] rule 5 is a no-op after analysis and has no effect",
      "WARNING SHADOWED_CANONICAL_RULE [1,4] rule 4 is shadowed by earlier canonical rule 1",
      "ERROR CONFLICTING_CANONICAL_TARGET [9,10] canonical rewrites 9, 10 share analyzed match "
      "terms 'c' but rewrite to different analyzed targets",
      "ERROR CANONICAL_CYCLE [1,2] canonical rewrites 1, 2 form a cycle",
      "WARNING DUPLICATE_ALTERNATIVE_RULE [6,8] alternative rewrites 6, 8 are exact analyzed "
      "duplicates"}},
};

TEST(RewriteValidatorTest, ReportsIssues) {
  // Declared before the validator, which refers to this object instead of copying it, and so
  // destroyed after it.
  const SplitAnalyzer analyzer;
  const RewriteValidator validator(analyzer);
  for (const ValidationCase& c : kValidationCases) {
    SCOPED_TRACE(std::string(c.rules) + (c.deduplicate ? " (dedup)" : " (no dedup)"));
    QueryAnalysisOptions options;
    options.rewrites = parse_rules(c.rules);
    options.deduplicate_alternatives = c.deduplicate;
    const RewriteValidationResult result = validator.validate(options);
    const std::vector<std::string> expected(c.expected.begin(), c.expected.end());
    EXPECT_EQ(ordered(result.issues), expected);

    // The expected flags are read from the table, not from the result, so the two are checked
    // independently. The trailing space in the argument makes it match the severity word alone.
    const auto has = [&](std::string_view severity) {
      return std::any_of(expected.begin(), expected.end(),
                         [&](const std::string& issue) { return issue.starts_with(severity); });
    };
    EXPECT_EQ(result.has_errors(), has("ERROR "));
    EXPECT_EQ(result.has_warnings(), has("WARNING "));
    // The overload without options has to act as if deduplication were on. "x => y | x ~> y" shows
    // the difference: it gives a warning here and none with the option off, so the false cases are
    // left out.
    if (c.deduplicate) {
      EXPECT_EQ(ordered(validator.validate(options.rewrites).issues), expected);
    }
  }
}

// Even a rule reported as an error keeps its entry: rule 1 here analyzes to nothing on both sides
// and is still found at index 1.
TEST(RewriteValidatorTest, KeepsEveryRuleWithItsAnalyzedTerms) {
  const SplitAnalyzer analyzer;
  const RewriteValidator validator(analyzer);
  const std::vector<RewriteDefinition> rules = parse_rules("The Big-Apple -> NYC | the ~> of");
  const RewriteValidationResult result = validator.validate(rules);
  ASSERT_EQ(result.rewrites.size(), 2u);
  for (std::size_t i = 0; i < rules.size(); ++i) {
    EXPECT_EQ(result.rewrites[i].rule_index, i);
    EXPECT_EQ(result.rewrites[i].definition.match, rules[i].match);
    EXPECT_EQ(result.rewrites[i].definition.rewrite, rules[i].rewrite);
    EXPECT_EQ(result.rewrites[i].definition.kind, rules[i].kind);
  }
  // "The Big-Apple" splits at the space and the hyphen into three tokens, is lowercased, and loses
  // the stop word "the", which leaves big and apple.
  EXPECT_EQ(result.rewrites[0].analyzed_match_terms, (std::vector<std::string>{"big", "apple"}));
  EXPECT_EQ(result.rewrites[0].analyzed_rewrite_terms, (std::vector<std::string>{"nyc"}));
  EXPECT_TRUE(result.rewrites[1].analyzed_match_terms.empty());
  EXPECT_TRUE(result.rewrites[1].analyzed_rewrite_terms.empty());
  // Comparing addresses proves that the validator hands back the very object it was given, not an
  // equal copy.
  EXPECT_EQ(&validator.analyzer(), &analyzer);
}

TEST(RewriteValidatorTest, AnalyzesMatchThenRewriteInRuleOrder) {
  const RecordingAnalyzer analyzer;
  const RewriteValidator validator(analyzer);
  // The result is not needed, only the calls it causes. Rule 1 has an empty match side after
  // analysis, yet its rewrite side must be analyzed too, and no side may be analyzed twice.
  validator.validate(parse_rules("m0 -> r0 | the => r1 | m2 ~> r2"));
  EXPECT_EQ(analyzer.seen, (std::vector<std::string>{"m0", "r0", "the", "r1", "m2", "r2"}));
}

TEST(RewriteValidatorTest, AnalyzerFailuresPassThrough) {
  const SplitAnalyzer analyzer;
  const RewriteValidator validator(analyzer);
  try {
    // The failure word is the last of the four texts, so the exception comes in the middle of a
    // validation, not at its start.
    validator.validate(parse_rules("a -> b | c => boom"));
    FAIL() << "expected std::runtime_error";
  } catch (const std::runtime_error& error) {
    // The text is the one SplitAnalyzer throws with, so a reworded exception fails here.
    EXPECT_STREQ(error.what(), "analyzer failure");
  }
}

TEST(RewriteValidatorTest, DefaultIssueIsADuplicateWarning) {
  const RewriteValidationIssue issue;
  // The empty brackets come from an empty rule list and the last space from an empty message.
  EXPECT_EQ(render(issue), "WARNING DUPLICATE_ALTERNATIVE_RULE [] ");
  const RewriteValidationResult empty;
  EXPECT_FALSE(empty.has_errors());
  EXPECT_FALSE(empty.has_warnings());
}

// Builds rules w0 -> w1, w1 -> w2 and so on, with last_target choosing the shape. For length 3,
// last_target 3 gives an open chain, because no rule matches w3; 0 closes all three rules into a
// cycle; 1 gives a tail, rule 0, leading into the cycle of rules 1 and 2.
std::vector<RewriteDefinition> numbered_rules(std::size_t length, std::size_t last_target) {
  std::vector<RewriteDefinition> rules;
  rules.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    const std::size_t target = i + 1 == length ? last_target : i + 1;
    // Each match side occurs once, so no rule shares a group with another, and with the targets
    // used below only cycles can be reported.
    rules.push_back(RewriteDefinition{"w" + std::to_string(i), "w" + std::to_string(target),
                                      RewriteKind::CANONICAL});
  }
  return rules;
}

// Long chains must not be walked on the call stack.
TEST(RewriteValidatorTest, WalksLongChainsAndCycles) {
  const SplitAnalyzer analyzer;
  const RewriteValidator validator(analyzer);
  // A walk that used one stack frame per rule would be likely to overflow at this depth.
  constexpr std::size_t kLength = 200000;

  EXPECT_TRUE(validator.validate(numbered_rules(kLength, kLength)).issues.empty());

  const RewriteValidationResult cycle = validator.validate(numbered_rules(kLength, 0));
  ASSERT_EQ(cycle.issues.size(), 1u);
  const RewriteValidationIssue& issue = cycle.issues.front();
  EXPECT_EQ(issue.code, RewriteValidationCode::CANONICAL_CYCLE);
  ASSERT_EQ(issue.rule_indices.size(), kLength);
  // Rule i matches "w" followed by i, so the sorted list of members must equal the positions.
  // ASSERT stops at the first difference instead of printing up to 200,000 of them.
  for (std::size_t i = 0; i < kLength; ++i) ASSERT_EQ(issue.rule_indices[i], i);
  // The message lists all 200,000 numbers, so only its two ends are compared.
  EXPECT_TRUE(issue.message.starts_with("canonical rewrites 0, 1, 2, 3, "));
  EXPECT_TRUE(issue.message.ends_with(", 199998, 199999 form a cycle"));

  // A long tail into a cycle of its last two rules names only those two.
  const RewriteValidationResult tail = validator.validate(numbered_rules(kLength, kLength - 2));
  ASSERT_EQ(tail.issues.size(), 1u);
  EXPECT_EQ(render(tail.issues.front()),
            "ERROR CANONICAL_CYCLE [199998,199999] canonical rewrites 199998, 199999 form a cycle");
}

}  // namespace
}  // namespace wordmill::query
