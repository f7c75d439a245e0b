// Pickling of the options, analyzers, extractors and query records, so that
// they can be sent to worker processes.
//
// States are tuples of plain Python values: strings as bytes (a field may
// hold bytes that are not UTF-8, and a pickle must give them back as they
// were), enums as their int values, records nested as their own state
// tuples. An extractor or query analyzer pickles its analyzer object itself,
// so extractors that share one analyzer still share one after unpickling,
// and the unpickled object keeps that analyzer alive like the constructor's
// keep-alive link does.
#include <cstddef>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bindings.h"

namespace wordmill::python {

namespace {

using query::AnalyzedAlternative;
using query::AnalyzedClause;
using query::AnalyzedQuery;
using query::ClauseOccur;
using query::ParsedClause;
using query::ParsedQuery;
using query::QueryAnalysisOptions;
using query::QueryAnalyzer;
using query::RewriteDefinition;
using query::RewriteKind;
using query::RewriteValidationCode;
using query::RewriteValidationIssue;
using query::RewriteValidationResult;
using query::RewriteValidationSeverity;
using query::ValidatedRewrite;

// Reads the items of a state tuple, refusing a tuple that no __getstate__ of
// `type` could have made with a clear error instead of a failed cast.
class StateReader {
 public:
  // The size is checked before anything is read, so each index below `size` is present when the
  // getters run. The reader copies neither argument: the type name and the tuple must both outlive
  // it, so it is used as a local while the state is being read.
  StateReader(const char* type, const py::tuple& state, std::size_t size)
      : type_(type), state_(state) {
    if (state.size() != size) {
      throw py::value_error(std::string("invalid pickled state of ") + type + ": expected " +
                            std::to_string(size) + " items, got " + std::to_string(state.size()));
    }
  }

  // pybind11's own cast_error names neither the record nor the position, so it is replaced by a
  // TypeError that gives both. The std::string caster takes bytes as they are, so text written by
  // bytes_of comes back unchanged. A negative int read as std::size_t also fails the cast and ends
  // in this error.
  template <typename T>
  T get(std::size_t index) const {
    try {
      return state_[index].template cast<T>();
    } catch (const py::cast_error&) {
      throw py::type_error(std::string("invalid pickled state of ") + type_ + ": item " +
                           std::to_string(index) + " has the wrong type");
    }
  }

  // Reverses enum_value. The item goes through get<int>, so one with no integer form, such as
  // bytes, gives the same TypeError as any other wrong item.
  template <typename Enum>
  Enum get_enum(std::size_t index) const {
    return static_cast<Enum>(get<int>(index));
  }

  py::tuple tuple(std::size_t index) const { return get<py::tuple>(index); }

  // A borrowed handle, valid only while the tuple lives. It is for items whose type the caller
  // tests itself: records_from wants a list, analyzer_from an EnglishAnalyzer it can refer to
  // without a copy.
  py::handle raw(std::size_t index) const { return state_[index]; }

 private:
  const char* type_;
  const py::tuple& state_;
};

// The length is passed along so that zero bytes inside the text survive: three bytes with a zero
// in the middle pickle as three bytes. A py::str would be decoded as UTF-8 here and fail on other
// bytes.
py::bytes bytes_of(const std::string& text) { return py::bytes(text.data(), text.size()); }

// Written out by hand because pybind11's vector conversion would make str items and so decode each
// text. The list is created at its final length and filled by index, which keeps the order of the
// terms.
py::list bytes_list(const std::vector<std::string>& texts) {
  py::list list(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) list[i] = bytes_of(texts[i]);
  return list;
}

// The iteration order of the set is unspecified, so equal options may pickle to different bytes.
// Compare the loaded options, not the pickles.
py::set bytes_set(const std::unordered_set<std::string>& texts) {
  py::set set;
  for (const std::string& text : texts) set.add(bytes_of(text));
  return set;
}

// The numeric values of the enumerators become part of the pickle format: renumbering them would
// make stored states load with another meaning.
template <typename Enum>
int enum_value(Enum value) {
  return static_cast<int>(value);
}

// Calls `state_of` on each record in order, and since that function may call state_list again, a
// query is written level by level: query, clauses, alternatives. An empty vector gives an empty
// list, which records_from reads back as an empty vector.
template <typename Record, typename Function>
py::list state_list(const std::vector<Record>& records, Function state_of) {
  py::list list(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) list[i] = state_of(records[i]);
  return list;
}

// Reverses state_list. `type` names the enclosing record and serves only the errors about the list
// and its item types; the contents of an item are checked by `from_state` under its own name. A
// ParsedQuery holding a clause tuple of two items thus fails with "invalid pickled state of
// ParsedClause: expected 3 items, got 2".
template <typename Record, typename Function>
std::vector<Record> records_from(const char* type, py::handle states, Function from_state) {
  if (!py::isinstance<py::list>(states)) {
    throw py::type_error(std::string("invalid pickled state of ") + type +
                         ": expected a list of record states");
  }
  std::vector<Record> records;
  records.reserve(py::len(states));
  for (py::handle state : states) {
    if (!py::isinstance<py::tuple>(state)) {
      throw py::type_error(std::string("invalid pickled state of ") + type +
                           ": expected a list of record states");
    }
    // reinterpret_borrow checks nothing itself and relies on the isinstance test above.
    records.push_back(from_state(py::reinterpret_borrow<py::tuple>(state)));
  }
  return records;
}

// --- analysis -------------------------------------------------------------

py::tuple english_options_state(const EnglishAnalyzerOptions& o) {
  // The position of an item is its only label, so this order and the indices in
  // english_options_from must change together. Items 0 to 6 are the flags, 7 and 8 the word sets.
  return py::make_tuple(o.unicode_normalization, o.lowercase, o.english_possessive, o.stop_filter,
                        o.stemming, o.ascii_folding, o.use_default_stop_words,
                        bytes_set(o.stop_words), bytes_set(o.stem_exclusion_set));
}

// `type` is a parameter because the options record and the analyzer share this state layout; an
// error then names the class that was being unpickled.
EnglishAnalyzerOptions english_options_from(const char* type, const py::tuple& state) {
  StateReader r(type, state, 9);
  EnglishAnalyzerOptions o;
  o.unicode_normalization = r.get<bool>(0);
  o.lowercase = r.get<bool>(1);
  o.english_possessive = r.get<bool>(2);
  o.stop_filter = r.get<bool>(3);
  o.stemming = r.get<bool>(4);
  o.ascii_folding = r.get<bool>(5);
  o.use_default_stop_words = r.get<bool>(6);
  o.stop_words = r.get<std::unordered_set<std::string>>(7);
  o.stem_exclusion_set = r.get<std::unordered_set<std::string>>(8);
  return o;
}

py::tuple term_options_state(const TermExtractionOptions& o) {
  return py::make_tuple(o.min_term_length, o.keep_numeric_terms, enum_value(o.character_policy));
}

// When a TermExtractor is loaded, this reads the nested tuple, and an error inside it is reported
// under TermExtractionOptions rather than the extractor.
TermExtractionOptions term_options_from(const py::tuple& state) {
  StateReader r("TermExtractionOptions", state, 3);
  TermExtractionOptions o;
  o.min_term_length = r.get<std::size_t>(0);
  o.keep_numeric_terms = r.get<bool>(1);
  o.character_policy = r.get_enum<TermCharacterPolicy>(2);
  return o;
}

// The Python object of the analyzer a service object refers to: the very
// object its constructor was given (kept alive by the keep-alive link), so
// pickling it keeps the sharing between objects.
py::object analyzer_object(const char* type, const Analyzer& analyzer) {
  // Refused while pickling, since analyzer_from accepts nothing but an EnglishAnalyzer and the
  // failure would otherwise appear only on loading. The dynamic_cast also lets classes derived
  // from it pass.
  if (dynamic_cast<const EnglishAnalyzer*>(&analyzer) == nullptr) {
    throw py::type_error(std::string("cannot pickle a ") + type +
                         " whose analyzer is not an EnglishAnalyzer");
  }
  // pybind11 looks up the instance registered for this address and returns it. The `reference`
  // policy means the cast neither copies the analyzer nor takes ownership of it.
  return py::cast(&analyzer, py::return_value_policy::reference);
}

// The result refers to the C++ object inside item 0 of the tuple, so it is valid only while
// something keeps that item alive. The analyzer must be the first item of each state read this
// way.
const EnglishAnalyzer& analyzer_from(const char* type, const StateReader& reader) {
  py::handle analyzer = reader.raw(0);
  if (!py::isinstance<EnglishAnalyzer>(analyzer)) {
    throw py::type_error(std::string("invalid pickled state of ") + type +
                         ": item 0 is not an EnglishAnalyzer");
  }
  return analyzer.cast<const EnglishAnalyzer&>();
}

// --- query records --------------------------------------------------------

py::tuple parsed_clause_state(const ParsedClause& c) {
  return py::make_tuple(enum_value(c.occur), bytes_of(c.text), c.quoted);
}

ParsedClause parsed_clause_from(const py::tuple& state) {
  StateReader r("ParsedClause", state, 3);
  // Braced initialization goes by position, so the items are listed in the order of the record's
  // members, which is also the order of the state.
  return ParsedClause{r.get_enum<ClauseOccur>(0), r.get<std::string>(1), r.get<bool>(2)};
}

py::tuple parsed_query_state(const ParsedQuery& q) {
  return py::make_tuple(bytes_of(q.text), state_list(q.clauses, parsed_clause_state));
}

ParsedQuery parsed_query_from(const py::tuple& state) {
  StateReader r("ParsedQuery", state, 2);
  return ParsedQuery{r.get<std::string>(0),
                     records_from<ParsedClause>("ParsedQuery", r.raw(1), parsed_clause_from)};
}

py::tuple rewrite_definition_state(const RewriteDefinition& d) {
  return py::make_tuple(bytes_of(d.match), bytes_of(d.rewrite), enum_value(d.kind));
}

RewriteDefinition rewrite_definition_from(const py::tuple& state) {
  StateReader r("RewriteDefinition", state, 3);
  return RewriteDefinition{r.get<std::string>(0), r.get<std::string>(1),
                           r.get_enum<RewriteKind>(2)};
}

py::tuple query_options_state(const QueryAnalysisOptions& o) {
  return py::make_tuple(state_list(o.rewrites, rewrite_definition_state),
                        o.deduplicate_alternatives, o.match_adjacent_clauses);
}

QueryAnalysisOptions query_options_from(const py::tuple& state) {
  // States pickled before match_adjacent_clauses existed have two items; they
  // load with the option off, which is how they analyzed.
  const bool has_adjacent = state.size() != 2;
  // A tuple of two items is read as the older layout, and a tuple of any other length is held to
  // three: with four items the error is "expected 3 items, got 4".
  StateReader r("QueryAnalysisOptions", state, has_adjacent ? 3 : 2);
  // The && stops before r.get<bool>(2) for a state of two items, where that index does not exist.
  return QueryAnalysisOptions{
      records_from<RewriteDefinition>("QueryAnalysisOptions", r.raw(0), rewrite_definition_from),
      r.get<bool>(1), has_adjacent && r.get<bool>(2)};
}

py::tuple alternative_state(const AnalyzedAlternative& a) {
  return py::make_tuple(bytes_list(a.terms), enum_value(a.kind));
}

AnalyzedAlternative alternative_from(const py::tuple& state) {
  StateReader r("AnalyzedAlternative", state, 2);
  return AnalyzedAlternative{r.get<std::vector<std::string>>(0), r.get_enum<RewriteKind>(1)};
}

py::tuple analyzed_clause_state(const AnalyzedClause& c) {
  return py::make_tuple(enum_value(c.occur), bytes_of(c.text), c.quoted, bytes_list(c.terms),
                        state_list(c.alternatives, alternative_state));
}

AnalyzedClause analyzed_clause_from(const py::tuple& state) {
  StateReader r("AnalyzedClause", state, 5);
  return AnalyzedClause{
      r.get_enum<ClauseOccur>(0), r.get<std::string>(1), r.get<bool>(2),
      r.get<std::vector<std::string>>(3),
      records_from<AnalyzedAlternative>("AnalyzedClause", r.raw(4), alternative_from)};
}

py::tuple analyzed_query_state(const AnalyzedQuery& q) {
  return py::make_tuple(bytes_of(q.text), state_list(q.clauses, analyzed_clause_state));
}

AnalyzedQuery analyzed_query_from(const py::tuple& state) {
  StateReader r("AnalyzedQuery", state, 2);
  return AnalyzedQuery{r.get<std::string>(0), records_from<AnalyzedClause>(
                                                  "AnalyzedQuery", r.raw(1), analyzed_clause_from)};
}

py::tuple validated_rewrite_state(const ValidatedRewrite& v) {
  // The definition becomes a nested tuple of its own, read back through r.tuple(1), so a non-tuple
  // there is reported as item 1 of ValidatedRewrite.
  return py::make_tuple(v.rule_index, rewrite_definition_state(v.definition),
                        bytes_list(v.analyzed_match_terms), bytes_list(v.analyzed_rewrite_terms));
}

ValidatedRewrite validated_rewrite_from(const py::tuple& state) {
  StateReader r("ValidatedRewrite", state, 4);
  return ValidatedRewrite{r.get<std::size_t>(0), rewrite_definition_from(r.tuple(1)),
                          r.get<std::vector<std::string>>(2), r.get<std::vector<std::string>>(3)};
}

py::tuple issue_state(const RewriteValidationIssue& i) {
  // The rule indices are plain integers and need no bytes conversion; pybind11 turns the vector
  // into a list of ints.
  return py::make_tuple(enum_value(i.severity), enum_value(i.code), i.rule_indices,
                        bytes_of(i.message));
}

RewriteValidationIssue issue_from(const py::tuple& state) {
  StateReader r("RewriteValidationIssue", state, 4);
  return RewriteValidationIssue{r.get_enum<RewriteValidationSeverity>(0),
                                r.get_enum<RewriteValidationCode>(1),
                                r.get<std::vector<std::size_t>>(2), r.get<std::string>(3)};
}

py::tuple validation_result_state(const RewriteValidationResult& v) {
  return py::make_tuple(state_list(v.rewrites, validated_rewrite_state),
                        state_list(v.issues, issue_state));
}

RewriteValidationResult validation_result_from(const py::tuple& state) {
  StateReader r("RewriteValidationResult", state, 2);
  RewriteValidationResult result;
  result.rewrites =
      records_from<ValidatedRewrite>("RewriteValidationResult", r.raw(0), validated_rewrite_from);
  result.issues =
      records_from<RewriteValidationIssue>("RewriteValidationResult", r.raw(1), issue_from);
  return result;
}

// Record is deduced from the class and from both functions, so a pair that belongs to another
// record does not compile. The lambdas copy the function pointers because the binding outlives
// this call.
template <typename Record>
void def_record_pickle(py::class_<Record>& cls, py::tuple (*state_of)(const Record&),
                       Record (*from_state)(const py::tuple&)) {
  cls.def(py::pickle([state_of](const Record& record) { return state_of(record); },
                     [from_state](const py::tuple& state) { return from_state(state); }));
}

}  // namespace

// Adds __getstate__ and __setstate__ to class objects that must exist already. Plain records go
// through def_record_pickle; classes that refer to an analyzer also need a keep-alive link and are
// written out.
void register_pickle(AnalysisClasses& analysis, TermsClasses& terms, QueryClasses& query,
                     RewriteClasses& rewrite) {
  analysis.english_analyzer_options.def(py::pickle(
      [](const EnglishAnalyzerOptions& options) { return english_options_state(options); },
      [](const py::tuple& state) {
        return english_options_from("EnglishAnalyzerOptions", state);
      }));
  // The analyzer is remade from the options it was made from: the library
  // keeps only their normalized result, which is not a valid options record.
  analysis.english_analyzer.def(py::pickle(
      [](const EnglishAnalyzer& analyzer) {
        return english_options_state(analyzer.options());
      },
      [](const py::tuple& state) {
        return std::make_unique<EnglishAnalyzer>(
            english_options_from("EnglishAnalyzer", state));
      }));

  terms.term_extraction_options.def(
      py::pickle([](const TermExtractionOptions& options) { return term_options_state(options); },
                 [](const py::tuple& state) { return term_options_from(state); }));
  // keep_alive<1, 2> keeps the state tuple, and with it the unpickled
  // analyzer, alive as long as the new extractor: the link the constructor
  // makes to its analyzer argument.
  terms.term_extractor.def(
      py::pickle(
          [](const TermExtractor& extractor) {
            // Sharing rests on pickle's memo, which lasts for one dump: two extractors pickled
            // together in a list share their analyzer after loading, but pickled one by one each
            // gets its own.
            return py::make_tuple(analyzer_object("TermExtractor", extractor.analyzer()),
                                  term_options_state(extractor.options()));
          },
          [](const py::tuple& state) {
            StateReader r("TermExtractor", state, 2);
            // The extractor takes the analyzer by reference and the options by value, so only the
            // analyzer depends on the tuple staying alive.
            return std::make_unique<TermExtractor>(analyzer_from("TermExtractor", r),
                                                   term_options_from(r.tuple(1)));
          }),
      py::keep_alive<1, 2>());

  // The order of these calls is free: nested records are written and read by the C++ helpers
  // directly, not through the pickle methods of their Python classes.
  def_record_pickle(query.parsed_clause, parsed_clause_state, parsed_clause_from);
  def_record_pickle(query.parsed_query, parsed_query_state, parsed_query_from);
  def_record_pickle(query.rewrite_definition, rewrite_definition_state, rewrite_definition_from);
  def_record_pickle(query.query_analysis_options, query_options_state, query_options_from);
  def_record_pickle(query.analyzed_alternative, alternative_state, alternative_from);
  def_record_pickle(query.analyzed_clause, analyzed_clause_state, analyzed_clause_from);
  def_record_pickle(query.analyzed_query, analyzed_query_state, analyzed_query_from);
  def_record_pickle(rewrite.validated_rewrite, validated_rewrite_state, validated_rewrite_from);
  def_record_pickle(rewrite.rewrite_validation_issue, issue_state, issue_from);
  def_record_pickle(rewrite.rewrite_validation_result, validation_result_state,
                    validation_result_from);

  query.query_analyzer.def(
      py::pickle(
          [](const QueryAnalyzer& analyzer) {
            return py::make_tuple(analyzer_object("QueryAnalyzer", analyzer.analyzer()),
                                  query_options_state(analyzer.options()));
          },
          [](const py::tuple& state) {
            StateReader r("QueryAnalyzer", state, 2);
            // Only the options travel in the state; the constructor compiles the rewrite rules
            // from them again, so loading repeats that work.
            return std::make_unique<QueryAnalyzer>(analyzer_from("QueryAnalyzer", r),
                                                   query_options_from(r.tuple(1)));
          }),
      py::keep_alive<1, 2>());
}

}  // namespace wordmill::python
