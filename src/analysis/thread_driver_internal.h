// Running the items [0, count) of one call on several threads (not
// installed): the calling thread and helper threads claim chunks of items in
// input order, the failure of the lowest failing item is the one the call
// throws, and no helper outlives the call. Nothing here touches Python.
//
//   using namespace wordmill::detail;
//   // Each item's result, handed over on the calling thread in input order:
//   map_in_order<std::string>(count, threads, [&](std::size_t i) { return make(i); },
//                             [&](std::size_t i, std::string&& made) { keep(i, made); });
//   // One partial result per thread, merged once every item has run:
//   Counts total = accumulate_per_thread<Counts>(count, threads,
//       [&](Counts& counts, std::size_t i) { counts.add(i); },
//       [](Counts& into, Counts& from) { into.merge(from); });
//   // The bare schedule, for work that puts each item's output in place itself:
//   ChunkSchedule schedule(count, threads);
//   run_all(schedule, [&](std::size_t i, std::size_t /*worker*/) { write(i); });
//   if (schedule.failed()) std::rethrow_exception(schedule.failure());
//
// `threads` is always the number asked for; ChunkSchedule turns it into the
// number run with thread_count.
//
// A call can be stopped part way (interruption_internal.h): the calling
// thread asks its own check while it waits for helpers, as well as wherever
// the work asks; the helpers' check is the schedule's stop, which the first
// Interrupted of any thread sets, so that every thread leaves its item within
// a few thousand words and the call throws soon after.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <concepts>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/interruption_internal.h"
#include "analysis/usable_cores_internal.h"

namespace wordmill::detail {

/// How many threads a request may have at most, per core the process may use.
inline constexpr std::size_t kThreadsPerCore = 4;

/// The number of threads, the calling one among them, that a call over
/// `items` items runs on when `requested` are asked for on a machine of
/// `cores` cores: 0 asks for one per core; no request gets more than
/// kThreadsPerCore times the cores, nor more than the items. Never 0: with no
/// items the calling thread alone has nothing to do.
//
// The work is bound by the processor, so threads beyond the cores only take
// turns on them, and each costs memory of its own: a stack, the ICU break
// iterator and transliterator it makes on first use, its term memos, and a
// counting call's table of every distinct term it met. A request of
// hundreds would start hundreds. A few per core are still run as asked: a
// count chosen for another machine, or a test of the threaded paths on a
// small one, then divides the work as it says.
constexpr std::size_t thread_count(std::size_t requested, std::size_t items,
                                   std::size_t cores) noexcept {
  cores = std::max<std::size_t>(cores, 1);
  const std::size_t most = cores <= std::numeric_limits<std::size_t>::max() / kThreadsPerCore
                               ? cores * kThreadsPerCore
                               : std::numeric_limits<std::size_t>::max();
  const std::size_t wanted = requested == 0 ? cores : std::min(requested, most);
  return std::max<std::size_t>(1, std::min(wanted, items));
}

/// thread_count on the cores this process may use (usable_cores).
inline std::size_t thread_count(std::size_t requested, std::size_t items) noexcept {
  return thread_count(requested, items, usable_cores());
}

/// How long the calling thread waits for a helper's chunk before it asks its
/// interruption check again.
inline constexpr std::chrono::milliseconds kInterruptionPollInterval{20};

/// How one call divides its items into chunks, which chunks are claimed and
/// finished, and which item failed first. The calling thread and its helpers
/// share one.
class ChunkSchedule {
 public:
  /// `count` items for `requested_threads` threads (see thread_count).
  ChunkSchedule(std::size_t count, std::size_t requested_threads)
      : count_(count),
        threads_(thread_count(requested_threads, count)),
        // Small chunks balance texts of uneven length and let the calling
        // thread hand results over soon after they are made; several items
        // per claim keep the shared counter out of the way of short texts.
        chunk_(std::clamp<std::size_t>(count / (threads_ * 16), 1, 64)),
        chunks_((count + chunk_ - 1) / chunk_),
        // Value-initialized: no chunk is finished yet.
        finished_(std::make_unique<std::atomic<bool>[]>(chunks_)),
        first_failure_(count) {}

  /// The threads the items run on, the calling one among them.
  std::size_t threads() const noexcept { return threads_; }
  std::size_t chunks() const noexcept { return chunks_; }
  std::size_t chunk_of(std::size_t index) const noexcept { return index / chunk_; }
  std::size_t begin(std::size_t chunk) const noexcept { return chunk * chunk_; }
  std::size_t end(std::size_t chunk) const noexcept {
    return std::min(count_, (chunk + 1) * chunk_);
  }

  /// Whether some thread has claimed the chunk (and so will finish it).
  bool claimed(std::size_t chunk) const noexcept {
    return chunk < next_.load(std::memory_order_relaxed);
  }

  /// Claims the next chunk in input order; false once every chunk is claimed.
  bool claim(std::size_t& chunk) noexcept {
    chunk = next_.fetch_add(1, std::memory_order_relaxed);
    return chunk < chunks_;
  }

  /// Publishes the chunk's results (and any failure among them) to the
  /// thread that takes them.
  void finish(std::size_t chunk) noexcept {
    finished_[chunk].store(true, std::memory_order_release);
    {
      // Taken so that a waiter between its test and its sleep cannot miss
      // the notification.
      std::lock_guard<std::mutex> lock(finish_mutex_);
      ++finished_count_;
    }
    chunk_finished_.notify_all();
  }
  bool finished(std::size_t chunk) const noexcept {
    return finished_[chunk].load(std::memory_order_acquire);
  }
  /// Waits until the chunk is finished, asking the calling thread's
  /// interruption check in between, which may throw.
  void wait(std::size_t chunk) {
    wait_until([&] { return finished(chunk); });
  }
  /// Waits until every chunk is finished, asking as wait does.
  void wait_all() {
    wait_until([&] { return finished_count_ == chunks_; });
  }

  /// Records that item `index` failed with `error`.
  // Keeps the failure of the lowest index: that is the one the single calls,
  // made one after the other, would have thrown.
  void fail(std::size_t index, std::exception_ptr error) noexcept {
    std::lock_guard<std::mutex> lock(failure_mutex_);
    if (index < first_failure_.load(std::memory_order_relaxed)) {
      first_failure_.store(index, std::memory_order_relaxed);
      failure_ = std::move(error);
    }
  }
  /// Whether item `index` need not run.
  // An item above a known failure is never handed over, so it need not run.
  // Items below it still run, as one of them may fail too, unless the call
  // is stopping (see run_chunk).
  bool skips(std::size_t index) const noexcept {
    return index > first_failure_.load(std::memory_order_relaxed);
  }
  /// Asks every thread to leave the call: no item starts any more, and
  /// an item running asks the helpers' check, which then throws Interrupted.
  void stop() noexcept { stopping_.store(true, std::memory_order_relaxed); }
  bool stopping() const noexcept { return stopping_.load(std::memory_order_relaxed); }
  /// Whether item `index` or one before it failed.
  bool failed_at(std::size_t index) const noexcept {
    return index >= first_failure_.load(std::memory_order_relaxed);
  }
  /// Whether any item failed.
  bool failed() const noexcept { return first_failure_.load(std::memory_order_relaxed) < count_; }
  /// The failure of the lowest failing item.
  std::exception_ptr failure() {
    std::lock_guard<std::mutex> lock(failure_mutex_);
    return failure_;
  }

 private:
  template <typename Done>
  void wait_until(Done done) {
    while (true) {
      {
        std::unique_lock<std::mutex> lock(finish_mutex_);
        if (chunk_finished_.wait_for(lock, kInterruptionPollInterval, done)) return;
      }
      check_interruption();
    }
  }

  const std::size_t count_;
  const std::size_t threads_;
  const std::size_t chunk_;
  const std::size_t chunks_;
  std::atomic<std::size_t> next_{0};
  std::unique_ptr<std::atomic<bool>[]> finished_;
  std::atomic<std::size_t> first_failure_;
  std::mutex failure_mutex_;
  std::exception_ptr failure_;
  std::atomic<bool> stopping_{false};
  std::mutex finish_mutex_;
  std::condition_variable chunk_finished_;
  std::size_t finished_count_ = 0;  // guarded by finish_mutex_
};

/// The helpers' interruption check: whether their call is stopping.
class ScheduleStopCheck final : public InterruptionCheck {
 public:
  explicit ScheduleStopCheck(const ChunkSchedule& schedule) noexcept : schedule_(schedule) {}
  void check() override {
    if (schedule_.stopping()) throw Interrupted();
  }

 private:
  const ChunkSchedule& schedule_;
};

/// The work of one item: work(item, worker). `worker` numbers the threads of
/// one call from 0, the calling thread, to threads() - 1, so that each may
/// keep results of its own.
// A type of its own rather than a std::function: an item may be a text of a
// few bytes, and the work is then inlined into the loop over the chunk.
template <typename Work>
concept ItemWork = std::invocable<const Work&, std::size_t, std::size_t>;

/// Runs the items of one claimed chunk and marks it finished, also when a
/// failure cut it short. Every item of a finished chunk below the first
/// failure has its result made.
// The thread taking results waits for every chunk up to the failure, and
// must not wait forever for the one holding it.
template <ItemWork Work>
void run_chunk(ChunkSchedule& schedule, std::size_t chunk, const Work& work,
               std::size_t worker) noexcept {
  for (std::size_t i = schedule.begin(chunk); i < schedule.end(chunk); ++i) {
    if (schedule.skips(i)) break;
    if (schedule.stopping()) {
      // The item that stopped the call may lie in a later chunk than this
      // one, which another thread ran: an item left here without a result
      // counts as interrupted itself, or the thread taking results in order
      // would take the ones never made, below the recorded failure.
      schedule.fail(i, std::make_exception_ptr(Interrupted()));
      break;
    }
    try {
      // Once a chunk: its items may be too short for the work to ask.
      if (i == schedule.begin(chunk)) check_interruption();
      work(i, worker);
    } catch (const Interrupted&) {
      schedule.stop();
      schedule.fail(i, std::current_exception());
    } catch (...) {
      schedule.fail(i, std::current_exception());
    }
  }
  schedule.finish(chunk);
}

/// The threads that help the calling thread: they claim and run chunks until
/// none is left, and are joined before the call returns or throws. They
/// count the time they spend on chunks, against which a calling thread with
/// other work to do weighs its own.
class HelperThreads {
 public:
  using Clock = std::chrono::steady_clock;

  /// Starts up to `helpers` threads, workers 1 to `helpers`.
  template <ItemWork Work>
  HelperThreads(ChunkSchedule& schedule, const Work& work, std::size_t helpers)
      : schedule_(schedule) {
    threads_.reserve(helpers);
    for (std::size_t worker = 1; worker <= helpers; ++worker) {
      try {
        threads_.emplace_back([this, &schedule, &work, worker]() noexcept {
          ScheduleStopCheck stop_check(schedule);
          ScopedInterruptionCheck scope(stop_check);
          std::size_t chunk = 0;
          while (schedule.claim(chunk)) {
            const Clock::time_point start = Clock::now();
            run_chunk(schedule, chunk, work, worker);
            busy_.fetch_add((Clock::now() - start).count(), std::memory_order_relaxed);
          }
        });
      } catch (const std::system_error&) {
        break;  // the threads that did start, and the calling one, share the work
      }
    }
    started_ = threads_.size();
  }

  HelperThreads(const HelperThreads&) = delete;
  HelperThreads& operator=(const HelperThreads&) = delete;

  /// How many helpers did start.
  std::size_t started() const noexcept { return started_; }
  /// The time one helper has spent on chunks so far, on average.
  Clock::duration busy_each() const noexcept {
    return Clock::duration(busy_.load(std::memory_order_relaxed) /
                           static_cast<Clock::rep>(started_ == 0 ? 1 : started_));
  }

  /// Waits for every helper. A caller holding a lock others need releases it
  /// first: a helper may still be in the middle of a long item.
  void join() {
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

  // Only reached with helpers still running if the calling thread was
  // interrupted while it waited, or something unforeseen was thrown: a
  // std::thread destroyed unjoined would end the process. Stopping lets the
  // helpers leave their items soon; they take no lock, so joining cannot
  // wait on whatever the unwinding thread holds.
  ~HelperThreads() {
    if (threads_.empty()) return;
    schedule_.stop();
    join();
  }

 private:
  ChunkSchedule& schedule_;
  std::vector<std::thread> threads_;
  std::size_t started_ = 0;
  std::atomic<Clock::rep> busy_{0};
};

/// Runs every item on schedule.threads() threads in all, the calling thread
/// among them, and returns once all are joined. Failures stay in `schedule`.
template <ItemWork Work>
void run_all(ChunkSchedule& schedule, const Work& work) {
  HelperThreads helpers(schedule, work, schedule.threads() - 1);
  std::size_t chunk = 0;
  while (schedule.claim(chunk)) run_chunk(schedule, chunk, work, 0);
  schedule.wait_all();
  helpers.join();
}

/// One slot per item for its result.
// A slot is raw storage until the thread that runs the item makes the result
// there: the slots of a large call (a hundred megabytes for a million short
// texts) are then neither cleared beforehand by the calling thread alone nor
// all first touched by it. A result is moved out as it is handed over;
// whatever was made and not handed over, when a failure cut the call short,
// goes with the slots.
template <typename Result>
class ResultSlots {
 public:
  explicit ResultSlots(std::size_t count)
      : storage_(std::make_unique_for_overwrite<Storage[]>(count)),
        made_(std::make_unique<bool[]>(count)),
        count_(count) {}
  ResultSlots(const ResultSlots&) = delete;
  ResultSlots& operator=(const ResultSlots&) = delete;
  ~ResultSlots() {
    for (std::size_t i = 0; i < count_; ++i) {
      if (made_[i]) at(i)->~Result();
    }
  }

  void make(std::size_t i, Result&& result) {
    new (storage_[i].bytes) Result(std::move(result));
    made_[i] = true;
  }

  Result take(std::size_t i) {
    Result result(std::move(*at(i)));
    at(i)->~Result();
    made_[i] = false;
    return result;
  }

 private:
  struct Storage {
    alignas(Result) std::byte bytes[sizeof(Result)];
  };

  Result* at(std::size_t i) noexcept {
    return std::launder(reinterpret_cast<Result*>(storage_[i].bytes));
  }

  std::unique_ptr<Storage[]> storage_;
  std::unique_ptr<bool[]> made_;
  std::size_t count_;
};

/// The calling thread's share of an ordered map's items.
// It alone hands results over, and that can cost as much as making them (a
// million short texts make a million Python lists): if it also ran as many
// chunks as a helper, the helpers would finish first and leave it handing
// over alone. So it runs a chunk only while it has been no busier than a
// helper, and otherwise waits for the chunk it hands over next.
class CallingThreadShare {
 public:
  explicit CallingThreadShare(const HelperThreads& helpers) noexcept : helpers_(helpers) {}

  void add(HelperThreads::Clock::duration busy) noexcept { busy_ += busy; }
  bool runs_chunks() const noexcept {
    return helpers_.started() == 0 || busy_ <= helpers_.busy_each();
  }

 private:
  const HelperThreads& helpers_;
  HelperThreads::Clock::duration busy_{0};
};

/// Runs chunks on the calling thread while it has its share to run, until
/// chunk `due`, the one handed over next, is finished; otherwise, and once
/// every chunk is claimed, waits for that chunk instead. A chunk no thread
/// has claimed yet it claims itself.
template <ItemWork Work>
void work_until_deliverable(ChunkSchedule& schedule, std::size_t due, const Work& work,
                            CallingThreadShare& share) {
  std::size_t chunk = 0;
  while (!schedule.finished(due)) {
    if ((schedule.claimed(due) && !share.runs_chunks()) || !schedule.claim(chunk)) {
      schedule.wait(due);
      return;
    }
    const HelperThreads::Clock::time_point start = HelperThreads::Clock::now();
    run_chunk(schedule, chunk, work, 0);
    share.add(HelperThreads::Clock::now() - start);
  }
}

/// Hands the results of finished chunks from `due` on to `deliver`, in input
/// order. Stops at the first failing item, a failed operation or a failed
/// delivery, recording the latter; returns false then.
template <typename Result, typename Deliver>
bool deliver_finished(ChunkSchedule& schedule, ResultSlots<Result>& results, std::size_t& due,
                      Deliver& deliver) {
  for (; due < schedule.chunks() && schedule.finished(due); ++due) {
    for (std::size_t i = schedule.begin(due); i < schedule.end(due); ++i) {
      // Every item before i was delivered, so no failure lies below i: this
      // is item i's own operation failing.
      if (schedule.failed_at(i)) return false;
      try {
        deliver(i, results.take(i));
      } catch (...) {
        schedule.fail(i, std::current_exception());
        return false;
      }
    }
  }
  return true;
}

/// Runs a step as it is: for callers that hold no lock the helpers wait on.
struct RunHere {
  template <typename Step>
  void operator()(Step&& step) const {
    step();
  }
};

/// map_in_order on the calling thread alone: chunk by chunk, each chunk's
/// results made in a stretch of `released` and delivered after it, with the
/// schedule's chunk size and a check of interruption at each chunk's start.
// A call on one thread needs neither the schedule's shared counters nor a
// slot for every item: the results of one chunk are all that is ever held,
// where a slot per item is a hundred bytes or more of fresh memory for each
// text of the call, which for a million short texts costs as much as
// analyzing them.
template <typename Result, typename Operation, typename Deliver, typename Released>
void map_alone(std::size_t count, Operation& operation, Deliver& deliver, Released& released) {
  const std::size_t chunk = std::clamp<std::size_t>(count / 16, 1, 64);
  ResultSlots<Result> results(chunk);
  for (std::size_t begin = 0; begin < count; begin += chunk) {
    const std::size_t end = std::min(count, begin + chunk);
    std::size_t made = begin;
    std::exception_ptr failure;
    released([&] {
      try {
        check_interruption();
        for (; made < end; ++made) results.make(made - begin, operation(made));
      } catch (...) {
        failure = std::current_exception();
      }
    });
    for (std::size_t i = begin; i < made; ++i) deliver(i, results.take(i - begin));
    if (failure) std::rethrow_exception(failure);
  }
}

/// deliver(i, operation(i)) for every item i in [0, count), in input order.
///
/// `operation(i)` gives the Result of item i, on any of `threads` threads
/// (see thread_count) at once; the calling thread is one of them. `deliver`
/// runs on the calling thread only, between its chunks, as soon as the
/// results up to one are made, so that handing over overlaps with the
/// helpers' operations instead of following all of them. `released(step)`
/// runs each stretch in which the calling thread makes results or waits:
/// a caller holding a lock runs `step` with it released there, and holds it
/// around `deliver`.
///
/// If an operation or a delivery throws, the call throws the exception of
/// the lowest such item, after every helper is joined; the items before it
/// were delivered, none after it is.
template <typename Result, typename Operation, typename Deliver, typename Released = RunHere>
void map_in_order(std::size_t count, std::size_t threads, Operation&& operation, Deliver&& deliver,
                  Released&& released = {}) {
  if (count == 0) return;
  if (thread_count(threads, count) == 1) {
    map_alone<Result>(count, operation, deliver, released);
    return;
  }
  ResultSlots<Result> results(count);
  ChunkSchedule schedule(count, threads);
  const auto work = [&](std::size_t i, std::size_t) { results.make(i, operation(i)); };

  HelperThreads helpers(schedule, work, schedule.threads() - 1);
  CallingThreadShare share(helpers);
  std::size_t due = 0;  // the first chunk not yet delivered
  bool delivered = true;
  while (delivered && due < schedule.chunks()) {
    released([&] { work_until_deliverable(schedule, due, work, share); });
    const HelperThreads::Clock::time_point start = HelperThreads::Clock::now();
    delivered = deliver_finished(schedule, results, due, deliver);
    share.add(HelperThreads::Clock::now() - start);
  }
  // Every item below the failure was delivered, so what still runs is not
  // needed.
  if (!delivered) schedule.stop();
  released([&] { helpers.join(); });
  if (!delivered) std::rethrow_exception(schedule.failure());
}

/// add(partial, i) for every item i in [0, count), each thread adding into
/// a Partial of its own, and the partials merged with merge(into, from) once
/// every item has run; returns the merged one.
///
/// Runs on `threads` threads (see thread_count), the calling thread among
/// them. If an `add` throws, the call throws the exception of the lowest
/// such item and merges nothing.
template <typename Partial, typename Add, typename Merge>
Partial accumulate_per_thread(std::size_t count, std::size_t threads, Add&& add, Merge&& merge) {
  // Each partial is written by its thread at every item, beside the others
  // being written by theirs.
  struct alignas(64) OwnLine {
    Partial partial;
  };
  ChunkSchedule schedule(count, threads);
  std::vector<OwnLine> partials(schedule.threads());
  const auto work = [&](std::size_t i, std::size_t worker) { add(partials[worker].partial, i); };
  run_all(schedule, work);
  if (schedule.failed()) std::rethrow_exception(schedule.failure());
  Partial& total = partials.front().partial;
  for (std::size_t t = 1; t < partials.size(); ++t) {
    merge(total, partials[t].partial);
    partials[t].partial = Partial();  // its memory is not needed any longer
  }
  return std::move(total);
}

}  // namespace wordmill::detail
