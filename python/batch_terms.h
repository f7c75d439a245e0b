// The terms of one text of a batch call, as the helper threads hand them to
// the calling thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "wordmill/packed_terms.h"

namespace wordmill::python {

// A short text's terms (a line, a title: most texts of a large batch) are
// kept inside the record: otherwise each text costs two buffers allocated on
// a helper thread and freed on the calling thread, and with short texts that
// traffic between the threads' allocators costs more than the analysis.
// Longer lists take over the buffers of the list they were collected in.
class BatchTerms {
 public:
  // Takes the terms of `collected`, which is left empty (its buffers taken
  // when the terms do not fit here).
  void take(PackedTerms& collected) {
    const std::size_t count = collected.size();
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < count; ++i) bytes += collected[i].size();
    if (count > kTerms || bytes > kBytes) {
      spilled_ = std::make_unique<PackedTerms>(std::move(collected));
      collected = PackedTerms();
      return;
    }
    std::size_t end = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view term = collected[i];
      std::memcpy(bytes_.data() + end, term.data(), term.size());
      end += term.size();
      ends_[i] = static_cast<std::uint8_t>(end);
    }
    count_ = static_cast<std::uint8_t>(count);
    collected.clear();
  }

  std::size_t size() const noexcept { return spilled_ ? spilled_->size() : count_; }

  std::string_view operator[](std::size_t i) const noexcept {
    if (spilled_) return (*spilled_)[i];
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_.data() + begin, ends_[i] - begin);
  }

 private:
  static constexpr std::size_t kTerms = 16;
  static constexpr std::size_t kBytes = 96;

  std::array<char, kBytes> bytes_;
  std::array<std::uint8_t, kTerms> ends_;
  std::uint8_t count_ = 0;
  // Held apart so that the record of a short text stays small: a call on a
  // million texts holds a million records at once.
  std::unique_ptr<PackedTerms> spilled_;
};

}  // namespace wordmill::python
