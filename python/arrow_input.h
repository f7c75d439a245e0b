// A column of texts handed over through Arrow's PyCapsule interface, read in
// place: each text is a view of the producer's buffers, which stay alive
// (and unchanged: Arrow arrays are immutable) until this object goes.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "arrow_c.h"

namespace wordmill::python {

// The three layouts a column of UTF-8 strings comes in: 32- or 64-bit
// offsets into one data buffer, or 16-byte views that hold a short string
// themselves and point into one of several data buffers for a longer one.
enum class StringLayout { kString, kLargeString, kStringView };

// One imported chunk: where its texts start in the column, and how to read
// each of them.
class TextChunk {
 public:
  // Raises ValueError, naming `function`, for a chunk whose texts could not
  // be read in place: offsets that decrease or start below zero, views of a
  // negative length or outside their data buffer. Where a buffer ends is
  // known only for views, so offsets past the end of the data go unseen.
  TextChunk(const char* function, std::size_t first, StringLayout layout, const ArrowArray& array,
            bool in_struct);

  std::size_t first() const noexcept { return first_; }
  std::size_t end() const noexcept { return first_ + static_cast<std::size_t>(length_); }
  // Text `row` of the chunk, or nothing for a null.
  std::optional<std::string_view> text(std::int64_t row) const noexcept;

 private:
  std::size_t first_;
  std::int64_t length_;
  StringLayout layout_;
  const ArrowArray* values_;
  std::int64_t values_offset_;  // the strings' offset, plus a struct's own
  const void* validity_;        // null when no string is null
  // A table of one column (as data frame libraries and SQL results export
  // themselves) marks null rows in the struct too.
  const void* row_validity_;
  std::int64_t row_offset_;
};

class ArrowTexts {
 public:
  // Takes what `source` exports through __arrow_c_stream__ or, failing that,
  // __arrow_c_array__; raises TypeError for any other object. Needs the
  // interpreter lock, the only step that does.
  ArrowTexts(const char* function, pybind11::handle source);

  ArrowTexts(const ArrowTexts&) = delete;
  ArrowTexts& operator=(const ArrowTexts&) = delete;

  // Pulls the chunks from the stream, if any, and checks their type. Runs
  // without the interpreter lock; throws TypeError for a column whose values
  // are not strings, naming the Arrow format found.
  void read();

  std::size_t size() const noexcept { return chunks_.empty() ? 0 : chunks_.back().end(); }
  // Text i of the column, or nothing for a null; valid while this lives.
  std::optional<std::string_view> text(std::size_t i) const noexcept;

 private:
  const char* function_;
  arrow::OwnedStream stream_;  // released before read() returns
  arrow::OwnedSchema schema_;
  std::vector<arrow::OwnedArray> arrays_;
  std::vector<TextChunk> chunks_;  // those of arrays_ that hold texts, in order
};

}  // namespace wordmill::python
