#include "wordmill/query/query_analyzer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "query_test_util.h"
#include "split_analyzer.h"
#include "wordmill/english_analyzer.h"
#include "wordmill/text.h"

namespace wordmill::query {
namespace {

using Terms = std::vector<std::string>;

// The shared split analyzer, failing on the word "boom", so that failures
// from the analyzer can be followed through the query analyzer.
class SplitAnalyzer : public testing::SplitAnalyzer {
 public:
  explicit SplitAnalyzer(std::set<std::string, std::less<>> stop_words = {"the", "a", "of"})
      : testing::SplitAnalyzer(std::move(stop_words), "boom") {}
};

using testing::parse_rules;

QueryAnalysisOptions make_options(std::string_view rules, bool deduplicate = true) {
  QueryAnalysisOptions options;
  options.rewrites = parse_rules(rules);
  options.deduplicate_alternatives = deduplicate;
  return options;
}

Terms split_terms(std::string_view text) {
  Terms terms;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    terms.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return terms;
}

std::string render(const Terms& terms) {
  std::string out = "[";
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i > 0) out += ',';
    out += terms[i];
  }
  return out + "]";
}

std::string render(const std::vector<AnalyzedAlternative>& alternatives) {
  std::string out;
  for (const AnalyzedAlternative& alternative : alternatives) {
    out += alternative.kind == RewriteKind::EQUIVALENT  ? " ="
           : alternative.kind == RewriteKind::EXPANSION ? " ~"
                                                        : " ?";
    out += render(alternative.terms);
  }
  return out;
}

std::string render(const AnalyzedClause& clause) {
  std::string out = clause.occur == ClauseOccur::MUST       ? "+"
                    : clause.occur == ClauseOccur::MUST_NOT ? "-"
                                                            : "";
  out += clause.quoted ? "\"" + clause.text + "\"" : clause.text;
  return out + " " + render(clause.terms) + render(clause.alternatives);
}

std::string render(const AnalyzedQuery& query) {
  std::string out = "<" + query.text + ">";
  for (const AnalyzedClause& clause : query.clauses) out += " ; " + render(clause);
  return out;
}

// Whole queries through parse, analysis, canonical rewriting and alternatives.
// A result renders as <query text>, then per clause " ; " + the prefix ("+",
// "-" or none), the clause text (in double quotes when quoted), its terms in
// brackets, then each alternative as "=" (EQUIVALENT) or "~" (EXPANSION)
// followed by its terms. The analyzer lowercases, splits at spaces and hyphens
// and drops "the", "a" and "of".
struct QueryCase {
  std::string_view rules;
  bool deduplicate;
  std::string_view query;
  std::string_view expected;
};

constexpr QueryCase kQueryCases[] = {
    // Rules of stop words only are not compiled; clauses of them keep no terms.
    {"the -> x | big -> the | of the => y | big => a", true, "the big \"of the\"",
     "<the big \"of the\"> ; the [] ; big [big] ; \"of the\" []"},
    // A multi-word rule applies only to a clause that analyzes to all its terms.
    {"big apple -> nyc", true, "\"big apple\" big-apple big apple \"big apple pie\"",
     "<\"big apple\" big-apple big apple \"big apple pie\"> ; \"big apple\" [nyc] ; "
     "big-apple [nyc] ; big [big] ; apple [apple] ; \"big apple pie\" [big,apple,pie]"},
    {"Big Apple -> NYC", true, "\"the BIG apple\"",
     "<\"the BIG apple\"> ; \"the BIG apple\" [nyc]"},
    // Alternatives attach to the canonical form and are not rewritten further.
    {"big apple -> nyc | nyc ~> new york city", true, "\"big apple\"",
     "<\"big apple\"> ; \"big apple\" [nyc] ~[new,york,city]"},
    {"big apple ~> big city | big apple -> nyc", true, "\"big apple\"",
     "<\"big apple\"> ; \"big apple\" [nyc]"},
    {"car => auto | auto -> automobile", true, "car", "<car> ; car [car] =[auto]"},
    // Equivalent and expansion rules never change the terms.
    {"car => auto | car ~> vehicle", true, "car", "<car> ; car [car] =[auto] ~[vehicle]"},
    // Duplicate alternatives, with and without deduplication.
    {"car => automobile | car ~> auto | car ~> Automobile", true, "CAR",
     "<CAR> ; CAR [car] =[automobile] ~[auto]"},
    {"car => automobile | car ~> auto | car ~> Automobile", false, "CAR",
     "<CAR> ; CAR [car] =[automobile] ~[auto] ~[automobile]"},
    {"car => automobile | car ~> auto | car ~> Automobile | car => car", true, "CAR",
     "<CAR> ; CAR [car] =[automobile] ~[auto]"},
    {"car => automobile | car ~> auto | car ~> Automobile | car => car", false, "CAR",
     "<CAR> ; CAR [car] =[automobile] ~[auto] ~[automobile] =[car]"},
    // The clause's own terms after rewriting count as present.
    {"tv -> television | television => tv | television ~> television", true, "tv",
     "<tv> ; tv [television] =[tv]"},
    // Occur and quoting are copied and change nothing else.
    {"car -> auto | auto ~> vehicle", true, "+car -car car \"car\" -\"car\"",
     "<+car -car car \"car\" -\"car\"> ; +car [auto] ~[vehicle] ; -car [auto] ~[vehicle] ; "
     "car [auto] ~[vehicle] ; \"car\" [auto] ~[vehicle] ; -\"car\" [auto] ~[vehicle]"},
    {"car -> auto", true, "", "<>"},
    {"car -> auto", true, " \t\n ", "< \t\n >"},
    {"", true, "Big-Apple", "<Big-Apple> ; Big-Apple [big,apple]"},
};

TEST(QueryAnalyzerTest, AnalyzesQueriesWithRewrites) {
  const SplitAnalyzer analyzer;
  for (const QueryCase& c : kQueryCases) {
    SCOPED_TRACE(std::string(c.rules) + " / " + std::string(c.query));
    const QueryAnalyzer qa(analyzer, make_options(c.rules, c.deduplicate));
    EXPECT_EQ(render(qa.analyze(c.query)), c.expected);
  }
}

// Joining adjacent clauses, rendered as above. The analyzer drops only "a"
// and "of", so "the" is a word here.
struct AdjacentCase {
  std::string_view rules;
  bool adjacent;  // match_adjacent_clauses
  std::string_view query;
  std::string_view expected;
};

constexpr AdjacentCase kAdjacentCases[] = {
    // Bare multi-word queries fire multi-word rules only with the option on.
    {"north face -> the north face | cell phone => mobile phone", false,
     "north face jacket cell phone",
     "<north face jacket cell phone> ; north [north] ; face [face] ; jacket [jacket] ; "
     "cell [cell] ; phone [phone]"},
    {"north face -> the north face | cell phone => mobile phone", true,
     "north face jacket cell phone",
     "<north face jacket cell phone> ; north face [the,north,face] ; jacket [jacket] ; "
     "cell phone [cell,phone] =[mobile,phone]"},
    // The joined text is the clause texts joined by one space.
    {"cell phone => mobile phone", true, "Cell \t\n PHONE",
     "<Cell \t\n PHONE> ; Cell PHONE [cell,phone] =[mobile,phone]"},
    // Leftmost first, even when a later run would be longer.
    {"p q -> x | q r -> y", true, "p q r", "<p q r> ; p q [x] ; r [r]"},
    {"p q -> x | q r s -> y", true, "p q r s", "<p q r s> ; p q [x] ; r [r] ; s [s]"},
    // From one start, the longest run.
    {"p q -> x | p q r -> y", true, "p q r s", "<p q r s> ; p q r [y] ; s [s]"},
    {"p q r -> y | p q -> x", true, "p q r s", "<p q r s> ; p q r [y] ; s [s]"},
    // A start that only begins a longer match gives way to the next start.
    {"q r -> x | p q r s -> y", true, "p q r", "<p q r> ; p [p] ; q r [x]"},
    // Joining comes before rewriting: a rule for one of the words does not
    // stop the run, and the joined clause's canonical form gets alternatives.
    {"q -> z | p q -> x", true, "p q", "<p q> ; p q [x]"},
    {"p q -> r s | r s ~> t", true, "p q", "<p q> ; p q [r,s] ~[t]"},
    // Only clauses of one occur join.
    {"p q -> x", true, "+p q", "<+p q> ; +p [p] ; q [q]"},
    {"p q -> x", true, "p -q", "<p -q> ; p [p] ; -q [q]"},
    {"p q -> x", true, "+p -q", "<+p -q> ; +p [p] ; -q [q]"},
    {"p q -> x", true, "+p +q", "<+p +q> ; +p q [x]"},
    {"p q -> x", true, "-p -q", "<-p -q> ; -p q [x]"},
    // Quoted clauses never join; a quoted phrase fires on its own.
    {"p q -> x", true, "\"p\" q", "<\"p\" q> ; \"p\" [p] ; q [q]"},
    {"p q -> x", true, "p \"q\"", "<p \"q\"> ; p [p] ; \"q\" [q]"},
    {"p q r -> x", true, "\"p q\" r", "<\"p q\" r> ; \"p q\" [p,q] ; r [r]"},
    {"p q -> x", true, "\"p q\" p q", "<\"p q\" p q> ; \"p q\" [x] ; p q [x]"},
    // A clause the analyzer splits joins with its neighbours, but a match has
    // to end where a clause ends.
    {"p q r -> x", true, "p-q r", "<p-q r> ; p-q r [x]"},
    {"q r -> x | p q -> y", true, "p q-r", "<p q-r> ; p [p] ; q-r [x]"},
    // Stop-word clauses join between two clauses of a run, never at its ends.
    {"bank of america -> boa", true, "bank of america",
     "<bank of america> ; bank of america [boa]"},
    {"p q -> x", true, "p of a q", "<p of a q> ; p of a q [x]"},
    {"p q -> x", true, "of p q of", "<of p q of> ; of [] ; p q [x] ; of []"},
    {"p of -> x", true, "p of q", "<p of q> ; p [x] ; of [] ; q [q]"},
    {"p q -> x", true, "p +of q", "<p +of q> ; p [p] ; +of [] ; q [q]"},
    {"p q -> x", true, "p \"of\" q", "<p \"of\" q> ; p [p] ; \"of\" [] ; q [q]"},
    // Only rules that can fire join clauses: a canonical rule that rewrites
    // to its own match, or one of stop words only, is not one.
    {"p q -> p-q", true, "p q", "<p q> ; p [p] ; q [q]"},
    {"p q -> of", true, "p q", "<p q> ; p [p] ; q [q]"},
    {"p q ~> x", true, "p q p q p", "<p q p q p> ; p q [p,q] ~[x] ; p q [p,q] ~[x] ; p [p]"},
    {"p q -> x", true, "", "<>"},
};

TEST(QueryAnalyzerTest, JoinsAdjacentClausesThatMatchARule) {
  const SplitAnalyzer analyzer({"a", "of"});
  for (const AdjacentCase& c : kAdjacentCases) {
    SCOPED_TRACE(std::string(c.rules) + " / " + std::string(c.query));
    QueryAnalysisOptions options = make_options(c.rules);
    options.match_adjacent_clauses = c.adjacent;
    const QueryAnalyzer qa(analyzer, std::move(options));
    EXPECT_EQ(render(qa.analyze(c.query)), c.expected);
  }
}

// Canonical rewriting of term sequences. The analyzer lowercases and drops
// only "the", so single letters are words and "the" makes a rule that is not
// compiled (it does not count towards the limit of replacements).
struct CanonicalCase {
  std::string_view rules;
  std::string_view terms;  // split at spaces
  std::string_view expected;
};

constexpr CanonicalCase kCanonicalCases[] = {
    {"a -> x | a -> y", "a", "[x]"},  // the earliest rule wins
    {"a -> a | a -> z", "a", "[z]"},  // a no-op is passed over
    {"b -> c | a -> b", "a", "[c]"},  // chains in any rule order
    {"a -> b | b -> c | c -> d", "a", "[d]"},
    {"a -> b | b -> c | c -> d", "c", "[d]"},
    {"a -> b | b -> c | c -> d", "d", "[d]"},
    {"a -> b | b -> a", "a", "[a]"},  // two replacements, back to the start
    {"a -> b | b -> a", "b", "[b]"},
    {"a -> b | b -> a | x -> y", "a", "[b]"},  // three replacements
    {"a -> b | b -> a | x => y", "a", "[b]"},  // every kind counts
    {"a -> b | b -> a | x ~> y", "b", "[a]"},
    {"a -> b | b -> a | the -> y", "a", "[a]"},  // not compiled, not counted
    {"a -> b | b -> a | x -> the", "a", "[a]"},
    {"a -> a | a -> b | b -> a", "a", "[b]"},  // the no-op counts
    {"b -> c | c -> a | a -> b", "a", "[a]"},
    {"b -> c | c -> a | a -> b | x => y", "a", "[b]"},
    {"b -> c | c -> a | a -> b | x => y | y => z", "a", "[c]"},
    {"x -> a | a -> b | b -> a", "x", "[a]"},  // x, a, b, a
    {"x -> a | a -> b | b -> a | y => z", "x", "[b]"},
    {"a -> b | b -> a | x -> a", "x", "[a]"},  // the tail comes after its cycle
    {"a -> b | b -> a | x -> a | y => z", "x", "[b]"},
    {"a -> b | b -> c | x -> a", "x", "[c]"},
    {"a b -> c d | c d -> a b", "a b", "[a,b]"},
    {"a b -> c | a -> b", "a b", "[c]"},
    {"a b -> c | a -> b", "a", "[b]"},
    {"a b -> c | a -> b", "a b c", "[a,b,c]"},
    {"a -> b c | b c -> d", "a", "[d]"},
    {"a -> x", "", "[]"},
    {"the -> x", "the", "[the]"},  // no compiled rule at all
    {"a => b | a ~> c", "a", "[a]"},
    // Sequences are compared term by term, whatever bytes the terms hold.
    {"a\037b -> c", "a b", "[a,b]"},  // \037 is the unit separator byte 0x1F
    {"a b -> c", "a\037b", "[a\037b]"},
};

TEST(QueryAnalyzerTest, AppliesCanonicalRewrites) {
  const SplitAnalyzer analyzer({"the"});
  for (const CanonicalCase& c : kCanonicalCases) {
    SCOPED_TRACE(std::string(c.rules) + " / " + std::string(c.terms));
    const QueryAnalyzer qa(analyzer, make_options(c.rules));
    EXPECT_EQ(render(qa.apply_canonical_rewrites(split_terms(c.terms))), c.expected);
  }
}

TEST(QueryAnalyzerTest, AlternativesAlreadyPresentCountForDeduplication) {
  const SplitAnalyzer analyzer;
  for (const bool deduplicate : {true, false}) {
    const QueryAnalyzer qa(analyzer, make_options("car ~> auto | car => vehicle", deduplicate));
    AnalyzedClause clause;
    clause.text = "unchanged";
    clause.terms = {"car"};
    clause.alternatives.push_back(AnalyzedAlternative{{"auto"}, RewriteKind::EQUIVALENT});
    qa.append_rewrite_alternatives(clause);
    EXPECT_EQ(render(clause), deduplicate ? "unchanged [car] =[auto] =[vehicle]"
                                          : "unchanged [car] =[auto] ~[auto] =[vehicle]");
  }
}

TEST(QueryAnalyzerTest, KeepsEveryRuleInItsOptions) {
  const SplitAnalyzer analyzer;
  const QueryAnalyzer qa(analyzer, make_options("the -> x | car -> auto", false));
  ASSERT_EQ(qa.options().rewrites.size(), 2u);
  EXPECT_EQ(qa.options().rewrites[0].match, "the");
  EXPECT_FALSE(qa.options().deduplicate_alternatives);
  EXPECT_EQ(&qa.analyzer(), &analyzer);
}

TEST(QueryAnalyzerTest, MovedAnalyzerKeepsItsRules) {
  const SplitAnalyzer analyzer;
  QueryAnalyzer original(analyzer, make_options("car -> auto | auto ~> vehicle"));
  const QueryAnalyzer moved(std::move(original));
  EXPECT_EQ(render(moved.analyze("car")), "<car> ; car [auto] ~[vehicle]");
  // The moved-from object stays safe to call and acts as if it had no rules.
  EXPECT_EQ(render(original.analyze("car")), "<car> ; car [car]");
}

TEST(QueryAnalyzerTest, MovedAnalyzerKeepsJoiningAdjacentClauses) {
  const SplitAnalyzer analyzer;
  QueryAnalysisOptions options = make_options("cell phone => mobile phone");
  options.match_adjacent_clauses = true;
  QueryAnalyzer original(analyzer, std::move(options));
  const QueryAnalyzer moved(std::move(original));
  EXPECT_TRUE(moved.options().match_adjacent_clauses);
  EXPECT_EQ(render(moved.analyze("cell phone")),
            "<cell phone> ; cell phone [cell,phone] =[mobile,phone]");
  EXPECT_EQ(render(original.analyze("cell phone")), "<cell phone> ; cell [cell] ; phone [phone]");
}

TEST(QueryAnalyzerTest, AnalyzerFailuresPassThrough) {
  const SplitAnalyzer analyzer;
  try {
    const QueryAnalyzer qa(analyzer, make_options("car -> boom"));
    FAIL() << "expected std::runtime_error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "analyzer failure");
  }
  const QueryAnalyzer qa(analyzer, make_options("car -> auto"));
  try {
    qa.analyze("car boom");
    FAIL() << "expected std::runtime_error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "analyzer failure");
  }
}

// Parsing would copy a text past ICU's limit clause by clause before the
// analyzer refused it; its length alone refuses it (the view claims more
// bytes than its buffer holds, so reading them would fault).
TEST(QueryAnalyzerTest, RefusesOversizedQueryBeforeReadingIt) {
  const std::string buffer(64, 'a');
  const wordmill::EnglishAnalyzer analyzer;
  const QueryAnalyzer qa(analyzer, QueryAnalysisOptions{});
  EXPECT_THROW(qa.analyze(std::string_view(buffer.data(), wordmill::detail::kMaxIcuTextBytes + 1)),
               std::length_error);
}

std::vector<RewriteDefinition> numbered_chain(std::size_t length, bool closed) {
  std::vector<RewriteDefinition> rules;
  rules.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    const std::size_t next = closed ? (i + 1) % length : i + 1;
    rules.push_back(RewriteDefinition{"w" + std::to_string(i), "w" + std::to_string(next),
                                      RewriteKind::CANONICAL});
  }
  return rules;
}

TEST(QueryAnalyzerTest, FollowsLongChainsAndCycles) {
  const SplitAnalyzer analyzer;
  constexpr std::size_t kLength = 200000;
  QueryAnalysisOptions chain;
  chain.rewrites = numbered_chain(kLength, false);
  const QueryAnalyzer along_chain(analyzer, std::move(chain));
  EXPECT_EQ(render(along_chain.apply_canonical_rewrites({"w0"})), "[w200000]");
  EXPECT_EQ(render(along_chain.apply_canonical_rewrites({"w199999"})), "[w200000]");

  // A cycle of L rules plus 7 more rules: N = L + 7 replacements from w10
  // land on w17.
  QueryAnalysisOptions cycle;
  cycle.rewrites = numbered_chain(kLength, true);
  for (int i = 0; i < 7; ++i)
    cycle.rewrites.push_back(RewriteDefinition{"x", "y", RewriteKind::EXPANSION});
  const QueryAnalyzer around_cycle(analyzer, std::move(cycle));
  EXPECT_EQ(render(around_cycle.apply_canonical_rewrites({"w10"})), "[w17]");
  EXPECT_EQ(render(around_cycle.apply_canonical_rewrites({"w199995"})), "[w2]");
}

// The query analyzer's behaviour written as plainly as possible: scan the
// compiled rules in order, at most N times for canonical rewriting.
class LinearScanAnalyzer {
 public:
  LinearScanAnalyzer(const Analyzer& analyzer, const QueryAnalysisOptions& options)
      : analyzer_(analyzer), deduplicate_(options.deduplicate_alternatives) {
    for (const RewriteDefinition& rule : options.rewrites) {
      Rule compiled{analyzer.analyze_terms(rule.match), analyzer.analyze_terms(rule.rewrite),
                    rule.kind};
      if (!compiled.match.empty() && !compiled.rewrite.empty()) rules_.push_back(compiled);
    }
  }

  Terms apply_canonical_rewrites(const Terms& terms) const {
    Terms current = terms;
    if (current.empty() || rules_.empty()) return current;
    for (std::size_t step = 0; step < rules_.size(); ++step) {
      const Rule* found = nullptr;
      for (const Rule& rule : rules_) {
        if (rule.kind == RewriteKind::CANONICAL && rule.match == current &&
            rule.rewrite != current) {
          found = &rule;
          break;
        }
      }
      if (found == nullptr) return current;
      current = found->rewrite;
    }
    return current;
  }

  void append_rewrite_alternatives(AnalyzedClause& clause) const {
    if (clause.terms.empty()) return;
    for (const Rule& rule : rules_) {
      if (rule.kind == RewriteKind::CANONICAL || rule.match != clause.terms) continue;
      if (deduplicate_ && is_present(clause, rule.rewrite)) continue;
      clause.alternatives.push_back(AnalyzedAlternative{rule.rewrite, rule.kind});
    }
  }

  AnalyzedQuery analyze(const ParsedQuery& query) const {
    AnalyzedQuery result;
    result.text = query.text;
    for (const ParsedClause& parsed : query.clauses) {
      result.clauses.push_back(analyze_clause(parsed, analyzer_.analyze_terms(parsed.text)));
    }
    return result;
  }

  AnalyzedClause analyze_clause(const ParsedClause& parsed, const Terms& terms) const {
    AnalyzedClause clause;
    clause.occur = parsed.occur;
    clause.text = parsed.text;
    clause.quoted = parsed.quoted;
    clause.terms = apply_canonical_rewrites(terms);
    append_rewrite_alternatives(clause);
    return clause;
  }

  /// Whether some rule can fire on a clause with exactly these terms: any
  /// rule with this match except a canonical one that rewrites to it.
  bool has_rule_for(const Terms& terms) const {
    for (const Rule& rule : rules_) {
      if (rule.match == terms && !(rule.kind == RewriteKind::CANONICAL && rule.rewrite == terms)) {
        return true;
      }
    }
    return false;
  }

  const Analyzer& analyzer() const { return analyzer_; }

 private:
  struct Rule {
    Terms match;
    Terms rewrite;
    RewriteKind kind;
  };

  static bool is_present(const AnalyzedClause& clause, const Terms& terms) {
    if (terms == clause.terms) return true;
    for (const AnalyzedAlternative& alternative : clause.alternatives) {
      if (alternative.terms == terms) return true;
    }
    return false;
  }

  const Analyzer& analyzer_;
  bool deduplicate_;
  std::vector<Rule> rules_;
};

std::uint32_t test_seed() {
  const char* text = std::getenv("WORDMILL_TEST_SEED");
  return text == nullptr ? 20240611u : static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
}

// Random rule sets over a handful of words, so that chains, cycles, repeated
// matches, no-ops and rules of stop words only are all common.
class RandomRules {
 public:
  explicit RandomRules(std::uint32_t seed) : rng_(seed) {}

  std::size_t below(std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(rng_);
  }

  // A text of zero to two words; "the" and the hyphen make rules that
  // analyze to nothing, upper case makes rules that differ only before
  // analysis.
  std::string text() {
    static constexpr std::string_view kWords[] = {"p", "q", "r", "s", "P", "the"};
    const std::size_t count = below(8) == 0 ? 2 : 1;
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) out += below(2) == 0 ? " " : "-";
      out += kWords[below(std::size(kWords))];
    }
    return below(30) == 0 ? "-" : out;
  }

  Terms terms() {
    static constexpr std::string_view kTerms[] = {"p", "q", "r", "s", "t"};
    Terms out;
    const std::size_t count = below(10) == 0 ? 2 : below(10) == 0 ? 0 : 1;
    for (std::size_t i = 0; i < count; ++i) out.emplace_back(kTerms[below(std::size(kTerms))]);
    return out;
  }

  // One to three words, joined by spaces or now and then a hyphen, from a
  // vocabulary small enough that rule matches and query runs meet often.
  std::string phrase() {
    static constexpr std::string_view kWords[] = {"p", "q", "r", "P", "the"};
    const std::size_t count = 1 + below(3);
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) out += below(4) == 0 ? "-" : " ";
      out += kWords[below(std::size(kWords))];
    }
    return out;
  }

  RewriteKind kind() {
    return below(2) == 0 ? RewriteKind::CANONICAL : static_cast<RewriteKind>(1 + below(2));
  }

  QueryAnalysisOptions options() {
    QueryAnalysisOptions options;
    const std::size_t count = below(10);
    for (std::size_t i = 0; i < count; ++i) {
      options.rewrites.push_back(RewriteDefinition{text(), text(), kind()});
    }
    options.deduplicate_alternatives = below(2) == 0;
    return options;
  }

  QueryAnalysisOptions phrase_options() {
    QueryAnalysisOptions options;
    const std::size_t count = below(8);
    for (std::size_t i = 0; i < count; ++i) {
      options.rewrites.push_back(
          RewriteDefinition{phrase(), below(2) == 0 ? phrase() : text(), kind()});
    }
    options.deduplicate_alternatives = below(2) == 0;
    options.match_adjacent_clauses = true;
    return options;
  }

  // Up to eight clauses, mostly bare words of one occur, so that long runs,
  // runs cut by a prefix or a quote, and stop words within runs all occur.
  std::string phrase_query() {
    std::string out;
    const std::size_t clauses = below(9);
    for (std::size_t i = 0; i < clauses; ++i) {
      out += below(6) == 0 ? "+" : below(6) == 0 ? "-" : "";
      out += below(6) == 0 ? "\"" + phrase() + "\" " : phrase_word() + " ";
    }
    return out;
  }

  std::string phrase_word() {
    static constexpr std::string_view kWords[] = {"p", "q", "r", "P", "the", "p-q", "q-the"};
    return std::string(kWords[below(std::size(kWords))]);
  }

  std::string query() {
    std::string out;
    const std::size_t clauses = below(4);
    for (std::size_t i = 0; i < clauses; ++i) {
      out += below(3) == 0 ? "+" : below(3) == 0 ? "-" : "";
      out += below(3) == 0 ? "\"" + text() + "\" " : text() + " ";
    }
    return out;
  }

 private:
  std::mt19937 rng_;
};

std::string describe(const QueryAnalysisOptions& options) {
  std::string out = options.deduplicate_alternatives ? "dedup:" : "no dedup:";
  for (const RewriteDefinition& rule : options.rewrites) {
    out += " <" + rule.match + "> " + std::to_string(static_cast<int>(rule.kind)) + " <" +
           rule.rewrite + ">";
  }
  return out;
}

TEST(QueryAnalyzerTest, MatchesLinearScanOnRandomRules) {
  const std::uint32_t seed = test_seed();
  std::cout << "[ seed     ] WORDMILL_TEST_SEED=" << seed << '\n';
  SCOPED_TRACE("WORDMILL_TEST_SEED=" + std::to_string(seed));
  RandomRules random(seed);
  const SplitAnalyzer analyzer({"the"});
  for (int round = 0; round < 3000; ++round) {
    const QueryAnalysisOptions options = random.options();
    const QueryAnalyzer indexed(analyzer, options);
    const LinearScanAnalyzer linear(analyzer, options);
    for (int probe = 0; probe < 20; ++probe) {
      const Terms terms = random.terms();
      ASSERT_EQ(render(indexed.apply_canonical_rewrites(terms)),
                render(linear.apply_canonical_rewrites(terms)))
          << describe(options) << " terms " << render(terms);

      AnalyzedClause expected;
      expected.terms = random.terms();
      const std::size_t present = random.below(3);
      for (std::size_t i = 0; i < present; ++i) {
        expected.alternatives.push_back(AnalyzedAlternative{random.terms(), random.kind()});
      }
      AnalyzedClause actual = expected;
      indexed.append_rewrite_alternatives(actual);
      linear.append_rewrite_alternatives(expected);
      ASSERT_EQ(render(actual), render(expected)) << describe(options);

      const std::string query = random.query();
      ASSERT_EQ(render(indexed.analyze(query)), render(linear.analyze(indexed.parse(query))))
          << describe(options) << " query <" << query << ">";
    }
  }
}

// Joining adjacent clauses written as plainly as possible: from each start,
// every length from the longest down, and every rule scanned for each.
bool is_joinable_run(const std::vector<ParsedClause>& clauses, const std::vector<Terms>& terms,
                     std::size_t start, std::size_t length, const LinearScanAnalyzer& linear) {
  const std::size_t last = start + length - 1;
  if (terms[start].empty() || terms[last].empty()) return false;
  Terms joined;
  for (std::size_t i = start; i <= last; ++i) {
    if (clauses[i].quoted || clauses[i].occur != clauses[start].occur) return false;
    joined.insert(joined.end(), terms[i].begin(), terms[i].end());
  }
  return linear.has_rule_for(joined);
}

AnalyzedQuery analyze_joining_by_scan(const LinearScanAnalyzer& linear, const ParsedQuery& query) {
  const std::vector<ParsedClause>& clauses = query.clauses;
  std::vector<Terms> terms;
  for (const ParsedClause& clause : clauses) {
    terms.push_back(linear.analyzer().analyze_terms(clause.text));
  }
  AnalyzedQuery result;
  result.text = query.text;
  std::size_t start = 0;
  while (start < clauses.size()) {
    std::size_t length = 1;
    for (std::size_t candidate = clauses.size() - start; candidate > 1; --candidate) {
      if (is_joinable_run(clauses, terms, start, candidate, linear)) {
        length = candidate;
        break;
      }
    }
    ParsedClause joined = clauses[start];
    Terms joined_terms = terms[start];
    for (std::size_t i = start + 1; i < start + length; ++i) {
      joined.text += " " + clauses[i].text;
      joined_terms.insert(joined_terms.end(), terms[i].begin(), terms[i].end());
    }
    result.clauses.push_back(linear.analyze_clause(joined, joined_terms));
    start += length;
  }
  return result;
}

TEST(QueryAnalyzerTest, JoinsAdjacentClausesLikeAFullScanOnRandomRules) {
  const std::uint32_t seed = test_seed();
  std::cout << "[ seed     ] WORDMILL_TEST_SEED=" << seed << '\n';
  SCOPED_TRACE("WORDMILL_TEST_SEED=" + std::to_string(seed));
  RandomRules random(seed);
  const SplitAnalyzer analyzer({"the"});
  for (int round = 0; round < 3000; ++round) {
    QueryAnalysisOptions options = random.phrase_options();
    const QueryAnalyzer indexed(analyzer, options);
    const LinearScanAnalyzer linear(analyzer, options);
    // The same rules with the option off join nothing, also where they could.
    options.match_adjacent_clauses = false;
    const QueryAnalyzer apart(analyzer, options);
    for (int probe = 0; probe < 20; ++probe) {
      const std::string query = random.phrase_query();
      const ParsedQuery parsed = indexed.parse(query);
      ASSERT_EQ(render(indexed.analyze(query)), render(analyze_joining_by_scan(linear, parsed)))
          << describe(options) << " query <" << query << ">";
      ASSERT_EQ(render(apart.analyze(query)), render(linear.analyze(parsed)))
          << describe(options) << " query <" << query << ">";
    }
  }
}

}  // namespace
}  // namespace wordmill::query
