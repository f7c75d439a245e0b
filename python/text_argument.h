// A text argument read as pybind11 reads a std::string_view (str as its
// UTF-8 form, bytes and bytearray as they are) but without registering the
// argument to be kept alive: pybind11 does that for every view it loads, at
// the cost of a hash-set insertion and its allocation per call, which for a
// short text is a sizeable part of the call. The argument is referenced by
// the call itself until the bound function returns, so nothing can free the
// bytes viewed, and the function holds the interpreter lock throughout, so
// no other thread can resize a bytearray under the view.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string_view>

namespace wordmill::python {

struct TextArgument {
  std::string_view view;
};

}  // namespace wordmill::python

namespace pybind11::detail {

template <>
struct type_caster<wordmill::python::TextArgument> {
  PYBIND11_TYPE_CASTER(wordmill::python::TextArgument, const_name("str"));

  bool load(handle source, bool /*convert*/) {
    PyObject* object = source.ptr();
    if (object == nullptr) return false;
    if (PyUnicode_Check(object)) {
      Py_ssize_t size = -1;
      const char* data = PyUnicode_AsUTF8AndSize(object, &size);
      if (data == nullptr) {
        PyErr_Clear();  // a lone surrogate: not convertible, as for std::string_view
        return false;
      }
      value.view = std::string_view(data, static_cast<std::size_t>(size));
      return true;
    }
    if (PyBytes_Check(object)) {
      value.view = std::string_view(PyBytes_AS_STRING(object),
                                    static_cast<std::size_t>(PyBytes_GET_SIZE(object)));
      return true;
    }
    if (PyByteArray_Check(object)) {
      value.view = std::string_view(PyByteArray_AS_STRING(object),
                                    static_cast<std::size_t>(PyByteArray_GET_SIZE(object)));
      return true;
    }
    return false;
  }
};

}  // namespace pybind11::detail
