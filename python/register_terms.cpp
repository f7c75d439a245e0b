// The term extractor, its options and its character policy.
#include <memory>
#include <string_view>

#include "bindings.h"
#include "interruption.h"
#include "text_argument.h"

namespace wordmill::python {

void register_term_character_policy(py::module_& m) {
  py::enum_<TermCharacterPolicy>(m, "TermCharacterPolicy")
      .value("ANY", TermCharacterPolicy::ANY)
      .value("ALPHABETIC", TermCharacterPolicy::ALPHABETIC)
      .value("ASCII_ALPHABETIC", TermCharacterPolicy::ASCII_ALPHABETIC)
      .export_values();
}

void register_terms(TermsClasses& classes) {
  using Options = TermExtractionOptions;
  classes.term_extraction_options.def(py::init<>());
  def_record_fields(classes.term_extraction_options,
                    field("min_term_length", &Options::min_term_length),
                    field("keep_numeric_terms", &Options::keep_numeric_terms),
                    field("character_policy", &Options::character_policy));

  // The extractor refers to its analyzer without owning it, so the Python
  // extractor keeps the Python analyzer alive (keep_alive<1, 2>). The default
  // options object is converted once here; each call receives a copy of it.
  classes.term_extractor
      .def(py::init<const Analyzer&, TermExtractionOptions>(), py::arg("analyzer"),
           py::arg_v("options", TermExtractionOptions{}, "TermExtractionOptions()"),
           py::keep_alive<1, 2>())
      .def("extract",
           [](const TermExtractor& extractor, TextArgument text) {
             return interruptible_for(
                 text, [&](std::string_view view) { return extractor.extract(view); });
           })
      .def("extract_one",
           py::overload_cast<std::string_view>(&TermExtractor::extract_one, py::const_))
      .def(
          "extract_joined",
          [](const TermExtractor& extractor, TextArgument text, std::string_view separator) {
            return interruptible_for(text, [&](std::string_view view) {
              return extractor.extract_joined(view, separator);
            });
          },
          py::arg("text"), py::arg("separator") = " ")
      // The test extract applies to each analyzed term, for callers that
      // have the terms already (counted ones, say).
      .def("keep_term", &TermExtractor::keep_term)
      // keep_alive<1, 2> keeps the state tuple, and with it the unpickled
      // analyzer, alive as long as the new extractor: the link the
      // constructor makes to its analyzer argument.
      .def(py::pickle(
               [](const TermExtractor& extractor) {
                 return py::make_tuple(analyzer_state("TermExtractor", extractor.analyzer()),
                                       record_state(extractor.options()));
               },
               [](const py::tuple& state) {
                 const StateReader reader("TermExtractor", state, 2);
                 return std::make_unique<TermExtractor>(
                     analyzer_from_state("TermExtractor", reader),
                     record_from_state<TermExtractionOptions>(reader.tuple(1)));
               }),
           py::keep_alive<1, 2>());
}

}  // namespace wordmill::python
