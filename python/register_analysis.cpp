// Tokens, the analyzer base and the English analyzer with its options.
#include "bindings.h"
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

  classes.english_analyzer_options.def(py::init<>())
      .def_readwrite("unicode_normalization", &EnglishAnalyzerOptions::unicode_normalization)
      .def_readwrite("lowercase", &EnglishAnalyzerOptions::lowercase)
      .def_readwrite("english_possessive", &EnglishAnalyzerOptions::english_possessive)
      .def_readwrite("stop_filter", &EnglishAnalyzerOptions::stop_filter)
      .def_readwrite("stemming", &EnglishAnalyzerOptions::stemming)
      .def_readwrite("ascii_folding", &EnglishAnalyzerOptions::ascii_folding)
      .def_readwrite("use_default_stop_words", &EnglishAnalyzerOptions::use_default_stop_words)
      .def_readwrite("stop_words", &EnglishAnalyzerOptions::stop_words)
      .def_readwrite("stem_exclusion_set", &EnglishAnalyzerOptions::stem_exclusion_set);

  // The analysis operations are the base class's non-virtual ones, bound on
  // EnglishAnalyzer so that `self` is converted as an EnglishAnalyzer.
  // Arguments without py::arg cannot be passed by keyword.
  classes.english_analyzer.def(py::init<>())
      .def(py::init<EnglishAnalyzerOptions>())
      .def("analyze", &EnglishAnalyzer::analyze)
      // The analyzer's own term stream gives analyze_terms' strings without
      // a token vector, straight into a list of the final size.
      .def("analyze_terms",
           [](const EnglishAnalyzer& analyzer, TextArgument text) {
             PackedTerms terms;
             analyzer.collect_terms(text.view, terms);
             return terms_to_list(terms);
           })
      .def("analyze_term", &EnglishAnalyzer::analyze_term)
      .def("analyze_to_string", &EnglishAnalyzer::analyze_to_string, py::arg("text"),
           py::arg("separator") = " ")
      .def("normalize", &EnglishAnalyzer::normalize)
      .def_static("default_stop_words", &EnglishAnalyzer::default_stop_words);
}

}  // namespace wordmill::python
