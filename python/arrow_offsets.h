// Checks on the offsets of Arrow's variable-size layouts (strings, lists),
// kept apart from the bindings so that the limits are tested without making
// columns of gigabytes: a column of 32-bit offsets addresses at most
// 2^31 - 1 bytes of strings, or 2^31 - 1 items of lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace wordmill::python::arrow {

inline constexpr std::uint64_t kMaxNarrowOffset = std::numeric_limits<std::int32_t>::max();

// Why 32-bit offsets cannot hold a column of `terms` terms that take `bytes`
// bytes together, or nothing when they can. The list offsets count terms,
// the string offsets bytes, and either may be the one too large.
inline std::optional<std::string> narrow_offsets_refusal(std::uint64_t terms, std::uint64_t bytes) {
  const std::string limit = std::to_string(kMaxNarrowOffset);
  if (bytes > kMaxNarrowOffset) {
    return "the terms take " + std::to_string(bytes) + " bytes, more than the " + limit +
           " that the 32-bit offsets of a string column can address";
  }
  if (terms > kMaxNarrowOffset) {
    return "the column holds " + std::to_string(terms) + " terms, more than the " + limit +
           " that the 32-bit offsets of a list column can address";
  }
  return std::nullopt;
}

// Why `count` offsets at `offsets` do not describe consecutive stretches of
// something `end` long, starting at 0, or nothing when they do. `what` names
// the offsets, `item` what they are offsets of, for the message.
template <typename Offset>
std::optional<std::string> offsets_refusal(const Offset* offsets, std::size_t count,
                                           std::uint64_t end, const char* what, const char* item) {
  if (count == 0) return std::string(what) + " are empty: they hold at least one offset";
  if (offsets[0] != 0) return std::string(what) + " do not start at 0";
  for (std::size_t i = 1; i < count; ++i) {
    if (offsets[i] < offsets[i - 1]) {
      return std::string(what) + " decrease at " + item + " " + std::to_string(i - 1);
    }
  }
  if (static_cast<std::uint64_t>(offsets[count - 1]) != end) {
    return std::string(what) + " end at " + std::to_string(offsets[count - 1]) + ", not at " +
           std::to_string(end);
  }
  return std::nullopt;
}

// Where each batch of a column of strings ends, the strings at
// `ends[i - 1]..ends[i]` (from 0) taking at most `limit` bytes, for a
// consumer whose offsets are narrower than the column's: as few batches as
// will do, each string whole, and every batch at least one string (one
// string longer than `limit` is a batch of its own, which the caller
// refuses). `offsets` has `count + 1` entries, from 0.
inline std::vector<std::size_t> batch_ends(const std::int64_t* offsets, std::size_t count,
                                           std::uint64_t limit) {
  std::vector<std::size_t> ends;
  std::size_t first = 0;
  while (first < count) {
    std::size_t end = first + 1;
    while (end < count && static_cast<std::uint64_t>(offsets[end + 1] - offsets[first]) <= limit) {
      ++end;
    }
    ends.push_back(end);
    first = end;
  }
  return ends;
}

}  // namespace wordmill::python::arrow
