// Terms as a Python list of str, built at its final size.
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
    const auto size = static_cast<Py_ssize_t>(term.size());
    // Most terms are ASCII, whose str is the bytes themselves; the decoder
    // would find that out too, but only after its own checks and dispatch.
    PyObject* item = nullptr;
    if (is_ascii(term)) {
      item = PyUnicode_New(size, 127);
      if (item != nullptr && size > 0) std::memcpy(PyUnicode_DATA(item), term.data(), term.size());
    } else {
      item = PyUnicode_DecodeUTF8(term.data(), size, nullptr);
    }
    if (item == nullptr) {
      Py_DECREF(list);  // slots not yet set are NULL, which the list skips
      throw pybind11::error_already_set();
    }
    PyList_SET_ITEM(list, i, item);
  }
  return pybind11::reinterpret_steal<pybind11::typing::List<pybind11::str>>(list);
}

}  // namespace wordmill::python
