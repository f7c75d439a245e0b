#include "term_column.h"

#include <utility>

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

py::capsule TermColumn::export_schema() const {
  return new_capsule<ArrowSchema>("arrow_schema", &export_schema_into);
}

py::capsule TermColumn::export_array() const {
  return new_capsule<ArrowArray>("arrow_array",
                                 [this](ArrowArray* out) { export_array_into(buffers_, out); });
}

}  // namespace wordmill::python
