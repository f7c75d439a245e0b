// A parallel map with Python results: an operation run on every input of one
// call by the calling thread and helper threads without the interpreter lock,
// and its results converted to Python objects, in input order, into a new
// list. All or nothing: when the operation or the conversion fails for some
// inputs, the failure of the first of them in input order is raised, the one
// calling the operation on each input in turn would have raised; no partial
// list is returned, nothing made is leaked, and no helper outlives the call.
//
// The threads are the library's (analysis/thread_driver_internal.h), which
// the Arrow calls and the term counting use directly, as they convert
// nothing while the helpers run.
#pragma once

#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <utility>

#include "analysis/thread_driver_internal.h"
#include "term_list.h"

namespace wordmill::python {

// Runs a step of the driver's calling thread without the interpreter lock.
// Neither releasing nor taking the lock back throws, so the helpers are
// always joined with the lock released.
struct WithoutInterpreterLock {
  template <typename Step>
  void operator()(Step&& step) const {
    pybind11::gil_scoped_release released;
    step();
  }
};

// [convert(operation(0)), ..., convert(operation(count - 1))] as a new list.
//
// `operation(i)` gives the Result of input i. It runs without the interpreter
// lock, on several threads at once, so it must not touch Python. `convert`
// turns a Result into a new Python object; it runs with the lock, on the
// calling thread only, and may hide the object from the cyclic collector
// (HiddenLists::hide) until the list is complete.
//
// The calling thread is one of the `threads` (as detail::thread_count makes
// of them) that run the operation, and the only one that converts: between
// its chunks it takes the lock back just long enough to convert what is
// finished, so converting overlaps with the helpers' operations instead of
// following all of them. The caller holds the lock.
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
  // list again, and every list in it: work that grows with the list, run
  // after run.
  // Nothing else can see them, so no cycle can pass through them: the
  // collector is shown them only when the list is complete.
  HiddenLists hidden(raw);
  detail::map_in_order<Result>(
      count, threads, std::forward<Operation>(operation),
      [&](std::size_t i, Result&& result) {
        pybind11::object item = convert(std::move(result));
        PyList_SET_ITEM(raw, static_cast<Py_ssize_t>(i), item.release().ptr());
      },
      WithoutInterpreterLock{});
  hidden.show();
  return list;
}

}  // namespace wordmill::python
