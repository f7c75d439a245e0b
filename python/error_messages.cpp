// Library messages as Python str, and the translation of standard exceptions
// whose message is not UTF-8.
//
// Rule loading quotes statements and paths in its messages byte for byte, so
// a message can hold bytes that are not UTF-8. pybind11 raises the standard
// exceptions with the message decoded as strict UTF-8, and for such a message
// the decoding fails: the caller would get a UnicodeDecodeError in place of
// the ValueError or RuntimeError thrown. Those messages alone are raised here,
// as the type pybind11 gives their exception, with each undecodable byte
// written as `\xff`; every other exception keeps pybind11's own translation.
#include <Python.h>

#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>

#include "bindings.h"

namespace wordmill::python {

namespace {

bool is_utf8(const char* message) {
  PyObject* text =
      PyUnicode_DecodeUTF8(message, static_cast<Py_ssize_t>(std::strlen(message)), nullptr);
  if (text == nullptr) {
    PyErr_Clear();
    return false;
  }
  Py_DECREF(text);
  return true;
}

// The exception type pybind11's default translation raises for `error`.
PyObject* python_type_of(const std::exception& error) {
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return PyExc_MemoryError;
  if (dynamic_cast<const std::out_of_range*>(&error) != nullptr) return PyExc_IndexError;
  if (dynamic_cast<const std::overflow_error*>(&error) != nullptr) return PyExc_OverflowError;
  if (dynamic_cast<const std::domain_error*>(&error) != nullptr ||
      dynamic_cast<const std::invalid_argument*>(&error) != nullptr ||
      dynamic_cast<const std::length_error*>(&error) != nullptr ||
      dynamic_cast<const std::range_error*>(&error) != nullptr) {
    return PyExc_ValueError;
  }
  return PyExc_RuntimeError;
}

void translate_undecodable_message(std::exception_ptr pending) {
  try {
    std::rethrow_exception(pending);
  } catch (const py::error_already_set&) {
    throw;
  } catch (const py::builtin_exception&) {
    throw;
  } catch (const std::exception& error) {
    // Placed load errors are raised as their own classes by the located
    // loading's translator, and nested exceptions are unwrapped by pybind11.
    if (dynamic_cast<const query::RewriteLoadError*>(&error) != nullptr ||
        dynamic_cast<const std::nested_exception*>(&error) != nullptr || is_utf8(error.what())) {
      throw;
    }
    PyErr_SetObject(python_type_of(error), message_text(error.what()).ptr());
  }
}

}  // namespace

py::str message_text(const char* message) {
  PyObject* text = PyUnicode_DecodeUTF8(message, static_cast<Py_ssize_t>(std::strlen(message)),
                                        "backslashreplace");
  if (text == nullptr) {
    throw py::error_already_set();
  }
  return py::reinterpret_steal<py::str>(text);
}

void register_message_translation() {
  py::register_local_exception_translator(translate_undecodable_message);
}

}  // namespace wordmill::python
