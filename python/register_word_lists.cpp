// The library's word-list reader, so that the package's command line and
// configuration read the same files into the same words as the SQLite
// tokenizer does.
#include <pybind11/stl/filesystem.h>

#include <filesystem>

#include "bindings.h"
#include "wordmill/word_list.h"

namespace wordmill::python {

void register_word_lists(py::module_& m) {
  // The path takes str, bytes or os.PathLike and reaches the file system as
  // the bytes Python's file-system encoding gives it; one holding a NUL byte
  // is refused by the conversion, with TypeError. Reading may wait on a slow
  // file system, so the interpreter lock is released meanwhile; the set is
  // made into Python's once it is held again.
  m.def(
      "read_word_list",
      [](const std::filesystem::path& path) { return read_word_list(path.native()); },
      py::arg("path"), py::call_guard<py::gil_scoped_release>());
  // Texts as everywhere in the module: str as UTF-8, bytes and bytearray as
  // they are.
  m.def("parse_word_list", &parse_word_list, py::arg("text"), py::arg("name") = "<text>");
  m.def("list_word", &list_word, py::arg("word"));
}

}  // namespace wordmill::python
