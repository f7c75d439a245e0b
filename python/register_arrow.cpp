// Analysis of a whole Arrow column of texts into an Arrow column of term
// lists, without a Python object per text or per term: the texts are read in
// place, and the interpreter lock is released from reading the first text to
// building the last output buffer. The work is spread over threads as in the
// batch calls, with the same choice of error (the first failing text in
// input order) and nothing returned on failure.
#include <Python.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/thread_driver_internal.h"
#include "arrow_input.h"
#include "arrow_offsets.h"
#include "bindings.h"
#include "interruption.h"
#include "term_column.h"

namespace wordmill::python {

namespace {

// The terms of one scheduled chunk of texts, end to end, and how many each
// of its texts gave (none for a null text). A chunk is run by one thread, in
// input order, so its texts append one after another. Neighbouring chunks
// are run by different threads at once, each growing its own buffers: a
// cache line of its own keeps them from taking the line from each other at
// every term.
struct alignas(64) ChunkTerms {
  std::vector<std::int64_t> counts;
  PackedTerms terms;
  std::int64_t nulls = 0;

  // PackedTerms keeps its terms end to end in one string, so the chunk's
  // bytes are one stretch from the first term's first byte.
  std::string_view bytes() const noexcept {
    if (terms.empty()) return {};
    const std::string_view first = terms[0];
    const std::string_view last = terms[terms.size() - 1];
    return {first.data(), static_cast<std::size_t>(last.data() + last.size() - first.data())};
  }
};

// Room in `chunk` for the terms of texts [first, end), made once for all of
// them: a chunk grown by doubling as its texts come would copy its terms
// several times over, and take its memory in many pieces.
void reserve_for(const ArrowTexts& texts, std::size_t first, std::size_t end, ChunkTerms& chunk) {
  std::size_t bytes = 0;
  for (std::size_t i = first; i < end; ++i) {
    if (const std::optional<std::string_view> text = texts.text(i)) bytes += text->size();
  }
  chunk.counts.reserve(end - first);
  chunk.terms.reserve_for_prose(bytes);
}

// Where each chunk's terms and bytes go in the output buffers.
struct ChunkPlacement {
  std::vector<std::size_t> first_term;  // one more entry than chunks: the totals last
  std::vector<std::size_t> first_byte;
  std::int64_t nulls = 0;
};

ChunkPlacement place(const std::vector<ChunkTerms>& chunks) {
  ChunkPlacement placement;
  placement.first_term.assign(chunks.size() + 1, 0);
  placement.first_byte.assign(chunks.size() + 1, 0);
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    placement.first_term[c + 1] = placement.first_term[c] + chunks[c].terms.size();
    placement.first_byte[c + 1] = placement.first_byte[c] + chunks[c].bytes().size();
    placement.nulls += chunks[c].nulls;
  }
  return placement;
}

// Writes one chunk's lists into place and frees its terms: the copies of
// all chunks together would otherwise double the memory the terms take.
// Chunks share validity bytes at their edges, hence the atomic updates.
void move_chunk(const ArrowTexts& texts, std::size_t first_text, std::size_t first_term,
                std::size_t first_byte, ChunkTerms& chunk, TermColumnBuffers& out) {
  auto term = static_cast<std::int64_t>(first_term);
  for (std::size_t k = 0; k < chunk.counts.size(); ++k) {
    const std::size_t list = first_text + k;
    out.list_offsets.set(list, term);
    term += chunk.counts[k];
    if (!out.validity.empty() && texts.text(list)) {
      std::atomic_ref<std::uint8_t>(out.validity[list >> 3])
          .fetch_or(static_cast<std::uint8_t>(1u << (list & 7)), std::memory_order_relaxed);
    }
  }
  auto position = static_cast<std::int64_t>(first_byte);
  for (std::size_t k = 0; k < chunk.terms.size(); ++k) {
    out.term_offsets.set(first_term + k, position);
    position += static_cast<std::int64_t>(chunk.terms[k].size());
  }
  const std::string_view bytes = chunk.bytes();
  if (!bytes.empty()) std::memcpy(out.bytes.data() + first_byte, bytes.data(), bytes.size());
  chunk = ChunkTerms{};
}

// Runs `collect` (text, terms to append to) on every non-null text on the
// `threads` asked for (see detail::thread_count) and lays the results out as
// a column, of 32-bit offsets when `narrow`. Without the interpreter lock.
// Returns null with `failure` set if a text failed, or if the terms do not
// fit 32-bit offsets (found before the output buffers are made).
template <typename Collect>
std::shared_ptr<const TermColumnBuffers> collect_column(const char* function,
                                                        const ArrowTexts& texts,
                                                        std::size_t threads, bool narrow,
                                                        Collect& collect,
                                                        std::exception_ptr& failure) {
  auto out = std::make_shared<TermColumnBuffers>();
  const std::size_t count = texts.size();
  if (count == 0) {
    out->list_offsets = Offsets(1, narrow);
    out->list_offsets.set(0, 0);
    out->term_offsets = Offsets(1, narrow);
    out->term_offsets.set(0, 0);
    return out;
  }
  detail::ChunkSchedule schedule(count, threads);
  std::vector<ChunkTerms> chunks(schedule.chunks());
  const auto analyze = [&](std::size_t i, std::size_t) {
    const std::size_t c = schedule.chunk_of(i);
    ChunkTerms& chunk = chunks[c];
    if (i == schedule.begin(c)) reserve_for(texts, schedule.begin(c), schedule.end(c), chunk);
    const std::size_t before = chunk.terms.size();
    if (const std::optional<std::string_view> text = texts.text(i)) {
      collect(*text, chunk.terms);
    } else {
      ++chunk.nulls;
    }
    chunk.counts.push_back(static_cast<std::int64_t>(chunk.terms.size() - before));
  };
  detail::run_all(schedule, analyze);
  if (schedule.failed()) {
    failure = schedule.failure();
    return nullptr;
  }

  const ChunkPlacement placement = place(chunks);
  if (narrow) {
    if (const auto refusal = arrow::narrow_offsets_refusal(placement.first_term.back(),
                                                           placement.first_byte.back())) {
      failure = std::make_exception_ptr(py::value_error(std::string(function) + "(): " + *refusal +
                                                        "; large=True gives 64-bit offsets"));
      return nullptr;
    }
  }
  out->null_count = placement.nulls;
  if (out->null_count != 0) out->validity.assign((count + 7) / 8, 0);
  out->list_offsets = Offsets(count + 1, narrow);
  out->list_offsets.set(count, static_cast<std::int64_t>(placement.first_term.back()));
  out->term_offsets = Offsets(placement.first_term.back() + 1, narrow);
  out->term_offsets.set(placement.first_term.back(),
                        static_cast<std::int64_t>(placement.first_byte.back()));
  out->bytes = Buffer<char>(placement.first_byte.back());
  // Copying is memory-bound, but the output of a large column is large
  // enough that one thread alone would show in the call's time.
  detail::ChunkSchedule copying(chunks.size(), schedule.threads());
  const auto copy = [&](std::size_t c, std::size_t) {
    move_chunk(texts, schedule.begin(c), placement.first_term[c], placement.first_byte[c],
               chunks[c], *out);
  };
  detail::run_all(copying, copy);
  return out;
}

template <typename Collect>
TermColumn terms_of_column(const char* function, py::handle source, std::size_t threads, bool large,
                           Collect collect) {
  ArrowTexts texts(function, source);
  std::exception_ptr failure;
  std::shared_ptr<const TermColumnBuffers> buffers;
  return interruptible([&] {
    {
      py::gil_scoped_release released;
      texts.read();
      buffers = collect_column(function, texts, threads, !large, collect, failure);
    }
    if (failure) std::rethrow_exception(failure);
    return TermColumn(std::move(buffers));
  });
}

// One list of a column after another, forwards or backwards.
struct ColumnRows {
  const TermColumn* column;
  std::size_t row;
  bool backwards;

  py::object operator*() const { return column->item(backwards ? row - 1 : row); }
  ColumnRows& operator++() {
    backwards ? --row : ++row;
    return *this;
  }
  bool operator==(const ColumnRows& other) const { return row == other.row; }
};

// Row `index` counted as Python counts it (from the end when negative).
std::size_t row_of(const TermColumn& column, Py_ssize_t index) {
  const auto size = static_cast<Py_ssize_t>(column.size());
  if (index < 0) index += size;
  if (index < 0 || index >= size) throw py::index_error("TermColumn index out of range");
  return static_cast<std::size_t>(index);
}

bool equal(const py::object& a, py::handle b) {
  const int result = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ);
  if (result < 0) throw py::error_already_set();
  return result == 1;
}

// The read-only sequence protocol, as collections.abc.Sequence has it: a
// slice is a new column, the lists are compared as lists of str.
void def_sequence(py::class_<TermColumn>& term_column) {
  term_column.def("__len__", &TermColumn::size)
      .def("__getitem__", [](const TermColumn& column,
                             Py_ssize_t index) { return column.item(row_of(column, index)); })
      .def("__getitem__",
           [](const TermColumn& column, const py::slice& slice) {
             std::size_t start = 0;
             std::size_t stop = 0;
             std::size_t step = 0;
             std::size_t length = 0;
             if (!slice.compute(column.size(), &start, &stop, &step, &length)) {
               throw py::error_already_set();
             }
             std::vector<std::size_t> rows(length);
             for (std::size_t k = 0; k < length; ++k) rows[k] = start + k * step;
             return column.select(rows);
           })
      .def(
          "__iter__",
          [](const TermColumn& column) {
            return py::make_iterator<py::return_value_policy::move>(
                ColumnRows{&column, 0, false}, ColumnRows{&column, column.size(), false});
          },
          py::keep_alive<0, 1>())
      .def(
          "__reversed__",
          [](const TermColumn& column) {
            return py::make_iterator<py::return_value_policy::move>(
                ColumnRows{&column, column.size(), true}, ColumnRows{&column, 0, true});
          },
          py::keep_alive<0, 1>())
      .def("__contains__",
           [](const TermColumn& column, const py::object& value) {
             for (std::size_t i = 0; i < column.size(); ++i) {
               if (equal(column.item(i), value)) return true;
             }
             return false;
           })
      .def("count",
           [](const TermColumn& column, const py::object& value) {
             std::size_t found = 0;
             for (std::size_t i = 0; i < column.size(); ++i) found += equal(column.item(i), value);
             return found;
           })
      .def(
          "index",
          [](const TermColumn& column, const py::object& value, Py_ssize_t start, Py_ssize_t stop) {
            const auto size = static_cast<Py_ssize_t>(column.size());
            // Bounds as list.index takes them: from the end when negative, clipped.
            const auto clip = [size](Py_ssize_t bound) {
              if (bound < 0) bound += size;
              return std::clamp<Py_ssize_t>(bound, 0, size);
            };
            for (Py_ssize_t i = clip(start); i < clip(stop); ++i) {
              if (equal(column.item(static_cast<std::size_t>(i)), value)) return i;
            }
            throw py::value_error("list is not in the TermColumn");
          },
          py::arg("value"), py::arg("start") = 0, py::arg("stop") = PY_SSIZE_T_MAX)
      // The buffers themselves, checked through before a column is made of
      // them; the lists as earlier builds pickled them load too.
      .def(py::pickle([](const TermColumn& column) { return column.state(); },
                      [](const py::tuple& state) {
                        if (state.size() == 1) return TermColumn::from_pylist(state[0]);
                        return TermColumn::from_state(state);
                      }));
  py::module_::import("collections.abc").attr("Sequence").attr("register")(term_column);
}

}  // namespace

namespace {

// __reduce_ex__ as protocol 2 reduces (copyreg.__newobj__ and the state),
// with the buffers handed to protocol 5 as PickleBuffers, which it writes
// straight from the column's memory rather than from a copy made first.
template <typename Pickled>
py::tuple reduce(const py::object& self, int protocol) {
  const auto& pickled = self.cast<const Pickled&>();
  return py::make_tuple(py::module_::import("copyreg").attr("__newobj__"),
                        py::make_tuple(py::type::of(self)),
                        protocol >= 5 ? pickled.state_views() : pickled.state());
}

}  // namespace

void register_arrow(AnalysisClasses& analysis, TermsClasses& terms,
                    py::class_<TermColumn>& term_column, py::class_<TermCounts>& term_counts,
                    py::class_<BufferView>& buffer_view) {
  buffer_view.def_buffer([](const BufferView& view) {
    return py::buffer_info(const_cast<void*>(view.data), 1, "B", 1,
                           {static_cast<py::ssize_t>(view.size)}, {py::ssize_t{1}},
                           /*readonly=*/true);
  });
  term_column.def("__reduce_ex__", &reduce<TermColumn>, py::arg("protocol"));
  term_counts.def("__reduce_ex__", &reduce<TermCounts>, py::arg("protocol"));
  def_sequence(term_column);
  term_column.def("to_pylist", &TermColumn::to_pylist)
      .def("__arrow_c_schema__", &TermColumn::export_schema)
      .def("__arrow_c_array__", &TermColumn::export_array, py::arg("requested_schema") = py::none())
      .def("__repr__", [](const TermColumn& column) {
        return "<TermColumn of " + std::to_string(column.size()) + " lists>";
      });
  term_counts.def("__len__", &TermCounts::size)
      .def("__arrow_c_schema__", &TermCounts::export_schema)
      .def("__arrow_c_stream__", &TermCounts::export_stream,
           py::arg("requested_schema") = py::none())
      .def("__repr__",
           [](const TermCounts& counts) {
             return "<TermCounts of " + std::to_string(counts.size()) + " terms>";
           })
      // As the column does: its buffers, checked before a table is made.
      .def(py::pickle([](const TermCounts& counts) { return counts.state(); },
                      [](const py::tuple& state) { return TermCounts::from_state(state); }));

  analysis.english_analyzer.def(
      "analyze_terms_arrow",
      [](const EnglishAnalyzer& analyzer, const py::object& texts, std::size_t threads,
         bool large) {
        return terms_of_column("analyze_terms_arrow", texts, threads, large,
                               [&analyzer](std::string_view text, PackedTerms& out) {
                                 analyzer.collect_terms(text, out);
                               });
      },
      py::arg("texts"), py::arg("threads") = 0, py::arg("large") = true);

  terms.term_extractor.def(
      "extract_arrow",
      [](const TermExtractor& extractor, const py::object& texts, std::size_t threads, bool large) {
        return terms_of_column("extract_arrow", texts, threads, large,
                               [&extractor](std::string_view text, PackedTerms& out) {
                                 for (const std::string& term : extractor.extract(text)) {
                                   out.push_back(term);
                                 }
                               });
      },
      py::arg("texts"), py::arg("threads") = 0, py::arg("large") = true);
}

}  // namespace wordmill::python
