// The terms of a column of texts as an Arrow column of type
// large_list<large_string> (64-bit offsets at both levels, so that no count
// of terms or of bytes can overflow them) or, when asked for, list<string>.
// Built without the interpreter lock, immutable afterwards, and exported to
// any Arrow consumer without a copy when it takes the column's own width.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace wordmill::python {

// `size` values, left uninitialized when made: whoever fills the buffer
// writes every value, so its pages are first touched there, by the threads
// that fill it, rather than by one thread zeroing them beforehand.
template <typename T>
class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(std::size_t size)
      : values_(std::make_unique_for_overwrite<T[]>(size)), data_(values_.get()), size_(size) {}
  // `size` values at `data`, which whoever holds this keeps alive and
  // unchanged beside it.
  static Buffer borrowed(const T* data, std::size_t size) noexcept {
    Buffer buffer;
    buffer.data_ = const_cast<T*>(data);
    buffer.size_ = size;
    return buffer;
  }

  std::size_t size() const noexcept { return size_; }
  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }
  T& operator[](std::size_t i) noexcept { return data_[i]; }
  const T& operator[](std::size_t i) const noexcept { return data_[i]; }

 private:
  std::unique_ptr<T[]> values_;
  T* data_ = nullptr;
  std::size_t size_ = 0;
};

// The offsets of one level of a column: 64-bit, or 32-bit for consumers
// that take only Arrow's list<string> (a column asked for so is made in
// that width, and takes a third less memory than the large form).
class Offsets {
 public:
  Offsets() = default;
  Offsets(std::size_t size, bool narrow) : narrow_(narrow) {
    if (narrow) {
      narrow_values_ = Buffer<std::int32_t>(size);
    } else {
      wide_values_ = Buffer<std::int64_t>(size);
    }
  }

  // `size` offsets at `data`, kept alive beside this (see Buffer::borrowed).
  static Offsets borrowed(const void* data, std::size_t size, bool narrow) noexcept {
    Offsets offsets;
    offsets.narrow_ = narrow;
    if (narrow) {
      offsets.narrow_values_ =
          Buffer<std::int32_t>::borrowed(static_cast<const std::int32_t*>(data), size);
    } else {
      offsets.wide_values_ =
          Buffer<std::int64_t>::borrowed(static_cast<const std::int64_t*>(data), size);
    }
    return offsets;
  }

  bool narrow() const noexcept { return narrow_; }
  std::size_t size() const noexcept {
    return narrow_ ? narrow_values_.size() : wide_values_.size();
  }
  std::size_t width() const noexcept { return narrow_ ? 4 : 8; }
  const void* data() const noexcept {
    return narrow_ ? static_cast<const void*>(narrow_values_.data()) : wide_values_.data();
  }
  void* data() noexcept {
    return narrow_ ? static_cast<void*>(narrow_values_.data()) : wide_values_.data();
  }
  std::int64_t operator[](std::size_t i) const noexcept {
    return narrow_ ? narrow_values_[i] : wide_values_[i];
  }
  // The caller has checked that a narrow buffer holds `value`.
  void set(std::size_t i, std::int64_t value) noexcept {
    if (narrow_) {
      narrow_values_[i] = static_cast<std::int32_t>(value);
    } else {
      wide_values_[i] = value;
    }
  }

 private:
  bool narrow_ = false;
  Buffer<std::int64_t> wide_values_;
  Buffer<std::int32_t> narrow_values_;
};

// The buffers of the column, shared by the Python object and every
// ArrowArray exported from it, so that either may outlive the other. Both
// levels of offsets have the same width.
struct TermColumnBuffers {
  // What the buffers borrow their memory from, if anything: the bytes of a
  // loaded pickle.
  std::shared_ptr<const void> lender;
  std::int64_t null_count = 0;
  std::vector<std::uint8_t> validity;  // one bit per list; empty when none is null
  Offsets list_offsets;                // length + 1 entries, into term_offsets
  Offsets term_offsets;                // one more than the terms, into bytes
  Buffer<char> bytes;

  std::size_t length() const noexcept { return list_offsets.size() - 1; }
  std::size_t terms() const noexcept { return term_offsets.size() - 1; }
  bool narrow() const noexcept { return list_offsets.narrow(); }
  bool is_null(std::size_t i) const noexcept {
    return !validity.empty() && ((validity[i >> 3] >> (i & 7)) & 1) == 0;
  }
};

// The terms of one list of the column, as terms_to_list reads them.
class ColumnList {
 public:
  ColumnList(const TermColumnBuffers& buffers, std::size_t list) noexcept
      : buffers_(buffers),
        first_(static_cast<std::size_t>(buffers.list_offsets[list])),
        count_(static_cast<std::size_t>(buffers.list_offsets[list + 1]) - first_) {}

  std::size_t size() const noexcept { return count_; }
  std::string_view operator[](std::size_t i) const noexcept {
    const auto begin = static_cast<std::size_t>(buffers_.term_offsets[first_ + i]);
    const auto end = static_cast<std::size_t>(buffers_.term_offsets[first_ + i + 1]);
    return {buffers_.bytes.data() + begin, end - begin};
  }

 private:
  const TermColumnBuffers& buffers_;
  std::size_t first_;
  std::size_t count_;
};

// A read-only view of one buffer of a column or table, exported through
// Python's buffer protocol, that keeps the buffers it views alive: what a
// pickle of protocol 5 writes from, without a copy of its own.
struct BufferView {
  std::shared_ptr<const void> owner;
  const void* data = nullptr;
  std::size_t size = 0;
};

class TermColumn {
 public:
  explicit TermColumn(std::shared_ptr<const TermColumnBuffers> buffers)
      : buffers_(std::move(buffers)) {}

  std::size_t size() const noexcept { return buffers_->length(); }
  // Lists of str (one str per distinct term of a list), None for a null list.
  pybind11::list to_pylist() const;
  // List `i` (below size()) as to_pylist gives it.
  pybind11::object item(std::size_t i) const;
  // A new column of the lists at `rows`, in that order, of the same width.
  TermColumn select(const std::vector<std::size_t>& rows) const;
  // The column whose to_pylist() is `lists` (the state earlier builds
  // pickled); raises TypeError naming the first item that is neither None
  // nor a list of str.
  static TermColumn from_pylist(pybind11::handle lists);

  // The pickled state: (large, validity, list offsets, term offsets, term
  // bytes), the buffers as bytes, offsets little-endian; validity is empty
  // when no list is null.
  pybind11::tuple state() const;
  // The same state with each buffer a pickle.PickleBuffer of a BufferView,
  // for protocol 5 (bytes where the host is not little-endian).
  pybind11::tuple state_views() const;
  // The column of a state that state() or state_views() made, its buffers
  // bytes or any other object of the buffer protocol; raises ValueError or TypeError
  // naming what is wrong with any other, before anything is made.
  static TermColumn from_state(const pybind11::tuple& state);

  // New capsules holding a freshly exported schema or array, in the type
  // that `requested` (an "arrow_schema" capsule, or None for the column's
  // own type) asks for: list or large_list of string or large_string. Raises
  // TypeError for a request of any other type, ValueError when the column
  // does not fit the requested offsets. A capsule that no consumer takes
  // releases its structure when it is freed.
  pybind11::capsule export_schema() const;
  pybind11::tuple export_array(pybind11::handle requested) const;

 private:
  std::shared_ptr<const TermColumnBuffers> buffers_;
};

// The distinct terms of a collection and how often each occurs, in order of
// first occurrence, as the buffers of an Arrow table of columns `term` and
// `count`: 64-bit string offsets, which a consumer asking for string gets
// narrowed (split over several batches should the terms take more than the
// 2^31 - 1 bytes one batch's offsets can address).
struct TermCountsBuffers {
  Buffer<std::int64_t> term_offsets;  // one more than the terms, into bytes
  Buffer<char> bytes;
  Buffer<std::int64_t> counts;

  std::size_t size() const noexcept { return counts.size(); }
};

class TermCounts {
 public:
  explicit TermCounts(std::shared_ptr<const TermCountsBuffers> buffers)
      : buffers_(std::move(buffers)) {}

  std::size_t size() const noexcept { return buffers_->size(); }

  // The pickled state: (term offsets, term bytes, counts), offsets and
  // counts little-endian int64.
  pybind11::tuple state() const;
  pybind11::tuple state_views() const;
  // The table of a state that state() or state_views() made; raises ValueError or TypeError
  // naming what is wrong with any other, before anything is made.
  static TermCounts from_state(const pybind11::tuple& state);

  // An "arrow_schema" capsule of the table's own type,
  // struct<term: string, count: int64>.
  pybind11::capsule export_schema() const;
  // A new "arrow_array_stream" capsule of the table, in the type `requested`
  // (an "arrow_schema" capsule, or None) asks for: a struct of a string or
  // large_string and an int64, named as asked. TypeError for a request of
  // any other type.
  pybind11::capsule export_stream(pybind11::handle requested) const;

 private:
  std::shared_ptr<const TermCountsBuffers> buffers_;
};

}  // namespace wordmill::python
