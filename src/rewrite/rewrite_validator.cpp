#include "wordmill/query/rewrite_validator.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace wordmill::query {

namespace {

using Terms = std::vector<std::string>;

// Separator bytes of the grouping keys: unit, record and group separator.
constexpr char kTermMark = '\x1F';
constexpr char kPairMark = '\x1E';
constexpr char kKindMark = '\x1D';

/// Each term preceded by the unit separator.
std::string term_sequence_key(const Terms& terms) {
  std::size_t length = terms.size();
  for (const std::string& term : terms) length += term.size();
  std::string key;
  key.reserve(length);
  for (const std::string& term : terms) {
    key += kTermMark;
    key += term;
  }
  return key;
}

std::string pair_key(const ValidatedRewrite& rule) {
  std::string key = term_sequence_key(rule.analyzed_match_terms);
  key += kPairMark;
  key += term_sequence_key(rule.analyzed_rewrite_terms);
  return key;
}

std::string alternative_key(const ValidatedRewrite& rule, std::string_view pair) {
  std::string key = std::to_string(static_cast<int>(rule.definition.kind));
  key += kKindMark;
  key += pair;
  return key;
}

std::string rule_number(std::size_t index) { return "rule " + std::to_string(index); }

std::string join_numbers(const std::vector<std::size_t>& numbers) {
  std::string out;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(numbers[i]);
  }
  return out;
}

std::string join_terms(const Terms& terms) {
  std::string out;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i > 0) out += ' ';
    out += terms[i];
  }
  return out;
}

template <typename Map>
Map make_table(std::size_t expected) {
  Map table;
  table.max_load_factor(1.0f);
  table.reserve(expected);
  return table;
}

/// Rules of one group, each a position in the result's rewrites, in rule order.
using Group = std::vector<std::size_t>;
using GroupTable = std::unordered_map<std::string, Group>;

/// Collects issues into a result; knows the severity of every code.
class IssueSink {
 public:
  explicit IssueSink(RewriteValidationResult& result) : result_(result) {}

  void add(RewriteValidationCode code, std::vector<std::size_t> rules, std::string message) {
    result_.issues.push_back(
        RewriteValidationIssue{severity_of(code), code, std::move(rules), std::move(message)});
  }

  const ValidatedRewrite& rule(std::size_t position) const { return result_.rewrites[position]; }

  /// The rule numbers of a group, in its order.
  std::vector<std::size_t> numbers(const Group& group) const {
    std::vector<std::size_t> out;
    out.reserve(group.size());
    for (const std::size_t position : group) out.push_back(rule(position).rule_index);
    return out;
  }

 private:
  static RewriteValidationSeverity severity_of(RewriteValidationCode code) {
    switch (code) {
      case RewriteValidationCode::EMPTY_MATCH_TERMS:
      case RewriteValidationCode::EMPTY_REWRITE_TERMS:
      case RewriteValidationCode::CONFLICTING_CANONICAL_TARGET:
      case RewriteValidationCode::CANONICAL_CYCLE:
        return RewriteValidationSeverity::ERROR;
      default:
        return RewriteValidationSeverity::WARNING;
    }
  }

  RewriteValidationResult& result_;
};

/// Reports the problems of one rule on its own; true when the rule may take
/// part in the checks that compare rules.
bool check_rule(IssueSink& sink, const ValidatedRewrite& rule) {
  const std::size_t i = rule.rule_index;
  const bool no_match = rule.analyzed_match_terms.empty();
  const bool no_rewrite = rule.analyzed_rewrite_terms.empty();
  if (no_match) {
    sink.add(RewriteValidationCode::EMPTY_MATCH_TERMS, {i},
             rule_number(i) + " analyzes to no match terms and can never trigger");
  }
  if (no_rewrite) {
    sink.add(RewriteValidationCode::EMPTY_REWRITE_TERMS, {i},
             rule_number(i) + " analyzes to no rewrite terms and would produce no output");
  }
  if (no_match || no_rewrite) return false;
  if (rule.definition.kind == RewriteKind::CANONICAL &&
      rule.analyzed_rewrite_terms == rule.analyzed_match_terms) {
    sink.add(RewriteValidationCode::NO_OP_CANONICAL_RULE, {i},
             rule_number(i) + " is a no-op after analysis and has no effect");
  }
  return true;
}

/// One node of the canonical graph: match terms whose canonical rules agree.
struct CanonicalNode {
  enum class State : unsigned char { kUnvisited, kOnPath, kFinished };
  std::size_t rule = 0;  // the earliest rule of the group
  State state = State::kUnvisited;
};
using CanonicalMap = std::unordered_map<std::string_view, CanonicalNode>;

/// Pass A: conflicting and shadowed canonical rules. Fills `canonical` with
/// the groups without conflict; its keys point into `groups`.
void check_canonical_groups(IssueSink& sink, const std::vector<std::size_t>& usable,
                            GroupTable& groups, CanonicalMap& canonical) {
  for (const std::size_t position : usable) {
    const ValidatedRewrite& rule = sink.rule(position);
    if (rule.definition.kind != RewriteKind::CANONICAL) continue;
    if (rule.analyzed_rewrite_terms == rule.analyzed_match_terms) continue;
    groups[term_sequence_key(rule.analyzed_match_terms)].push_back(position);
  }
  canonical = make_table<CanonicalMap>(groups.size());
  for (const auto& [key, group] : groups) {
    const ValidatedRewrite& first = sink.rule(group.front());
    const bool conflict = std::any_of(group.begin() + 1, group.end(), [&](std::size_t position) {
      return sink.rule(position).analyzed_rewrite_terms != first.analyzed_rewrite_terms;
    });
    if (conflict) {
      sink.add(RewriteValidationCode::CONFLICTING_CANONICAL_TARGET, sink.numbers(group),
               "canonical rewrites " + join_numbers(sink.numbers(group)) +
                   " share analyzed match terms '" + join_terms(first.analyzed_match_terms) +
                   "' but rewrite to different analyzed targets");
      continue;
    }
    for (std::size_t k = 1; k < group.size(); ++k) {
      const std::size_t later = sink.rule(group[k]).rule_index;
      sink.add(RewriteValidationCode::SHADOWED_CANONICAL_RULE, {first.rule_index, later},
               rule_number(later) + " is shadowed by earlier canonical " +
                   rule_number(first.rule_index));
    }
    canonical.emplace(key, CanonicalNode{group.front(), CanonicalNode::State::kUnvisited});
  }
}

/// Pass B: cycles among the canonical nodes. Each node has at most one
/// successor, so a depth-first visit is a single path; it is kept on explicit
/// stacks because a chain may be as long as the rule list.
void check_canonical_cycles(IssueSink& sink, CanonicalMap& canonical) {
  using State = CanonicalNode::State;
  const auto successor = [&](const CanonicalNode& node) -> CanonicalMap::value_type* {
    const auto it = canonical.find(term_sequence_key(sink.rule(node.rule).analyzed_rewrite_terms));
    return it == canonical.end() ? nullptr : &*it;
  };

  std::vector<CanonicalMap::value_type*> key_stack;
  std::vector<std::size_t> rule_stack;
  std::unordered_set<std::string> reported;
  for (auto& entry : canonical) {
    if (entry.second.state != State::kUnvisited) continue;
    CanonicalMap::value_type* node = &entry;
    while (true) {
      node->second.state = State::kOnPath;
      key_stack.push_back(node);
      rule_stack.push_back(sink.rule(node->second.rule).rule_index);
      CanonicalMap::value_type* next = successor(node->second);
      if (next == nullptr) break;
      if (next->second.state == State::kUnvisited) {
        node = next;
        continue;
      }
      if (next->second.state == State::kOnPath) {
        const auto from = std::find(key_stack.begin(), key_stack.end(), next) - key_stack.begin();
        std::vector<std::size_t> cycle(rule_stack.begin() + from, rule_stack.end());
        std::sort(cycle.begin(), cycle.end());
        std::string text = join_numbers(cycle);
        if (reported.insert(text).second) {
          std::string message = "canonical rewrites " + text + " form a cycle";
          sink.add(RewriteValidationCode::CANONICAL_CYCLE, std::move(cycle), std::move(message));
        }
      }
      break;
    }
    for (CanonicalMap::value_type* finished : key_stack) finished->second.state = State::kFinished;
    key_stack.clear();
    rule_stack.clear();
  }
}

/// Pass C: alternatives that repeat each other or vanish under deduplication.
void check_alternatives(IssueSink& sink, const std::vector<std::size_t>& usable,
                        bool deduplicate) {
  auto duplicates = make_table<GroupTable>(usable.size());
  auto collapses = make_table<GroupTable>(deduplicate ? usable.size() : 0);
  for (const std::size_t position : usable) {
    const ValidatedRewrite& rule = sink.rule(position);
    if (rule.definition.kind == RewriteKind::CANONICAL) continue;
    std::string pair = pair_key(rule);
    duplicates[alternative_key(rule, pair)].push_back(position);
    if (!deduplicate) continue;
    if (rule.analyzed_rewrite_terms == rule.analyzed_match_terms) {
      sink.add(RewriteValidationCode::SHADOWED_ALTERNATIVE_RULE, {rule.rule_index},
               rule_number(rule.rule_index) +
                   " rewrites to the same analyzed terms and is suppressed by deduplication");
    }
    collapses[std::move(pair)].push_back(position);
  }
  for (const auto& entry : duplicates) {
    const Group& group = entry.second;
    if (group.size() < 2) continue;
    sink.add(RewriteValidationCode::DUPLICATE_ALTERNATIVE_RULE, sink.numbers(group),
             "alternative rewrites " + join_numbers(sink.numbers(group)) +
                 " are exact analyzed duplicates");
  }
  if (!deduplicate) return;
  for (const auto& entry : collapses) {
    const Group& group = entry.second;
    if (group.size() < 2) continue;
    const RewriteKind kind = sink.rule(group.front()).definition.kind;
    const bool mixed = std::any_of(group.begin() + 1, group.end(), [&](std::size_t position) {
      return sink.rule(position).definition.kind != kind;
    });
    if (!mixed) continue;
    sink.add(RewriteValidationCode::SHADOWED_ALTERNATIVE_RULE, sink.numbers(group),
             "alternative rewrites " + join_numbers(sink.numbers(group)) +
                 " collapse to one analyzed alternative when deduplication is enabled");
  }
}

}  // namespace

bool RewriteValidationResult::has_errors() const {
  return std::any_of(issues.begin(), issues.end(), [](const RewriteValidationIssue& issue) {
    return issue.severity == RewriteValidationSeverity::ERROR;
  });
}

bool RewriteValidationResult::has_warnings() const {
  return std::any_of(issues.begin(), issues.end(), [](const RewriteValidationIssue& issue) {
    return issue.severity == RewriteValidationSeverity::WARNING;
  });
}

RewriteValidator::RewriteValidator(const Analyzer& analyzer) : analyzer_(analyzer) {}

RewriteValidationResult RewriteValidator::validate(const QueryAnalysisOptions& options) const {
  const std::vector<RewriteDefinition>& rules = options.rewrites;
  RewriteValidationResult result;
  result.rewrites.reserve(rules.size());
  // Positions in result.rewrites of the rules that pass the single-rule checks.
  std::vector<std::size_t> usable;
  usable.reserve(rules.size());
  IssueSink sink(result);
  for (std::size_t i = 0; i < rules.size(); ++i) {
    ValidatedRewrite validated;
    validated.rule_index = i;
    validated.definition = rules[i];
    validated.analyzed_match_terms = analyzer_.analyze_terms(rules[i].match);
    validated.analyzed_rewrite_terms = analyzer_.analyze_terms(rules[i].rewrite);
    result.rewrites.push_back(std::move(validated));
    if (check_rule(sink, result.rewrites.back())) usable.push_back(i);
  }

  {
    // The canonical map's keys point into the groups, so both live together.
    GroupTable groups = make_table<GroupTable>(usable.size());
    CanonicalMap canonical;
    check_canonical_groups(sink, usable, groups, canonical);
    check_canonical_cycles(sink, canonical);
  }
  check_alternatives(sink, usable, options.deduplicate_alternatives);
  return result;
}

RewriteValidationResult RewriteValidator::validate(
    const std::vector<RewriteDefinition>& rewrites) const {
  QueryAnalysisOptions options;
  options.rewrites = rewrites;
  options.deduplicate_alternatives = true;
  return validate(options);
}

}  // namespace wordmill::query
