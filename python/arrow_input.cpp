#include "arrow_input.h"

#include <cstring>
#include <string>
#include <utility>

namespace wordmill::python {

namespace py = pybind11;

namespace {

// The three layouts a column of UTF-8 strings comes in: 32- or 64-bit
// offsets into one data buffer, or 16-byte views that hold a short string
// themselves and point into one of several data buffers for a longer one.
enum class Layout { kString, kLargeString, kStringView };

struct ColumnType {
  Layout layout;
  // A table of one column (as data frame libraries and SQL results export
  // themselves): the strings are the struct's only child.
  bool in_struct;
};

std::string prefix(const char* function) { return std::string(function) + "(): "; }

bool is(const char* format, const char* expected) {
  return format != nullptr && std::strcmp(format, expected) == 0;
}

ColumnType column_type(const char* function, const ArrowSchema& schema) {
  const ArrowSchema* values = &schema;
  const bool in_struct = is(schema.format, "+s") && schema.n_children == 1;
  if (in_struct) values = schema.children[0];
  const char* format = values->format == nullptr ? "" : values->format;
  if (values->dictionary == nullptr) {
    if (is(format, "u")) return {Layout::kString, in_struct};
    if (is(format, "U")) return {Layout::kLargeString, in_struct};
    if (is(format, "vu")) return {Layout::kStringView, in_struct};
  }
  throw py::type_error(prefix(function) +
                       "expected a column of strings (Arrow format \"u\", \"U\" or \"vu\"), "
                       "not one of Arrow format \"" +
                       format + "\"" + (values->dictionary != nullptr ? " (dictionary)" : ""));
}

bool bit(const void* bitmap, std::int64_t index) noexcept {
  const auto* bytes = static_cast<const std::uint8_t*>(bitmap);
  return (bytes[index >> 3] >> (index & 7)) & 1;
}

template <typename Offset>
std::string_view offset_text(const ArrowArray& values, std::int64_t index) noexcept {
  const auto* offsets = static_cast<const Offset*>(values.buffers[1]);
  const auto* data = static_cast<const char*>(values.buffers[2]);
  const Offset begin = offsets[index];
  return {data == nullptr ? "" : data + begin,
          static_cast<std::size_t>(offsets[index + 1] - begin)};
}

std::string_view view_text(const ArrowArray& values, std::int64_t index) noexcept {
  const auto* view = static_cast<const char*>(values.buffers[1]) + 16 * index;
  std::int32_t size;
  std::memcpy(&size, view, 4);
  if (size <= 12) return {view + 4, static_cast<std::size_t>(size)};
  std::int32_t buffer;
  std::int32_t offset;
  std::memcpy(&buffer, view + 8, 4);
  std::memcpy(&offset, view + 12, 4);
  return {static_cast<const char*>(values.buffers[2 + buffer]) + offset,
          static_cast<std::size_t>(size)};
}

// A capsule's structure, moved out of it: from here on this side releases
// it, and the capsule's destructor finds nothing to release.
template <typename Structure>
arrow::Owned<Structure> take_capsule(const char* function, py::handle capsule, const char* name) {
  auto* structure = static_cast<Structure*>(PyCapsule_GetPointer(capsule.ptr(), name));
  if (structure == nullptr) throw py::error_already_set();
  if (structure->release == nullptr) {
    throw py::value_error(prefix(function) + "the \"" + name + "\" capsule was already consumed");
  }
  return arrow::Owned<Structure>::take(structure);
}

std::string stream_error(const char* function, ArrowArrayStream& stream, int code) {
  const char* message = stream.get_last_error(&stream);
  return prefix(function) +
         "the Arrow stream failed: " + (message != nullptr ? message : std::strerror(code));
}

}  // namespace

ArrowTexts::ArrowTexts(const char* function, py::handle source) : function_(function) {
  // A stream covers columns of several chunks; objects exporting both give
  // the same values either way.
  if (py::hasattr(source, "__arrow_c_stream__")) {
    const py::object capsule = source.attr("__arrow_c_stream__")();
    stream_ = take_capsule<ArrowArrayStream>(function, capsule, "arrow_array_stream");
  } else if (py::hasattr(source, "__arrow_c_array__")) {
    const py::object pair = source.attr("__arrow_c_array__")();
    if (!PyTuple_Check(pair.ptr()) || PyTuple_GET_SIZE(pair.ptr()) != 2) {
      throw py::type_error(prefix(function) + "__arrow_c_array__() did not return two capsules");
    }
    schema_ = take_capsule<ArrowSchema>(function, PyTuple_GET_ITEM(pair.ptr(), 0), "arrow_schema");
    chunks_.push_back(
        take_capsule<ArrowArray>(function, PyTuple_GET_ITEM(pair.ptr(), 1), "arrow_array"));
  } else {
    throw py::type_error(prefix(function) +
                         "expected an Arrow column of strings (an object with "
                         "__arrow_c_stream__ or __arrow_c_array__), not " +
                         Py_TYPE(source.ptr())->tp_name);
  }
}

void ArrowTexts::read() {
  if (!stream_.released()) {
    if (const int code = stream_->get_schema(stream_.get(), schema_.get()); code != 0) {
      throw py::value_error(stream_error(function_, *stream_.get(), code));
    }
    column_type(function_, *schema_.get());  // refused before any chunk is pulled
    for (;;) {
      arrow::OwnedArray chunk;
      if (const int code = stream_->get_next(stream_.get(), chunk.get()); code != 0) {
        throw py::value_error(stream_error(function_, *stream_.get(), code));
      }
      if (chunk.released()) break;  // the end of the stream
      chunks_.push_back(std::move(chunk));
    }
    // Arrays taken from a stream outlive it.
    stream_.reset();
  }
  std::size_t total = 0;
  for (const arrow::OwnedArray& chunk : chunks_) total += static_cast<std::size_t>(chunk->length);
  views_.reserve(total);
  null_.reserve(total);
  for (const arrow::OwnedArray& chunk : chunks_) read_chunk(*chunk.get());
}

void ArrowTexts::read_chunk(const ArrowArray& array) {
  const ColumnType type = column_type(function_, *schema_.get());
  const ArrowArray* values = &array;
  std::int64_t shift = 0;  // a struct's offset applies to its child's rows too
  const void* row_validity = nullptr;
  if (type.in_struct) {
    if (array.n_children != 1) throw py::value_error(prefix(function_) + "malformed Arrow struct");
    values = array.children[0];
    shift = array.offset;
    if (array.null_count != 0) row_validity = array.buffers[0];
  }
  const std::int64_t buffers = type.layout == Layout::kStringView ? values->n_buffers : 3;
  if (values->n_buffers != buffers || values->n_buffers < 3) {
    throw py::value_error(prefix(function_) + "malformed Arrow string array");
  }
  const void* validity = values->null_count != 0 ? values->buffers[0] : nullptr;
  for (std::int64_t row = 0; row < array.length; ++row) {
    const std::int64_t index = values->offset + shift + row;
    const bool null = (row_validity != nullptr && !bit(row_validity, array.offset + row)) ||
                      (validity != nullptr && !bit(validity, index));
    null_.push_back(null ? 1 : 0);
    if (null) {
      views_.emplace_back();
    } else if (type.layout == Layout::kString) {
      views_.push_back(offset_text<std::int32_t>(*values, index));
    } else if (type.layout == Layout::kLargeString) {
      views_.push_back(offset_text<std::int64_t>(*values, index));
    } else {
      views_.push_back(view_text(*values, index));
    }
  }
}

}  // namespace wordmill::python
