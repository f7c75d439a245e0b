// A parallel map with Python results: an operation run on every input of one
// call by the calling thread and helper threads without the interpreter lock,
// and its results converted to Python objects, in input order, into a new
// list. All or nothing: when the operation or the conversion fails for some
// inputs, the failure of the first of them in input order is raised, the one
// calling the operation on each input in turn would have raised; no partial
// list is returned, nothing made is leaked, and no helper outlives the call.
//
// The work is divided by ChunkSchedule (chunk_schedule.h), which the Arrow
// calls use directly as they convert nothing while the helpers run.
#pragma once

#include <Python.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <memory>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "chunk_schedule.h"
#include "term_list.h"

namespace wordmill::python {

namespace parallel_map_detail {

// One slot per input for its result. A slot is raw storage until the thread
// that runs the input's operation makes the result there: the slots of a
// large call (a hundred megabytes for a million short texts) are then
// neither cleared beforehand by the calling thread alone nor all first
// touched by it. A result is moved out as it is converted; whatever was made
// and not converted, when a failure cut the call short, goes with the slots.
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

// The calling thread's share of the work. It alone converts results, and
// converting can cost as much as the operation (a million short texts make a
// million lists): if it also ran as many chunks as a helper, the helpers
// would finish first and leave it converting alone. So it runs a chunk only
// while it has been no busier than a helper, and otherwise waits for the
// chunk it converts next.
class CallingThreadShare {
 public:
  explicit CallingThreadShare(const Helpers& helpers) noexcept : helpers_(helpers) {}

  void add(Helpers::Clock::duration busy) noexcept { busy_ += busy; }
  bool runs_chunks() const noexcept {
    return helpers_.started() == 0 || busy_ <= helpers_.busy_each();
  }

 private:
  const Helpers& helpers_;
  Helpers::Clock::duration busy_{0};
};

// Runs chunks on the calling thread, without the interpreter lock, while it
// has its share to run, until the chunk due next for conversion is
// finished; otherwise, and once every chunk is claimed, it waits for that
// chunk instead. A chunk no thread has claimed yet it claims itself.
inline void work_until_convertible(ChunkSchedule& schedule, std::size_t due, const ItemWork& work,
                                   CallingThreadShare& share) noexcept {
  std::size_t chunk = 0;
  while (!schedule.finished(due)) {
    if ((schedule.claimed(due) && !share.runs_chunks()) || !schedule.claim(chunk)) {
      schedule.wait(due);
      return;
    }
    const Helpers::Clock::time_point start = Helpers::Clock::now();
    run_chunk(schedule, chunk, work);
    share.add(Helpers::Clock::now() - start);
  }
}

// Converts the results of finished chunks from `due` on, in input order, into
// their slots of `list`, freeing each C++ result as soon as it has its
// Python form. Stops at the first failing input, a failed operation or a
// failed conversion, recording the latter; returns false then. The caller
// holds the interpreter lock.
template <typename Result, typename Convert>
bool convert_finished(ChunkSchedule& schedule, ResultSlots<Result>& results, PyObject* list,
                      std::size_t& due, Convert& convert) {
  for (; due < schedule.chunks() && schedule.finished(due); ++due) {
    for (std::size_t i = schedule.begin(due); i < schedule.end(due); ++i) {
      // Every input before i has converted, so no failure lies below i: this
      // is input i's own operation failing.
      if (schedule.failed_at(i)) return false;
      try {
        pybind11::object item = convert(results.take(i));
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item.release().ptr());
      } catch (...) {
        schedule.fail(i, std::current_exception());
        return false;
      }
    }
  }
  return true;
}

}  // namespace parallel_map_detail

// [convert(operation(0)), ..., convert(operation(count - 1))] as a new list.
//
// `operation(i)` gives the Result of input i. It runs without the interpreter
// lock, on several threads at once, so it must not touch Python. `convert`
// turns a Result into a new Python object; it runs with the lock, on the
// calling thread only, and may hide the object from the cyclic collector
// (HiddenLists::hide) until the list is complete.
//
// The calling thread is one of the `threads` (0: one per core, and never
// more than inputs) that run the operation, and the only one that converts:
// between its chunks it takes the lock back just long enough to convert
// what is finished, so converting overlaps with the helpers' operations
// instead of following all of them. The caller holds the lock.
template <typename Result, typename Operation, typename Convert>
pybind11::list parallel_map(std::size_t count, std::size_t threads, Operation&& operation,
                            Convert&& convert) {
  // Slots not yet filled are NULL, which releasing a list allows: a failure
  // part way through returns nothing and leaks nothing.
  PyObject* raw = PyList_New(static_cast<Py_ssize_t>(count));
  if (raw == nullptr) throw pybind11::error_already_set();
  pybind11::list list = pybind11::reinterpret_steal<pybind11::list>(raw);
  if (count == 0) return list;
  // Every result made while filling the list counts towards the cyclic
  // collector's next run, and each run would walk the whole half-filled
  // list again (over a tenth of a large call's time), and every list in it.
  // Nothing else can see them, so no cycle can pass through them: the
  // collector is shown them only when the list is complete.
  HiddenLists hidden(raw);

  if (threads == 0) threads = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  threads = std::min(threads, count);
  parallel_map_detail::ResultSlots<Result> results(count);
  ChunkSchedule schedule(count, threads);
  const ItemWork work = [&](std::size_t i) { results.make(i, operation(i)); };

  Helpers helpers(schedule, work, threads - 1);
  parallel_map_detail::CallingThreadShare share(helpers);
  std::size_t due = 0;  // the first chunk not yet converted
  bool converted = true;
  while (converted && due < schedule.chunks()) {
    {
      pybind11::gil_scoped_release released;
      parallel_map_detail::work_until_convertible(schedule, due, work, share);
    }
    const Helpers::Clock::time_point start = Helpers::Clock::now();
    converted = parallel_map_detail::convert_finished(schedule, results, list.ptr(), due, convert);
    share.add(Helpers::Clock::now() - start);
  }
  {
    pybind11::gil_scoped_release released;
    helpers.join();
  }
  if (!converted) std::rethrow_exception(schedule.failure());
  hidden.show();
  return list;
}

}  // namespace wordmill::python
