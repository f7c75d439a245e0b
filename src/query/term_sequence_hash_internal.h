// Hashing of whole term sequences, for tables keyed by analyzed terms.
//
// The tables compare sequences element by element, so two sequences share a
// slot exactly when they are equal; no separator byte inside a term can make
// different sequences collide.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace wordmill::query::detail {

using TermSequence = std::vector<std::string>;

/// Combines the hashes of the terms in order, with the length mixed in so that
/// sequences of empty terms of different lengths differ.
inline std::size_t hash_term_sequence(const TermSequence& terms) noexcept {
  std::size_t seed = terms.size();
  const std::hash<std::string_view> hash_term;
  for (const std::string& term : terms) {
    seed ^= hash_term(term) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  }
  return seed;
}

struct TermSequenceHash {
  std::size_t operator()(const TermSequence& terms) const noexcept {
    return hash_term_sequence(terms);
  }
};

/// Hash and equality through pointers, for sets of sequences owned elsewhere.
struct TermSequencePointerHash {
  std::size_t operator()(const TermSequence* terms) const noexcept {
    return hash_term_sequence(*terms);
  }
};

struct TermSequencePointerEqual {
  bool operator()(const TermSequence* a, const TermSequence* b) const noexcept { return *a == *b; }
};

}  // namespace wordmill::query::detail
