// The term extractor, its options and its character policy.
#include "bindings.h"

namespace wordmill::python {

void register_term_character_policy(py::module_& m) {
  py::enum_<TermCharacterPolicy>(m, "TermCharacterPolicy")
      .value("ANY", TermCharacterPolicy::ANY)
      .value("ALPHABETIC", TermCharacterPolicy::ALPHABETIC)
      .value("ASCII_ALPHABETIC", TermCharacterPolicy::ASCII_ALPHABETIC)
      .export_values();
}

void register_terms(TermsClasses& classes) {
  classes.term_extraction_options.def(py::init<>())
      .def_readwrite("min_term_length", &TermExtractionOptions::min_term_length)
      .def_readwrite("keep_numeric_terms", &TermExtractionOptions::keep_numeric_terms);
  def_enum_field(classes.term_extraction_options, "character_policy",
                 &TermExtractionOptions::character_policy);

  // The extractor refers to its analyzer without owning it, so the Python
  // extractor keeps the Python analyzer alive (keep_alive<1, 2>). The default
  // options object is converted once here; each call receives a copy of it.
  classes.term_extractor
      .def(py::init<const Analyzer&, TermExtractionOptions>(), py::arg("analyzer"),
           py::arg_v("options", TermExtractionOptions{}, "TermExtractionOptions()"),
           py::keep_alive<1, 2>())
      .def("extract", py::overload_cast<std::string_view>(&TermExtractor::extract, py::const_))
      .def("extract_one",
           py::overload_cast<std::string_view>(&TermExtractor::extract_one, py::const_))
      .def("extract_joined", &TermExtractor::extract_joined, py::arg("text"),
           py::arg("separator") = " ");
}

}  // namespace wordmill::python
