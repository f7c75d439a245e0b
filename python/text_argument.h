// Text arguments: the one place that decides what counts as a text and which
// bytes it stands for, as pybind11 reads a std::string_view (a str as its
// UTF-8 form, bytes and bytearray objects as they are), for the single calls
// (TextArgument) and the batch calls (TextBatch) alike.
#pragma once

#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace wordmill::python {

// An object read as a text.
struct TextRead {
  enum class Status {
    kText,     // `bytes` views the text
    kNotUtf8,  // a str that cannot be encoded as UTF-8 (a lone surrogate)
    kNotText,  // neither str, bytes nor bytearray
  };
  Status status = Status::kNotText;
  std::string_view bytes;
  // A bytearray's bytes, which another thread can resize unless the
  // interpreter lock is held for as long as they are viewed.
  bool resizable = false;
};

inline bool is_text(PyObject* object) noexcept {
  return PyUnicode_Check(object) || PyBytes_Check(object) || PyByteArray_Check(object);
}

// The view lives as long as the object (a str keeps its cached UTF-8 form for
// its lifetime), and for a bytearray only until it is resized. Leaves no
// Python error set.
inline TextRead read_text(PyObject* object) noexcept {
  TextRead read;
  if (PyUnicode_Check(object)) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(object, &size);
    if (data == nullptr) {
      PyErr_Clear();
      read.status = TextRead::Status::kNotUtf8;
      return read;
    }
    read.bytes = std::string_view(data, static_cast<std::size_t>(size));
  } else if (PyBytes_Check(object)) {
    read.bytes = std::string_view(PyBytes_AS_STRING(object),
                                  static_cast<std::size_t>(PyBytes_GET_SIZE(object)));
  } else if (PyByteArray_Check(object)) {
    read.bytes = std::string_view(PyByteArray_AS_STRING(object),
                                  static_cast<std::size_t>(PyByteArray_GET_SIZE(object)));
    read.resizable = true;
  } else {
    return read;
  }
  read.status = TextRead::Status::kText;
  return read;
}

// A text argument of a single call, read like pybind11's std::string_view but
// without registering the argument to be kept alive: pybind11 does that for
// every view it loads, at the cost of a hash-set insertion and its allocation
// per call, which for a short text is a sizeable part of the call. The
// argument is referenced by the call itself until the bound function
// returns, so nothing can free the bytes viewed, and the function holds the
// interpreter lock throughout, so no other thread can resize a bytearray
// under the view.
struct TextArgument {
  std::string_view view;
  bool resizable = false;  // a bytearray's bytes
};

// The texts of one batch call as views, with what keeps them valid while the
// interpreter lock is released: a reference to each str or bytes object, and
// owned copies of bytearray objects, which another thread could resize
// meanwhile.
class TextBatch {
 public:
  // Reads every item of `texts`; raises TypeError, naming `function` and the
  // item, for an item that is no text, and for a single text given in place
  // of an iterable of them.
  TextBatch(const char* function, const pybind11::iterable& texts) {
    if (is_text(texts.ptr())) {
      throw pybind11::type_error(std::string(function) +
                                 "(): expected an iterable of texts, not a single " +
                                 Py_TYPE(texts.ptr())->tp_name);
    }
    std::vector<std::size_t> copied;  // indices into copies_, resolved below
    for (pybind11::handle item : texts) {
      const std::size_t index = views_.size();
      const TextRead read = read_text(item.ptr());
      switch (read.status) {
        case TextRead::Status::kText:
          break;
        case TextRead::Status::kNotUtf8:
          throw pybind11::type_error(std::string(function) + "(): item " + std::to_string(index) +
                                     " cannot be encoded as UTF-8");
        case TextRead::Status::kNotText:
          throw pybind11::type_error(std::string(function) + "(): item " + std::to_string(index) +
                                     " is not a str, bytes or bytearray object but " +
                                     Py_TYPE(item.ptr())->tp_name);
      }
      if (read.resizable) {
        copies_.emplace_back(read.bytes);
        copied.push_back(index);
        views_.emplace_back();
      } else {
        views_.push_back(read.bytes);
        owners_.push_back(pybind11::reinterpret_borrow<pybind11::object>(item));
      }
    }
    // copies_ has stopped growing, so views of its strings stay put.
    for (std::size_t i = 0; i < copied.size(); ++i) views_[copied[i]] = copies_[i];
  }

  const std::vector<std::string_view>& views() const noexcept { return views_; }

 private:
  std::vector<std::string_view> views_;
  std::vector<pybind11::object> owners_;
  std::vector<std::string> copies_;
};

}  // namespace wordmill::python

namespace pybind11::detail {

template <>
struct type_caster<wordmill::python::TextArgument> {
  PYBIND11_TYPE_CASTER(wordmill::python::TextArgument, const_name("str"));

  // Anything but a text is left to the next overload, as for std::string_view.
  bool load(handle source, bool /*convert*/) {
    if (!source) return false;
    const wordmill::python::TextRead read = wordmill::python::read_text(source.ptr());
    if (read.status != wordmill::python::TextRead::Status::kText) return false;
    value.view = read.bytes;
    value.resizable = read.resizable;
    return true;
  }
};

}  // namespace pybind11::detail
