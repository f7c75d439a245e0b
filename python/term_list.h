// Terms as Python str objects and lists of them.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/typing.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "wordmill/packed_terms.h"

namespace wordmill::python {

// Eight bytes at a time: terms are short, and a loop over single bytes
// costs more than the rest of making their str.
inline bool is_ascii(std::string_view bytes) noexcept {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t i = 0;
  std::uint64_t any = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    any |= word;
  }
  for (; i < bytes.size(); ++i) any |= static_cast<unsigned char>(bytes[i]);
  return (any & kHighBits) == 0;
}

// A new str of a term, decoded as pybind11 decodes a std::string (strict
// UTF-8: a term that is not valid UTF-8 raises UnicodeDecodeError; the
// analyzer's terms always are), or nullptr with the Python error set.
inline PyObject* term_to_str(std::string_view term) {
  const auto size = static_cast<Py_ssize_t>(term.size());
  // Most terms are ASCII, whose str is the bytes themselves; the decoder
  // would find that out too, but only after its own checks and dispatch.
  if (!is_ascii(term)) return PyUnicode_DecodeUTF8(term.data(), size, nullptr);
  PyObject* str = PyUnicode_New(size, 127);
  if (str != nullptr && size > 0) std::memcpy(PyUnicode_DATA(str), term.data(), term.size());
  return str;
}

// A new list holding each term of `terms` (a PackedTerms or a vector of
// strings) as a str, built at its final size. Needs the interpreter lock.
template <typename Terms>
pybind11::typing::List<pybind11::str> terms_to_list(const Terms& terms) {
  const auto count = static_cast<Py_ssize_t>(terms.size());
  PyObject* list = PyList_New(count);
  if (list == nullptr) throw pybind11::error_already_set();
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* item = term_to_str(terms[static_cast<std::size_t>(i)]);
    if (item == nullptr) {
      Py_DECREF(list);  // slots not yet set are NULL, which the list skips
      throw pybind11::error_already_set();
    }
    PyList_SET_ITEM(list, i, item);
  }
  return pybind11::reinterpret_steal<pybind11::typing::List<pybind11::str>>(list);
}

}  // namespace wordmill::python
