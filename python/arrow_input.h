// A column of texts handed over through Arrow's PyCapsule interface, read in
// place: a view of each text's bytes into the producer's buffers, which stay
// alive (and unchanged: Arrow arrays are immutable) until this object goes.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "arrow_c.h"

namespace wordmill::python {

class ArrowTexts {
 public:
  // Takes what `source` exports through __arrow_c_stream__ or, failing that,
  // __arrow_c_array__; raises TypeError for any other object. Needs the
  // interpreter lock, the only step that does.
  ArrowTexts(const char* function, pybind11::handle source);

  ArrowTexts(const ArrowTexts&) = delete;
  ArrowTexts& operator=(const ArrowTexts&) = delete;

  // Reads the chunks (pulling them from the stream, if any) into views. Runs
  // without the interpreter lock; throws TypeError for a column whose values
  // are not strings, naming the Arrow format found.
  void read();

  std::size_t size() const noexcept { return views_.size(); }
  bool is_null(std::size_t i) const noexcept { return null_[i] != 0; }
  std::string_view text(std::size_t i) const noexcept { return views_[i]; }

 private:
  void read_chunk(const ArrowArray& array);

  const char* function_;
  arrow::OwnedStream stream_;  // released before read() returns
  arrow::OwnedSchema schema_;
  std::vector<arrow::OwnedArray> chunks_;
  std::vector<std::string_view> views_;
  std::vector<std::uint8_t> null_;
};

}  // namespace wordmill::python
