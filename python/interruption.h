// Ctrl-C during a long call. The library's long loops ask the calling
// thread's interruption check now and then (analysis/interruption_internal.h);
// a call that can run long sets a SignalCheck for its length, which lets the
// interpreter run its signal handlers, at most every few tens of
// milliseconds, and stops the call when a handler raises (KeyboardInterrupt
// for SIGINT). The call then raises that exception, once its helper threads
// have left their work and are joined.
//
//   return interruptible([&] { return work_that_may_take_seconds(); });
#pragma once

#include <Python.h>
#include <pybind11/pybind11.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "analysis/interruption_internal.h"
#include "text_argument.h"

namespace wordmill::python {

// A text shorter than this is analyzed in a few milliseconds at most, well
// within the time a signal may wait: a single call sets no check for it.
inline constexpr std::size_t kInterruptibleTextBytes = 256 * 1024;

class SignalCheck final : public detail::InterruptionCheck {
 public:
  using Clock = std::chrono::steady_clock;

  // Asks the interpreter to run its signal handlers, taking the interpreter
  // lock if the thread has released it. Signal handlers run only in the
  // main thread, so elsewhere this finds nothing.
  void check() override {
    if (error_) throw detail::Interrupted();
    const Clock::time_point now = Clock::now();
    if (now < next_) return;
    next_ = now + kInterval;
    pybind11::gil_scoped_acquire lock;
    if (PyErr_CheckSignals() == 0) return;
    // Fetched rather than left set, so that the Python calls still made on
    // the way out (freeing results) run without an exception pending.
    error_.emplace();
    throw detail::Interrupted();
  }

  bool interrupted() const noexcept { return error_.has_value(); }

  // Raises what the signal handler raised. With the interpreter lock.
  [[noreturn]] void raise() const { throw *error_; }

 private:
  static constexpr std::chrono::milliseconds kInterval{20};

  Clock::time_point next_ = Clock::now();
  std::optional<pybind11::error_already_set> error_;
};

// body() with a SignalCheck on the calling thread, which holds the
// interpreter lock. Whatever the body throws once a signal handler has
// raised, the handler's exception is raised instead.
template <typename Body>
auto interruptible(Body&& body) -> decltype(body()) {
  SignalCheck check;
  detail::ScopedInterruptionCheck scope(check);
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      if (check.interrupted()) check.raise();
    } else {
      auto result = body();
      if (check.interrupted()) check.raise();
      return result;
    }
  } catch (...) {
    if (check.interrupted()) check.raise();
    throw;
  }
}

// The items as a new list of their registered class, asking the thread's
// check as it goes: a few million rules take a second to convert.
template <typename T>
pybind11::list interruptible_list(std::vector<T>&& items) {
  pybind11::list out(items.size());
  detail::InterruptionCountdown countdown;
  for (std::size_t i = 0; i < items.size(); ++i) {
    countdown.step();
    PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i),
                    pybind11::cast(std::move(items[i])).release().ptr());
  }
  return out;
}

// body() for a call on a str's text (immutable, unlike a bytearray's) or on
// a record of `size` parts: as interruptible runs it once it is long enough
// to take a while, as it is below that.
template <typename Body>
auto interruptible_for_length(std::size_t size, Body&& body) -> decltype(body()) {
  if (size < kInterruptibleTextBytes) return body();
  return interruptible(std::forward<Body>(body));
}
template <typename Body>
auto interruptible_for_length(std::string_view text, Body&& body) -> decltype(body()) {
  return interruptible_for_length(text.size(), std::forward<Body>(body));
}

// body(text) for a single call's text: as interruptible runs it for a text
// of at least kInterruptibleTextBytes, as it is for a shorter one.
template <typename Body>
auto interruptible_for(const TextArgument& text, Body&& body) -> decltype(body(text.view)) {
  if (text.view.size() < kInterruptibleTextBytes) return body(text.view);
  if (!text.resizable) return interruptible([&] { return body(text.view); });
  // The signal handlers are Python code, run while the bytes are viewed, and
  // may resize a bytearray.
  const std::string copy(text.view);
  return interruptible([&] { return body(std::string_view(copy)); });
}

}  // namespace wordmill::python
