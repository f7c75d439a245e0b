#include "term_column.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arrow_c.h"
#include "term_list.h"

namespace wordmill::python {

namespace py = pybind11;

namespace {

// Every structure exported here (the list schema and array, and the string
// child of each) owns its own private data: the C data interface lets a
// consumer move a child out and release the parent first, so a child must
// not depend on its parent's private data. The child structures themselves
// live in their parent's private data, which is why a parent releases its
// children (those not moved out) before freeing it.

// The static format and name strings need nothing freed.
void release_child_schema(ArrowSchema* schema) noexcept { schema->release = nullptr; }

struct ExportedSchema {
  ArrowSchema child{};
  ArrowSchema* children[1] = {&child};
};

void release_schema(ArrowSchema* schema) noexcept {
  ArrowSchema* child = schema->children[0];
  if (child->release != nullptr) child->release(child);
  delete static_cast<ExportedSchema*>(schema->private_data);
  schema->release = nullptr;
}

void export_schema_into(ArrowSchema* out) {
  auto* exported = new ExportedSchema;
  // The item field nullable, as Arrow's own list types declare it, so that
  // consumers see the usual large_list<large_string> type.
  exported->child = {"U",    "item",  nullptr, ARROW_FLAG_NULLABLE,
                     0,      nullptr, nullptr, &release_child_schema,
                     nullptr};
  *out = {
      "+L",    "", nullptr, ARROW_FLAG_NULLABLE, 1, exported->children, nullptr, &release_schema,
      exported};
}

// Keeps the column's buffers alive for as long as the consumer holds the
// array, whatever becomes of the Python object it came from.
struct ExportedArray {
  std::shared_ptr<const TermColumnBuffers> buffers;
  const void* pointers[3] = {};
  ArrowArray child{};
  ArrowArray* children[1] = {&child};
};

void release_array(ArrowArray* array) noexcept {
  for (std::int64_t i = 0; i < array->n_children; ++i) {
    ArrowArray* child = array->children[i];
    if (child->release != nullptr) child->release(child);
  }
  delete static_cast<ExportedArray*>(array->private_data);
  array->release = nullptr;
}

void export_array_into(const std::shared_ptr<const TermColumnBuffers>& buffers, ArrowArray* out) {
  auto terms = std::make_unique<ExportedArray>();
  terms->buffers = buffers;
  terms->pointers[0] = nullptr;  // terms are never null
  terms->pointers[1] = buffers->term_offsets.data();
  terms->pointers[2] = buffers->bytes.data();

  auto lists = std::make_unique<ExportedArray>();
  lists->buffers = buffers;
  lists->pointers[0] = buffers->validity.empty() ? nullptr : buffers->validity.data();
  lists->pointers[1] = buffers->list_offsets.data();
  lists->child = {static_cast<std::int64_t>(buffers->term_offsets.size() - 1),
                  0,
                  0,
                  3,
                  0,
                  terms->pointers,
                  nullptr,
                  nullptr,
                  &release_array,
                  terms.release()};
  *out = {static_cast<std::int64_t>(buffers->length()),
          buffers->null_count,
          0,
          2,
          1,
          lists->pointers,
          lists->children,
          nullptr,
          &release_array,
          lists.get()};
  lists.release();
}

// A capsule's destructor: releases the structure unless a consumer moved it
// out (leaving `release` null), then frees the memory the capsule holds.
template <typename Structure>
void destroy_capsule(PyObject* capsule) noexcept {
  auto* structure =
      static_cast<Structure*>(PyCapsule_GetPointer(capsule, PyCapsule_GetName(capsule)));
  if (structure == nullptr) {
    PyErr_Clear();
    return;
  }
  if (structure->release != nullptr) structure->release(structure);
  delete structure;
}

template <typename Structure, typename Fill>
py::capsule new_capsule(const char* name, Fill fill) {
  auto structure = std::make_unique<Structure>();
  fill(structure.get());
  PyObject* capsule = PyCapsule_New(structure.get(), name, &destroy_capsule<Structure>);
  if (capsule == nullptr) {
    structure->release(structure.get());
    throw py::error_already_set();
  }
  structure.release();
  return py::reinterpret_steal<py::capsule>(capsule);
}

}  // namespace

py::list TermColumn::to_pylist() const {
  const TermColumnBuffers& buffers = *buffers_;
  py::list lists(buffers.length());
  HiddenLists hidden(lists.ptr());
  for (std::size_t i = 0; i < buffers.length(); ++i) {
    py::object item =
        buffers.is_null(i) ? py::none() : HiddenLists::hide(terms_to_list(ColumnList(buffers, i)));
    PyList_SET_ITEM(lists.ptr(), static_cast<Py_ssize_t>(i), item.release().ptr());
  }
  hidden.show();
  return lists;
}

py::object TermColumn::item(std::size_t i) const {
  const TermColumnBuffers& buffers = *buffers_;
  if (buffers.is_null(i)) return py::none();
  return terms_to_list(ColumnList(buffers, i));
}

namespace {

// Buffers for lists appended one after another.
class ColumnBuilder {
 public:
  explicit ColumnBuilder(std::size_t lists) : lists_(lists) {
    list_offsets_.reserve(lists + 1);
    list_offsets_.push_back(0);
    term_offsets_.push_back(0);
  }

  void add_null() {
    if (nulls_.empty()) nulls_.assign(lists_, false);
    nulls_[list_offsets_.size() - 1] = true;
    list_offsets_.push_back(list_offsets_.back());
  }
  void add_term(std::string_view term) {
    bytes_.append(term);
    term_offsets_.push_back(static_cast<std::int64_t>(bytes_.size()));
  }
  void end_list() { list_offsets_.push_back(static_cast<std::int64_t>(term_offsets_.size() - 1)); }

  TermColumn finish() {
    auto out = std::make_shared<TermColumnBuffers>();
    out->list_offsets = copy_of<std::int64_t>(list_offsets_);
    out->term_offsets = copy_of<std::int64_t>(term_offsets_);
    out->bytes = Buffer<char>(bytes_.size());
    std::copy(bytes_.begin(), bytes_.end(), out->bytes.data());
    if (!nulls_.empty()) {
      out->validity.assign((lists_ + 7) / 8, 0);
      for (std::size_t i = 0; i < lists_; ++i) {
        if (nulls_[i]) {
          ++out->null_count;
        } else {
          out->validity[i >> 3] =
              static_cast<std::uint8_t>(out->validity[i >> 3] | (1u << (i & 7)));
        }
      }
    }
    return TermColumn(std::move(out));
  }

 private:
  template <typename T>
  static Buffer<T> copy_of(const std::vector<T>& values) {
    Buffer<T> buffer(values.size());
    std::copy(values.begin(), values.end(), buffer.data());
    return buffer;
  }

  std::size_t lists_;
  std::vector<std::int64_t> list_offsets_;
  std::vector<std::int64_t> term_offsets_;
  std::string bytes_;
  std::vector<bool> nulls_;
};

}  // namespace

TermColumn TermColumn::select(const std::vector<std::size_t>& rows) const {
  const TermColumnBuffers& buffers = *buffers_;
  ColumnBuilder builder(rows.size());
  for (const std::size_t row : rows) {
    if (buffers.is_null(row)) {
      builder.add_null();
      continue;
    }
    const ColumnList list(buffers, row);
    for (std::size_t k = 0; k < list.size(); ++k) builder.add_term(list[k]);
    builder.end_list();
  }
  return builder.finish();
}

TermColumn TermColumn::from_pylist(py::handle lists) {
  if (!PyList_Check(lists.ptr())) {
    throw py::type_error("invalid pickled state of TermColumn: not a list");
  }
  const auto count = static_cast<std::size_t>(PyList_GET_SIZE(lists.ptr()));
  ColumnBuilder builder(count);
  for (std::size_t i = 0; i < count; ++i) {
    PyObject* list = PyList_GET_ITEM(lists.ptr(), static_cast<Py_ssize_t>(i));
    if (list == Py_None) {
      builder.add_null();
      continue;
    }
    if (!PyList_Check(list)) {
      throw py::type_error("invalid pickled state of TermColumn: item " + std::to_string(i) +
                           " is neither None nor a list");
    }
    for (Py_ssize_t k = 0; k < PyList_GET_SIZE(list); ++k) {
      PyObject* term = PyList_GET_ITEM(list, k);
      Py_ssize_t size = 0;
      const char* utf8 = PyUnicode_Check(term) ? PyUnicode_AsUTF8AndSize(term, &size) : nullptr;
      if (utf8 == nullptr) {
        PyErr_Clear();
        throw py::type_error("invalid pickled state of TermColumn: item " + std::to_string(i) +
                             " holds a term that is not a str");
      }
      builder.add_term(std::string_view(utf8, static_cast<std::size_t>(size)));
    }
    builder.end_list();
  }
  return builder.finish();
}

py::capsule TermColumn::export_schema() const {
  return new_capsule<ArrowSchema>("arrow_schema", &export_schema_into);
}

py::capsule TermColumn::export_array() const {
  return new_capsule<ArrowArray>("arrow_array",
                                 [this](ArrowArray* out) { export_array_into(buffers_, out); });
}

}  // namespace wordmill::python
