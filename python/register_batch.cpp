// Batch forms of the analysis calls that let several cores work at once.
//
// Every other binding holds the interpreter lock throughout. These take a
// whole iterable of texts, read them while holding the lock (TextBatch),
// and map the library call over them with parallel_map, which releases the
// lock for the library calls, spreads the texts over worker threads and
// converts the results back in input order; count_terms_batch instead
// counts on each thread into a table of its own and converts only the
// merged counts (count_terms_table into the buffers of an Arrow table). The library objects are
// immutable and their operations const, so the workers share the one object the call was made on.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/thread_driver_internal.h"
#include "arrow_input.h"
#include "batch_terms.h"
#include "bindings.h"
#include "interruption.h"
#include "parallel_map.h"
#include "term_column.h"
#include "term_counter.h"
#include "term_list.h"
#include "text_argument.h"

namespace wordmill::python {

namespace {

// One result as Python objects, made the way the single call converts its
// result: terms as a list of str (strict UTF-8, as pybind11 converts a
// std::vector<std::string>), records through their registered class.
// Term lists are hidden from the cyclic collector until the batch is
// complete (see HiddenLists).
// All the term lists of one call share one str per distinct term.
py::object to_python(BatchTerms&& terms, SharedTermStrings& shared) {
  return HiddenLists::hide(terms_to_list(terms, shared));
}

py::object to_python(query::AnalyzedQuery&& analyzed, SharedTermStrings&) {
  return py::cast(std::move(analyzed));
}

// `operation` on every text, returning the results converted as the single
// call converts its result; `threads` as for parallel_map.
template <typename Result, typename Operation>
py::list map_texts(const char* function, const py::iterable& texts, std::size_t threads,
                   Operation operation) {
  const TextBatch batch(function, texts);
  const std::vector<std::string_view>& views = batch.views();
  SharedTermStrings shared;
  return interruptible([&] {
    return parallel_map<Result>(
        views.size(), threads, [&](std::size_t i) { return operation(views[i]); },
        [&](Result&& result) { return to_python(std::move(result), shared); });
  });
}

// The terms of every text as `source.collect_terms` (an analyzer's or an
// extractor's) gives them, packed: one text's terms cost two buffers instead
// of a string each.
template <typename Source>
py::list map_packed_terms(const char* function, const py::iterable& texts, std::size_t threads,
                          const Source& source) {
  return map_texts<BatchTerms>(function, texts, threads, [&source](std::string_view text) {
    // Each thread collects into its own list, which keeps its buffers from
    // text to text.
    thread_local PackedTerms collected;
    collected.clear();
    source.collect_terms(text, collected);
    BatchTerms batch_terms;
    batch_terms.take(collected);
    return batch_terms;
  });
}

// One counting thread's table, and the list it collects each text's terms
// into, which keeps its buffers from text to text.
struct ThreadCounts {
  TermCounter counter;
  PackedTerms terms;
};

// The terms of texts [0, count), text_at(i) giving text i or nothing (a
// null of a column, which has no terms), with how often each occurs, in
// order of first occurrence, handed to `convert` (counter, order) once the
// interpreter lock is taken back. Each thread counts into a table of its
// own, without the lock; the tables are merged before it is taken back, so
// that only one Python object is made per distinct term. `before` runs
// first, without the lock too.
template <typename TextAt, typename Before, typename Convert>
auto count_texts(const EnglishAnalyzer& analyzer, const Before& before, const TextAt& text_at,
                 std::size_t threads, const Convert& convert) {
  // As analyze_terms_batch would give the terms; the first text that fails
  // is raised, and the texts after it are skipped.
  const auto count_text = [&](ThreadCounts& here, std::size_t i) {
    const std::optional<std::string_view> text = text_at(i);
    if (!text) return;
    here.terms.clear();
    analyzer.collect_terms(*text, here.terms);
    for (std::size_t j = 0; j < here.terms.size(); ++j) {
      here.counter.add(here.terms[j], 1, TermPlace{i, j});
    }
  };
  const auto merge = [](ThreadCounts& into, const ThreadCounts& from) {
    into.counter.merge(from.counter);
  };
  TermCounter total;
  std::vector<std::size_t> order;
  interruptible([&] {
    py::gil_scoped_release released;
    const std::size_t count = before();
    total = detail::accumulate_per_thread<ThreadCounts>(count, threads, count_text, merge).counter;
    order = total.in_first_order();
  });
  return convert(total, order);
}

py::dict counts_dict(const TermCounter& total, const std::vector<std::size_t>& order) {
  py::dict counts;
  for (const std::size_t i : order) {
    const py::object term = py::reinterpret_steal<py::object>(term_to_str(total.term(i)));
    if (!term) throw py::error_already_set();
    const py::object count = py::reinterpret_steal<py::object>(PyLong_FromSize_t(total.count(i)));
    if (!count) throw py::error_already_set();
    if (PyDict_SetItem(counts.ptr(), term.ptr(), count.ptr()) != 0) throw py::error_already_set();
  }
  return counts;
}

// The counts as the buffers of an Arrow table, without a Python object per
// term.
TermCounts counts_table(const TermCounter& total, const std::vector<std::size_t>& order) {
  auto out = std::make_shared<TermCountsBuffers>();
  std::size_t bytes = 0;
  for (const std::size_t i : order) bytes += total.term(i).size();
  out->term_offsets = Buffer<std::int64_t>(order.size() + 1);
  out->bytes = Buffer<char>(bytes);
  out->counts = Buffer<std::int64_t>(order.size());
  std::size_t position = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::string_view term = total.term(order[k]);
    out->term_offsets[k] = static_cast<std::int64_t>(position);
    if (!term.empty()) std::memcpy(out->bytes.data() + position, term.data(), term.size());
    position += term.size();
    out->counts[k] = static_cast<std::int64_t>(total.count(order[k]));
  }
  out->term_offsets[order.size()] = static_cast<std::int64_t>(position);
  return TermCounts(std::move(out));
}

// Whether `texts` hands itself over as an Arrow column. Such a column is
// iterable too, but item by item as Arrow scalars, not as texts.
bool is_arrow_column(py::handle texts) {
  return !is_text(texts.ptr()) &&
         (py::hasattr(texts, "__arrow_c_stream__") || py::hasattr(texts, "__arrow_c_array__"));
}

template <typename Convert>
auto count_column(const char* function, const EnglishAnalyzer& analyzer, py::handle texts,
                  std::size_t threads, const Convert& convert) {
  ArrowTexts column(function, texts);
  return count_texts(
      analyzer,
      [&] {
        column.read();
        return column.size();
      },
      [&](std::size_t i) { return column.text(i); }, threads, convert);
}

// An Arrow column (which is iterable) is counted as count_terms_arrow counts it.
template <typename Convert>
auto count_terms(const char* function, const EnglishAnalyzer& analyzer, const py::iterable& texts,
                 std::size_t threads, const Convert& convert) {
  if (is_arrow_column(texts)) return count_column(function, analyzer, texts, threads, convert);
  const TextBatch batch(function, texts);
  const std::vector<std::string_view>& views = batch.views();
  return count_texts(
      analyzer, [&] { return views.size(); },
      [&](std::size_t i) { return std::optional<std::string_view>(views[i]); }, threads, convert);
}

}  // namespace

void register_batch(AnalysisClasses& analysis, TermsClasses& terms, QueryClasses& query) {
  analysis.english_analyzer.def(
      "analyze_terms_batch",
      [](const EnglishAnalyzer& analyzer, const py::iterable& texts, std::size_t threads) {
        return map_packed_terms("analyze_terms_batch", texts, threads, analyzer);
      },
      py::arg("texts"), py::arg("threads") = 0);
  analysis.english_analyzer.def(
      "count_terms_batch",
      [](const EnglishAnalyzer& analyzer, const py::iterable& texts, std::size_t threads) {
        return count_terms("count_terms_batch", analyzer, texts, threads, &counts_dict);
      },
      py::arg("texts"), py::arg("threads") = 0);
  analysis.english_analyzer.def(
      "count_terms_arrow",
      [](const EnglishAnalyzer& analyzer, const py::object& texts, std::size_t threads) {
        return count_column("count_terms_arrow", analyzer, texts, threads, &counts_dict);
      },
      py::arg("texts"), py::arg("threads") = 0);
  analysis.english_analyzer.def(
      "count_terms_table",
      [](const EnglishAnalyzer& analyzer, const py::iterable& texts, std::size_t threads) {
        return count_terms("count_terms_table", analyzer, texts, threads, &counts_table);
      },
      py::arg("texts"), py::arg("threads") = 0);

  terms.term_extractor.def(
      "extract_batch",
      [](const TermExtractor& extractor, const py::iterable& texts, std::size_t threads) {
        return map_packed_terms("extract_batch", texts, threads, extractor);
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
