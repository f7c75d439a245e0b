// Private helpers of the token filters, shared by StopFilter and the English
// analyzer, which runs stop-word removal, keyword marking and stemming as one
// pass over its tokens (not installed).
//
//   wordmill::detail::WordTable table(stop_words);
//   wordmill::detail::remove_stop_words(
//       tokens, [&](wordmill::Token& token) { return !table.contains(token.text); });
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "analysis/ascii_internal.h"
#include "wordmill/token.h"

namespace wordmill::detail {

/// Exact membership in a word set, the same answer as the set's own
/// contains() (byte equality), without hashing whole strings or dividing: a
/// word is keyed by its length and a word of its bytes (every byte, for words
/// of up to 8 bytes), in an open-addressing table at most half full. The
/// table keeps its own copy of the words, so it may outlive the set and be
/// copied freely. Building one costs a pass over the set, so a caller that
/// looks up only a few words is better off with the set.
class WordTable {
 public:
  explicit WordTable(const std::unordered_set<std::string>& words)
      : words_(words.begin(), words.end()) {
    std::size_t slots = 16;
    shift_ = 60;
    while (slots < 2 * words_.size()) {
      slots *= 2;
      --shift_;
    }
    slots_.resize(slots);
    for (std::size_t index = 0; index < words_.size(); ++index) {
      const std::string& word = words_[index];
      const std::uint64_t key = key_of(word.data(), word.size());
      std::size_t slot = slot_of(key, word.size());
      while (slots_[slot].word != 0) slot = (slot + 1) & (slots_.size() - 1);
      slots_[slot] = Slot{key, word.size(), index + 1};
      if (word.size() > longest_) longest_ = word.size();
    }
  }

  bool empty() const noexcept { return words_.empty(); }

  bool contains(std::string_view text) const noexcept {
    const std::size_t n = text.size();
    // Stop words are short; most tokens are longer than all of them.
    if (n > longest_ || words_.empty()) return false;
    const std::uint64_t key = key_of(text.data(), n);
    for (std::size_t slot = slot_of(key, n);; slot = (slot + 1) & (slots_.size() - 1)) {
      const Slot& entry = slots_[slot];
      if (entry.word == 0) return false;
      if (entry.key == key && entry.size == n &&
          (n <= 8 || std::memcmp(words_[entry.word - 1].data() + 8, text.data() + 8, n - 8) == 0)) {
        return true;
      }
    }
  }

 private:
  struct Slot {
    std::uint64_t key = 0;
    std::size_t size = 0;
    std::size_t word = 0;  // index into words_ plus one; 0 marks an empty slot
  };

  // For a fixed length of up to 8 bytes the key holds every byte, so equal
  // keys mean equal words; longer words are keyed by their first 8 bytes.
  static std::uint64_t key_of(const char* p, std::size_t n) noexcept {
    return n >= 8 ? load8(p) : pack_up_to_8(p, n);
  }

  // The top bits of a multiplicative hash, as many as the table has slots.
  std::size_t slot_of(std::uint64_t key, std::size_t n) const noexcept {
    const std::uint64_t mixed = (key ^ (std::uint64_t{n} << 56)) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>(mixed >> shift_);
  }

  std::vector<std::string> words_;
  std::vector<Slot> slots_;
  unsigned shift_ = 60;
  std::size_t longest_ = 0;
};

/// Token counts from which building a WordTable costs less than it saves.
inline constexpr std::size_t kWordTableMinTokens = 32;

/// The stop filter's pass: calls `keep(token)` on every token in order,
/// which may rewrite the token's text and mark and says whether the token
/// stays; removes the tokens it turns away, carries their increments to the
/// next kept token and recomputes the kept tokens' positions from -1,
/// clamped at 0. Kept tokens move down over removed ones in the same vector,
/// so that the work of every stage on a token shares this one pass. With
/// `renumber` false (no stage that may drop a token is on: a stop filter
/// without stop words) the positions and increments are left exactly as
/// they came until a token is turned away, from which on they are
/// recomputed. If `keep` throws, the vector is left valid but partly
/// processed.
template <typename Keep>
void remove_stop_words(std::vector<Token>& tokens, Keep&& keep, bool renumber = true) {
  std::size_t out = 0;
  // A removed token's increment waits here for the next kept token, so the
  // gap it leaves is still visible in the positions.
  std::size_t pending_increment = 0;
  // Signed so that a first increment of 0 clamps to position 0 instead of wrapping.
  std::int64_t position = -1;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    Token& token = tokens[i];
    pending_increment += token.position_increment;
    if (!keep(token)) {
      renumber = true;
      continue;
    }
    position += static_cast<std::int64_t>(pending_increment);
    if (renumber) {
      token.position = position > 0 ? static_cast<std::size_t>(position) : 0;
      token.position_increment = pending_increment;
    }
    pending_increment = 0;
    if (out != i) tokens[out] = std::move(token);
    ++out;
  }
  tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(out), tokens.end());
}

}  // namespace wordmill::detail
