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
// texts of up to 16 bytes and terms of up to 14; a raw text is keyed by two machine
// words compared whole. It starts small and doubles, up to a bound, each
// time it has missed twice as often as it has entries since it last grew:
// the vocabulary of text in several languages outgrows a small table, whose
// words then keep evicting one another, while an analyzer that only ever
// meets a few short texts never pays for clearing a large one. Each thread
// keeps its own tables, one per chain it used last, so no table is ever
// shared between threads or chains.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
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

  /// The longest kept term: an entry is 32 bytes, so that it never
  /// straddles two cache lines (an entry of 40 did one time in two) and
  /// twice as many fit in each level of the cache. Stems of 15 and 16 bytes
  /// from raw texts of up to 16 are rare in prose.
  static constexpr std::size_t kMaxTermBytes = 14;

  struct alignas(32) Entry {
    std::uint64_t raw[2] = {0, 0};
    char term_bytes[kMaxTermBytes] = {};
    std::uint8_t term_size = 0;
    std::uint8_t raw_size : 5 = 0;  // 0: an empty entry (no key is empty)
    bool kept : 1 = false;          // false: a stop word, removed
    bool keyword : 1 = false;

    std::string_view term() const noexcept { return {term_bytes, term_size}; }
  };
  static_assert(sizeof(Entry) == 32 && kMaxBytes < 32);

  TermMemo() : entries_(kInitialEntries) {}

  /// Forgets every outcome, back at the initial size (the room of a larger
  /// table is kept for when it grows again).
  void clear() noexcept {
    entries_.assign(kInitialEntries, Entry{});
    slot_bits_ = kInitialSlotBits;
    misses_ = 0;
  }

  /// The number of entries the table has room for now.
  std::size_t capacity() const noexcept { return entries_.size(); }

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
  /// kMaxTermBytes, is not kept. An entry find() gave before may have moved.
  void remember(const Key& key, bool kept, std::string_view term, bool keyword) noexcept {
    if (!key.usable() || (kept && term.size() > kMaxTermBytes)) return;
    if (++misses_ > 2 * entries_.size() && slot_bits_ < kMaxSlotBits) grow();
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
  // Entries are 32 bytes: the initial table (256 KiB) holds the working
  // vocabulary of prose in one language within the second-level cache of
  // current processors; the largest (2 MiB) that of several languages at
  // once, within the third.
  static constexpr unsigned kInitialSlotBits = 13;
  static constexpr unsigned kMaxSlotBits = 16;
  static constexpr std::size_t kInitialEntries = std::size_t{1} << kInitialSlotBits;

  static Key key_of_entry(const Entry& entry) noexcept {
    Key key;
    key.words[0] = entry.raw[0];
    key.words[1] = entry.raw[1];
    key.size = entry.raw_size;
    return key;
  }

  std::size_t slot_of(const Key& key) const noexcept {
    const std::uint64_t mixed =
        (key.words[0] * 0x9E3779B97F4A7C15ULL) ^ (key.words[1] * 0xC2B2AE3D27D4EB4FULL) ^ key.size;
    return static_cast<std::size_t>((mixed * 0x9E3779B97F4A7C15ULL) >> (64 - slot_bits_));
  }

  // Twice the slots, with what the table held moved to their new places
  // (a slot is named by the top bits of the mix, so each old slot becomes
  // two new ones and nothing is lost): the words met lately are still the
  // likeliest next ones. Without the memory for it, the table
  // stays as it is: it is only ever a shortcut.
  void grow() noexcept {
    std::vector<Entry> old;
    try {
      old.resize(entries_.size() * 2);
    } catch (const std::bad_alloc&) {
      slot_bits_ = kMaxSlotBits;
      return;
    }
    old.swap(entries_);
    ++slot_bits_;
    misses_ = 0;
    for (const Entry& entry : old) {
      if (entry.raw_size != 0) entries_[slot_of(key_of_entry(entry))] = entry;
    }
  }

  std::vector<Entry> entries_;
  unsigned slot_bits_ = kInitialSlotBits;
  std::size_t misses_ = 0;  // since the table last grew or was cleared
};

/// The calling thread's memo for the chain numbered `chain_id` (a number no
/// other chain of the process has): the one it used before, or a cleared
/// one that replaces the chain the thread used least recently. A thread keeps
/// a few, so that analyzers used by turns keep theirs.
TermMemo& thread_term_memo(std::uint64_t chain_id);

}  // namespace wordmill::detail
