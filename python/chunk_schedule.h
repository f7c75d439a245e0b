// Dividing a batch of items over the calling thread and helper threads:
// chunks claimed in input order, the first failing item kept, and helpers
// that are always joined. Under parallel_map (parallel_map.h), which the
// batch calls use to convert results while the helpers work, and used
// directly by the Arrow calls, which run without the interpreter lock
// throughout.
#pragma once

#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace wordmill::python {

// How one batch call divides its items into chunks, which chunks are claimed
// and finished, and which item failed first. The calling thread and its
// helpers share one; none of it touches Python.
class ChunkSchedule {
 public:
  ChunkSchedule(std::size_t count, std::size_t threads)
      : count_(count),
        // Small chunks balance texts of uneven length and let the calling
        // thread convert results soon after they are made; several items per
        // claim keep the shared counter out of the way of short texts.
        chunk_(std::clamp<std::size_t>(count / (threads * 16), 1, 64)),
        chunks_((count + chunk_ - 1) / chunk_),
        // Value-initialized: no chunk is finished yet.
        finished_(std::make_unique<std::atomic<bool>[]>(chunks_)),
        first_failure_(count) {}

  std::size_t chunks() const noexcept { return chunks_; }
  std::size_t chunk_of(std::size_t index) const noexcept { return index / chunk_; }
  std::size_t begin(std::size_t chunk) const noexcept { return chunk * chunk_; }
  std::size_t end(std::size_t chunk) const noexcept {
    return std::min(count_, (chunk + 1) * chunk_);
  }

  // Whether some thread has claimed the chunk (and so will finish it).
  bool claimed(std::size_t chunk) const noexcept {
    return chunk < next_.load(std::memory_order_relaxed);
  }

  // Claims the next chunk in input order; false once every chunk is claimed.
  bool claim(std::size_t& chunk) noexcept {
    chunk = next_.fetch_add(1, std::memory_order_relaxed);
    return chunk < chunks_;
  }

  // Publishes the chunk's results (and any failure among them) to the thread
  // that converts them.
  void finish(std::size_t chunk) noexcept {
    finished_[chunk].store(true, std::memory_order_release);
    finished_[chunk].notify_one();
  }
  bool finished(std::size_t chunk) const noexcept {
    return finished_[chunk].load(std::memory_order_acquire);
  }
  void wait(std::size_t chunk) const noexcept {
    finished_[chunk].wait(false, std::memory_order_acquire);
  }

  // Keeps the failure of the lowest index: that is the one the single calls,
  // made one after the other, would have raised.
  void fail(std::size_t index, std::exception_ptr error) noexcept {
    std::lock_guard<std::mutex> lock(failure_mutex_);
    if (index < first_failure_.load(std::memory_order_relaxed)) {
      first_failure_.store(index, std::memory_order_relaxed);
      failure_ = std::move(error);
    }
  }
  // An item above a known failure is never converted, so it need not run.
  // Items below it still run, as one of them may fail too.
  bool skips(std::size_t index) const noexcept {
    return index > first_failure_.load(std::memory_order_relaxed);
  }
  bool failed_at(std::size_t index) const noexcept {
    return index >= first_failure_.load(std::memory_order_relaxed);
  }
  std::exception_ptr failure() {
    std::lock_guard<std::mutex> lock(failure_mutex_);
    return failure_;
  }

 private:
  const std::size_t count_;
  const std::size_t chunk_;
  const std::size_t chunks_;
  std::atomic<std::size_t> next_{0};
  std::unique_ptr<std::atomic<bool>[]> finished_;
  std::atomic<std::size_t> first_failure_;
  std::mutex failure_mutex_;
  std::exception_ptr failure_;
};

using ItemWork = std::function<void(std::size_t)>;

// Runs the items of one claimed chunk and marks it finished, also when a
// failure cut it short: the converting thread waits for every chunk up to
// the failure, and must not wait forever for the one holding it.
inline void run_chunk(ChunkSchedule& schedule, std::size_t chunk, const ItemWork& work) noexcept {
  for (std::size_t i = schedule.begin(chunk); i < schedule.end(chunk); ++i) {
    if (schedule.skips(i)) break;
    try {
      work(i);
    } catch (...) {
      schedule.fail(i, std::current_exception());
    }
  }
  schedule.finish(chunk);
}

// The threads that help the calling thread with the library calls. They only
// claim and run chunks, never touch Python, and are joined before the batch
// call returns or raises. They count the time they spend on chunks, against
// which the calling thread weighs its own.
class Helpers {
 public:
  using Clock = std::chrono::steady_clock;

  Helpers(ChunkSchedule& schedule, const ItemWork& work, std::size_t helpers)
      : schedule_(schedule) {
    threads_.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t) {
      try {
        threads_.emplace_back([this, &schedule, &work]() noexcept {
          std::size_t chunk = 0;
          while (schedule.claim(chunk)) {
            const Clock::time_point start = Clock::now();
            run_chunk(schedule, chunk, work);
            busy_.fetch_add((Clock::now() - start).count(), std::memory_order_relaxed);
          }
        });
      } catch (const std::system_error&) {
        break;  // the threads that did start, and the calling one, share the work
      }
    }
    started_ = threads_.size();
  }

  Helpers(const Helpers&) = delete;
  Helpers& operator=(const Helpers&) = delete;

  std::size_t started() const noexcept { return started_; }
  // The time one helper has spent on chunks so far, on average.
  Clock::duration busy_each() const noexcept {
    return Clock::duration(busy_.load(std::memory_order_relaxed) /
                           static_cast<Clock::rep>(started_ == 0 ? 1 : started_));
  }

  // The caller has released the interpreter lock: a helper may still be in
  // the middle of a long text.
  void join() {
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

  // Only reached with helpers still running if something unforeseen was
  // thrown, where the lock is held; a std::thread destroyed unjoined would
  // end the process.
  ~Helpers() {
    if (threads_.empty()) return;
    schedule_.fail(0, nullptr);  // every remaining item is skipped
    pybind11::gil_scoped_release released;
    join();
  }

 private:
  ChunkSchedule& schedule_;
  std::vector<std::thread> threads_;
  std::size_t started_ = 0;
  std::atomic<Clock::rep> busy_{0};
};

// Runs every item on `threads` threads in all, the calling thread among
// them, and returns once all are joined. For callers that do not hold the
// interpreter lock and have nothing to convert meanwhile.
inline void run_all(ChunkSchedule& schedule, const ItemWork& work, std::size_t threads) {
  Helpers helpers(schedule, work, threads - 1);
  std::size_t chunk = 0;
  while (schedule.claim(chunk)) run_chunk(schedule, chunk, work);
  helpers.join();
}

}  // namespace wordmill::python
