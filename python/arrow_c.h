// Arrow's C data interface: the three structures of its stable C ABI, with
// which columns pass between libraries in one process without either side
// linking the other. Their layout and the guard macros are fixed by that
// ABI, so that a translation unit that also sees another definition of them
// keeps a single one.
//
// Ownership: whoever holds a structure whose `release` is not null owns what
// it points to and must call `release` exactly once; the callback frees the
// producer's resources and sets `release` to null. A structure may be moved
// by copying its bytes and setting the source's `release` to null.
#pragma once

#include <cstdint>

extern "C" {

#ifndef ARROW_C_DATA_INTERFACE
#define ARROW_C_DATA_INTERFACE

#define ARROW_FLAG_DICTIONARY_ORDERED 1
#define ARROW_FLAG_NULLABLE 2
#define ARROW_FLAG_MAP_KEYS_SORTED 4

struct ArrowSchema {
  const char* format;
  const char* name;
  const char* metadata;
  int64_t flags;
  int64_t n_children;
  struct ArrowSchema** children;
  struct ArrowSchema* dictionary;
  void (*release)(struct ArrowSchema*);
  void* private_data;
};

struct ArrowArray {
  int64_t length;
  int64_t null_count;
  int64_t offset;
  int64_t n_buffers;
  int64_t n_children;
  const void** buffers;
  struct ArrowArray** children;
  struct ArrowArray* dictionary;
  void (*release)(struct ArrowArray*);
  void* private_data;
};

#endif  // ARROW_C_DATA_INTERFACE

#ifndef ARROW_C_STREAM_INTERFACE
#define ARROW_C_STREAM_INTERFACE

struct ArrowArrayStream {
  int (*get_schema)(struct ArrowArrayStream*, struct ArrowSchema* out);
  int (*get_next)(struct ArrowArrayStream*, struct ArrowArray* out);
  const char* (*get_last_error)(struct ArrowArrayStream*);
  void (*release)(struct ArrowArrayStream*);
  void* private_data;
};

#endif  // ARROW_C_STREAM_INTERFACE

}  // extern "C"

namespace wordmill::python::arrow {

// One imported structure, released when this goes: the consumer's side of
// the ownership rule, for each of the three structures alike.
template <typename Structure>
class Owned {
 public:
  Owned() noexcept : value_{} {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& other) noexcept : value_(other.value_) { other.value_.release = nullptr; }
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) {
      reset();
      value_ = other.value_;
      other.value_.release = nullptr;
    }
    return *this;
  }
  ~Owned() { reset(); }

  // Moves the structure out of `source` (a producer's, or a capsule's),
  // leaving it released so that its own holder frees nothing.
  static Owned take(Structure* source) noexcept {
    Owned owned;
    owned.value_ = *source;
    source->release = nullptr;
    return owned;
  }

  Structure* get() noexcept { return &value_; }
  const Structure* get() const noexcept { return &value_; }
  Structure* operator->() noexcept { return &value_; }
  const Structure* operator->() const noexcept { return &value_; }
  bool released() const noexcept { return value_.release == nullptr; }

  void reset() noexcept {
    if (value_.release != nullptr) value_.release(&value_);
    value_.release = nullptr;
  }

 private:
  Structure value_;
};

using OwnedSchema = Owned<ArrowSchema>;
using OwnedArray = Owned<ArrowArray>;
using OwnedStream = Owned<ArrowArrayStream>;

}  // namespace wordmill::python::arrow
