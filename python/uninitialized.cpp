// Refusing objects whose construction never ran.
//
// `Type.__new__(Type)`, or a pickle that makes an object without giving it a
// state, leaves a bound instance with no C++ value: pybind11 keeps its value
// pointer null until __init__ or __setstate__ stores one. When such an
// instance is later converted to its C++ type (as `self` or as an argument),
// pybind11's generic caster (type_caster_generic::load_value) allocates
// uninitialized storage for the value through the type's `operator_new` hook
// and lets the function run on it: a crash, a hang or garbage. Constructors
// and __setstate__ never go through that caster (they receive the instance's
// value_and_holder and store a value themselves), and an initialized
// instance never reaches the allocation. So a hook that raises instead of
// allocating refuses every use of an uninitialized object, and nothing else,
// in one place for all methods, properties, operators and pickling.
#include <cstddef>
#include <string>
#include <typeinfo>

#include "bindings.h"
#include "wordmill/query/rewrite_loader.h"

namespace wordmill::python {

namespace {

template <typename Bound>
void* refuse_uninitialized(std::size_t /*size*/) {
  const py::detail::type_info* info = py::detail::get_type_info(typeid(Bound));
  const auto type = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(info->type));
  throw py::type_error(py::str(type.attr("__name__")).cast<std::string>() + " is not initialized");
}

// The types are listed rather than found, as the hook must know which type
// to name and pybind11 passes it only the size to allocate. A type left out
// shows in the Python tests, which use every class of both modules this way.
template <typename... Bound>
void refuse_uninitialized_instances() {
  ((py::detail::get_type_info(typeid(Bound), /*throw_if_missing=*/true)->operator_new =
        &refuse_uninitialized<Bound>),
   ...);
}

}  // namespace

void refuse_uninitialized_use() {
  using namespace query;
  refuse_uninitialized_instances<
      // _wordmill
      Token, TermCharacterPolicy, Analyzer, EnglishAnalyzerOptions, EnglishAnalyzer,
      TermExtractionOptions, TermExtractor, TermColumn, TermCounts, BufferView,
      // _wordmill.query
      ClauseOccur, RewriteKind, RewriteValidationSeverity, RewriteValidationCode, ParsedClause,
      ParsedQuery, RewriteDefinition, QueryAnalysisOptions, AnalyzedAlternative, AnalyzedClause,
      AnalyzedQuery, ValidatedRewrite, RewriteValidationIssue, RewriteValidationResult, QueryParser,
      RewriteLoader, RewriteValidator, QueryAnalyzer, LocatedRewrite, RewriteLoadQuote>();
}

}  // namespace wordmill::python
