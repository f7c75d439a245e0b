// The _wordmill extension module and its query submodule.
//
// PYBIND11_MODULE refuses interpreters other than the one compiled for,
// initializes through the interpreter's multi-phase protocol and caches the
// finished module per interpreter, so importing again after removing the
// module from sys.modules returns the same module object.
#include "bindings.h"
#include "wordmill/porter2_stemmer.h"

namespace py = pybind11;
namespace wp = wordmill::python;

PYBIND11_MODULE(_wordmill, m) {
  m.doc() = "Python bindings for the wordmill English analysis library";
  wp::register_message_translation();

  // Types in registration order; members are attached further down, once
  // every type they mention exists.
  py::class_<wordmill::Token> token(m, "Token");
  wp::register_term_character_policy(m);
  wp::AnalysisClasses analysis{
      token,
      py::class_<wordmill::Analyzer>(m, "Analyzer"),
      py::class_<wordmill::EnglishAnalyzerOptions>(m, "EnglishAnalyzerOptions"),
      py::class_<wordmill::EnglishAnalyzer, wordmill::Analyzer>(m, "EnglishAnalyzer"),
  };
  wp::TermsClasses terms{
      py::class_<wordmill::TermExtractionOptions>(m, "TermExtractionOptions"),
      py::class_<wordmill::TermExtractor>(m, "TermExtractor"),
  };
  wp::register_analysis(analysis);
  wp::register_terms(terms);

  // def_submodule enters "_wordmill.query" in sys.modules (so it can be
  // imported by that name), copies the parent's __file__ when there is one
  // and sets the attribute `query` of the parent.
  py::module_ q = m.def_submodule("query", "Query parsing and analysis helpers");
  wp::register_query_enums(q);
  wp::register_rewrite_enums(q);
  using namespace wordmill::query;
  py::class_<ParsedClause> parsed_clause(q, "ParsedClause");
  py::class_<ParsedQuery> parsed_query(q, "ParsedQuery");
  py::class_<RewriteDefinition> rewrite_definition(q, "RewriteDefinition");
  py::class_<QueryAnalysisOptions> query_analysis_options(q, "QueryAnalysisOptions");
  py::class_<AnalyzedAlternative> analyzed_alternative(q, "AnalyzedAlternative");
  py::class_<AnalyzedClause> analyzed_clause(q, "AnalyzedClause");
  py::class_<AnalyzedQuery> analyzed_query(q, "AnalyzedQuery");
  py::class_<ValidatedRewrite> validated_rewrite(q, "ValidatedRewrite");
  py::class_<RewriteValidationIssue> rewrite_validation_issue(q, "RewriteValidationIssue");
  py::class_<RewriteValidationResult> rewrite_validation_result(q, "RewriteValidationResult");
  py::class_<QueryParser> query_parser(q, "QueryParser");
  py::class_<RewriteLoader> rewrite_loader(q, "RewriteLoader");
  py::class_<RewriteValidator> rewrite_validator(q, "RewriteValidator");
  py::class_<QueryAnalyzer> query_analyzer(q, "QueryAnalyzer");

  // Registered after the submodule, keeping the module's earlier names in
  // their established order.
  py::class_<wp::TermColumn> term_column(m, "TermColumn");
  py::class_<wp::TermCounts> term_counts(m, "TermCounts");
  py::class_<wp::BufferView> buffer_view(m, "_BufferView", py::buffer_protocol());

  wp::QueryClasses query_classes{
      parsed_clause,          parsed_query,         rewrite_definition,
      query_analysis_options, analyzed_alternative, analyzed_clause,
      analyzed_query,         query_parser,         query_analyzer,
  };
  wp::RewriteClasses rewrite_classes{
      validated_rewrite, rewrite_validation_issue, rewrite_validation_result,
      rewrite_loader,    rewrite_validator,
  };
  wp::register_query(query_classes);
  wp::register_rewrite(rewrite_classes);
  wp::register_locations(q);
  wp::register_batch(analysis, terms, query_classes);
  wp::register_arrow(analysis, terms, term_column, term_counts, buffer_view);
  wp::register_word_lists(m);
  wp::register_html(m);
  // The porter2 stemmer alone, for the test that compares it word by word
  // with another implementation of the same algorithm.
  m.def("_porter2_stem", &wordmill::detail::porter2_stem, py::arg("word"));
  wp::register_analyzer_options(analysis.english_analyzer_options, m);
  wp::refuse_uninitialized_use();
  wp::pickle_under_every_protocol(m, q);
  wp::make_methods_picklable(m, q);
}
