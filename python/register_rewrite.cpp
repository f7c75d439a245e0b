// Validation records, the rewrite rule loader and the rewrite validator.
#include <cstddef>
#include <filesystem>
#include <string>

#include "bindings.h"
#include "interruption.h"

namespace wordmill::python {

using query::QueryAnalysisOptions;
using query::RewriteDefinition;
using query::RewriteLoader;
using query::RewriteValidationCode;
using query::RewriteValidationIssue;
using query::RewriteValidationResult;
using query::RewriteValidationSeverity;
using query::RewriteValidator;
using query::ValidatedRewrite;

void register_rewrite_enums(py::module_& q) {
  py::enum_<RewriteValidationSeverity>(q, "RewriteValidationSeverity")
      .value("WARNING", RewriteValidationSeverity::WARNING)
      .value("ERROR", RewriteValidationSeverity::ERROR)
      .export_values();
  py::enum_<RewriteValidationCode>(q, "RewriteValidationCode")
      .value("EMPTY_MATCH_TERMS", RewriteValidationCode::EMPTY_MATCH_TERMS)
      .value("EMPTY_REWRITE_TERMS", RewriteValidationCode::EMPTY_REWRITE_TERMS)
      .value("NO_OP_CANONICAL_RULE", RewriteValidationCode::NO_OP_CANONICAL_RULE)
      .value("CONFLICTING_CANONICAL_TARGET", RewriteValidationCode::CONFLICTING_CANONICAL_TARGET)
      .value("CANONICAL_CYCLE", RewriteValidationCode::CANONICAL_CYCLE)
      .value("SHADOWED_CANONICAL_RULE", RewriteValidationCode::SHADOWED_CANONICAL_RULE)
      .value("DUPLICATE_ALTERNATIVE_RULE", RewriteValidationCode::DUPLICATE_ALTERNATIVE_RULE)
      .value("SHADOWED_ALTERNATIVE_RULE", RewriteValidationCode::SHADOWED_ALTERNATIVE_RULE)
      .export_values();
}

void register_rewrite(RewriteClasses& classes) {
  // def_readwrite hands out `definition` as a view into its ValidatedRewrite.
  classes.validated_rewrite.def(py::init<>())
      .def(py::init([](std::size_t rule_index, RewriteDefinition definition,
                       std::vector<std::string> analyzed_match_terms,
                       std::vector<std::string> analyzed_rewrite_terms) {
             return ValidatedRewrite{rule_index, std::move(definition),
                                     std::move(analyzed_match_terms),
                                     std::move(analyzed_rewrite_terms)};
           }),
           py::arg("rule_index") = 0,
           py::arg_v("definition", RewriteDefinition{}, "RewriteDefinition()"),
           py::arg("analyzed_match_terms") = std::vector<std::string>{},
           py::arg("analyzed_rewrite_terms") = std::vector<std::string>{});
  def_record_fields(classes.validated_rewrite, field("rule_index", &ValidatedRewrite::rule_index),
                    field("definition", &ValidatedRewrite::definition),
                    field("analyzed_match_terms", &ValidatedRewrite::analyzed_match_terms),
                    field("analyzed_rewrite_terms", &ValidatedRewrite::analyzed_rewrite_terms));

  // The code default is DUPLICATE_ALTERNATIVE_RULE, the record's own default,
  // not the first member.
  classes.rewrite_validation_issue.def(py::init<>())
      .def(py::init([](RewriteValidationSeverity severity, RewriteValidationCode code,
                       std::vector<std::size_t> rule_indices, std::string message) {
             return RewriteValidationIssue{severity, code, std::move(rule_indices),
                                           std::move(message)};
           }),
           py::arg_v("severity", RewriteValidationSeverity::WARNING,
                     "RewriteValidationSeverity.WARNING"),
           py::arg_v("code", RewriteValidationCode::DUPLICATE_ALTERNATIVE_RULE,
                     "RewriteValidationCode.DUPLICATE_ALTERNATIVE_RULE"),
           py::arg("rule_indices") = std::vector<std::size_t>{}, py::arg("message") = "");
  def_record_fields(classes.rewrite_validation_issue,
                    field("severity", &RewriteValidationIssue::severity),
                    field("code", &RewriteValidationIssue::code),
                    field("rule_indices", &RewriteValidationIssue::rule_indices),
                    field("message", &RewriteValidationIssue::message));

  // Results are only made by the validator, so there is no field constructor.
  classes.rewrite_validation_result.def(py::init<>());
  def_record_fields(classes.rewrite_validation_result,
                    field("rewrites", &RewriteValidationResult::rewrites),
                    field("issues", &RewriteValidationResult::issues));
  classes.rewrite_validation_result.def("has_errors", &RewriteValidationResult::has_errors)
      .def("has_warnings", &RewriteValidationResult::has_warnings);

  // The path is taken as a string (str or bytes) and used byte for byte;
  // path-like objects are refused rather than guessed at.
  classes.rewrite_loader.def(py::init<>())
      .def("parse",
           [](const RewriteLoader& loader, std::string_view text) {
             return interruptible([&] { return interruptible_list(loader.parse(text)); });
           })
      .def("load_file",
           [](const RewriteLoader& loader, const std::string& path) {
             return interruptible(
                 [&] { return interruptible_list(loader.load_file(std::filesystem::path(path))); });
           })
      .def_property(
          "max_load_files", &RewriteLoader::max_load_files,
          [](RewriteLoader& loader, std::size_t files) { loader.set_max_load_files(files); })
      .def_property(
          "max_load_bytes", &RewriteLoader::max_load_bytes,
          [](RewriteLoader& loader, std::size_t bytes) { loader.set_max_load_bytes(bytes); })
      .def_property(
          "max_load_rules", &RewriteLoader::max_load_rules,
          [](RewriteLoader& loader, std::size_t rules) { loader.set_max_load_rules(rules); });

  classes.rewrite_validator
      .def(py::init<const Analyzer&>(), py::arg("analyzer"), py::keep_alive<1, 2>())
      .def("validate",
           [](const RewriteValidator& validator, const QueryAnalysisOptions& options) {
             return interruptible([&] { return validator.validate(options); });
           })
      .def("validate",
           [](const RewriteValidator& validator, const std::vector<RewriteDefinition>& rules) {
             return interruptible([&] { return validator.validate(rules); });
           })
      // The analyzer is found by its most derived type among the registered
      // instances, which gives back the very object passed to the
      // constructor. `reference` rather than `reference_internal`: the
      // analyzer must not keep the validator alive in turn, or the pair would
      // never be freed.
      .def_property_readonly(
          "analyzer",
          py::cpp_function(
              [](const RewriteValidator& validator) -> const Analyzer& {
                return validator.analyzer();
              },
              py::is_method(classes.rewrite_validator), py::return_value_policy::reference));
}

}  // namespace wordmill::python
