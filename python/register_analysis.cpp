// Tokens, the analyzer base and the English analyzer with its options.
#include <memory>
#include <string>

#include "bindings.h"
#include "interruption.h"
#include "term_list.h"
#include "text_argument.h"

namespace wordmill::python {

namespace {

// A token field given from Python: an int of at least 0.
std::size_t token_count(const char* name, py::handle value) {
  if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr())) {
    throw py::type_error(std::string(name) + " must be an int, not " +
                         py::str(py::type::of(value).attr("__name__")).cast<std::string>());
  }
  if (value.cast<py::int_>() < py::int_(0)) {
    throw py::value_error(std::string(name) + " must be at least 0, not " +
                          py::str(value).cast<std::string>());
  }
  try {
    return value.cast<std::size_t>();
  } catch (const py::cast_error&) {
    throw py::value_error(std::string(name) +
                          " is too large: " + py::str(value).cast<std::string>());
  }
}

Token checked_token(Token token) {
  if (token.end_offset < token.start_offset) {
    throw py::value_error("end_offset " + std::to_string(token.end_offset) +
                          " is before start_offset " + std::to_string(token.start_offset));
  }
  return token;
}

Token make_token(const py::str& text, py::handle start_offset, py::handle end_offset,
                 py::handle position, py::handle position_increment, bool keyword) {
  return checked_token(Token{text.cast<std::string>(), token_count("start_offset", start_offset),
                             token_count("end_offset", end_offset),
                             token_count("position", position),
                             token_count("position_increment", position_increment), keyword});
}

py::tuple token_fields(const Token& token) {
  return py::make_tuple(token.text, token.start_offset, token.end_offset, token.position,
                        token.position_increment, token.keyword);
}

// As the records pickle their strings: as bytes.
py::tuple token_state(const Token& token) {
  return py::make_tuple(py::bytes(token.text), token.start_offset, token.end_offset, token.position,
                        token.position_increment, token.keyword);
}

py::str token_repr(const Token& token) {
  std::string shown = "Token(" + py::repr(py::str(token.text)).cast<std::string>() + ", " +
                      std::to_string(token.start_offset) + ", " + std::to_string(token.end_offset) +
                      ", position=" + std::to_string(token.position) +
                      ", position_increment=" + std::to_string(token.position_increment);
  if (token.keyword) shown += ", keyword=True";
  return py::str(shown + ")");
}

// analyze_terms, which is also what calling an analyzer does.
auto analyze_terms(const EnglishAnalyzer& analyzer, TextArgument text) {
  // The analyzer's own term stream gives the strings without a token
  // vector, straight into a list of the final size.
  return interruptible_for(text, [&](std::string_view view) {
    PackedTerms terms;
    analyzer.collect_terms(view, terms);
    return terms_to_list(terms);
  });
}

}  // namespace

void register_analysis(AnalysisClasses& classes) {
  // Tokens are immutable values: their fields are read-only, they compare and
  // hash by all of them, and their repr is a constructor call that makes an
  // equal token.
  classes.token
      .def(py::init(&make_token), py::arg("text"), py::arg("start_offset"), py::arg("end_offset"),
           py::arg("position") = 0, py::arg("position_increment") = 1, py::arg("keyword") = false)
      .def_readonly("text", &Token::text)
      .def_readonly("start_offset", &Token::start_offset)
      .def_readonly("end_offset", &Token::end_offset)
      .def_readonly("position", &Token::position)
      .def_readonly("position_increment", &Token::position_increment)
      .def_readonly("keyword", &Token::keyword)
      .def(
          "__eq__",
          [](const Token& token, const Token& other) {
            return token_fields(token).equal(token_fields(other));
          },
          py::is_operator())
      .def("__hash__", [](const Token& token) { return py::hash(token_fields(token)); })
      .def("__repr__", &token_repr)
      .def(py::pickle(&token_state, [](const py::tuple& state) {
        const StateReader reader("Token", state, 6);
        return checked_token(Token{reader.get<std::string>(0), reader.get<std::size_t>(1),
                                   reader.get<std::size_t>(2), reader.get<std::size_t>(3),
                                   reader.get<std::size_t>(4), reader.get<bool>(5)});
      }));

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
      .def("analyze_terms", &analyze_terms)
      // Callable as a function of a text, as scikit-learn's `analyzer=` and
      // map-style APIs take one.
      .def("__call__", &analyze_terms)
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
