// The analyzed match terms of the rules as a trie, walked one term at a time.
//
// Joining adjacent clauses has to find, from each clause of a query, the
// rule matches that the following clauses' terms spell out. Walking a trie
// tries only the lengths that some rule has along the way and stops at the
// first term that no rule continues with, so the work per clause is bounded
// by the longest match and never depends on how many rules there are.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace wordmill::query::detail {

class MatchTrie {
 public:
  using Node = std::size_t;
  static constexpr Node kRoot = 0;
  static constexpr Node kNoNode = static_cast<Node>(-1);

  /// Adds a sequence. The trie keeps views of its terms, so the sequence must
  /// stay where it is for as long as the trie is used.
  void add(const std::vector<std::string>& terms) {
    Node node = kRoot;
    for (const std::string& term : terms) {
      const auto [it, inserted] = edges_.try_emplace(Edge{node, term}, ends_.size());
      if (inserted) ends_.push_back(false);
      node = it->second;
    }
    ends_[node] = true;
  }

  /// The node after `term` from `node`, or kNoNode when no sequence goes on
  /// that way.
  Node next(Node node, std::string_view term) const {
    const auto it = edges_.find(Edge{node, term});
    return it == edges_.end() ? kNoNode : it->second;
  }

  /// Whether a sequence that was added ends at `node`.
  bool ends_sequence(Node node) const { return ends_[node]; }

  bool empty() const { return edges_.empty(); }

 private:
  struct Edge {
    Node from;
    std::string_view term;
    bool operator==(const Edge&) const = default;
  };
  struct EdgeHash {
    std::size_t operator()(const Edge& edge) const noexcept {
      const std::size_t seed = std::hash<std::string_view>{}(edge.term);
      return seed ^ (edge.from + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    }
  };

  std::unordered_map<Edge, Node, EdgeHash> edges_;
  std::vector<bool> ends_ = {false};  // one flag per node, the root first
};

}  // namespace wordmill::query::detail
