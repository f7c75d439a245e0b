#include "analysis/interruption_internal.h"

namespace wordmill::detail {

namespace {
thread_local InterruptionCheck* current_check = nullptr;
}  // namespace

InterruptionCheck* current_interruption_check() noexcept { return current_check; }

ScopedInterruptionCheck::ScopedInterruptionCheck(InterruptionCheck& check) noexcept
    : previous_(current_check) {
  current_check = &check;
}

ScopedInterruptionCheck::~ScopedInterruptionCheck() { current_check = previous_; }

}  // namespace wordmill::detail
