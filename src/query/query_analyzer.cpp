#include "wordmill/query/query_analyzer.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "analysis/interruption_internal.h"
#include "analysis/unicode_internal.h"
#include "query/match_trie_internal.h"
#include "query/term_sequence_hash_internal.h"

namespace wordmill::query {

using detail::MatchTrie;
using detail::TermSequence;

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

/// A parsed clause with its analyzed terms, before any rule applies.
struct ClauseTerms {
  const ParsedClause* parsed;
  TermSequence terms;
};

// Runs never cross a quoted clause or a change of occur; a quoted clause
// already says where its words belong.
bool can_join(const ParsedClause& first, const ParsedClause& next) {
  return !next.quoted && next.occur == first.occur;
}

/// The number of clauses, from `start` on, of the longest run whose terms
/// together end a sequence of `matches`; 0 when none does. A run starts and
/// ends with a clause that has terms, so stop-word clauses join only between
/// two clauses of the run.
std::size_t longest_run(const std::vector<ClauseTerms>& clauses, std::size_t start,
                        const MatchTrie& matches) {
  const ParsedClause& first = *clauses[start].parsed;
  if (first.quoted || clauses[start].terms.empty()) return 0;
  std::size_t longest = 0;
  MatchTrie::Node node = MatchTrie::kRoot;
  for (std::size_t end = start; end < clauses.size(); ++end) {
    if (!can_join(first, *clauses[end].parsed)) break;
    for (const std::string& term : clauses[end].terms) {
      node = matches.next(node, term);
      if (node == MatchTrie::kNoNode) return longest;
    }
    if (!clauses[end].terms.empty() && matches.ends_sequence(node)) longest = end - start + 1;
  }
  return longest;
}

struct JoinedClause {
  ParsedClause parsed;
  TermSequence terms;
};

/// One clause made of the `length` clauses from `start` on: their texts
/// joined by single spaces, their terms in order.
JoinedClause join(std::vector<ClauseTerms>& clauses, std::size_t start, std::size_t length) {
  JoinedClause joined;
  joined.parsed.occur = clauses[start].parsed->occur;
  for (std::size_t i = start; i < start + length; ++i) {
    if (i > start) joined.parsed.text += ' ';
    joined.parsed.text += clauses[i].parsed->text;
    for (std::string& term : clauses[i].terms) joined.terms.push_back(std::move(term));
  }
  return joined;
}

}  // namespace

// Compiled rules grouped by their analyzed match terms. Matching is equality
// of whole sequences, so every rule that can apply to a clause sits under the
// clause's own terms and one look-up finds them all, however many rules exist.
struct QueryAnalyzer::RuleIndex {
  struct Entry {
    /// Rewrite terms of the earliest canonical rule for these match terms
    /// whose rewrite differs from the match; rules before it that rewrite to
    /// the match itself never fire and are not kept.
    TermSequence canonical_target;
    bool has_canonical = false;
    /// Where apply_canonical_rewrites ends when it starts from these match
    /// terms; set for every entry with a canonical target.
    const TermSequence* canonical_result = nullptr;
    /// Equivalent and expansion rules for these match terms, in rule order.
    std::vector<AnalyzedAlternative> alternatives;
    /// Position in `canonical_nodes` while the index is being built.
    std::size_t node = kNone;
  };
  using Map = std::unordered_map<TermSequence, Entry, detail::TermSequenceHash>;

  /// Number of compiled rules of every kind: the bound on replacements.
  std::size_t compiled_rules = 0;
  Map entries;
  /// The entries with a canonical target, in the order of their rules; only
  /// needed until the chains are resolved.
  std::vector<Map::value_type*> canonical_nodes;

  const Entry* find(const TermSequence& terms) const {
    if (terms.empty()) return nullptr;
    const auto it = entries.find(terms);
    return it == entries.end() ? nullptr : &it->second;
  }

  /// The sequence that canonical rewriting turns `terms` into, or null when
  /// no canonical rule applies and the terms stay as they are.
  const TermSequence* canonical_result(const TermSequence& terms) const {
    const Entry* entry = find(terms);
    return entry == nullptr ? nullptr : entry->canonical_result;
  }

  /// The match terms of more than one term, for joining adjacent clauses;
  /// its views point into the keys of `entries`.
  MatchTrie multi_term_matches;

  void resolve_canonical_chains();
  void index_multi_term_matches();
};

// Canonical rewriting replaces a sequence by its entry's target again and
// again, at most `compiled_rules` times. The entries with a target form a
// graph in which each node has at most one successor, so every walk either
// ends at a target that is not a node or runs into a cycle. Resolving every
// node once here makes a query's rewriting a single look-up.
//
// A walk that ends does so within the node count, which never exceeds the
// rule count, so its end is the result. For a walk that enters a cycle of
// length L, each node gets an offset o with step t of its walk landing on
// cycle[(o + t) mod L] once t has reached the cycle; the result is the node
// at step `compiled_rules`, which is always past the tail.
//
// Walks start from the nodes in rule order, so a chain written in order is
// followed through memory in order.
void QueryAnalyzer::RuleIndex::resolve_canonical_chains() {
  const std::vector<Map::value_type*> nodes = std::move(canonical_nodes);
  canonical_nodes = {};
  const std::size_t count = nodes.size();
  std::vector<std::size_t> successor(count, kNone);
  for (std::size_t i = 0; i < count; ++i) {
    const auto it = entries.find(nodes[i]->second.canonical_target);
    if (it == entries.end() || !it->second.has_canonical) continue;
    successor[i] = it->second.node;
  }

  enum class State : std::uint8_t { kUnvisited, kOnPath, kDone };
  std::vector<State> state(count, State::kUnvisited);
  std::vector<std::size_t> path_position(count, 0);
  std::vector<std::size_t> cycle_of(count, kNone);
  std::vector<std::size_t> offset(count, 0);
  std::vector<std::vector<std::size_t>> cycles;
  std::vector<std::size_t> path;

  const auto result_on_cycle = [&](std::size_t node) -> const TermSequence* {
    const std::vector<std::size_t>& cycle = cycles[cycle_of[node]];
    // Offsets stay below the cycle length, so this cannot overflow.
    const std::size_t landing =
        cycle[(offset[node] + compiled_rules % cycle.size()) % cycle.size()];
    return &nodes[landing]->first;
  };

  for (std::size_t start = 0; start < count; ++start) {
    if (state[start] != State::kUnvisited) continue;
    path.clear();
    std::size_t current = start;
    while (current != kNone && state[current] == State::kUnvisited) {
      state[current] = State::kOnPath;
      path_position[current] = path.size();
      path.push_back(current);
      current = successor[current];
    }

    const TermSequence* chain_end = nullptr;
    std::size_t cycle = kNone;
    std::size_t stop = path.size();  // nodes of the path before this index get tail offsets
    std::size_t base_offset = 0;     // offset of the node the tail runs into
    if (current == kNone) {
      chain_end = &nodes[path.back()]->second.canonical_target;
    } else if (state[current] == State::kOnPath) {
      cycle = cycles.size();
      stop = path_position[current];
      cycles.emplace_back(path.begin() + static_cast<std::ptrdiff_t>(stop), path.end());
      for (std::size_t j = stop; j < path.size(); ++j) {
        cycle_of[path[j]] = cycle;
        offset[path[j]] = j - stop;
      }
    } else if (cycle_of[current] == kNone) {
      chain_end = nodes[current]->second.canonical_result;
    } else {
      cycle = cycle_of[current];
      base_offset = offset[current];
    }

    if (cycle != kNone) {
      const std::size_t length = cycles[cycle].size();
      for (std::size_t j = 0; j < stop; ++j) {
        const std::size_t distance = (stop - j) % length;
        cycle_of[path[j]] = cycle;
        offset[path[j]] = (base_offset + length - distance) % length;
      }
    }
    for (const std::size_t node : path) {
      nodes[node]->second.canonical_result = cycle == kNone ? chain_end : result_on_cycle(node);
      state[node] = State::kDone;
    }
  }
}

// Every entry is the match of a rule that can fire (no-op canonical rules
// have none), so a run of clauses joins only where a rule then applies.
// A single term needs no joining: one clause already holds it.
void QueryAnalyzer::RuleIndex::index_multi_term_matches() {
  for (const auto& [match, entry] : entries) {
    if (match.size() > 1) multi_term_matches.add(match);
  }
}

QueryAnalyzer::QueryAnalyzer(const Analyzer& analyzer, QueryAnalysisOptions options)
    : analyzer_(analyzer), options_(std::move(options)) {
  auto index = std::make_unique<RuleIndex>();
  index->entries.max_load_factor(1.0f);
  index->entries.reserve(options_.rewrites.size());
  wordmill::detail::InterruptionCountdown countdown;
  for (const RewriteDefinition& rule : options_.rewrites) {
    countdown.step();
    TermSequence match = analyzer_.analyze_terms(rule.match);
    TermSequence rewrite = analyzer_.analyze_terms(rule.rewrite);
    if (match.empty() || rewrite.empty()) continue;
    ++index->compiled_rules;
    const bool no_op = rule.kind == RewriteKind::CANONICAL && rewrite == match;
    if (no_op) continue;  // counts towards the bound, but never matches
    auto& item = *index->entries.try_emplace(std::move(match)).first;
    RuleIndex::Entry& entry = item.second;
    if (rule.kind != RewriteKind::CANONICAL) {
      entry.alternatives.push_back(AnalyzedAlternative{std::move(rewrite), rule.kind});
    } else if (!entry.has_canonical) {
      entry.canonical_target = std::move(rewrite);
      entry.has_canonical = true;
      entry.node = index->canonical_nodes.size();
      index->canonical_nodes.push_back(&item);
    }
  }
  index->resolve_canonical_chains();
  if (options_.match_adjacent_clauses) index->index_multi_term_matches();
  index_ = std::move(index);
}

QueryAnalyzer::~QueryAnalyzer() = default;

QueryAnalyzer::QueryAnalyzer(QueryAnalyzer&&) noexcept = default;

ParsedQuery QueryAnalyzer::parse(std::string_view text) const { return parser_.parse(text); }

AnalyzedQuery QueryAnalyzer::analyze(std::string_view text) const {
  // Parsing a text past ICU's limit would copy it clause by clause before
  // the analyzer refused it; refuse it first.
  wordmill::detail::check_icu_text_length(text.size());
  return analyze(parse(text));
}

AnalyzedQuery QueryAnalyzer::analyze(const ParsedQuery& query) const {
  if (options_.match_adjacent_clauses) return analyze_joining_adjacent(query);
  AnalyzedQuery result;
  result.text = query.text;
  result.clauses.reserve(query.clauses.size());
  // Each clause is a short text whose own analysis never counts far enough
  // to ask the thread's check; millions of them are asked about here.
  wordmill::detail::InterruptionCountdown countdown;
  for (const ParsedClause& parsed : query.clauses) {
    countdown.step();
    result.clauses.push_back(analyze_clause(parsed, analyzer_.analyze_terms(parsed.text)));
  }
  return result;
}

AnalyzedQuery QueryAnalyzer::analyze_joining_adjacent(const ParsedQuery& query) const {
  std::vector<ClauseTerms> clauses;
  clauses.reserve(query.clauses.size());
  wordmill::detail::InterruptionCountdown countdown;
  for (const ParsedClause& parsed : query.clauses) {
    countdown.step();
    clauses.push_back(ClauseTerms{&parsed, analyzer_.analyze_terms(parsed.text)});
  }

  AnalyzedQuery result;
  result.text = query.text;
  result.clauses.reserve(clauses.size());
  std::size_t start = 0;
  while (start < clauses.size()) {
    // A moved-from analyzer has no index and joins nothing.
    const std::size_t length = index_ ? longest_run(clauses, start, index_->multi_term_matches) : 0;
    if (length > 1) {
      JoinedClause run = join(clauses, start, length);
      result.clauses.push_back(analyze_clause(run.parsed, std::move(run.terms)));
      start += length;
    } else {
      result.clauses.push_back(
          analyze_clause(*clauses[start].parsed, std::move(clauses[start].terms)));
      ++start;
    }
  }
  return result;
}

AnalyzedClause QueryAnalyzer::analyze_clause(const ParsedClause& parsed, TermSequence terms) const {
  AnalyzedClause clause;
  clause.occur = parsed.occur;
  clause.text = parsed.text;
  clause.quoted = parsed.quoted;
  const TermSequence* rewritten = index_ ? index_->canonical_result(terms) : nullptr;
  clause.terms = rewritten == nullptr ? std::move(terms) : *rewritten;
  append_rewrite_alternatives(clause);
  return clause;
}

std::vector<std::string> QueryAnalyzer::apply_canonical_rewrites(
    const std::vector<std::string>& terms) const {
  // A moved-from analyzer has no index and behaves as one without rules.
  const TermSequence* rewritten = index_ ? index_->canonical_result(terms) : nullptr;
  return rewritten == nullptr ? terms : *rewritten;
}

void QueryAnalyzer::append_rewrite_alternatives(AnalyzedClause& clause) const {
  const RuleIndex::Entry* entry = index_ ? index_->find(clause.terms) : nullptr;
  if (entry == nullptr || entry->alternatives.empty()) return;
  std::vector<AnalyzedAlternative>& out = clause.alternatives;
  if (!options_.deduplicate_alternatives) {
    out.insert(out.end(), entry->alternatives.begin(), entry->alternatives.end());
    return;
  }
  // The set points at the clause's terms and alternatives; reserving first
  // keeps those pointers valid while alternatives are appended.
  out.reserve(out.size() + entry->alternatives.size());
  std::unordered_set<const TermSequence*, detail::TermSequencePointerHash,
                     detail::TermSequencePointerEqual>
      seen;
  seen.max_load_factor(1.0f);
  seen.reserve(out.size() + entry->alternatives.size() + 1);
  seen.insert(&clause.terms);
  for (const AnalyzedAlternative& present : out) seen.insert(&present.terms);
  for (const AnalyzedAlternative& candidate : entry->alternatives) {
    if (!seen.insert(&candidate.terms).second) continue;
    out.push_back(candidate);
  }
}

}  // namespace wordmill::query
