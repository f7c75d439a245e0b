#include <array>
#include <cstdint>
#include <memory>

#include "analysis/term_memo_internal.h"

namespace wordmill::detail {

TermMemo& thread_term_memo(std::uint64_t chain_id) {
  struct Held {
    std::uint64_t chain_id = 0;
    std::uint64_t last_used = 0;
    std::unique_ptr<TermMemo> memo;
  };
  // The tables themselves are made on the heap when first needed, so that a
  // thread that never analyzes carries none of them in its own storage.
  thread_local std::array<Held, 3> held;
  thread_local std::uint64_t clock = 0;
  ++clock;
  Held* oldest = &held[0];
  for (Held& h : held) {
    if (h.memo && h.chain_id == chain_id) {
      h.last_used = clock;
      return *h.memo;
    }
    if (h.last_used < oldest->last_used) oldest = &h;
  }
  if (oldest->memo) {
    oldest->memo->clear();
  } else {
    oldest->memo = std::make_unique<TermMemo>();
  }
  oldest->chain_id = chain_id;
  oldest->last_used = clock;
  return *oldest->memo;
}

}  // namespace wordmill::detail
