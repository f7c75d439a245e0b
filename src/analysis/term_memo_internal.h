// What one English chain made of the raw token texts it met lately on the
// calling thread (not installed).
//
//   wordmill::detail::TermMemo& memo = wordmill::detail::thread_term_memo(chain_id);
//   const auto key = wordmill::detail::TermMemo::key_of(raw);  // raw: a token's text
//   if (const auto* seen = memo.find(key)) { /* seen->kept, seen->term() */ }
//   else memo.remember(key, kept, term, keyword);
//
// Most tokens of prose are words met a little earlier, in the same text or
// the texts before it, and what normalization, the stop words, the
// exclusions, stemming and folding make of a token depends only on its raw
// text and the chain's options (for a token not already marked keyword), so
// a token seen before costs a lookup instead of the chain. The table is
// direct-mapped (a word evicts the one it collides with) and keeps only raw
// texts and terms of up to 16 bytes; a raw text is keyed by two machine
// words compared whole. Each thread keeps its own tables, one per chain it
// used last, so no table is ever shared between threads or chains.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "analysis/ascii_internal.h"

namespace wordmill::detail {

class TermMemo {
 public:
  static constexpr std::size_t kMaxBytes = 16;

  struct Key {
    std::uint64_t words[2] = {0, 0};
    std::size_t size = kMaxBytes + 1;  // too long to keep: never looked up

    bool usable() const noexcept { return size <= kMaxBytes; }
  };

  struct Entry {
    std::uint64_t raw[2] = {0, 0};
    std::uint8_t raw_size = 0;  // 0: an empty entry (no key is empty)
    std::uint8_t term_size = 0;
    bool kept = false;  // false: a stop word, removed
    bool keyword = false;
    char term_bytes[kMaxBytes] = {};

    std::string_view term() const noexcept { return {term_bytes, term_size}; }
  };

  TermMemo() : entries_(kEntries) {}

  /// Forgets every outcome.
  void clear() noexcept { std::fill(entries_.begin(), entries_.end(), Entry{}); }

  /// The key of a raw token text; not usable() when empty or longer than
  /// kMaxBytes. For a given size the key holds every byte of the text (two
  /// overlapping loads where it has eight or more), so equal keys mean equal
  /// texts; nothing outside the text is read.
  static Key key_of(std::string_view raw) noexcept {
    Key key;
    const std::size_t n = raw.size();
    if (n == 0 || n > kMaxBytes) return key;
    const char* p = raw.data();
    if (n >= 8) {
      key.words[0] = load8(p);
      key.words[1] = load8(p + n - 8);
    } else {
      key.words[0] = pack_up_to_8(p, n);
    }
    key.size = n;
    return key;
  }

  /// The entry of a key, or nullptr when it is not remembered (or not usable).
  const Entry* find(const Key& key) const noexcept {
    if (!key.usable()) return nullptr;
    const Entry& entry = entries_[slot_of(key)];
    if (entry.raw_size != key.size || entry.raw[0] != key.words[0] ||
        entry.raw[1] != key.words[1]) {
      return nullptr;
    }
    return &entry;
  }

  /// Remembers the outcome for a key: removed, or kept as `term` with its
  /// keyword mark. A key that is not usable, or a kept term longer than
  /// kMaxBytes, is not kept.
  void remember(const Key& key, bool kept, std::string_view term, bool keyword) noexcept {
    if (!key.usable() || (kept && term.size() > kMaxBytes)) return;
    Entry& entry = entries_[slot_of(key)];
    entry.raw[0] = key.words[0];
    entry.raw[1] = key.words[1];
    entry.raw_size = static_cast<std::uint8_t>(key.size);
    entry.kept = kept;
    entry.keyword = keyword;
    entry.term_size = kept ? static_cast<std::uint8_t>(term.size()) : 0;
    if (kept) std::memcpy(entry.term_bytes, term.data(), term.size());
  }

 private:
  // 8192 entries of 40 bytes (320 KiB): room for the working vocabulary of
  // prose in a few languages at once, whose words would otherwise keep
  // evicting one another from a direct-mapped table, and still within the
  // second-level cache of current processors.
  static constexpr unsigned kSlotBits = 13;
  static constexpr std::size_t kEntries = std::size_t{1} << kSlotBits;

  static std::size_t slot_of(const Key& key) noexcept {
    const std::uint64_t mixed =
        (key.words[0] * 0x9E3779B97F4A7C15ULL) ^ (key.words[1] * 0xC2B2AE3D27D4EB4FULL) ^ key.size;
    return static_cast<std::size_t>((mixed * 0x9E3779B97F4A7C15ULL) >> (64 - kSlotBits));
  }

  std::vector<Entry> entries_;
};

/// The calling thread's memo for the chain numbered `chain_id` (a number no
/// other chain of the process has): the one it used before, or a cleared
/// one that replaces the chain the thread used least recently. A thread keeps
/// a few, so that analyzers used by turns keep theirs.
TermMemo& thread_term_memo(std::uint64_t chain_id);

}  // namespace wordmill::detail
