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

#include <memory>
#include <utility>
#include <vector>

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
// Batch calls that release the interpreter lock, and pickling; both only add
// members to classes that are complete by then.
void register_batch(AnalysisClasses& analysis, TermsClasses& terms, QueryClasses& query);
// Arrow columns in and out, for analyzers and extractors.
void register_arrow(AnalysisClasses& analysis, TermsClasses& terms,
                    py::class_<TermColumn>& term_column);
void register_pickle(AnalysisClasses& analysis, TermsClasses& terms, QueryClasses& query,
                     RewriteClasses& rewrite);
// A library message as a str: UTF-8 decoded, each byte that is not UTF-8
// written as `\xff`, so that any message can be raised.
py::str message_text(const char* message);
// Raises the standard exceptions whose message is not UTF-8 as the type
// pybind11 gives them, their message written by message_text.
void register_message_translation();
// Makes every use of an instance whose __init__ or __setstate__ never ran
// raise TypeError; runs once every type is registered.
void refuse_uninitialized_use();

// Enum fields are read as a new enum object holding the current value.
// def_readwrite would return an enum object that aliases the field (pybind11
// reads members by reference), so a value read earlier would change under the
// caller's feet when the field is assigned.
template <typename Record, typename Enum>
void def_enum_field(py::class_<Record>& cls, const char* name, Enum Record::*field) {
  cls.def_property(
      name, [field](const Record& record) { return record.*field; },
      [field](Record& record, Enum value) { record.*field = value; });
}

namespace detail {

// Python objects currently viewing elements of `elements` (made by reading the
// list attribute, whose elements refer into the parent's storage).
template <typename Element>
std::vector<py::object> element_views(std::vector<Element>& elements) {
  std::vector<py::object> views;
  if (elements.empty()) return views;
  const py::detail::type_info* type = py::detail::get_type_info(typeid(Element));
  if (type == nullptr) return views;
  for (Element& element : elements) {
    py::handle view = py::detail::find_registered_python_instance(&element, type);
    if (view) views.push_back(py::reinterpret_steal<py::object>(view));
  }
  return views;
}

}  // namespace detail

// A list-of-record attribute. Reading it gives a new list whose elements are
// views into the parent's vector (each keeping the parent alive), so
// `query.clauses[0].text = ...` changes the parent. Assigning it replaces the
// whole vector, which would leave earlier views pointing at freed elements.
// Instead, when views of the old elements still exist, the old vector is moved
// into a capsule that each of those views keeps alive: such a view stays
// usable, detached from the parent, and the old elements are freed together
// with the last view. Views obtained through an element (its own list
// elements, ValidatedRewrite.definition) keep that element's view alive, so
// they are covered too. Without views the old vector is freed at once.
template <typename Record, typename Element>
void def_record_list(py::class_<Record>& cls, const char* name,
                     std::vector<Element> Record::*field) {
  cls.def_property(
      name, [field](const Record& record) -> const std::vector<Element>& { return record.*field; },
      [field](Record& record, std::vector<Element> value) {
        std::vector<Element>& storage = record.*field;
        std::vector<py::object> views = detail::element_views(storage);
        if (!views.empty()) {
          // Everything that can fail happens before the field changes.
          auto retired = std::make_unique<std::vector<Element>>();
          py::capsule owner(
              retired.get(),
              +[](void* pointer) { delete static_cast<std::vector<Element>*>(pointer); });
          std::vector<Element>* kept = retired.release();
          for (const py::object& view : views) py::detail::keep_alive_impl(view, owner);
          kept->swap(storage);  // the elements keep their addresses
        }
        storage = std::move(value);
      });
}

}  // namespace wordmill::python
