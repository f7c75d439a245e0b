// Stopping a long call part way (not installed). A caller that can be asked
// to stop (the Python module, on Ctrl-C) sets a check on its thread for the
// length of one call; the library's long loops ask it now and then, and the
// check throws to end the call. Without a check nothing is asked.
//
//   class MyCheck final : public wordmill::detail::InterruptionCheck {
//     void check() override { if (asked_to_stop()) throw wordmill::detail::Interrupted(); }
//   };
//   MyCheck check;
//   wordmill::detail::ScopedInterruptionCheck scope(check);
//   analyzer.analyze_terms(huge_text);   // may throw Interrupted
//
// A loop asks through an InterruptionCountdown, which only every
// kStepsPerCheck steps looks for the thread's check: a step of a loop over
// words costs a few nanoseconds, and finding a thread-local variable in a
// shared library costs as much.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>

namespace wordmill::detail {

/// Thrown out of the library's loops when a check says the call is to stop.
class Interrupted : public std::exception {
 public:
  const char* what() const noexcept override { return "interrupted"; }
};

/// What a thread asks, now and then, whether the call it works for is to
/// stop: check() throws (Interrupted, or an exception of its own) to stop it.
class InterruptionCheck {
 public:
  virtual void check() = 0;

 protected:
  InterruptionCheck() = default;
  InterruptionCheck(const InterruptionCheck&) = default;
  InterruptionCheck& operator=(const InterruptionCheck&) = default;
  ~InterruptionCheck() = default;
};

/// The calling thread's check, or nullptr.
InterruptionCheck* current_interruption_check() noexcept;

/// Asks the calling thread's check, if it has one.
inline void check_interruption() {
  if (InterruptionCheck* check = current_interruption_check()) check->check();
}

/// Sets the calling thread's check for the scope's lifetime, and then puts
/// back the one it replaced.
class ScopedInterruptionCheck {
 public:
  explicit ScopedInterruptionCheck(InterruptionCheck& check) noexcept;
  ~ScopedInterruptionCheck();
  ScopedInterruptionCheck(const ScopedInterruptionCheck&) = delete;
  ScopedInterruptionCheck& operator=(const ScopedInterruptionCheck&) = delete;

 private:
  InterruptionCheck* previous_;
};

/// Steps of a loop between two questions to the thread's check: a loop over
/// the words of a text asks about every few thousand words, a tenth of a
/// millisecond of work or less.
inline constexpr std::uint32_t kStepsPerCheck = 4096;

/// Counts a loop's steps and asks the thread's check at every kStepsPerCheck.
class InterruptionCountdown {
 public:
  void step() {
    if (--left_ == 0) [[unlikely]] {
      left_ = kStepsPerCheck;
      check_interruption();
    }
  }

  /// Counts `steps` steps at once, for a step of a loop whose cost varies
  /// with what it covers: one segment of a text may be a million marks long,
  /// and counted as one step, a few thousand of them would run for minutes
  /// between two questions.
  void advance(std::size_t steps) {
    if (steps >= left_) [[unlikely]] {
      left_ = kStepsPerCheck;
      check_interruption();
      return;
    }
    left_ -= static_cast<std::uint32_t>(steps);
  }

 private:
  std::uint32_t left_ = kStepsPerCheck;
};

}  // namespace wordmill::detail
