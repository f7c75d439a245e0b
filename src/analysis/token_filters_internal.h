// Private helpers of the token filters, shared by StopFilter and the English
// analyzer, which runs stop-word removal, keyword marking and stemming as one
// pass over its tokens (not installed).
//
//   wordmill::detail::remove_stop_words(
//       tokens, stop_words, [](wordmill::Token& any) { /* before the lookup */ },
//       [](wordmill::Token& kept) { /* after it */ });
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "wordmill/token.h"

namespace wordmill::detail {

/// Exact membership in a small word set, the same answer as the set's own
/// contains() (byte equality), without hashing whole strings or dividing:
/// a word is keyed by its length and a word of its bytes (every byte, for
/// words of up to 8 bytes), in an open-addressing table that lives on the
/// stack. Building one costs a pass over the set, so it pays only for many
/// tokens; sets of more than kMaxWords words are not tabled (ok() is false).
class WordTable {
 public:
  static constexpr std::size_t kMaxWords = 64;

  explicit WordTable(const std::unordered_set<std::string>& words) noexcept {
    if (words.size() > kMaxWords) return;
    for (const std::string& word : words) {
      const std::uint64_t key = key_of(word.data(), word.size());
      std::size_t slot = slot_of(key, word.size());
      while (slots_[slot].word != nullptr) slot = (slot + 1) & (kSlots - 1);
      slots_[slot] = Slot{key, word.size(), &word};
      if (word.size() > longest_) longest_ = word.size();
    }
    ok_ = true;
  }

  bool ok() const noexcept { return ok_; }

  bool contains(std::string_view text) const noexcept {
    const std::size_t n = text.size();
    // Stop words are short; most tokens are longer than all of them.
    if (n > longest_) return false;
    const std::uint64_t key = key_of(text.data(), n);
    for (std::size_t slot = slot_of(key, n);; slot = (slot + 1) & (kSlots - 1)) {
      const Slot& entry = slots_[slot];
      if (entry.word == nullptr) return false;
      if (entry.key == key && entry.size == n &&
          (n <= 8 || std::memcmp(entry.word->data() + 8, text.data() + 8, n - 8) == 0)) {
        return true;
      }
    }
  }

 private:
  // At most half full, so probes stay short and always reach an empty slot.
  static constexpr std::size_t kSlots = 2 * kMaxWords;

  struct Slot {
    std::uint64_t key = 0;
    std::size_t size = 0;
    const std::string* word = nullptr;
  };

  // For a fixed length of up to 8 bytes the key holds every byte, so equal
  // keys mean equal words; longer words are keyed by their first 8 bytes.
  static std::uint64_t key_of(const char* p, std::size_t n) noexcept {
    if (n >= 8) {
      std::uint64_t key;
      std::memcpy(&key, p, 8);
      return key;
    }
    if (n >= 4) {
      std::uint32_t first;
      std::uint32_t last;
      std::memcpy(&first, p, 4);
      std::memcpy(&last, p + n - 4, 4);
      return first | (std::uint64_t{last} << 32);
    }
    if (n == 0) return 0;
    const auto byte = [p](std::size_t i) {
      return std::uint64_t{static_cast<unsigned char>(p[i])};
    };
    return byte(0) | (byte(n / 2) << 8) | (byte(n - 1) << 16);
  }

  static std::size_t slot_of(std::uint64_t key, std::size_t n) noexcept {
    const std::uint64_t mixed = (key ^ (std::uint64_t{n} << 56)) * 0x9E3779B97F4A7C15ULL;
    static_assert(kSlots == 128, "the slot is the top 7 bits");
    return static_cast<std::size_t>(mixed >> 57);
  }

  std::array<Slot, kSlots> slots_{};
  std::size_t longest_ = 0;
  bool ok_ = false;
};

/// Token counts from which building a WordTable costs less than it saves.
inline constexpr std::size_t kWordTableMinTokens = 32;

/// The stop filter's pass: removes the tokens whose text is in `stop_words`,
/// carries their increments to the next kept token and recomputes the kept
/// tokens' positions from -1, clamped at 0. Calls `prepare(token)` on every
/// token before its text is looked up, and `kept(token)` on every kept token
/// once its position is set, so that per-token work before and after the
/// stop filter shares its one pass. Kept tokens move down over removed ones
/// in the same vector. With an empty set nothing is removed and no position
/// or increment changes; both calls still run on every token. If a call
/// throws, the vector is left valid but partly processed.
template <typename Prepare, typename Kept>
void remove_stop_words(std::vector<Token>& tokens,
                       const std::unordered_set<std::string>& stop_words, Prepare&& prepare,
                       Kept&& kept) {
  if (stop_words.empty()) {
    for (Token& token : tokens) {
      prepare(token);
      kept(token);
    }
    return;
  }
  std::optional<WordTable> table;
  if (tokens.size() >= kWordTableMinTokens) {
    table.emplace(stop_words);
    if (!table->ok()) table.reset();
  }
  std::size_t out = 0;
  // A removed token's increment waits here for the next kept token, so the
  // gap it leaves is still visible in the positions.
  std::size_t pending_increment = 0;
  // Signed so that a first increment of 0 clamps to position 0 instead of wrapping.
  std::int64_t position = -1;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    Token& token = tokens[i];
    prepare(token);
    pending_increment += token.position_increment;
    if (table ? table->contains(token.text) : stop_words.contains(token.text)) continue;
    position += static_cast<std::int64_t>(pending_increment);
    token.position = position > 0 ? static_cast<std::size_t>(position) : 0;
    token.position_increment = pending_increment;
    pending_increment = 0;
    kept(token);
    if (out != i) tokens[out] = std::move(token);
    ++out;
  }
  tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(out), tokens.end());
}

}  // namespace wordmill::detail
