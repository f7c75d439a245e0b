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
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "bindings.h"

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

// Calls `work(i)` for every i below `count` on up to `threads` threads (0:
// one per core), the calling thread being one of them; the caller has
// released the interpreter lock. When items fail, the exception of the
// lowest failing index is rethrown after every thread has finished, so the
// caller sees what the single call on that text would raise. Items above a
// known failure are skipped; items below it still run, as one of them may
// fail too.
void run_batch(std::size_t count, std::size_t threads,
               const std::function<void(std::size_t)>& work) {
  if (count == 0) return;
  if (threads == 0) threads = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  threads = std::min(threads, count);

  // Small chunks balance texts of uneven length; several items per claim
  // keep the shared counter out of the way of short texts.
  const std::size_t chunk = std::clamp<std::size_t>(count / (threads * 16), 1, 64);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> first_failure{count};
  std::mutex failure_mutex;
  std::exception_ptr failure;

  auto worker = [&]() noexcept {
    for (;;) {
      const std::size_t begin = next.fetch_add(chunk, std::memory_order_relaxed);
      if (begin >= count) return;
      const std::size_t end = std::min(count, begin + chunk);
      for (std::size_t i = begin; i < end; ++i) {
        if (i > first_failure.load(std::memory_order_relaxed)) return;
        try {
          work(i);
        } catch (...) {
          std::lock_guard<std::mutex> lock(failure_mutex);
          if (i < first_failure.load(std::memory_order_relaxed)) {
            first_failure.store(i, std::memory_order_relaxed);
            failure = std::current_exception();
          }
        }
      }
    }
  };

  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // the threads that did start, and this one, share the work
    }
  }
  worker();
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

// Converts the texts, runs `operation` on each without the lock and returns
// the results converted as the single call converts its result.
template <typename Result, typename Operation>
py::list map_texts(const char* function, const py::iterable& texts, std::size_t threads,
                     Operation operation) {
  BatchInput input(function, texts);
  const std::vector<std::string_view>& views = input.views();
  std::vector<Result> results(views.size());
  {
    py::gil_scoped_release released;
    run_batch(views.size(), threads,
              [&](std::size_t i) { results[i] = operation(views[i]); });
  }
  return py::reinterpret_steal<py::list>(py::cast(std::move(results)).release());
}

}  // namespace

void register_batch(AnalysisClasses& analysis, TermsClasses& terms, QueryClasses& query) {
  analysis.english_analyzer.def(
      "analyze_terms_batch",
      [](const BoundEnglishAnalyzer& analyzer, const py::iterable& texts, std::size_t threads) {
        return map_texts<std::vector<std::string>>(
            "analyze_terms_batch", texts, threads,
            [&analyzer](std::string_view text) { return analyzer.analyze_terms(text); });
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
