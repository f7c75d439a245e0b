// The library's thread driver: every item runs once, results come back in
// input order, the exception of the first failing item reaches the caller,
// and a request for threads is bounded by the items and the cores. Built into
// concurrency_tests, the program that runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "analysis/thread_driver_internal.h"

namespace {

using namespace wordmill::detail;

constexpr std::size_t kHuge = std::numeric_limits<std::size_t>::max();

// Long enough to live on the heap, so that a result made or freed twice, or
// lost, shows under the sanitizers.
std::string result_of(std::size_t i) { return "result of item " + std::to_string(i) + "!!!!!!!!"; }

std::vector<std::size_t> first_items(std::size_t count) {
  std::vector<std::size_t> items(count);
  std::iota(items.begin(), items.end(), std::size_t{0});
  return items;
}

std::set<std::size_t> every_item(std::size_t count) {
  const std::vector<std::size_t> items = first_items(count);
  return {items.begin(), items.end()};
}

struct Shape {
  std::size_t count;
  std::size_t threads;  // as asked for
};

const Shape kShapes[] = {
    {0, 0},        // no items
    {0, 4},        // no items, threads asked for
    {1, 0},        // one item
    {1, 8},        // one item, threads asked for
    {3, 8},        // fewer items than threads
    {7, 64},       // fewer items than threads, beyond the cores
    {100, 2},      // a few items per chunk
    {1000, 1},     // the calling thread alone
    {5000, 0},     // many, one thread per core
    {5000, 3},     // many
    {20000, 4},    // many more
    {3000, 3000},  // far more threads than cores
};

std::string describe(const Shape& shape) {
  return std::to_string(shape.count) + " items on " + std::to_string(shape.threads) + " threads";
}

TEST(ThreadCount, BoundsTheRequestByItemsAndCores) {
  struct Case {
    std::size_t requested;
    std::size_t items;
    std::size_t cores;
    std::size_t expected;
  };
  const Case cases[] = {
      {0, 100, 8, 8},          // one per core
      {0, 100, 0, 1},          // a machine that reports no cores gets one
      {0, 3, 8, 3},            // never more than the items
      {0, 0, 8, 1},            // no items: the calling thread alone
      {1, 100, 8, 1},          // as asked
      {6, 100, 2, 6},          // more than the cores, within the bound
      {8, 100, 2, 8},          // at the bound
      {9, 100, 2, 8},          // beyond it
      {3000, 3000, 2, 8},      // far beyond it
      {5, 3, 8, 3},            // more than the items
      {kHuge, kHuge, 16, 64},  // huge
      {kHuge, kHuge, kHuge, kHuge},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(thread_count(c.requested, c.items, c.cores), c.expected)
        << c.requested << " asked for " << c.items << " items on " << c.cores << " cores";
  }
}

TEST(ThreadCount, UsesTheCoresThisProcessMayUse) {
  const std::size_t cores = usable_cores();
  EXPECT_EQ(thread_count(0, kHuge), cores);
  EXPECT_EQ(thread_count(kHuge, kHuge), 4 * cores);
  EXPECT_EQ(ChunkSchedule(3000, 3000).threads(), std::min<std::size_t>(3000, 4 * cores));
}

TEST(ChunkSchedule, KeepsTheFailureOfTheLowestItemWhateverTheOrderOfFailing) {
  struct Case {
    std::vector<std::size_t> failing;  // in the order they fail
    std::size_t lowest;
  };
  const Case cases[] = {
      {{10}, 10}, {{10, 700}, 10}, {{700, 10}, 10}, {{700, 10, 500}, 10}, {{0, 999}, 0},
  };
  for (const Case& c : cases) {
    ChunkSchedule schedule(1000, 4);
    for (const std::size_t i : c.failing) {
      schedule.fail(i, std::make_exception_ptr(std::runtime_error("item " + std::to_string(i))));
    }
    EXPECT_TRUE(schedule.failed());
    try {
      std::rethrow_exception(schedule.failure());
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), "item " + std::to_string(c.lowest));
    }
    // Items below the failure still run, as one of them may fail too.
    EXPECT_FALSE(schedule.skips(c.lowest));
    EXPECT_TRUE(schedule.skips(c.lowest + 1));
    EXPECT_TRUE(schedule.failed_at(c.lowest));
    if (c.lowest > 0) {
      EXPECT_FALSE(schedule.failed_at(c.lowest - 1));
    }
  }
}

TEST(RunAll, RunsEveryItemOnceOnTheThreadsOfTheSchedule) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(describe(shape));
    ChunkSchedule schedule(shape.count, shape.threads);
    const auto runs = std::make_unique<std::atomic<int>[]>(shape.count);
    std::vector<std::size_t> worker_of(shape.count);
    run_all(schedule, [&](std::size_t i, std::size_t worker) {
      runs[i].fetch_add(1, std::memory_order_relaxed);
      worker_of[i] = worker;
    });
    EXPECT_FALSE(schedule.failed());
    for (std::size_t i = 0; i < shape.count; ++i) {
      ASSERT_EQ(runs[i].load(), 1) << "item " << i;
      ASSERT_LT(worker_of[i], schedule.threads()) << "item " << i;
    }
  }
}

TEST(MapInOrder, DeliversEveryResultInInputOrder) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(describe(shape));
    std::vector<std::size_t> delivered;
    std::vector<std::string> results;
    map_in_order<std::string>(shape.count, shape.threads, result_of,
                              [&](std::size_t i, std::string&& result) {
                                delivered.push_back(i);
                                results.push_back(std::move(result));
                              });
    EXPECT_EQ(delivered, first_items(shape.count));
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < shape.count; ++i) expected.push_back(result_of(i));
    EXPECT_EQ(results, expected);
  }
}

struct Failures {
  const char* name;
  std::size_t count;
  std::size_t threads;
  std::set<std::size_t> failing;           // items whose operation throws
  std::optional<std::size_t> undelivered;  // the item whose delivery throws
  std::string expected;                    // the message the caller gets
};

const Failures kFailures[] = {
    {"the only item", 1, 1, {0}, {}, "item 0"},
    {"the last item", 1000, 4, {999}, {}, "item 999"},
    {"fewer items than threads", 3, 8, {2}, {}, "item 2"},
    {"two items: the first wins", 1000, 4, {10, 700}, {}, "item 10"},
    {"two items on one thread", 1000, 1, {900, 500}, {}, "item 500"},
    {"every item", 200, 3, every_item(200), {}, "item 0"},
    {"a delivery before a failing item", 1000, 4, {700}, 10, "delivery of item 10"},
    {"a delivery after a failing item", 1000, 4, {10}, 700, "item 10"},
    {"a delivery before a failing item on one thread", 1000, 1, {700}, 10, "delivery of item 10"},
    {"a delivery after a failing item on one thread", 1000, 1, {10}, 700, "item 10"},
    {"a delivery and a failing item of one chunk", 1000, 1, {12}, 11, "delivery of item 11"},
    {"a failing item in the chunk of a delivery", 1000, 1, {11}, 12, "item 11"},
};

TEST(MapInOrder, ThrowsTheFirstFailureAfterDeliveringTheItemsBeforeIt) {
  for (const Failures& failures : kFailures) {
    SCOPED_TRACE(failures.name);
    std::vector<std::size_t> delivered;
    const auto operation = [&](std::size_t i) {
      if (failures.failing.contains(i)) throw std::runtime_error("item " + std::to_string(i));
      return result_of(i);
    };
    const auto deliver = [&](std::size_t i, std::string&&) {
      if (i == failures.undelivered) {
        throw std::runtime_error("delivery of item " + std::to_string(i));
      }
      delivered.push_back(i);
    };
    try {
      map_in_order<std::string>(failures.count, failures.threads, operation, deliver);
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), failures.expected);
    }
    const std::size_t first =
        std::min(*failures.failing.begin(), failures.undelivered.value_or(failures.count));
    EXPECT_EQ(delivered, first_items(first));
  }
}

TEST(MapInOrder, ReleasesAroundTheStepsThatMakeResults) {
  // As the Python bindings release the interpreter lock: `deliver` never
  // runs inside a released stretch, and no result is made outside one.
  for (const std::size_t threads : {1, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    bool released = false;
    std::size_t stretches = 0;
    std::vector<std::size_t> delivered;
    map_in_order<std::string>(
        500, threads,
        [&](std::size_t i) {
          // Helpers make results while the calling thread delivers.
          if (threads == 1) {
            EXPECT_TRUE(released) << "item " << i;
          }
          return result_of(i);
        },
        [&](std::size_t i, std::string&&) {
          EXPECT_FALSE(released) << "item " << i;
          delivered.push_back(i);
        },
        [&](auto&& step) {
          released = true;
          ++stretches;
          step();
          released = false;
        });
    EXPECT_EQ(delivered, first_items(500));
    // One thread delivers after each chunk: 500 items are chunks of 31.
    EXPECT_GE(stretches, threads == 1 ? 17u : 1u);
  }
}

TEST(AccumulatePerThread, MergesWhatEveryThreadAdded) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(describe(shape));
    std::vector<std::size_t> total = accumulate_per_thread<std::vector<std::size_t>>(
        shape.count, shape.threads,
        [](std::vector<std::size_t>& items, std::size_t i) { items.push_back(i); },
        [](std::vector<std::size_t>& into, const std::vector<std::size_t>& from) {
          into.insert(into.end(), from.begin(), from.end());
        });
    std::sort(total.begin(), total.end());
    EXPECT_EQ(total, first_items(shape.count));
  }
}

TEST(AccumulatePerThread, ThrowsTheFirstFailure) {
  for (const Failures& failures : kFailures) {
    if (failures.undelivered) continue;  // nothing is delivered here
    SCOPED_TRACE(failures.name);
    bool merged = false;
    try {
      accumulate_per_thread<std::size_t>(
          failures.count, failures.threads,
          [&](std::size_t& sum, std::size_t i) {
            if (failures.failing.contains(i)) throw std::runtime_error("item " + std::to_string(i));
            sum += i;
          },
          [&](std::size_t&, std::size_t) { merged = true; });
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), failures.expected);
    }
    EXPECT_FALSE(merged);
  }
}

// A calling thread's check that asks for the call to stop once `after` items
// have started, as the Python module's check does once Ctrl-C is pressed.
class StopAfter final : public InterruptionCheck {
 public:
  explicit StopAfter(const std::atomic<std::size_t>& started, std::size_t after)
      : started_(started), after_(after) {}
  void check() override {
    ++checks_;
    if (started_.load() >= after_) throw Interrupted();
  }
  std::size_t checks() const { return checks_; }

 private:
  const std::atomic<std::size_t>& started_;
  std::size_t after_;
  std::size_t checks_ = 0;
};

// An item that runs until its thread's check stops it, as a long text does:
// it asks the way the word loops ask.
void run_until_stopped(std::atomic<std::size_t>& started) {
  ++started;
  InterruptionCountdown countdown;
  while (true) {
    countdown.step();
    std::this_thread::yield();
  }
}

TEST(Interruption, StopsEveryThreadOfAMapInOrderAndThrowsInterrupted) {
  for (const std::size_t threads : {1, 2, 4}) {
    std::atomic<std::size_t> started{0};
    StopAfter check(started, 1);
    ScopedInterruptionCheck scope(check);
    std::size_t delivered = 0;
    EXPECT_THROW(map_in_order<int>(
                     1000, threads,
                     [&](std::size_t) {
                       run_until_stopped(started);
                       return 0;
                     },
                     [&](std::size_t, int&&) { ++delivered; }),
                 Interrupted)
        << threads << " threads";
    EXPECT_EQ(delivered, 0u);
    EXPECT_LE(started.load(), threads) << "no item starts once the call is stopping";
  }
}

// The item that stops the call lies in a later chunk than one another thread
// is still running: that thread leaves its chunk at the next item, and none
// of the items it left may be handed over, as their results were never made.
TEST(Interruption, HandsOverNoResultThatAStoppedChunkLeftUnmade) {
  constexpr std::size_t kCount = 128;  // chunks of 4 on two threads
  ASSERT_EQ(ChunkSchedule(kCount, 2).begin(1), 4u);
  std::unique_ptr<std::atomic<bool>[]> made = std::make_unique<std::atomic<bool>[]>(kCount);
  std::atomic<bool> holding{false};
  std::atomic<bool> stopping{false};
  // Bounded, so that a driver that ran both chunks on one thread fails
  // instead of hanging.
  const auto await = [](const std::atomic<bool>& flag) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!flag && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  };
  std::vector<std::size_t> unmade_delivered;
  std::size_t delivered = 0;
  EXPECT_THROW(map_in_order<int>(
                   kCount, 2,
                   [&](std::size_t i) {
                     if (i == 4) {
                       await(holding);
                       stopping = true;
                       throw Interrupted();
                     }
                     if (i == 1) {
                       // Held until item 4, on the other thread, has stopped the call.
                       holding = true;
                       await(stopping);
                       std::this_thread::sleep_for(std::chrono::milliseconds(100));
                     }
                     made[i] = true;
                     return static_cast<int>(i);
                   },
                   [&](std::size_t i, int&&) {
                     ++delivered;
                     if (!made[i]) unmade_delivered.push_back(i);
                   }),
               Interrupted);
  EXPECT_TRUE(stopping.load()) << "items 1 and 4 ran on different threads at once";
  EXPECT_EQ(unmade_delivered, std::vector<std::size_t>{});
  EXPECT_EQ(delivered, 2u) << "items 0 and 1 were made before the stop reached item 2";
}

TEST(Interruption, StopsAnAccumulationAndThrowsInterrupted) {
  for (const std::size_t threads : {1, 3}) {
    std::atomic<std::size_t> started{0};
    StopAfter check(started, 1);
    ScopedInterruptionCheck scope(check);
    EXPECT_THROW(accumulate_per_thread<std::size_t>(
                     500, threads, [&](std::size_t&, std::size_t) { run_until_stopped(started); },
                     [](std::size_t&, std::size_t&) {}),
                 Interrupted)
        << threads << " threads";
    EXPECT_LE(started.load(), threads);
  }
}

TEST(Interruption, WithoutACheckNothingIsAskedAndACheckIsPutBackAfterItsScope) {
  EXPECT_EQ(current_interruption_check(), nullptr);
  std::atomic<std::size_t> started{0};
  StopAfter outer(started, kHuge);
  {
    ScopedInterruptionCheck outer_scope(outer);
    StopAfter inner(started, kHuge);
    {
      ScopedInterruptionCheck inner_scope(inner);
      EXPECT_EQ(current_interruption_check(), &inner);
    }
    EXPECT_EQ(current_interruption_check(), &outer);
    InterruptionCountdown countdown;
    for (std::uint32_t i = 0; i < 3 * kStepsPerCheck; ++i) countdown.step();
    EXPECT_EQ(outer.checks(), 3u);
  }
  EXPECT_EQ(current_interruption_check(), nullptr);
  // Asking with no check set does nothing.
  InterruptionCountdown countdown;
  for (std::uint32_t i = 0; i < 2 * kStepsPerCheck; ++i) countdown.step();
}

}  // namespace
