// Located rule loading: the LocatedRewrite record, RewriteLoader.parse_located,
// load_file_located and load_file_reporting, the exceptions that carry the place of a failed
// load, and what a checker of rule files asks of the loader: the joins of the statements, what
// a message quotes and the text of each operator.
//
// The exceptions are Python exception classes rather than bound classes, so
// that they can also derive from the built-in exception that parse and
// load_file raise for the same failure:
//
//   RewriteLoadError(Exception)                       file, line, message
//   RewriteRuleError(RewriteLoadError, ValueError)    malformed text, cycles, depth
//   RewriteFileError(RewriteLoadError, RuntimeError)  a file that cannot be read
//
// so `except ValueError` keeps working for callers that move to the located
// operations, and `except RewriteLoadError` gives the place of either.
#include <Python.h>

#include <cstddef>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "bindings.h"
#include "interruption.h"

namespace wordmill::python {

using query::LocatedRewrite;
using query::RewriteDefinition;
using query::RewriteFileError;
using query::RewriteJoin;
using query::RewriteKind;
using query::RewriteLoader;
using query::RewriteLoadError;
using query::RewriteLoadQuote;
using query::RewriteReportDetail;
using query::RewriteRuleError;

namespace {

struct LoadErrorTypes {
  py::object base;
  py::object rule;
  py::object file;
};

// Made once per process, when the module body first runs; the translator
// below reads them.
PYBIND11_CONSTINIT py::gil_safe_call_once_and_store<LoadErrorTypes> load_error_types;

py::object new_exception_type(const py::module_& q, const char* name, py::tuple bases,
                              const char* doc) {
  const std::string qualified = py::str(q.attr("__name__")).cast<std::string>() + "." + name;
  PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases.ptr(), nullptr);
  if (type == nullptr) {
    throw py::error_already_set();
  }
  return py::reinterpret_steal<py::object>(type);
}

// Messages and paths are bytes from the rule files. Messages are written as
// the plain load errors' are (message_text), so that caught as ValueError or
// RuntimeError both read the same; paths decode as the file system's names
// do, so that they still name the file.
py::str path_text(const std::string& path) {
  PyObject* text =
      PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size()));
  if (text == nullptr) {
    throw py::error_already_set();
  }
  return py::reinterpret_steal<py::str>(text);
}

void raise_located(const py::object& type, const RewriteLoadError& error) {
  py::str message = message_text(error.message());
  py::object instance = type(message);
  instance.attr("message") = message;
  instance.attr("file") = path_text(error.file());
  instance.attr("line") = py::int_(error.line());
  // The fixed text before a quote is ASCII, so the offset counts characters
  // of the message as well as bytes.
  instance.attr("quote") = py::cast(error.quote());
  instance.attr("quote_offset") = py::int_(error.quote_offset());
  PyErr_SetObject(type.ptr(), instance.ptr());
}

void translate_load_error(std::exception_ptr pending) {
  if (!pending) {
    return;
  }
  try {
    std::rethrow_exception(pending);
  } catch (const RewriteRuleError& error) {
    // Building the Python exception can itself fail (memory); then that
    // error is the one raised.
    try {
      raise_located(load_error_types.get_stored().rule, error);
    } catch (py::error_already_set& failure) {
      failure.restore();
    }
  } catch (const RewriteFileError& error) {
    try {
      raise_located(load_error_types.get_stored().file, error);
    } catch (py::error_already_set& failure) {
      failure.restore();
    }
  }
}

// The failures' texts as bytes: a message quotes a statement or a path,
// either of which may not be UTF-8.
py::tuple report_to_python(query::RewriteLoadReport&& report) {
  py::list failures;
  for (const query::RewriteLoadFailure& failure : report.failures) {
    failures.append(py::make_tuple(py::bytes(failure.message), py::bytes(failure.file),
                                   failure.line, failure.quote, failure.quote_offset));
  }
  py::list joins;
  for (const RewriteJoin& join : report.joins) {
    joins.append(py::make_tuple(join.rule, join.what == RewriteJoin::What::kInclude,
                                join.operator_kind, join.line, join.column, join.in_match));
  }
  return py::make_tuple(interruptible_list(std::move(report.rules)), failures, joins);
}

RewriteReportDetail detail_of(bool statements) {
  return statements ? RewriteReportDetail::kStatements : RewriteReportDetail::kRules;
}

}  // namespace

void register_locations(py::module_& q) {
  load_error_types.call_once_and_store_result([&q] {
    LoadErrorTypes types;
    types.base = new_exception_type(
        q, "RewriteLoadError", py::make_tuple(py::handle(PyExc_Exception)),
        "A located rule load failed; `file` and `line` give the statement it failed at.");
    types.rule = new_exception_type(
        q, "RewriteRuleError", py::make_tuple(types.base, py::handle(PyExc_ValueError)),
        "Malformed rule text, a cyclic include or includes nested too deep.");
    types.file = new_exception_type(q, "RewriteFileError",
                                    py::make_tuple(types.base, py::handle(PyExc_RuntimeError)),
                                    "A rule file that cannot be opened or read.");
    return types;
  });
  const LoadErrorTypes& types = load_error_types.get_stored();
  q.attr("RewriteLoadError") = types.base;
  q.attr("RewriteRuleError") = types.rule;
  q.attr("RewriteFileError") = types.file;
  py::register_local_exception_translator(translate_load_error);

  py::enum_<RewriteLoadQuote>(q, "RewriteLoadQuote")
      .value("NOTHING", RewriteLoadQuote::kNothing)
      .value("STATEMENT", RewriteLoadQuote::kStatement)
      .value("PATH", RewriteLoadQuote::kPath);
  q.def(
      "rewrite_operator",
      [](RewriteKind kind) {
        const std::string_view text = query::rewrite_operator(kind);
        if (text.empty()) {
          throw py::value_error("rewrite kind " + std::to_string(static_cast<int>(kind)) +
                                " has no operator");
        }
        return std::string(text);
      },
      py::arg("kind"));

  py::class_<LocatedRewrite> located(q, "LocatedRewrite");
  // `definition` is a view into its LocatedRewrite, like
  // ValidatedRewrite.definition.
  located.def(py::init<>())
      .def(py::init([](RewriteDefinition definition, std::string file, std::size_t line,
                       std::size_t column, std::size_t operator_line, std::size_t operator_column,
                       std::size_t rewrite_line, std::size_t rewrite_column) {
             return LocatedRewrite{.definition = std::move(definition),
                                   .file = std::move(file),
                                   .line = line,
                                   .column = column,
                                   .operator_line = operator_line,
                                   .operator_column = operator_column,
                                   .rewrite_line = rewrite_line,
                                   .rewrite_column = rewrite_column};
           }),
           py::arg_v("definition", RewriteDefinition{}, "RewriteDefinition()"),
           py::arg("file") = "", py::arg("line") = 0, py::arg("column") = 0,
           py::arg("operator_line") = 0, py::arg("operator_column") = 0,
           py::arg("rewrite_line") = 0, py::arg("rewrite_column") = 0)
      .def_readwrite("definition", &LocatedRewrite::definition)
      .def_readwrite("file", &LocatedRewrite::file)
      .def_readwrite("line", &LocatedRewrite::line)
      .def_readwrite("column", &LocatedRewrite::column)
      .def_readwrite("operator_line", &LocatedRewrite::operator_line)
      .def_readwrite("operator_column", &LocatedRewrite::operator_column)
      .def_readwrite("rewrite_line", &LocatedRewrite::rewrite_line)
      .def_readwrite("rewrite_column", &LocatedRewrite::rewrite_column);

  auto loader = py::reinterpret_borrow<py::class_<RewriteLoader>>(q.attr("RewriteLoader"));
  // The path is a string used byte for byte, as in load_file.
  loader
      .def("parse_located",
           [](const RewriteLoader& self, std::string_view text) {
             return interruptible([&] { return interruptible_list(self.parse_located(text)); });
           })
      .def("load_file_located",
           [](const RewriteLoader& self, const std::string& path) {
             return interruptible([&] {
               return interruptible_list(self.load_file_located(std::filesystem::path(path)));
             });
           })
      .def(
          "load_file_reporting",
          [](const RewriteLoader& self, const std::string& path, bool statements) {
            return interruptible([&] {
              return report_to_python(
                  self.load_file_reporting(std::filesystem::path(path), detail_of(statements)));
            });
          },
          py::arg("path"), py::arg("statements") = false)
      .def(
          "parse_reporting",
          [](const RewriteLoader& self, std::string_view text, bool statements) {
            return interruptible([&] {
              return report_to_python(self.parse_reporting(text, detail_of(statements)));
            });
          },
          py::arg("text"), py::arg("statements") = false);
}

}  // namespace wordmill::python
