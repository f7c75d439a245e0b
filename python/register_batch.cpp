// Batch forms of the analysis calls that let several cores work at once.
//
// Every other binding holds the interpreter lock throughout. These take a
// whole iterable of texts, read them while holding the lock (TextBatch),
// and map the library call over them with parallel_map, which releases the
// lock for the library calls, spreads the texts over worker threads and
// converts the results back in input order. The library objects are
// immutable and their operations const, so the workers share the one object
// the call was made on.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bindings.h"
#include "parallel_map.h"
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
py::object to_python(std::vector<std::string>&& terms, SharedTermStrings& shared) {
  return HiddenLists::hide(terms_to_list(terms, shared));
}

py::object to_python(PackedTerms&& terms, SharedTermStrings& shared) {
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
  return parallel_map<Result>(
      views.size(), threads, [&](std::size_t i) { return operation(views[i]); },
      [&](Result&& result) { return to_python(std::move(result), shared); });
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
