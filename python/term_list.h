// Terms as a Python list of str, built at its final size.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/typing.h>

#include <string_view>

#include "wordmill/packed_terms.h"

namespace wordmill::python {

// A new list holding each term as a str, decoded as pybind11 decodes a
// std::string (strict UTF-8: a term that is not valid UTF-8 raises
// UnicodeDecodeError; the analyzer's terms always are). Needs the
// interpreter lock.
inline pybind11::typing::List<pybind11::str> terms_to_list(const PackedTerms& terms) {
  const auto count = static_cast<Py_ssize_t>(terms.size());
  PyObject* list = PyList_New(count);
  if (list == nullptr) throw pybind11::error_already_set();
  for (Py_ssize_t i = 0; i < count; ++i) {
    const std::string_view term = terms[static_cast<std::size_t>(i)];
    PyObject* item =
        PyUnicode_DecodeUTF8(term.data(), static_cast<Py_ssize_t>(term.size()), nullptr);
    if (item == nullptr) {
      Py_DECREF(list);  // slots not yet set are NULL, which the list skips
      throw pybind11::error_already_set();
    }
    PyList_SET_ITEM(list, i, item);
  }
  return pybind11::reinterpret_steal<pybind11::typing::List<pybind11::str>>(list);
}

}  // namespace wordmill::python
