// A list of terms stored end to end in one string: a long text's terms cost
// two growing buffers instead of a string each.
//
//   wordmill::PackedTerms terms;
//   english.collect_terms("The dog's bowl", terms);
//   terms.size();   // 2
//   terms[1];       // "bowl"
#pragma once

#include <cstddef>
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
