// A list of terms stored end to end in one string: a long text's terms cost
// two growing buffers instead of a string each.
//
//   wordmill::PackedTerms terms;
//   english.collect_terms("The dog's bowl", terms);
//   terms.size();   // 2
//   terms[1];       // "bowl"
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace wordmill {

class PackedTerms {
 public:
  std::size_t size() const noexcept { return ends_.size(); }
  bool empty() const noexcept { return ends_.empty(); }

  /// Term i, valid until the next change to this list; i must be below size().
  std::string_view operator[](std::size_t i) const noexcept {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(begin, ends_[i] - begin);
  }

  void push_back(std::string_view term) {
    bytes_.append(term);
    ends_.push_back(bytes_.size());
  }

  /// Room for `terms` terms of `bytes` bytes in all, without regrowing.
  void reserve(std::size_t terms, std::size_t bytes) {
    ends_.reserve(terms);
    bytes_.reserve(bytes);
  }

  /// Room for the terms that `text_bytes` bytes of English prose usually
  /// give: about one term every eight bytes, at about six bytes each.
  void reserve_for_prose(std::size_t text_bytes) {
    reserve(text_bytes / 8 + 1, text_bytes * 3 / 4 + 1);
  }

  void clear() noexcept {
    bytes_.clear();
    ends_.clear();
  }

  /// Keeps, of the terms from `first` on, those for which `keep(term)` is
  /// true, in order; the terms before `first` stay as they are.
  template <typename Keep>
  void keep_from(std::size_t first, Keep&& keep) {
    std::size_t kept = first;
    std::size_t write = first == 0 ? 0 : ends_[first - 1];
    std::size_t begin = write;
    for (std::size_t i = first; i < ends_.size(); ++i) {
      const std::size_t end = ends_[i];
      if (keep(std::string_view(bytes_.data() + begin, end - begin))) {
        // Kept terms only move towards the front, over bytes already read.
        if (write != begin) std::memmove(bytes_.data() + write, bytes_.data() + begin, end - begin);
        write += end - begin;
        ends_[kept++] = write;
      }
      begin = end;
    }
    ends_.resize(kept);
    bytes_.resize(write);
  }

  /// The terms as separate strings, in order.
  std::vector<std::string> to_vector() const {
    std::vector<std::string> terms;
    terms.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) terms.emplace_back((*this)[i]);
    return terms;
  }

 private:
  std::string bytes_;
  std::vector<std::size_t> ends_;  // one past each term's last byte
};

}  // namespace wordmill
