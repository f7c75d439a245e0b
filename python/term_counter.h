// Term frequencies of a batch of texts, counted without the interpreter lock.
//
// Each counting thread keeps a TermCounter of its own, so the hot loop takes
// no lock and shares no cache line; the counters are merged into one at the
// end, and only that one is turned into Python objects.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "term_list.h"

namespace wordmill::python {

// Where a term was first seen: the text's index in the batch and the term's
// index among that text's terms. Counters merged from several threads order
// their terms by it, so the result does not depend on which thread counted
// which text.
struct TermPlace {
  std::size_t text = 0;
  std::size_t term = 0;

  friend bool operator<(const TermPlace& a, const TermPlace& b) noexcept {
    return a.text != b.text ? a.text < b.text : a.term < b.term;
  }
};

// A multiset of terms: open addressing over term bytes kept end to end in
// one buffer, so counting a term that is already known allocates nothing
// and a new one appends to the buffer rather than making a string.
class TermCounter {
 public:
  TermCounter() : slots_(kInitialSlots) {}

  std::size_t size() const noexcept { return entries_.size(); }
  std::string_view term(std::size_t i) const noexcept {
    const Entry& entry = entries_[i];
    return std::string_view(bytes_).substr(entry.begin, entry.size);
  }
  std::size_t count(std::size_t i) const noexcept { return entries_[i].count; }
  TermPlace first(std::size_t i) const noexcept { return entries_[i].first; }

  // Counts `times` more of `term`, first seen at `place` (an earlier place
  // than the one known replaces it).
  void add(std::string_view term, std::size_t times, TermPlace place) {
    const std::uint64_t hash = term_hash(term);
    const std::size_t mask = slots_.size() - 1;
    std::size_t index = slot_of(hash);
    for (; slots_[index].entry != 0; index = (index + 1) & mask) {
      const Slot& slot = slots_[index];
      if (slot.hash != hash) continue;
      Entry& entry = entries_[slot.entry - 1];
      if (std::string_view(bytes_).substr(entry.begin, entry.size) != term) continue;
      entry.count += times;
      if (place < entry.first) entry.first = place;
      return;
    }
    entries_.push_back(Entry{bytes_.size(), term.size(), times, place});
    bytes_.append(term);
    slots_[index] = Slot{hash, entries_.size()};
    if (entries_.size() * 2 > slots_.size()) grow();
  }

  // Adds every count of `other`.
  void merge(const TermCounter& other) {
    for (std::size_t i = 0; i < other.size(); ++i) {
      add(other.term(i), other.count(i), other.first(i));
    }
  }

  // The entry indices in order of first occurrence.
  std::vector<std::size_t> in_first_order() const {
    std::vector<std::size_t> order(entries_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
      return entries_[a].first < entries_[b].first;
    });
    return order;
  }

 private:
  static constexpr std::size_t kInitialSlots = 256;

  struct Slot {
    std::uint64_t hash = 0;
    std::size_t entry = 0;  // index into entries_ plus one; 0: an empty slot
  };

  struct Entry {
    std::size_t begin;  // of the term's bytes in bytes_
    std::size_t size;
    std::size_t count;
    TermPlace first;
  };

  std::size_t slot_of(std::uint64_t hash) const noexcept {
    return static_cast<std::size_t>(hash * 0x9E3779B97F4A7C15ULL >> 20) & (slots_.size() - 1);
  }

  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.entry == 0) continue;
      std::size_t index = slot_of(slot.hash);
      while (slots_[index].entry != 0) index = (index + 1) & mask;
      slots_[index] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::vector<Entry> entries_;
  std::string bytes_;
};

}  // namespace wordmill::python
