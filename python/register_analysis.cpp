// Tokens, the analyzer base and the English analyzer with its options.
#include <memory>
#include <string>

#include "bindings.h"
#include "interruption.h"
#include "term_list.h"
#include "text_argument.h"

namespace wordmill::python {

void register_analysis(AnalysisClasses& classes) {
  // Tokens only come out of analysis; their fields are read-only copies.
  classes.token.def_readonly("text", &Token::text)
      .def_readonly("start_offset", &Token::start_offset)
      .def_readonly("end_offset", &Token::end_offset)
      .def_readonly("position", &Token::position)
      .def_readonly("position_increment", &Token::position_increment)
      .def_readonly("keyword", &Token::keyword);

  // Analyzer has no members: it is the parameter type that accepts any
  // analyzer and the base class of EnglishAnalyzer.

  // EnglishAnalyzerOptions is bound with its codec, from the library's table
  // (register_analyzer_options.cpp).

  // The analysis operations are the base class's non-virtual ones, bound on
  // EnglishAnalyzer so that `self` is converted as an EnglishAnalyzer.
  // Arguments without py::arg cannot be passed by keyword.
  classes.english_analyzer.def(py::init<>())
      .def(py::init<EnglishAnalyzerOptions>())
      .def("analyze",
           [](const EnglishAnalyzer& analyzer, TextArgument text) {
             return interruptible_for(
                 text, [&](std::string_view view) { return analyzer.analyze(view); });
           })
      // The analyzer's own term stream gives analyze_terms' strings without
      // a token vector, straight into a list of the final size.
      .def("analyze_terms",
           [](const EnglishAnalyzer& analyzer, TextArgument text) {
             return interruptible_for(text, [&](std::string_view view) {
               PackedTerms terms;
               analyzer.collect_terms(view, terms);
               return terms_to_list(terms);
             });
           })
      .def("analyze_term", &EnglishAnalyzer::analyze_term)
      .def(
          "analyze_to_string",
          [](const EnglishAnalyzer& analyzer, TextArgument text, std::string_view separator) {
            return interruptible_for(text, [&](std::string_view view) {
              return analyzer.analyze_to_string(view, separator);
            });
          },
          py::arg("text"), py::arg("separator") = " ")
      .def("normalize", &EnglishAnalyzer::normalize)
      .def_static("default_stop_words", &EnglishAnalyzer::default_stop_words)
      // The state of the options the analyzer was made from, which remake
      // it: the analyzer works from their normalized result, which is no
      // valid options record.
      .def(py::pickle(
          [](const EnglishAnalyzer& analyzer) { return record_state(analyzer.options()); },
          [](const py::tuple& state) {
            return std::make_unique<EnglishAnalyzer>(
                record_from_state<EnglishAnalyzerOptions>(state, "EnglishAnalyzer"));
          }));
}

py::object analyzer_state(const char* type, const Analyzer& analyzer) {
  if (dynamic_cast<const EnglishAnalyzer*>(&analyzer) == nullptr) {
    throw py::type_error(std::string("cannot pickle a ") + type +
                         " whose analyzer is not an EnglishAnalyzer");
  }
  // The registered object of the analyzer, kept alive by the keep-alive
  // link of the object that refers to it.
  return py::cast(&analyzer, py::return_value_policy::reference);
}

const EnglishAnalyzer& analyzer_from_state(const char* type, const StateReader& state) {
  py::handle analyzer = state.raw(0);
  if (!py::isinstance<EnglishAnalyzer>(analyzer)) {
    throw py::type_error(std::string("invalid pickled state of ") + type +
                         ": item 0 is not an EnglishAnalyzer");
  }
  return analyzer.cast<const EnglishAnalyzer&>();
}

}  // namespace wordmill::python
