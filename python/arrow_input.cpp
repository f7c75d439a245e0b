#include "arrow_input.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace wordmill::python {

namespace py = pybind11;

namespace {

struct ColumnType {
  StringLayout layout;
  bool in_struct;  // the strings are the only child of a struct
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
    if (is(format, "u")) return {StringLayout::kString, in_struct};
    if (is(format, "U")) return {StringLayout::kLargeString, in_struct};
    if (is(format, "vu")) return {StringLayout::kStringView, in_struct};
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

// Refuses the offsets of `length` texts from `index` on (the first of them
// row `first_row` of the column) that start below zero or decrease: a text's
// length would be negative, or a later text would start before an earlier.
template <typename Offset>
void check_offsets(const char* function, const ArrowArray& values, std::int64_t index,
                   std::int64_t length, std::size_t first_row) {
  const auto* offsets = static_cast<const Offset*>(values.buffers[1]);
  if (offsets == nullptr) {
    throw py::value_error(prefix(function) + "malformed Arrow string array (no offsets)");
  }
  if (offsets[index] < 0) {
    throw py::value_error(prefix(function) + "offsets of the text column are negative at row " +
                          std::to_string(first_row));
  }
  for (std::int64_t row = 0; row < length; ++row) {
    if (offsets[index + row + 1] < offsets[index + row]) {
      throw py::value_error(prefix(function) + "offsets of the text column decrease at row " +
                            std::to_string(first_row + static_cast<std::size_t>(row)));
    }
  }
  if (values.buffers[2] == nullptr && offsets[index + length] != offsets[index]) {
    throw py::value_error(prefix(function) + "malformed Arrow string array (no data buffer)");
  }
}

// Refuses views of `length` texts from `index` on (the first of them row
// `first_row` of the column) that do not lie within a data buffer. The
// last buffer holds the size of each data buffer; the view of a null row
// may hold anything.
void check_views(const char* function, const ArrowArray& values, std::int64_t index,
                 std::int64_t length, std::size_t first_row, const void* validity) {
  const auto* views = static_cast<const char*>(values.buffers[1]);
  const std::int64_t data_buffers = values.n_buffers - 3;
  const auto* sizes = static_cast<const std::int64_t*>(values.buffers[values.n_buffers - 1]);
  if (views == nullptr && length > 0) {
    throw py::value_error(prefix(function) + "malformed Arrow string array (no views)");
  }
  for (std::int64_t row = 0; row < length; ++row) {
    if (validity != nullptr && !bit(validity, index + row)) continue;
    const char* view = views + 16 * (index + row);
    std::int32_t size;
    std::memcpy(&size, view, 4);
    if (size <= 12 && size >= 0) continue;
    const std::string view_of = prefix(function) + "text view of row " +
                                std::to_string(first_row + static_cast<std::size_t>(row));
    if (size < 0) throw py::value_error(view_of + " has a negative length");
    std::int32_t buffer;
    std::int32_t offset;
    std::memcpy(&buffer, view + 8, 4);
    std::memcpy(&offset, view + 12, 4);
    if (buffer < 0 || buffer >= data_buffers || values.buffers[2 + buffer] == nullptr) {
      throw py::value_error(view_of + " names data buffer " + std::to_string(buffer) +
                            ", but the column has " + std::to_string(data_buffers));
    }
    if (offset < 0 || (sizes != nullptr && std::int64_t{offset} + size > sizes[buffer])) {
      throw py::value_error(view_of + " lies outside its data buffer");
    }
  }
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
    arrays_.push_back(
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
      arrow::OwnedArray array;
      if (const int code = stream_->get_next(stream_.get(), array.get()); code != 0) {
        throw py::value_error(stream_error(function_, *stream_.get(), code));
      }
      if (array.released()) break;  // the end of the stream
      arrays_.push_back(std::move(array));
    }
    // Arrays taken from a stream outlive it.
    stream_.reset();
  }
  const ColumnType type = column_type(function_, *schema_.get());
  std::size_t first = 0;
  for (const arrow::OwnedArray& array : arrays_) {
    if (array->length == 0) continue;
    chunks_.emplace_back(function_, first, type.layout, *array.get(), type.in_struct);
    first = chunks_.back().end();
  }
}

std::optional<std::string_view> ArrowTexts::text(std::size_t i) const noexcept {
  // Most columns are one chunk; a search finds the chunk of a column of many.
  auto chunk = chunks_.begin();
  if (chunks_.size() > 1) {
    chunk = std::upper_bound(chunks_.begin(), chunks_.end(), i,
                             [](std::size_t index, const TextChunk& c) { return index < c.end(); });
  }
  return chunk->text(static_cast<std::int64_t>(i - chunk->first()));
}

TextChunk::TextChunk(const char* function, std::size_t first, StringLayout layout,
                     const ArrowArray& array, bool in_struct)
    : first_(first),
      length_(array.length),
      layout_(layout),
      values_(&array),
      values_offset_(array.offset),
      validity_(nullptr),
      row_validity_(nullptr),
      row_offset_(array.offset) {
  if (in_struct) {
    if (array.n_children != 1) {
      throw py::value_error(prefix(function) + "malformed Arrow struct array");
    }
    values_ = array.children[0];
    values_offset_ = array.offset + values_->offset;
    if (array.null_count != 0) row_validity_ = array.buffers[0];
  }
  const bool views = layout == StringLayout::kStringView;
  if (views ? values_->n_buffers < 3 : values_->n_buffers != 3) {
    throw py::value_error(prefix(function) + "malformed Arrow string array");
  }
  if (values_->null_count != 0) validity_ = values_->buffers[0];
  switch (layout) {
    case StringLayout::kString:
      check_offsets<std::int32_t>(function, *values_, values_offset_, length_, first);
      break;
    case StringLayout::kLargeString:
      check_offsets<std::int64_t>(function, *values_, values_offset_, length_, first);
      break;
    case StringLayout::kStringView:
      check_views(function, *values_, values_offset_, length_, first, validity_);
      break;
  }
}

std::optional<std::string_view> TextChunk::text(std::int64_t row) const noexcept {
  const std::int64_t index = values_offset_ + row;
  if (row_validity_ != nullptr && !bit(row_validity_, row_offset_ + row)) return std::nullopt;
  if (validity_ != nullptr && !bit(validity_, index)) return std::nullopt;
  switch (layout_) {
    case StringLayout::kString:
      return offset_text<std::int32_t>(*values_, index);
    case StringLayout::kLargeString:
      return offset_text<std::int64_t>(*values_, index);
    case StringLayout::kStringView:
      break;
  }
  return view_text(*values_, index);
}

}  // namespace wordmill::python
