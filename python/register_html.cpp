// The package's fast reading of an HTML page for its visible text
// (wordmill/_extract.py), private to the package: the function gives None
// for a page it does not follow, which the package then parses in full, and
// with check_utf8 for bytes that are not well-formed UTF-8 as well.
#include <optional>
#include <string_view>

#include "analysis/html_text_internal.h"
#include "bindings.h"

namespace wordmill::python {

void register_html(py::module_& m) {
  m.def(
      "_html_visible_text",
      [](const py::bytes& page, bool check_utf8) -> py::object {
        const std::string_view bytes = page;
        std::optional<html::VisibleText> read;
        {
          // The bytes object is immutable, so its buffer stays as it is.
          py::gil_scoped_release released;
          if (!check_utf8 || html::is_utf8(bytes)) read = html::visible_text(bytes);
        }
        if (!read) return py::none();
        // UTF-8 in, UTF-8 out; "replace" only guards against bytes the
        // caller promised not to give.
        const auto str = [](const std::string& text) {
          PyObject* made =
              PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
          if (made == nullptr) throw py::error_already_set();
          return py::reinterpret_steal<py::str>(made);
        };
        return py::make_tuple(str(read->text), str(read->title));
      },
      py::arg("page"), py::arg("check_utf8") = false);
}

}  // namespace wordmill::python
