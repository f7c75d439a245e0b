// Query records, the query parser and the query analyzer.
#include <memory>
#include <string>
#include <string_view>

#include "bindings.h"
#include "interruption.h"

namespace wordmill::python {

using query::AnalyzedAlternative;
using query::AnalyzedClause;
using query::AnalyzedQuery;
using query::ClauseOccur;
using query::ParsedClause;
using query::ParsedQuery;
using query::QueryAnalysisOptions;
using query::QueryAnalyzer;
using query::QueryParser;
using query::RewriteDefinition;
using query::RewriteKind;

void register_query_enums(py::module_& q) {
  py::enum_<ClauseOccur>(q, "ClauseOccur")
      .value("SHOULD", ClauseOccur::SHOULD)
      .value("MUST", ClauseOccur::MUST)
      .value("MUST_NOT", ClauseOccur::MUST_NOT)
      .export_values();
  py::enum_<RewriteKind>(q, "RewriteKind")
      .value("CANONICAL", RewriteKind::CANONICAL)
      .value("EQUIVALENT", RewriteKind::EQUIVALENT)
      .value("EXPANSION", RewriteKind::EXPANSION)
      .export_values();
}

// Every record has a no-argument constructor and then a field constructor
// whose defaults equal the record's default member values; default lists are
// converted into a new vector on every call, so no call shares one.
void register_query(QueryClasses& classes) {
  classes.parsed_clause.def(py::init<>())
      .def(py::init([](ClauseOccur occur, std::string text, bool quoted) {
             return ParsedClause{occur, std::move(text), quoted};
           }),
           py::arg_v("occur", ClauseOccur::SHOULD, "ClauseOccur.SHOULD"), py::arg("text") = "",
           py::arg("quoted") = false);
  def_record_fields(classes.parsed_clause, field("occur", &ParsedClause::occur),
                    field("text", &ParsedClause::text), field("quoted", &ParsedClause::quoted));

  classes.parsed_query.def(py::init<>())
      .def(py::init([](std::string text, std::vector<ParsedClause> clauses) {
             return ParsedQuery{std::move(text), std::move(clauses)};
           }),
           py::arg("text") = "", py::arg("clauses") = std::vector<ParsedClause>{});
  def_record_fields(classes.parsed_query, field("text", &ParsedQuery::text),
                    field("clauses", &ParsedQuery::clauses));

  classes.rewrite_definition.def(py::init<>())
      .def(py::init([](std::string match, std::string rewrite, RewriteKind kind) {
             return RewriteDefinition{std::move(match), std::move(rewrite), kind};
           }),
           py::arg("match") = "", py::arg("rewrite") = "",
           py::arg_v("kind", RewriteKind::EQUIVALENT, "RewriteKind.EQUIVALENT"));
  def_record_fields(classes.rewrite_definition, field("match", &RewriteDefinition::match),
                    field("rewrite", &RewriteDefinition::rewrite),
                    field("kind", &RewriteDefinition::kind));

  classes.query_analysis_options.def(py::init<>())
      .def(py::init([](std::vector<RewriteDefinition> rewrites, bool deduplicate_alternatives,
                       bool match_adjacent_clauses) {
             return QueryAnalysisOptions{std::move(rewrites), deduplicate_alternatives,
                                         match_adjacent_clauses};
           }),
           py::arg("rewrites") = std::vector<RewriteDefinition>{},
           py::arg("deduplicate_alternatives") = true, py::arg("match_adjacent_clauses") = false);
  def_record_fields(
      classes.query_analysis_options, field("rewrites", &QueryAnalysisOptions::rewrites),
      field("deduplicate_alternatives", &QueryAnalysisOptions::deduplicate_alternatives),
      field("match_adjacent_clauses", &QueryAnalysisOptions::match_adjacent_clauses));

  classes.analyzed_alternative.def(py::init<>())
      .def(py::init([](std::vector<std::string> terms, RewriteKind kind) {
             return AnalyzedAlternative{std::move(terms), kind};
           }),
           py::arg("terms") = std::vector<std::string>{},
           py::arg_v("kind", RewriteKind::EQUIVALENT, "RewriteKind.EQUIVALENT"));
  def_record_fields(classes.analyzed_alternative, field("terms", &AnalyzedAlternative::terms),
                    field("kind", &AnalyzedAlternative::kind));

  classes.analyzed_clause.def(py::init<>())
      .def(py::init([](ClauseOccur occur, std::string text, bool quoted,
                       std::vector<std::string> terms,
                       std::vector<AnalyzedAlternative> alternatives) {
             return AnalyzedClause{occur, std::move(text), quoted, std::move(terms),
                                   std::move(alternatives)};
           }),
           py::arg_v("occur", ClauseOccur::SHOULD, "ClauseOccur.SHOULD"), py::arg("text") = "",
           py::arg("quoted") = false, py::arg("terms") = std::vector<std::string>{},
           py::arg("alternatives") = std::vector<AnalyzedAlternative>{});
  def_record_fields(classes.analyzed_clause, field("occur", &AnalyzedClause::occur),
                    field("text", &AnalyzedClause::text), field("quoted", &AnalyzedClause::quoted),
                    field("terms", &AnalyzedClause::terms),
                    field("alternatives", &AnalyzedClause::alternatives));

  classes.analyzed_query.def(py::init<>())
      .def(py::init([](std::string text, std::vector<AnalyzedClause> clauses) {
             return AnalyzedQuery{std::move(text), std::move(clauses)};
           }),
           py::arg("text") = "", py::arg("clauses") = std::vector<AnalyzedClause>{});
  def_record_fields(classes.analyzed_query, field("text", &AnalyzedQuery::text),
                    field("clauses", &AnalyzedQuery::clauses));

  classes.query_parser.def(py::init<>())
      .def("parse", [](const QueryParser& parser, std::string_view text) {
        return interruptible_for_length(text, [&] { return parser.parse(text); });
      });

  // Like TermExtractor: the analyzer is referenced, not owned, hence the
  // keep-alive link; the options are copied into the query analyzer.
  classes
      .query_analyzer
      // Its rules are analyzed here, which takes a while for a large set.
      .def(py::init([](const Analyzer& analyzer, QueryAnalysisOptions options) {
             return interruptible(
                 [&] { return std::make_unique<QueryAnalyzer>(analyzer, std::move(options)); });
           }),
           py::arg("analyzer"),
           py::arg_v("options", QueryAnalysisOptions{}, "QueryAnalysisOptions()"),
           py::keep_alive<1, 2>())
      .def("parse",
           [](const QueryAnalyzer& analyzer, std::string_view text) {
             return interruptible_for_length(text, [&] { return analyzer.parse(text); });
           })
      .def("analyze",
           [](const QueryAnalyzer& analyzer, std::string_view text) {
             return interruptible_for_length(text, [&] { return analyzer.analyze(text); });
           })
      .def("analyze",
           [](const QueryAnalyzer& analyzer, const ParsedQuery& parsed) {
             return interruptible_for_length(parsed.clauses.size(),
                                             [&] { return analyzer.analyze(parsed); });
           })
      // A copy: the analyzer's rules were compiled from these options at
      // construction, so changing them afterwards must not look as if it did
      // anything.
      .def_property_readonly("options",
                             [](const QueryAnalyzer& analyzer) { return analyzer.options(); })
      // As for TermExtractor: the analyzer object itself, then the options.
      .def(py::pickle(
               [](const QueryAnalyzer& analyzer) {
                 return py::make_tuple(analyzer_state("QueryAnalyzer", analyzer.analyzer()),
                                       record_state(analyzer.options()));
               },
               [](const py::tuple& state) {
                 const StateReader reader("QueryAnalyzer", state, 2);
                 return std::make_unique<QueryAnalyzer>(
                     analyzer_from_state("QueryAnalyzer", reader),
                     record_from_state<QueryAnalysisOptions>(reader.tuple(1)));
               }),
           py::keep_alive<1, 2>());
}

}  // namespace wordmill::python
