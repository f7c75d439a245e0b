// Shared declarations of the _wordmill extension module.
//
// module.cpp registers every class and enum in the module's documented order
// and then hands the class objects to one register_* function per area, which
// attaches constructors, methods and attributes. Registering all types before
// any member means every generated signature names the Python types and every
// default value finds its type already registered.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "record_fields.h"
#include "term_column.h"
#include "wordmill/analyzer.h"
#include "wordmill/english_analyzer.h"
#include "wordmill/query/query_analyzer.h"
#include "wordmill/query/query_parser.h"
#include "wordmill/query/query_types.h"
#include "wordmill/query/rewrite_loader.h"
#include "wordmill/query/rewrite_validator.h"
#include "wordmill/term_extractor.h"
#include "wordmill/token.h"

namespace wordmill::python {

namespace py = pybind11;

struct AnalysisClasses {
  py::class_<Token> token;
  py::class_<Analyzer> analyzer;
  py::class_<EnglishAnalyzerOptions> english_analyzer_options;
  py::class_<EnglishAnalyzer, Analyzer> english_analyzer;
};

struct TermsClasses {
  py::class_<TermExtractionOptions> term_extraction_options;
  py::class_<TermExtractor> term_extractor;
};

struct QueryClasses {
  py::class_<query::ParsedClause> parsed_clause;
  py::class_<query::ParsedQuery> parsed_query;
  py::class_<query::RewriteDefinition> rewrite_definition;
  py::class_<query::QueryAnalysisOptions> query_analysis_options;
  py::class_<query::AnalyzedAlternative> analyzed_alternative;
  py::class_<query::AnalyzedClause> analyzed_clause;
  py::class_<query::AnalyzedQuery> analyzed_query;
  py::class_<query::QueryParser> query_parser;
  py::class_<query::QueryAnalyzer> query_analyzer;
};

struct RewriteClasses {
  py::class_<query::ValidatedRewrite> validated_rewrite;
  py::class_<query::RewriteValidationIssue> rewrite_validation_issue;
  py::class_<query::RewriteValidationResult> rewrite_validation_result;
  py::class_<query::RewriteLoader> rewrite_loader;
  py::class_<query::RewriteValidator> rewrite_validator;
};

// Enums depend on no other type, so each is complete (members and exported
// names) as soon as it is registered.
void register_term_character_policy(py::module_& m);
void register_query_enums(py::module_& q);
void register_rewrite_enums(py::module_& q);

void register_analysis(AnalysisClasses& classes);
void register_terms(TermsClasses& classes);
void register_query(QueryClasses& classes);
void register_rewrite(RewriteClasses& classes);
// Located rule loading; runs last, as it adds to the registered RewriteLoader.
void register_locations(py::module_& q);
// Batch calls that release the interpreter lock; they only add members to
// classes that are complete by then.
void register_batch(AnalysisClasses& analysis, TermsClasses& terms, QueryClasses& query);
// Arrow columns in and out, for analyzers and extractors, and the Arrow
// protocol of the tables of counts that register_batch makes.
void register_arrow(AnalysisClasses& analysis, TermsClasses& terms,
                    py::class_<TermColumn>& term_column, py::class_<TermCounts>& term_counts,
                    py::class_<BufferView>& buffer_view);
// The functions of the library's word-list reader.
void register_word_lists(py::module_& m);
// The package's private reading of HTML for its visible text.
void register_html(py::module_& m);
void register_analyzer_options(py::class_<EnglishAnalyzerOptions>& cls, py::module_& m);
// Pickling of the objects that refer to an analyzer (TermExtractor,
// QueryAnalyzer): item 0 of their state is the analyzer's own Python object,
// the very object their constructor was given, so objects that share one
// analyzer still share one after unpickling. Defined with EnglishAnalyzer,
// the only analyzer that pickles.
py::object analyzer_state(const char* type, const Analyzer& analyzer);
const EnglishAnalyzer& analyzer_from_state(const char* type, const StateReader& state);
// A library message as a str: UTF-8 decoded, each byte that is not UTF-8
// written as `\xff`, so that any message can be raised.
py::str message_text(const char* message);
// Raises the standard exceptions whose message is not UTF-8 as the type
// pybind11 gives them, their message written by message_text.
void register_message_translation();
// Makes every use of an instance whose __init__ or __setstate__ never ran
// raise TypeError; runs once every type is registered.
void refuse_uninitialized_use();
// Lets pickle protocols 0 and 1 write what protocol 2 writes, and makes
// creating pybind11's common base type raise TypeError instead of ending the
// process; runs once every type is registered.
void pickle_under_every_protocol(py::module_& module, py::module_& query);
// Puts the public methods of every class back as method descriptors whose
// bound methods cloudpickle and dill can write; runs once every method is
// defined.
void make_methods_picklable(py::module_& module, py::module_& query);

}  // namespace wordmill::python
