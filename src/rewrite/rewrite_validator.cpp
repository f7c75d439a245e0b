#include "wordmill/query/rewrite_validator.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "analysis/interruption_internal.h"
#include "analysis/text_internal.h"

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

template <typename Map>
Map make_table(std::size_t expected) {
  Map table;
  table.max_load_factor(1.0f);
  table.reserve(expected);
  return table;
}

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

/// A group of rules in rule order, as the first and last of a list linked
/// through GroupLinks, so that a group needs no allocation of its own.
struct Group {
  std::size_t first = kNone;
  std::size_t last = kNone;
  std::size_t size = 0;
};

/// The links of the groups of one table. A rule (a position in the result's
/// rewrites) belongs to at most one group of a table.
class GroupLinks {
 public:
  explicit GroupLinks(std::size_t rule_count) : next_(rule_count, kNone) {}

  void append(Group& group, std::size_t position) {
    if (group.size == 0) {
      group.first = position;
    } else {
      next_[group.last] = position;
    }
    group.last = position;
    ++group.size;
  }

  std::vector<std::size_t> positions(const Group& group) const {
    std::vector<std::size_t> out;
    out.reserve(group.size);
    for (std::size_t p = group.first; p != kNone; p = next_[p]) out.push_back(p);
    return out;
  }

 private:
  std::vector<std::size_t> next_;
};

/// Collects issues into a result; knows the severity of every code.
class IssueSink {
 public:
  explicit IssueSink(RewriteValidationResult& result) : result_(result) {}

  void add(RewriteValidationCode code, std::vector<std::size_t> rules, std::string message) {
    result_.issues.push_back(
        RewriteValidationIssue{severity_of(code), code, std::move(rules), std::move(message)});
  }

  const ValidatedRewrite& rule(std::size_t position) const { return result_.rewrites[position]; }

  /// The rule numbers of rules given by their positions.
  std::vector<std::size_t> numbers(const std::vector<std::size_t>& positions) const {
    std::vector<std::size_t> out;
    out.reserve(positions.size());
    for (const std::size_t position : positions) out.push_back(rule(position).rule_index);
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

/// The canonical rules that share analyzed match terms. A group without
/// conflict is a node of the canonical graph, standing for its first rule.
struct CanonicalGroup {
  enum class State : unsigned char { kUnvisited, kOnPath, kFinished };
  Group rules;
  bool node = false;
  State state = State::kUnvisited;
};
using CanonicalTable = std::unordered_map<std::string, CanonicalGroup>;

/// Pass A: conflicting and shadowed canonical rules. Marks the groups without
/// conflict as nodes for pass B.
void check_canonical_groups(IssueSink& sink, const std::vector<std::size_t>& usable,
                            GroupLinks& links, CanonicalTable& canonical) {
  for (const std::size_t position : usable) {
    const ValidatedRewrite& rule = sink.rule(position);
    if (rule.definition.kind != RewriteKind::CANONICAL) continue;
    if (rule.analyzed_rewrite_terms == rule.analyzed_match_terms) continue;
    links.append(canonical[term_sequence_key(rule.analyzed_match_terms)].rules, position);
  }
  for (auto& entry : canonical) {
    CanonicalGroup& group = entry.second;
    if (group.rules.size == 1) {  // most groups: nothing to compare
      group.node = true;
      continue;
    }
    const std::vector<std::size_t> positions = links.positions(group.rules);
    const ValidatedRewrite& first = sink.rule(positions.front());
    const bool conflict = std::any_of(positions.begin() + 1, positions.end(), [&](std::size_t p) {
      return sink.rule(p).analyzed_rewrite_terms != first.analyzed_rewrite_terms;
    });
    if (conflict) {
      std::vector<std::size_t> numbers = sink.numbers(positions);
      std::string message = "canonical rewrites " + join_numbers(numbers) +
                            " share analyzed match terms '" +
                            wordmill::detail::join_terms(first.analyzed_match_terms, " ") +
                            "' but rewrite to different analyzed targets";
      sink.add(RewriteValidationCode::CONFLICTING_CANONICAL_TARGET, std::move(numbers),
               std::move(message));
      continue;
    }
    for (std::size_t k = 1; k < positions.size(); ++k) {
      const std::size_t later = sink.rule(positions[k]).rule_index;
      sink.add(RewriteValidationCode::SHADOWED_CANONICAL_RULE, {first.rule_index, later},
               rule_number(later) + " is shadowed by earlier canonical " +
                   rule_number(first.rule_index));
    }
    group.node = true;
  }
}

/// Pass B: cycles among the canonical nodes. Each node has at most one
/// successor, so a depth-first visit is a single path; it is kept on explicit
/// stacks because a chain may be as long as the rule list.
void check_canonical_cycles(IssueSink& sink, CanonicalTable& canonical) {
  using State = CanonicalGroup::State;
  const auto rule_of = [&](const CanonicalGroup& group) -> const ValidatedRewrite& {
    return sink.rule(group.rules.first);
  };
  const auto successor = [&](const CanonicalGroup& group) -> CanonicalGroup* {
    const auto it = canonical.find(term_sequence_key(rule_of(group).analyzed_rewrite_terms));
    return it == canonical.end() || !it->second.node ? nullptr : &it->second;
  };

  std::vector<CanonicalGroup*> key_stack;
  std::vector<std::size_t> rule_stack;
  std::unordered_set<std::string> reported;
  for (auto& entry : canonical) {
    if (!entry.second.node || entry.second.state != State::kUnvisited) continue;
    CanonicalGroup* node = &entry.second;
    while (true) {
      node->state = State::kOnPath;
      key_stack.push_back(node);
      rule_stack.push_back(rule_of(*node).rule_index);
      CanonicalGroup* next = successor(*node);
      if (next == nullptr) break;
      if (next->state == State::kUnvisited) {
        node = next;
        continue;
      }
      if (next->state == State::kOnPath) {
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
    for (CanonicalGroup* finished : key_stack) finished->state = State::kFinished;
    key_stack.clear();
    rule_stack.clear();
  }
}

/// Pass C: alternatives that repeat each other or vanish under deduplication.
void check_alternatives(IssueSink& sink, const std::vector<std::size_t>& usable, bool deduplicate) {
  using GroupTable = std::unordered_map<std::string, Group>;
  const std::size_t rule_count = usable.empty() ? 0 : usable.back() + 1;
  GroupLinks duplicate_links(rule_count);
  GroupLinks collapse_links(deduplicate ? rule_count : 0);
  auto duplicates = make_table<GroupTable>(usable.size());
  auto collapses = make_table<GroupTable>(deduplicate ? usable.size() : 0);
  for (const std::size_t position : usable) {
    const ValidatedRewrite& rule = sink.rule(position);
    if (rule.definition.kind == RewriteKind::CANONICAL) continue;
    std::string pair = pair_key(rule);
    duplicate_links.append(duplicates[alternative_key(rule, pair)], position);
    if (!deduplicate) continue;
    if (rule.analyzed_rewrite_terms == rule.analyzed_match_terms) {
      sink.add(RewriteValidationCode::SHADOWED_ALTERNATIVE_RULE, {rule.rule_index},
               rule_number(rule.rule_index) +
                   " rewrites to the same analyzed terms and is suppressed by deduplication");
    }
    collapse_links.append(collapses[std::move(pair)], position);
  }
  for (const auto& entry : duplicates) {
    if (entry.second.size < 2) continue;
    std::vector<std::size_t> numbers = sink.numbers(duplicate_links.positions(entry.second));
    std::string message =
        "alternative rewrites " + join_numbers(numbers) + " are exact analyzed duplicates";
    sink.add(RewriteValidationCode::DUPLICATE_ALTERNATIVE_RULE, std::move(numbers),
             std::move(message));
  }
  if (!deduplicate) return;
  for (const auto& entry : collapses) {
    if (entry.second.size < 2) continue;
    const std::vector<std::size_t> positions = collapse_links.positions(entry.second);
    const RewriteKind kind = sink.rule(positions.front()).definition.kind;
    const bool mixed = std::any_of(positions.begin() + 1, positions.end(), [&](std::size_t p) {
      return sink.rule(p).definition.kind != kind;
    });
    if (!mixed) continue;
    std::vector<std::size_t> numbers = sink.numbers(positions);
    std::string message = "alternative rewrites " + join_numbers(numbers) +
                          " collapse to one analyzed alternative when deduplication is enabled";
    sink.add(RewriteValidationCode::SHADOWED_ALTERNATIVE_RULE, std::move(numbers),
             std::move(message));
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
  wordmill::detail::InterruptionCountdown countdown;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    countdown.step();
    ValidatedRewrite validated;
    validated.rule_index = i;
    validated.definition = rules[i];
    validated.analyzed_match_terms = analyzer_.analyze_terms(rules[i].match);
    validated.analyzed_rewrite_terms = analyzer_.analyze_terms(rules[i].rewrite);
    result.rewrites.push_back(std::move(validated));
    if (check_rule(sink, result.rewrites.back())) usable.push_back(i);
  }

  {
    GroupLinks links(result.rewrites.size());
    auto canonical = make_table<CanonicalTable>(usable.size());
    check_canonical_groups(sink, usable, links, canonical);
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
