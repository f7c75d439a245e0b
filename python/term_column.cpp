#include "term_column.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/ascii_internal.h"
#include "analysis/utf8_internal.h"
#include "arrow_c.h"
#include "arrow_offsets.h"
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

// The type a consumer asked for, or the column's own: list or large_list of
// string or large_string, with the field names and flags asked for, so that
// the consumer finds exactly the type it named.
struct ListType {
  bool large_lists = true;
  bool large_strings = true;
  std::string name;
  std::int64_t flags = ARROW_FLAG_NULLABLE;
  // The item field nullable by default, as Arrow's own list types declare
  // it, so that consumers see their usual list types.
  std::string item_name = "item";
  std::int64_t item_flags = ARROW_FLAG_NULLABLE;
};

ListType own_type(bool large) {
  ListType type;
  type.large_lists = type.large_strings = large;
  return type;
}

std::string quoted(const char* text) {
  return text == nullptr ? "(none)" : '"' + std::string(text) + '"';
}

// A schema as its message names it: its format, its one child's, and whether
// it is dictionary-encoded.
std::string describe(const ArrowSchema& schema) {
  std::string described = quoted(schema.format);
  if (schema.dictionary != nullptr) described += " (dictionary)";
  if (schema.n_children == 1 && schema.children != nullptr && schema.children[0] != nullptr) {
    described += " of " + quoted(schema.children[0]->format);
    if (schema.children[0]->dictionary != nullptr) described += " (dictionary)";
  }
  return described;
}

bool format_is(const char* format, const char* wanted) {
  return format != nullptr && std::strcmp(format, wanted) == 0;
}

// The schema of `requested`, an "arrow_schema" capsule (which stays the
// caller's) that is not None; TypeError for any other object or a released
// schema.
const ArrowSchema* requested_schema(py::handle requested) {
  if (!PyCapsule_IsValid(requested.ptr(), "arrow_schema")) {
    throw py::type_error(std::string("requested_schema must be an \"arrow_schema\" capsule or "
                                     "None, not ") +
                         Py_TYPE(requested.ptr())->tp_name);
  }
  const auto* schema =
      static_cast<const ArrowSchema*>(PyCapsule_GetPointer(requested.ptr(), "arrow_schema"));
  if (schema == nullptr) throw py::error_already_set();
  if (schema->release == nullptr) throw py::type_error("requested_schema is a released schema");
  return schema;
}

// The type that `requested` (None, or an "arrow_schema" capsule, which stays
// the caller's) asks for; TypeError for any other object or type.
ListType requested_type(py::handle requested, bool large) {
  if (requested.is_none()) return own_type(large);
  const ArrowSchema* schema = requested_schema(requested);
  const bool lists = format_is(schema->format, "+l") || format_is(schema->format, "+L");
  const ArrowSchema* item = lists && schema->n_children == 1 && schema->children != nullptr
                                ? schema->children[0]
                                : nullptr;
  const bool strings = item != nullptr && item->dictionary == nullptr &&
                       (format_is(item->format, "u") || format_is(item->format, "U"));
  if (!strings || schema->dictionary != nullptr) {
    throw py::type_error("a TermColumn cannot be given as Arrow format " + describe(*schema) +
                         ": it is a list of strings, given as format \"+l\" or \"+L\" of \"u\" "
                         "or \"U\" (list or large_list of string or large_string)");
  }
  ListType type;
  type.large_lists = format_is(schema->format, "+L");
  type.large_strings = format_is(item->format, "U");
  // The column's own field stays nullable whatever is asked: it may hold
  // null lists.
  type.name = schema->name == nullptr ? "" : schema->name;
  type.item_name = item->name == nullptr ? "" : item->name;
  type.item_flags = item->flags & ARROW_FLAG_NULLABLE;
  return type;
}

struct ExportedItemSchema {
  std::string name;
};

void release_item_schema(ArrowSchema* schema) noexcept {
  delete static_cast<ExportedItemSchema*>(schema->private_data);
  schema->release = nullptr;
}

struct ExportedSchema {
  std::string name;
  ArrowSchema child{};
  ArrowSchema* children[1] = {&child};
};

void release_schema(ArrowSchema* schema) noexcept {
  ArrowSchema* child = schema->children[0];
  if (child->release != nullptr) child->release(child);
  delete static_cast<ExportedSchema*>(schema->private_data);
  schema->release = nullptr;
}

void export_schema_into(const ListType& type, ArrowSchema* out) {
  auto exported = std::make_unique<ExportedSchema>();
  auto item = std::make_unique<ExportedItemSchema>();
  exported->name = type.name;
  item->name = type.item_name;
  exported->child = {type.large_strings ? "U" : "u",
                     item->name.c_str(),
                     nullptr,
                     type.item_flags,
                     0,
                     nullptr,
                     nullptr,
                     &release_item_schema,
                     item.get()};
  item.release();
  *out = {type.large_lists ? "+L" : "+l",
          exported->name.c_str(),
          nullptr,
          type.flags,
          1,
          exported->children,
          nullptr,
          &release_schema,
          exported.get()};
  exported.release();
}

// Keeps the column's buffers alive for as long as the consumer holds the
// array, whatever becomes of the Python object it came from; `converted`
// holds offsets made anew in a width other than the column's.
struct ExportedArray {
  std::shared_ptr<const TermColumnBuffers> buffers;
  Offsets converted;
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

// `offsets` in the width asked for: themselves, or a copy in `converted`
// (whose values the caller has checked fit).
const void* offsets_in(const Offsets& offsets, bool large, Offsets& converted) {
  if (offsets.narrow() != large) return offsets.data();
  converted = Offsets(offsets.size(), !large);
  for (std::size_t i = 0; i < offsets.size(); ++i) converted.set(i, offsets[i]);
  return converted.data();
}

void export_array_into(const std::shared_ptr<const TermColumnBuffers>& buffers,
                       const ListType& type, ArrowArray* out) {
  auto terms = std::make_unique<ExportedArray>();
  terms->buffers = buffers;
  terms->pointers[0] = nullptr;  // terms are never null
  terms->pointers[1] = offsets_in(buffers->term_offsets, type.large_strings, terms->converted);
  terms->pointers[2] = buffers->bytes.data();

  auto lists = std::make_unique<ExportedArray>();
  lists->buffers = buffers;
  lists->pointers[0] = buffers->validity.empty() ? nullptr : buffers->validity.data();
  lists->pointers[1] = offsets_in(buffers->list_offsets, type.large_lists, lists->converted);
  lists->child = {static_cast<std::int64_t>(buffers->terms()),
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

  // The column, of 32-bit offsets when `narrow` and the terms fit them.
  TermColumn finish(bool narrow) {
    auto out = std::make_shared<TermColumnBuffers>();
    narrow = narrow && !arrow::narrow_offsets_refusal(term_offsets_.size() - 1, bytes_.size());
    out->list_offsets = copy_of(list_offsets_, narrow);
    out->term_offsets = copy_of(term_offsets_, narrow);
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
  static Offsets copy_of(const std::vector<std::int64_t>& values, bool narrow) {
    Offsets offsets(values.size(), narrow);
    for (std::size_t i = 0; i < values.size(); ++i) offsets.set(i, values[i]);
    return offsets;
  }

  std::size_t lists_;
  std::vector<std::int64_t> list_offsets_;
  std::vector<std::int64_t> term_offsets_;
  std::string bytes_;
  std::vector<bool> nulls_;
};

// Pickled offsets are little-endian whatever the host, so that a pickle
// loads on any machine.
void swap_to_little_endian(void* data, std::size_t count, std::size_t width) noexcept {
  if constexpr (std::endian::native == std::endian::big) {
    auto* bytes = static_cast<unsigned char*>(data);
    for (std::size_t i = 0; i < count; ++i)
      std::reverse(bytes + i * width, bytes + (i + 1) * width);
  } else {
    (void)data, (void)count, (void)width;
  }
}

py::bytes bytes_of(const void* data, std::size_t size) {
  PyObject* bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
  if (bytes == nullptr) throw py::error_already_set();
  if (size != 0) std::memcpy(PyBytes_AS_STRING(bytes), data, size);
  return py::reinterpret_steal<py::bytes>(bytes);
}

py::bytes offsets_bytes(const Offsets& offsets) {
  py::bytes bytes = bytes_of(offsets.data(), offsets.size() * offsets.width());
  swap_to_little_endian(PyBytes_AS_STRING(bytes.ptr()), offsets.size(), offsets.width());
  return bytes;
}

// What a check of UTF-8 found.
enum class Utf8 { kAscii, kWellFormed, kIllFormed };

// Whether `bytes` are ASCII, other well-formed UTF-8, or neither, sixteen
// bytes at a time where they are ASCII, as terms mostly are: loading a
// pickle is otherwise little more than copying its buffers, and a byte at a
// time would take longer than that.
Utf8 check_utf8(std::string_view bytes) noexcept {
  const char* p = bytes.data();
  const std::size_t n = bytes.size();
  bool ascii = true;
  std::size_t i = 0;
  while (i < n) {
    if (n - i >= 16 &&
        ((detail::load8(p + i) | detail::load8(p + i + 8)) & detail::kHighBits) == 0) {
      i += 16;
      continue;
    }
    if (static_cast<unsigned char>(p[i]) < 0x80) {
      ++i;
      continue;
    }
    ascii = false;
    std::size_t subpart = 0;
    const std::size_t length = detail::utf8_sequence_length(
        reinterpret_cast<const unsigned char*>(p + i), n - i, &subpart);
    if (length == 0) return Utf8::kIllFormed;
    i += length;
  }
  return ascii ? Utf8::kAscii : Utf8::kWellFormed;
}

// `type` names the class whose state is refused, in every message.
[[noreturn]] void refuse_state(const char* type, const std::string& why) {
  throw py::value_error(std::string("invalid pickled state of ") + type + ": " + why);
}

// The items of a state that hold buffers, as bytes or any other object of
// the buffer protocol (a loaded pickle's out-of-band buffers), each held
// until this goes.
class BufferItems {
 public:
  BufferItems() { views_.reserve(5); }
  BufferItems(const BufferItems&) = delete;
  BufferItems& operator=(const BufferItems&) = delete;
  ~BufferItems() {
    for (Py_buffer& view : views_) PyBuffer_Release(&view);
  }

  std::string_view get(const char* type, const py::tuple& state, std::size_t item) {
    PyObject* value = PyTuple_GET_ITEM(state.ptr(), static_cast<Py_ssize_t>(item));
    Py_buffer view;
    if (PyUnicode_Check(value) || PyObject_GetBuffer(value, &view, PyBUF_C_CONTIGUOUS) != 0) {
      PyErr_Clear();
      throw py::type_error(std::string("invalid pickled state of ") + type + ": item " +
                           std::to_string(item) + " has the wrong type");
    }
    views_.push_back(view);
    return {static_cast<const char*>(view.buf), static_cast<std::size_t>(view.len)};
  }

 private:
  std::vector<Py_buffer> views_;
};

// A PickleBuffer of `size` bytes at `data`, which `owner` keeps alive.
py::object pickle_buffer(std::shared_ptr<const void> owner, const void* data, std::size_t size) {
  // A view of nothing still points somewhere.
  static const char nothing = 0;
  const py::object view = py::cast(BufferView{std::move(owner), size == 0 ? &nothing : data, size});
  PyObject* buffer = PyPickleBuffer_FromObject(view.ptr());
  if (buffer == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(buffer);
}

// Offsets of `width` bytes each from `bytes`, refused unless they run from 0
// to `end` without decreasing; a view of `bytes` themselves when `borrow`
// and they are aligned for the offsets, else a copy.
Offsets offsets_of(const char* type, std::string_view bytes, bool large, std::uint64_t end,
                   const char* what, const char* item, bool borrow) {
  const std::size_t width = large ? 8 : 4;
  if (bytes.size() % width != 0) {
    refuse_state(type, std::string(what) + " take " + std::to_string(bytes.size()) +
                           " bytes, not a multiple of " + std::to_string(width));
  }
  Offsets offsets;
  if (borrow && reinterpret_cast<std::uintptr_t>(bytes.data()) % width == 0) {
    offsets = Offsets::borrowed(bytes.data(), bytes.size() / width, !large);
  } else {
    offsets = Offsets(bytes.size() / width, !large);
    if (!bytes.empty()) std::memcpy(offsets.data(), bytes.data(), bytes.size());
    swap_to_little_endian(offsets.data(), offsets.size(), width);
  }
  const std::optional<std::string> refusal =
      large ? arrow::offsets_refusal(static_cast<const std::int64_t*>(offsets.data()),
                                     offsets.size(), end, what, item)
            : arrow::offsets_refusal(static_cast<const std::int32_t*>(offsets.data()),
                                     offsets.size(), end, what, item);
  if (refusal) refuse_state(type, *refusal);
  return offsets;
}

// A reference to `object` that may be dropped on any thread: a consumer
// releases an exported array wherever it likes, often without the
// interpreter lock. Where the lock is not held the reference is handed to
// the interpreter to drop (Py_AddPendingCall takes no lock), rather than
// waiting for the lock, which a thread holding it may be waiting on this
// one to give up; one left over as the interpreter ends is left alone.
std::shared_ptr<const void> python_reference(py::handle object) {
  object.inc_ref();
  return std::shared_ptr<const void>(object.ptr(), [](const void* pointer) {
    auto* held = static_cast<PyObject*>(const_cast<void*>(pointer));
    if (!Py_IsInitialized()) return;
    if (PyGILState_Check()) {
      Py_DECREF(held);
      return;
    }
    Py_AddPendingCall(
        [](void* pending) {
          Py_DECREF(static_cast<PyObject*>(pending));
          return 0;
        },
        held);
  });
}

// Consumers take the strings as UTF-8 without looking: each term must be.
// Well-formed bytes cut only where a character starts are well-formed in
// every piece.
void check_terms(const char* type, std::string_view data, const Offsets& offsets) {
  const Utf8 found = check_utf8(data);
  if (found == Utf8::kIllFormed) refuse_state(type, "the terms are not well-formed UTF-8");
  // ASCII can be cut anywhere.
  if (found == Utf8::kAscii) return;
  for (std::size_t i = 0; i + 1 < offsets.size(); ++i) {
    const auto begin = static_cast<std::size_t>(offsets[i]);
    if (begin < data.size() && (static_cast<unsigned char>(data[begin]) & 0xC0) == 0x80) {
      refuse_state(type, "term " + std::to_string(i) + " starts inside a character");
    }
  }
}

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
  return builder.finish(buffers.narrow());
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
  return builder.finish(false);
}

py::tuple TermColumn::state() const {
  const TermColumnBuffers& buffers = *buffers_;
  return py::make_tuple(!buffers.narrow(),
                        bytes_of(buffers.validity.data(), buffers.validity.size()),
                        offsets_bytes(buffers.list_offsets), offsets_bytes(buffers.term_offsets),
                        bytes_of(buffers.bytes.data(), buffers.bytes.size()));
}

py::tuple TermColumn::state_views() const {
  if constexpr (std::endian::native != std::endian::little) return state();
  const TermColumnBuffers& buffers = *buffers_;
  const auto view = [this](const void* data, std::size_t size) {
    return pickle_buffer(buffers_, data, size);
  };
  return py::make_tuple(
      !buffers.narrow(), view(buffers.validity.data(), buffers.validity.size()),
      view(buffers.list_offsets.data(), buffers.list_offsets.size() * buffers.list_offsets.width()),
      view(buffers.term_offsets.data(), buffers.term_offsets.size() * buffers.term_offsets.width()),
      view(buffers.bytes.data(), buffers.bytes.size()));
}

TermColumn TermColumn::from_state(const py::tuple& state) {
  const char* type = "TermColumn";
  if (state.size() != 5)
    refuse_state(type, "expected 5 items, got " + std::to_string(state.size()));
  PyObject* large_item = PyTuple_GET_ITEM(state.ptr(), 0);
  if (!PyBool_Check(large_item)) {
    throw py::type_error("invalid pickled state of TermColumn: item 0 has the wrong type");
  }
  const bool large = large_item == Py_True;
  BufferItems items;
  const std::string_view validity = items.get(type, state, 1);
  const std::string_view list_bytes = items.get(type, state, 2);
  const std::string_view term_bytes = items.get(type, state, 3);
  const std::string_view data = items.get(type, state, 4);

  // The buffers of a state of bytes, which nothing can change, are used where
  // they lie; any other buffers are copied.
  bool borrow = std::endian::native == std::endian::little;
  for (std::size_t item = 1; item < 5; ++item) {
    borrow = borrow && PyBytes_CheckExact(PyTuple_GET_ITEM(state.ptr(), item));
  }
  auto out = std::make_shared<TermColumnBuffers>();
  // The terms first: the list offsets are checked against their number.
  out->term_offsets =
      offsets_of(type, term_bytes, large, data.size(), "term offsets", "term", borrow);
  out->list_offsets =
      offsets_of(type, list_bytes, large, out->terms(), "list offsets", "list", borrow);
  check_terms(type, data, out->term_offsets);
  const std::size_t length = out->length();
  if (!validity.empty() && validity.size() != (length + 7) / 8) {
    refuse_state(type, "the validity takes " + std::to_string(validity.size()) +
                           " bytes, not 0 or " + std::to_string((length + 7) / 8) + " for " +
                           std::to_string(length) + " lists");
  }
  out->validity.assign(validity.begin(), validity.end());
  for (std::size_t i = 0; i < length; ++i) out->null_count += out->is_null(i);
  if (borrow) {
    out->bytes = Buffer<char>::borrowed(data.data(), data.size());
    out->lender = python_reference(state);
  } else {
    out->bytes = Buffer<char>(data.size());
    if (!data.empty()) std::memcpy(out->bytes.data(), data.data(), data.size());
  }
  return TermColumn(std::move(out));
}

py::capsule TermColumn::export_schema() const {
  const ListType type = own_type(!buffers_->narrow());
  return new_capsule<ArrowSchema>("arrow_schema",
                                  [&type](ArrowSchema* out) { export_schema_into(type, out); });
}

py::tuple TermColumn::export_array(py::handle requested) const {
  const ListType type = requested_type(requested, !buffers_->narrow());
  const TermColumnBuffers& buffers = *buffers_;
  if (const auto refusal = arrow::narrow_offsets_refusal(
          type.large_lists ? 0 : buffers.terms(), type.large_strings ? 0 : buffers.bytes.size())) {
    throw py::value_error("a TermColumn cannot be given as " +
                          std::string(type.large_lists ? "large_list" : "list") + "<" +
                          (type.large_strings ? "large_string" : "string") + ">: " + *refusal);
  }
  py::capsule schema = new_capsule<ArrowSchema>(
      "arrow_schema", [&type](ArrowSchema* out) { export_schema_into(type, out); });
  py::capsule array = new_capsule<ArrowArray>(
      "arrow_array", [this, &type](ArrowArray* out) { export_array_into(buffers_, type, out); });
  return py::make_tuple(schema, array);
}

namespace {

// The table type a consumer asked for, or the table's own.
struct TableType {
  bool large_strings = false;
  std::int64_t flags = 0;
  std::string names[2] = {"term", "count"};
  std::int64_t field_flags[2] = {ARROW_FLAG_NULLABLE, ARROW_FLAG_NULLABLE};
};

std::string describe_struct(const ArrowSchema& schema) {
  std::string described = quoted(schema.format);
  if (schema.dictionary != nullptr) described += " (dictionary)";
  if (schema.n_children > 0 && schema.children != nullptr) {
    for (std::int64_t i = 0; i < schema.n_children; ++i) {
      const ArrowSchema* child = schema.children[i];
      described += (i == 0 ? " of " : ", ");
      described += child == nullptr ? "(none)" : quoted(child->format);
      if (child != nullptr && child->dictionary != nullptr) described += " (dictionary)";
    }
  }
  return described;
}

TableType requested_table_type(py::handle requested) {
  TableType type;
  if (requested.is_none()) return type;
  const ArrowSchema* schema = requested_schema(requested);
  const bool fits = format_is(schema->format, "+s") && schema->dictionary == nullptr &&
                    schema->n_children == 2 && schema->children != nullptr &&
                    schema->children[0] != nullptr && schema->children[1] != nullptr &&
                    schema->children[0]->dictionary == nullptr &&
                    schema->children[1]->dictionary == nullptr &&
                    (format_is(schema->children[0]->format, "u") ||
                     format_is(schema->children[0]->format, "U")) &&
                    format_is(schema->children[1]->format, "l");
  if (!fits) {
    throw py::type_error("a TermCounts cannot be given as Arrow format " +
                         describe_struct(*schema) +
                         ": it is a table of a string and an int64 column, given as format "
                         "\"+s\" of \"u\" or \"U\", \"l\"");
  }
  type.large_strings = format_is(schema->children[0]->format, "U");
  type.flags = schema->flags & ARROW_FLAG_NULLABLE;
  for (int i = 0; i < 2; ++i) {
    const ArrowSchema* child = schema->children[i];
    type.names[i] = child->name == nullptr ? "" : child->name;
    type.field_flags[i] = child->flags & ARROW_FLAG_NULLABLE;
  }
  return type;
}

struct ExportedTableSchema {
  std::string names[2];
  ArrowSchema fields[2]{};
  ArrowSchema* children[2] = {&fields[0], &fields[1]};
};

void release_table_schema(ArrowSchema* schema) noexcept {
  for (ArrowSchema* child : {schema->children[0], schema->children[1]}) {
    if (child->release != nullptr) child->release(child);
  }
  delete static_cast<ExportedTableSchema*>(schema->private_data);
  schema->release = nullptr;
}

void export_table_schema_into(const TableType& type, ArrowSchema* out) {
  auto exported = std::make_unique<ExportedTableSchema>();
  const char* formats[2] = {type.large_strings ? "U" : "u", "l"};
  for (int i = 0; i < 2; ++i) {
    auto field = std::make_unique<ExportedItemSchema>();
    field->name = type.names[i];
    exported->fields[i] = {
        formats[i], field->name.c_str(),  nullptr,    type.field_flags[i], 0, nullptr,
        nullptr,    &release_item_schema, field.get()};
    field.release();
  }
  *out = {
      "+s",          "", nullptr, type.flags, 2, exported->children, nullptr, &release_table_schema,
      exported.get()};
  exported.release();
}

// One batch of the table, each of its three arrays (the struct, the terms,
// the counts) owning one of these.
struct ExportedBatchArray {
  std::shared_ptr<const TermCountsBuffers> buffers;
  Buffer<std::int32_t> narrow_offsets;
  const void* pointers[3] = {};
  ArrowArray fields[2]{};
  ArrowArray* children[2] = {&fields[0], &fields[1]};
};

void release_batch_array(ArrowArray* array) noexcept {
  for (std::int64_t i = 0; i < array->n_children; ++i) {
    ArrowArray* child = array->children[i];
    if (child->release != nullptr) child->release(child);
  }
  delete static_cast<ExportedBatchArray*>(array->private_data);
  array->release = nullptr;
}

// Rows [first, end) of the table as one struct array.
void export_batch_into(const std::shared_ptr<const TermCountsBuffers>& buffers, bool large_strings,
                       std::size_t first, std::size_t end, ArrowArray* out) {
  const auto rows = static_cast<std::int64_t>(end - first);
  auto terms = std::make_unique<ExportedBatchArray>();
  terms->buffers = buffers;
  std::int64_t offset = 0;
  if (large_strings) {
    terms->pointers[1] = buffers->term_offsets.data();
    terms->pointers[2] = buffers->bytes.data();
    offset = static_cast<std::int64_t>(first);
  } else {
    // Offsets from the batch's first term, which the caller has checked fit.
    const std::int64_t base = buffers->term_offsets[first];
    terms->narrow_offsets = Buffer<std::int32_t>(end - first + 1);
    for (std::size_t i = first; i <= end; ++i) {
      terms->narrow_offsets[i - first] = static_cast<std::int32_t>(buffers->term_offsets[i] - base);
    }
    terms->pointers[1] = terms->narrow_offsets.data();
    terms->pointers[2] = buffers->bytes.data() + base;
  }
  auto counts = std::make_unique<ExportedBatchArray>();
  counts->buffers = buffers;
  counts->pointers[1] = buffers->counts.data();
  auto table = std::make_unique<ExportedBatchArray>();
  table->buffers = buffers;
  table->fields[0] = {
      rows,           0, offset, 3, 0, terms->pointers, nullptr, nullptr, &release_batch_array,
      terms.release()};
  table->fields[1] = {rows,
                      0,
                      static_cast<std::int64_t>(first),
                      2,
                      0,
                      counts->pointers,
                      nullptr,
                      nullptr,
                      &release_batch_array,
                      counts.release()};
  *out = {rows,       0, 0, 1, 2, table->pointers, table->children, nullptr, &release_batch_array,
          table.get()};
  table.release();
}

struct ExportedStream {
  std::shared_ptr<const TermCountsBuffers> buffers;
  TableType type;
  std::vector<std::size_t> ends;
  std::size_t next = 0;
  std::string error;
};

ExportedStream& stream_of(ArrowArrayStream* stream) {
  return *static_cast<ExportedStream*>(stream->private_data);
}

int stream_schema(ArrowArrayStream* stream, ArrowSchema* out) noexcept {
  try {
    export_table_schema_into(stream_of(stream).type, out);
    return 0;
  } catch (const std::bad_alloc&) {
    stream_of(stream).error = "out of memory";
    return ENOMEM;
  }
}

int stream_next(ArrowArrayStream* stream, ArrowArray* out) noexcept {
  ExportedStream& exported = stream_of(stream);
  if (exported.next == exported.ends.size()) {
    out->release = nullptr;
    return 0;
  }
  try {
    const std::size_t first = exported.next == 0 ? 0 : exported.ends[exported.next - 1];
    export_batch_into(exported.buffers, exported.type.large_strings, first,
                      exported.ends[exported.next], out);
    ++exported.next;
    return 0;
  } catch (const std::bad_alloc&) {
    exported.error = "out of memory";
    return ENOMEM;
  }
}

const char* stream_error(ArrowArrayStream* stream) noexcept {
  const std::string& error = stream_of(stream).error;
  return error.empty() ? nullptr : error.c_str();
}

void release_stream(ArrowArrayStream* stream) noexcept {
  delete static_cast<ExportedStream*>(stream->private_data);
  stream->release = nullptr;
}

}  // namespace

py::tuple TermCounts::state() const {
  const TermCountsBuffers& buffers = *buffers_;
  py::bytes offsets =
      bytes_of(buffers.term_offsets.data(), buffers.term_offsets.size() * sizeof(std::int64_t));
  swap_to_little_endian(PyBytes_AS_STRING(offsets.ptr()), buffers.term_offsets.size(), 8);
  py::bytes counts = bytes_of(buffers.counts.data(), buffers.counts.size() * sizeof(std::int64_t));
  swap_to_little_endian(PyBytes_AS_STRING(counts.ptr()), buffers.counts.size(), 8);
  return py::make_tuple(offsets, bytes_of(buffers.bytes.data(), buffers.bytes.size()), counts);
}

py::tuple TermCounts::state_views() const {
  if constexpr (std::endian::native != std::endian::little) return state();
  const TermCountsBuffers& buffers = *buffers_;
  return py::make_tuple(
      pickle_buffer(buffers_, buffers.term_offsets.data(),
                    buffers.term_offsets.size() * sizeof(std::int64_t)),
      pickle_buffer(buffers_, buffers.bytes.data(), buffers.bytes.size()),
      pickle_buffer(buffers_, buffers.counts.data(), buffers.counts.size() * sizeof(std::int64_t)));
}

TermCounts TermCounts::from_state(const py::tuple& state) {
  const char* type = "TermCounts";
  if (state.size() != 3)
    refuse_state(type, "expected 3 items, got " + std::to_string(state.size()));
  BufferItems items;
  const std::string_view offset_bytes = items.get(type, state, 0);
  const std::string_view data = items.get(type, state, 1);
  const std::string_view count_bytes = items.get(type, state, 2);
  const Offsets offsets =
      offsets_of(type, offset_bytes, true, data.size(), "term offsets", "term", false);
  check_terms(type, data, offsets);
  const std::size_t terms = offsets.size() - 1;
  if (count_bytes.size() != terms * sizeof(std::int64_t)) {
    refuse_state(type, "the counts take " + std::to_string(count_bytes.size()) + " bytes, not " +
                           std::to_string(terms * sizeof(std::int64_t)) + " for " +
                           std::to_string(terms) + " terms");
  }
  auto out = std::make_shared<TermCountsBuffers>();
  out->term_offsets = Buffer<std::int64_t>(offsets.size());
  for (std::size_t i = 0; i < offsets.size(); ++i) out->term_offsets[i] = offsets[i];
  out->counts = Buffer<std::int64_t>(terms);
  if (terms != 0) std::memcpy(out->counts.data(), count_bytes.data(), count_bytes.size());
  swap_to_little_endian(out->counts.data(), terms, 8);
  for (std::size_t i = 0; i < terms; ++i) {
    if (out->counts[i] < 1) {
      refuse_state(type, "term " + std::to_string(i) + " has a count of " +
                             std::to_string(out->counts[i]) + ", not at least 1");
    }
  }
  out->bytes = Buffer<char>(data.size());
  if (!data.empty()) std::memcpy(out->bytes.data(), data.data(), data.size());
  return TermCounts(std::move(out));
}

py::capsule TermCounts::export_schema() const {
  const TableType type;
  return new_capsule<ArrowSchema>(
      "arrow_schema", [&type](ArrowSchema* out) { export_table_schema_into(type, out); });
}

py::capsule TermCounts::export_stream(py::handle requested) const {
  auto exported = std::make_unique<ExportedStream>();
  exported->buffers = buffers_;
  exported->type = requested_table_type(requested);
  const TermCountsBuffers& buffers = *buffers_;
  if (exported->type.large_strings) {
    exported->ends.push_back(buffers.size());
  } else {
    exported->ends =
        arrow::batch_ends(buffers.term_offsets.data(), buffers.size(), arrow::kMaxNarrowOffset);
    std::size_t first = 0;
    for (const std::size_t end : exported->ends) {
      const auto bytes =
          static_cast<std::uint64_t>(buffers.term_offsets[end] - buffers.term_offsets[first]);
      if (bytes > arrow::kMaxNarrowOffset) {
        throw py::value_error("a TermCounts cannot be given with string terms: term " +
                              std::to_string(first) + " takes " + std::to_string(bytes) +
                              " bytes, more than the " + std::to_string(arrow::kMaxNarrowOffset) +
                              " that the 32-bit offsets of a string column can address");
      }
      first = end;
    }
    // An empty table is one empty batch, which every consumer reads as a
    // table without rows.
    if (exported->ends.empty()) exported->ends.push_back(0);
  }
  return new_capsule<ArrowArrayStream>("arrow_array_stream", [&exported](ArrowArrayStream* out) {
    *out = {&stream_schema, &stream_next, &stream_error, &release_stream, exported.release()};
  });
}

}  // namespace wordmill::python
