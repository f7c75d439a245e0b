// Batch forms of the analysis calls that let several cores work at once.
//
// Every other binding holds the interpreter lock throughout. These take a
// whole iterable of texts, read them while holding the lock, release it for
// the library calls, spread the texts over worker threads and convert the
// results back in input order. The library objects are immutable and their
// operations const, so the workers share the one object the call was made on.
#include <Python.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "bindings.h"
#include "chunk_schedule.h"
#include "term_list.h"

namespace wordmill::python {

namespace {

// The texts of one batch call as views, with what keeps them valid while the
// lock is released: a reference to each str or bytes object (immutable, and a
// str keeps its cached UTF-8 form for its lifetime), and owned copies of
// bytearray objects, which another thread could resize meanwhile.
class BatchInput {
 public:
  BatchInput(const char* function, const py::iterable& texts) {
    if (PyUnicode_Check(texts.ptr()) || PyBytes_Check(texts.ptr()) ||
        PyByteArray_Check(texts.ptr())) {
      throw py::type_error(std::string(function) +
                           "(): expected an iterable of texts, not a single " +
                           Py_TYPE(texts.ptr())->tp_name);
    }
    std::vector<std::size_t> copied;  // indices into copies_, resolved below
    for (py::handle item : texts) {
      const std::size_t index = views_.size();
      if (PyUnicode_Check(item.ptr())) {
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(item.ptr(), &size);
        if (data == nullptr) {
          PyErr_Clear();
          throw py::type_error(std::string(function) + "(): item " + std::to_string(index) +
                               " cannot be encoded as UTF-8");
        }
        views_.emplace_back(data, static_cast<std::size_t>(size));
        owners_.push_back(py::reinterpret_borrow<py::object>(item));
      } else if (PyBytes_Check(item.ptr())) {
        views_.emplace_back(PyBytes_AS_STRING(item.ptr()),
                            static_cast<std::size_t>(PyBytes_GET_SIZE(item.ptr())));
        owners_.push_back(py::reinterpret_borrow<py::object>(item));
      } else if (PyByteArray_Check(item.ptr())) {
        copies_.emplace_back(PyByteArray_AS_STRING(item.ptr()),
                             static_cast<std::size_t>(PyByteArray_GET_SIZE(item.ptr())));
        copied.push_back(index);
        views_.emplace_back();
      } else {
        throw py::type_error(std::string(function) + "(): item " + std::to_string(index) +
                             " is not a str, bytes or bytearray object but " +
                             Py_TYPE(item.ptr())->tp_name);
      }
    }
    // copies_ has stopped growing, so views of its strings stay put.
    for (std::size_t i = 0; i < copied.size(); ++i) views_[copied[i]] = copies_[i];
  }

  const std::vector<std::string_view>& views() const noexcept { return views_; }

 private:
  std::vector<std::string_view> views_;
  std::vector<py::object> owners_;
  std::vector<std::string> copies_;
};

// The calling thread's share of the work. It alone converts results, and
// converting can cost as much as the library calls (a million short texts
// make a million lists): if it also ran as many chunks as a helper, the
// helpers would finish first and leave it converting alone. So it runs a
// chunk only while it has been no busier than a helper, and otherwise waits
// for the chunk it converts next.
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
void work_until_convertible(ChunkSchedule& schedule, std::size_t due, const ItemWork& work,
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

// One result as Python objects, made the way the single call converts its
// result: terms as a list of str (strict UTF-8, as pybind11 converts a
// std::vector<std::string>), records through their registered class.
// Term lists are hidden from the cyclic collector until the batch is
// complete (see HiddenLists).
// All the term lists of one call share one str per distinct term.
py::object to_python(std::vector<std::string>&& terms, SharedTermStrings& shared) {
  return HiddenLists::hide(terms_to_list(terms, shared));
}

py::object to_python(PackedTerms&& terms, SharedTermStrings& shared) {
  return HiddenLists::hide(terms_to_list(terms, shared));
}

py::object to_python(query::AnalyzedQuery&& analyzed, SharedTermStrings&) {
  return py::cast(std::move(analyzed));
}

// Converts the results of finished chunks from `due` on, in input order, into
// their slots of `list`, freeing each C++ result as soon as it has its
// Python form. Stops at the first failing item, a failed library call or a
// failed conversion, recording the latter; returns false then. The caller
// holds the interpreter lock.
template <typename Result>
bool convert_finished(ChunkSchedule& schedule, std::vector<Result>& results, PyObject* list,
                      std::size_t& due, SharedTermStrings& shared) {
  for (; due < schedule.chunks() && schedule.finished(due); ++due) {
    for (std::size_t i = schedule.begin(due); i < schedule.end(due); ++i) {
      // Every item before i has converted, so no failure lies below i: this
      // is item i's own library call failing.
      if (schedule.failed_at(i)) return false;
      try {
        Result taken = std::move(results[i]);
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i),
                        to_python(std::move(taken), shared).release().ptr());
      } catch (...) {
        schedule.fail(i, std::current_exception());
        return false;
      }
    }
  }
  return true;
}

// Converts the texts, runs `operation` on each without the lock and returns
// the results converted as the single call converts its result.
//
// The calling thread is one of the `threads` (0: one per core) that run the
// library calls, and the only one that converts: between its chunks it takes
// the lock back just long enough to convert what is finished, so converting
// overlaps with the helpers' library calls instead of following all of them.
template <typename Result, typename Operation>
py::list map_texts(const char* function, const py::iterable& texts, std::size_t threads,
                   Operation operation) {
  BatchInput input(function, texts);
  const std::vector<std::string_view>& views = input.views();
  const std::size_t count = views.size();
  // Slots not yet filled are NULL, which releasing a list allows: a failure
  // part way through returns nothing and leaks nothing.
  PyObject* raw = PyList_New(static_cast<Py_ssize_t>(count));
  if (raw == nullptr) throw py::error_already_set();
  py::list list = py::reinterpret_steal<py::list>(raw);
  if (count == 0) return list;
  // Every result made while filling the list counts towards the cyclic
  // collector's next run, and each run would walk the whole half-filled
  // list again (over a tenth of a large call's time), and every term list in
  // it. Nothing else can see them, so no cycle can pass through them: the
  // collector is shown them only when the list is complete.
  HiddenLists hidden(raw);

  if (threads == 0) threads = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  threads = std::min(threads, count);
  std::vector<Result> results(count);
  ChunkSchedule schedule(count, threads);
  const ItemWork work = [&](std::size_t i) { results[i] = operation(views[i]); };

  Helpers helpers(schedule, work, threads - 1);
  CallingThreadShare share(helpers);
  SharedTermStrings shared;
  std::size_t due = 0;  // the first chunk not yet converted
  bool converted = true;
  while (converted && due < schedule.chunks()) {
    {
      py::gil_scoped_release released;
      work_until_convertible(schedule, due, work, share);
    }
    const Helpers::Clock::time_point start = Helpers::Clock::now();
    converted = convert_finished(schedule, results, list.ptr(), due, shared);
    share.add(Helpers::Clock::now() - start);
  }
  {
    py::gil_scoped_release released;
    helpers.join();
  }
  if (!converted) std::rethrow_exception(schedule.failure());
  hidden.show();
  return list;
}

}  // namespace

void register_batch(AnalysisClasses& analysis, TermsClasses& terms, QueryClasses& query) {
  analysis.english_analyzer.def(
      "analyze_terms_batch",
      [](const EnglishAnalyzer& analyzer, const py::iterable& texts, std::size_t threads) {
        // The term stream of the single analyze_terms, packed: one text's
        // terms cost two buffers instead of a string each.
        return map_texts<PackedTerms>("analyze_terms_batch", texts, threads,
                                      [&analyzer](std::string_view text) {
                                        PackedTerms collected;
                                        analyzer.collect_terms(text, collected);
                                        return collected;
                                      });
      },
      py::arg("texts"), py::arg("threads") = 0);

  terms.term_extractor.def(
      "extract_batch",
      [](const TermExtractor& extractor, const py::iterable& texts, std::size_t threads) {
        return map_texts<std::vector<std::string>>(
            "extract_batch", texts, threads,
            [&extractor](std::string_view text) { return extractor.extract(text); });
      },
      py::arg("texts"), py::arg("threads") = 0);

  query.query_analyzer.def(
      "analyze_batch",
      [](const query::QueryAnalyzer& analyzer, const py::iterable& queries, std::size_t threads) {
        return map_texts<query::AnalyzedQuery>(
            "analyze_batch", queries, threads,
            [&analyzer](std::string_view text) { return analyzer.analyze(text); });
      },
      py::arg("queries"), py::arg("threads") = 0);
}

}  // namespace wordmill::python
