// Terms as Python str objects and lists of them.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/typing.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/ascii_internal.h"
#include "wordmill/packed_terms.h"

namespace wordmill::python {

// A new str of a term, decoded as pybind11 decodes a std::string (strict
// UTF-8: a term that is not valid UTF-8 raises UnicodeDecodeError; the
// analyzer's terms always are), or nullptr with the Python error set.
inline PyObject* term_to_str(std::string_view term) {
  const auto size = static_cast<Py_ssize_t>(term.size());
  // Most terms are ASCII, whose str is the bytes themselves; the decoder
  // would find that out too, but only after its own checks and dispatch.
  if (!detail::is_ascii(term)) return PyUnicode_DecodeUTF8(term.data(), size, nullptr);
  PyObject* str = PyUnicode_New(size, 127);
  if (str != nullptr && size > 0) std::memcpy(PyUnicode_DATA(str), term.data(), term.size());
  return str;
}

// A term's hash for finding its repeats within one list: any mix of its
// bytes serves, since equal terms are then compared byte for byte.
inline std::uint64_t term_hash(std::string_view term) noexcept {
  std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ term.size();
  std::size_t i = 0;
  for (; i + 8 <= term.size(); i += 8)
    h = (h ^ detail::load8(term.data() + i)) * 0xFF51AFD7ED558CCDULL;
  for (; i < term.size(); ++i) h = (h ^ static_cast<unsigned char>(term[i])) * 0x100000001B3ULL;
  return h ^ (h >> 29);
}

// The str of each term the single calls made most recently, kept from call
// to call: texts of one collection share most of their vocabulary, and
// handing out a str already made costs a fraction of making one and later
// freeing it. Direct-mapped: a term takes the one slot its hash names, and
// puts out whatever was there. Terms longer than kMaxKey bytes are made
// each time. It has room for the vocabulary of text in several languages
// at once (2.5 MiB of slots, and the strs they hold), made once per
// process: in a smaller table such text's words evict one another, and each
// miss costs a new str and the release of the one it puts out. Only touched
// with the interpreter lock held; never destroyed, as the strs it holds may
// not be released after the interpreter has gone.
class RecentTermStrings {
 public:
  static RecentTermStrings& instance() {
    static RecentTermStrings* const recent = new RecentTermStrings;
    return *recent;
  }

  // A new reference to a str of `term`, as term_to_str makes it, or nullptr
  // with the Python error set.
  PyObject* str_of(std::string_view term, std::uint64_t hash) {
    if (term.size() > kMaxKey) return term_to_str(term);
    Slot& slot = slots_[static_cast<std::size_t>(hash >> 32) & (kSlots - 1)];
    if (slot.str != nullptr && slot.hash == hash && slot.size == term.size() &&
        std::memcmp(slot.key, term.data(), term.size()) == 0) {
      Py_INCREF(slot.str);
      return slot.str;
    }
    PyObject* str = term_to_str(term);
    if (str == nullptr) return nullptr;
    Py_XDECREF(slot.str);
    Py_INCREF(str);
    slot.str = str;
    slot.hash = hash;
    slot.size = static_cast<std::uint8_t>(term.size());
    std::memcpy(slot.key, term.data(), term.size());
    return str;
  }

 private:
  static constexpr std::size_t kSlots = std::size_t{1} << 16;
  static constexpr std::size_t kMaxKey = 22;

  struct Slot {
    std::uint64_t hash = 0;
    PyObject* str = nullptr;  // nullptr: empty
    std::uint8_t size = 0;
    char key[kMaxKey] = {};
  };

  RecentTermStrings() : slots_(kSlots) {}

  std::vector<Slot> slots_;
};

// A new list of `count` items, built at its final size: item i is the new
// reference `item_of(i, list)` returns (the items before it already in
// place), or nullptr with the Python error set, which releases the list and
// throws. Needs the interpreter lock.
template <typename ItemOf>
pybind11::typing::List<pybind11::str> filled_list(Py_ssize_t count, ItemOf&& item_of) {
  PyObject* list = PyList_New(count);
  if (list == nullptr) throw pybind11::error_already_set();
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* item = item_of(i, list);
    if (item == nullptr) {
      Py_DECREF(list);  // slots not yet set are NULL, which the list skips
      throw pybind11::error_already_set();
    }
    PyList_SET_ITEM(list, i, item);
  }
  return pybind11::reinterpret_steal<pybind11::typing::List<pybind11::str>>(list);
}

// A new list holding each term of `terms` (a PackedTerms or a vector of
// strings) as a str, built at its final size. A term repeated in the list is
// the same str object each time: prose repeats most of its terms, and one
// shared str is cheaper to make, to hold and to free than one per
// occurrence. Needs the interpreter lock.
template <typename Terms>
pybind11::typing::List<pybind11::str> terms_to_list(const Terms& terms) {
  const auto count = static_cast<Py_ssize_t>(terms.size());
  // Open addressing, at most half full: each slot holds the list index of
  // the first occurrence of a term, plus one (0: empty). The table of a
  // short list lives on the stack: an allocation per list would cost about
  // as much as the lookups.
  std::size_t slots = 16;
  while (slots < 2 * static_cast<std::size_t>(count)) slots *= 2;
  if (count < 2 || count >= (Py_ssize_t{1} << 30)) slots = 0;
  constexpr std::size_t kStackSlots = 64;
  std::uint32_t stack_table[kStackSlots];
  std::vector<std::uint32_t> heap_table(slots > kStackSlots ? slots : 0);
  std::uint32_t* first_of = slots > kStackSlots ? heap_table.data() : stack_table;
  if (slots != 0 && slots <= kStackSlots) std::fill_n(stack_table, slots, 0u);
  const std::size_t mask = slots - 1;
  RecentTermStrings& recent = RecentTermStrings::instance();
  return filled_list(count, [&](Py_ssize_t i, PyObject* list) -> PyObject* {
    const std::string_view term = terms[static_cast<std::size_t>(i)];
    const std::uint64_t hash = term_hash(term);
    if (slots == 0) return recent.str_of(term, hash);
    std::size_t slot = static_cast<std::size_t>(hash) & mask;
    for (; first_of[slot] != 0; slot = (slot + 1) & mask) {
      const std::uint32_t earlier = first_of[slot] - 1;
      if (std::string_view(terms[earlier]) == term) {
        PyObject* item = PyList_GET_ITEM(list, earlier);
        Py_INCREF(item);
        return item;
      }
    }
    first_of[slot] = static_cast<std::uint32_t>(i + 1);
    return recent.str_of(term, hash);
  });
}

// The str of each distinct term of one batch call, so that all of its
// lists share them: short texts repeat their vocabulary from text to text,
// and a lookup costs far less under the interpreter lock than a new str and
// its later release. Holds one reference to each str until it is destroyed,
// which needs the interpreter lock; after that the lists hold the only ones.
// Past kMaxTerms distinct terms, new ones are made but no longer kept.
class SharedTermStrings {
 public:
  SharedTermStrings() : slots_(kInitialSlots) {}
  ~SharedTermStrings() {
    for (const Slot& slot : slots_) Py_XDECREF(slot.str);
    for (const WideSlot& slot : wide_slots_) Py_XDECREF(slot.str);
  }
  SharedTermStrings(const SharedTermStrings&) = delete;
  SharedTermStrings& operator=(const SharedTermStrings&) = delete;

  // A new reference to the str of `term`, or nullptr with the Python error set.
  PyObject* str_of(std::string_view term) {
    const std::uint64_t hash = term_hash(term);
    Front* front = nullptr;
    if (!front_.empty() && term.size() <= kFrontKey) {
      front = &front_[static_cast<std::size_t>(hash >> 32) & (kFrontSlots - 1)];
      if (front->str != nullptr && front->check == static_cast<std::uint32_t>(hash) &&
          front->size == term.size() && std::memcmp(front->key, term.data(), term.size()) == 0) {
        Py_INCREF(front->str);
        return front->str;
      }
    }
    bool kept = false;
    PyObject* str =
        detail::is_ascii(term) ? ascii_str_of(term, hash, kept) : wide_str_of(term, hash, kept);
    // Only a str the table holds, and so keeps alive for the whole call.
    if (front != nullptr && kept) {
      front->str = str;
      front->check = static_cast<std::uint32_t>(hash);
      front->size = static_cast<std::uint8_t>(term.size());
      std::memcpy(front->key, term.data(), term.size());
    }
    return str;
  }

 private:
  static constexpr std::size_t kInitialSlots = 1024;
  static constexpr std::size_t kMaxTerms = std::size_t{1} << 22;

  // In front of a table that has outgrown the second-level cache, the strs
  // of the terms met last, direct-mapped in 32-byte slots that hold their
  // keys, as the single calls' recent strs do: prose's frequent terms are
  // most of its occurrences, and then cost one load of a slot that stays in
  // the cache instead of a probe of the large table and a read of the str
  // to compare it. A slot names a str of the table without a reference of
  // its own.
  static constexpr std::size_t kFrontFrom = std::size_t{1} << 15;
  static constexpr std::size_t kFrontSlots = std::size_t{1} << 12;
  static constexpr std::size_t kFrontKey = 19;
  struct alignas(32) Front {
    PyObject* str = nullptr;  // nullptr: empty
    std::uint32_t check = 0;  // the hash's low half; its high half names the slot
    std::uint8_t size = 0;
    char key[kFrontKey] = {};
  };
  static_assert(sizeof(Front) == 32);

  PyObject* ascii_str_of(std::string_view term, std::uint64_t hash, bool& kept) {
    std::size_t index = slot_of(hash, slots_.size());
    for (; slots_[index].str != nullptr; index = (index + 1) & (slots_.size() - 1)) {
      const Slot& slot = slots_[index];
      if (slot.hash == hash && holds(slot.str, term)) {
        Py_INCREF(slot.str);
        kept = true;
        return slot.str;
      }
    }
    PyObject* str = term_to_str(term);
    if (str == nullptr || used_ >= kMaxTerms) return str;
    Py_INCREF(str);
    slots_[index] = Slot{hash, str};
    ++used_;
    kept = true;
    if (++ascii_used_ * 2 > slots_.size()) grow(slots_);
    return str;
  }

  // Sixteen bytes, four to a cache line: the table of a large call's
  // vocabulary is read at random, once per term. The str of an ASCII term
  // holds the term's own bytes, so a slot needs no copy of its key.
  struct Slot {
    std::uint64_t hash = 0;
    PyObject* str = nullptr;  // nullptr: an empty slot
  };
  // The str of any other term holds its characters, not its UTF-8 bytes:
  // the key is a copy in wide_keys_. Such terms have a table of their own,
  // so that English text's slots stay small; text in other scripts is
  // mostly such terms, and making a str of each occurrence would cost more
  // than analyzing it.
  struct WideSlot {
    std::uint64_t hash = 0;
    PyObject* str = nullptr;  // nullptr: an empty slot
    std::size_t key_start = 0;
    std::size_t key_size = 0;
  };

  // Whether the ASCII str `str` is the bytes of `term`.
  static bool holds(PyObject* str, std::string_view term) noexcept {
    return static_cast<std::size_t>(PyUnicode_GET_LENGTH(str)) == term.size() &&
           std::memcmp(PyUnicode_DATA(str), term.data(), term.size()) == 0;
  }

  static std::size_t slot_of(std::uint64_t hash, std::size_t slots) noexcept {
    return static_cast<std::size_t>(hash * 0x9E3779B97F4A7C15ULL >> 20) & (slots - 1);
  }

  PyObject* wide_str_of(std::string_view term, std::uint64_t hash, bool& kept) {
    // Made on first use: most calls on English text never need it.
    if (wide_slots_.empty()) wide_slots_.resize(kInitialSlots);
    std::size_t index = slot_of(hash, wide_slots_.size());
    for (; wide_slots_[index].str != nullptr; index = (index + 1) & (wide_slots_.size() - 1)) {
      const WideSlot& slot = wide_slots_[index];
      if (slot.hash == hash &&
          std::string_view(wide_keys_).substr(slot.key_start, slot.key_size) == term) {
        Py_INCREF(slot.str);
        kept = true;
        return slot.str;
      }
    }
    PyObject* str = term_to_str(term);
    if (str == nullptr || used_ >= kMaxTerms) return str;
    Py_INCREF(str);
    wide_slots_[index] = WideSlot{hash, str, wide_keys_.size(), term.size()};
    wide_keys_.append(term);
    ++used_;
    kept = true;
    if (++wide_used_ * 2 > wide_slots_.size()) grow(wide_slots_);
    return str;
  }

  template <typename Entry>
  void grow(std::vector<Entry>& slots) {
    grow_table(slots);
    if (front_.empty() && slots.size() >= kFrontFrom) front_.resize(kFrontSlots);
  }

  template <typename Entry>
  static void grow_table(std::vector<Entry>& slots) {
    std::vector<Entry> old(slots.size() * 2);
    old.swap(slots);
    for (const Entry& slot : old) {
      if (slot.str == nullptr) continue;
      std::size_t index = slot_of(slot.hash, slots.size());
      while (slots[index].str != nullptr) index = (index + 1) & (slots.size() - 1);
      slots[index] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::vector<WideSlot> wide_slots_;
  std::vector<Front> front_;  // made once a table outgrows kFrontFrom slots
  std::string wide_keys_;
  std::size_t ascii_used_ = 0;
  std::size_t wide_used_ = 0;
  std::size_t used_ = 0;  // both tables, against kMaxTerms
};

// A new list holding each term of `terms` as the str that `shared` keeps for
// it. Needs the interpreter lock.
template <typename Terms>
pybind11::typing::List<pybind11::str> terms_to_list(const Terms& terms, SharedTermStrings& shared) {
  return filled_list(static_cast<Py_ssize_t>(terms.size()), [&](Py_ssize_t i, PyObject*) {
    return shared.str_of(terms[static_cast<std::size_t>(i)]);
  });
}

// Lists of terms made in bulk, one per text, into a list of lists that only
// the caller will see. Each new list counts towards the cyclic collector's
// next run, and every run would walk all the lists made so far that it
// tracks: work that grows with the texts converted, run after run. Lists of
// str cannot be part of a cycle until the caller can reach them, so each is
// hidden from the collector when made, and all are shown to it, with their
// outer list, once that is complete. Releasing them hidden, on failure, is
// allowed.
class HiddenLists {
 public:
  // `outer` is a new list that nothing else references yet.
  explicit HiddenLists(PyObject* outer) noexcept : outer_(outer) { PyObject_GC_UnTrack(outer); }

  static pybind11::object hide(pybind11::object list) noexcept {
    if (PyList_CheckExact(list.ptr())) PyObject_GC_UnTrack(list.ptr());
    return list;
  }

  void show() noexcept {
    const Py_ssize_t count = PyList_GET_SIZE(outer_);
    for (Py_ssize_t i = 0; i < count; ++i) {
      PyObject* item = PyList_GET_ITEM(outer_, i);
      if (PyList_CheckExact(item) && !PyObject_GC_IsTracked(item)) PyObject_GC_Track(item);
    }
    PyObject_GC_Track(outer_);
  }

 private:
  PyObject* outer_;
};

}  // namespace wordmill::python
