// The attributes and the pickling of records (options, query and validation
// records), both made from one list of each record's fields:
//
//   def_record_fields(classes.parsed_clause,
//                     field("occur", &ParsedClause::occur),
//                     field("text", &ParsedClause::text),
//                     field("quoted", &ParsedClause::quoted));
//
// defines a read/write attribute for each field, of the kind its type calls
// for (def_enum_field, def_record_list or def_readwrite), and __getstate__
// and __setstate__ with a tuple of the fields' states in the order listed.
// A new field is one line there and one in the stubs. EnglishAnalyzerOptions,
// whose fields the library's table lists, sets its Pickled functions from the
// table instead (register_analyzer_options.cpp).
//
// States are tuples of plain Python values: strings as bytes (a field may
// hold bytes that are not UTF-8, and a pickle must give them back as they
// were), enums as their int values, records nested as their own state
// tuples and lists of records as lists of them.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <unordered_set>
#include <utility>
#include <vector>

namespace wordmill::python {

namespace py = pybind11;

// The records are the plain aggregates of the library's headers; strings,
// vectors and sets are not aggregates.
template <typename T>
concept PlainRecord = std::is_class_v<T> && std::is_aggregate_v<T>;

template <typename T>
concept Enumeration = std::is_enum_v<T>;

// Whether T is a list of records, and of which.
template <typename T>
struct RecordList : std::false_type {};
template <PlainRecord Record>
struct RecordList<std::vector<Record>> : std::true_type {
  using Element = Record;
};

// Reads the items of a state tuple, refusing a tuple that no __getstate__ of
// `type` could have made with a clear error instead of a failed cast.
class StateReader {
 public:
  StateReader(const char* type, const py::tuple& state, std::size_t size)
      : type_(type), state_(state) {
    if (state.size() != size) {
      throw py::value_error(std::string("invalid pickled state of ") + type + ": expected " +
                            std::to_string(size) + " items, got " + std::to_string(state.size()));
    }
  }

  const char* type() const noexcept { return type_; }

  template <typename T>
  T get(std::size_t index) const {
    try {
      return state_[index].template cast<T>();
    } catch (const py::cast_error&) {
      throw py::type_error(std::string("invalid pickled state of ") + type_ + ": item " +
                           std::to_string(index) + " has the wrong type");
    }
  }

  py::tuple tuple(std::size_t index) const { return get<py::tuple>(index); }

  py::handle raw(std::size_t index) const { return state_[index]; }

 private:
  const char* type_;
  const py::tuple& state_;
};

namespace record_fields_detail {

// How a record registered with def_record_fields is pickled, found by its
// type: records nested in other records are pickled as their own state,
// whichever area registered them. Set once, while the module is made.
template <PlainRecord Record>
struct Pickled {
  static inline std::string name;
  static inline std::function<py::tuple(const Record&)> state;
  static inline std::function<Record(const py::tuple&, const char*)> from;
};

inline py::bytes bytes_of(const std::string& text) { return py::bytes(text.data(), text.size()); }

inline py::object state_of(const std::string& text) { return bytes_of(text); }

inline py::object state_of(const std::vector<std::string>& texts) {
  py::list list(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) list[i] = bytes_of(texts[i]);
  return list;
}

inline py::object state_of(const std::unordered_set<std::string>& texts) {
  py::set set;
  for (const std::string& text : texts) set.add(bytes_of(text));
  return set;
}

inline py::object state_of(const std::vector<std::size_t>& values) { return py::cast(values); }

template <std::integral T>
py::object state_of(T value) {
  return py::cast(value);
}

template <Enumeration Enum>
py::object state_of(Enum value) {
  return py::int_(static_cast<int>(value));
}

template <PlainRecord Record>
py::object state_of(const Record& record) {
  return Pickled<Record>::state(record);
}

template <PlainRecord Record>
py::object state_of(const std::vector<Record>& records) {
  py::list list(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) list[i] = Pickled<Record>::state(records[i]);
  return list;
}

template <PlainRecord Record>
std::vector<Record> records_from(const StateReader& reader, std::size_t index) {
  const py::handle states = reader.raw(index);
  if (!py::isinstance<py::list>(states)) {
    throw py::type_error(std::string("invalid pickled state of ") + reader.type() +
                         ": expected a list of record states");
  }
  std::vector<Record> records;
  records.reserve(py::len(states));
  for (py::handle state : states) {
    if (!py::isinstance<py::tuple>(state)) {
      throw py::type_error(std::string("invalid pickled state of ") + reader.type() +
                           ": expected a list of record states");
    }
    records.push_back(Pickled<Record>::from(py::reinterpret_borrow<py::tuple>(state),
                                            Pickled<Record>::name.c_str()));
  }
  return records;
}

template <typename T>
T field_from(const StateReader& reader, std::size_t index) {
  if constexpr (std::is_enum_v<T>) {
    return static_cast<T>(reader.get<int>(index));
  } else if constexpr (PlainRecord<T>) {
    return Pickled<T>::from(reader.tuple(index), Pickled<T>::name.c_str());
  } else if constexpr (RecordList<T>::value) {
    return records_from<typename RecordList<T>::Element>(reader, index);
  } else {
    return reader.get<T>(index);
  }
}

// The Python object that views `element` now, if any: reading a list-of-record
// attribute (or a record attribute such as ValidatedRewrite.definition) gives
// objects that refer into the parent's storage rather than copies.
//
// pybind11 has no public call that finds the object of a C++ address without
// making one when there is none (py::cast returns the registered object if
// there is one, and otherwise wraps the address anew, an object for every
// element of the list), so this one function asks its registry of instances
// directly. Checked against pybind11 3.1.0: find_registered_python_instance
// returns a new reference, or a null handle.
template <typename Element>
py::object existing_view(Element& element) {
  const py::detail::type_info* type = py::detail::get_type_info(typeid(Element));
  if (type == nullptr) return py::object();
  return py::reinterpret_steal<py::object>(
      py::detail::find_registered_python_instance(&element, type));
}

}  // namespace record_fields_detail

// Enum fields are read as a new enum object holding the current value.
// def_readwrite would return an enum object that aliases the field (pybind11
// reads members by reference), so a value read earlier would change under the
// caller's feet when the field is assigned.
template <typename Record, typename Enum>
void def_enum_field(py::class_<Record>& cls, const char* name, Enum Record::*field) {
  cls.def_property(
      name, [field](const Record& record) { return record.*field; },
      [field](Record& record, Enum value) { record.*field = value; });
}

// A list-of-record attribute. Reading it gives a new list whose elements are
// views into the parent's vector (each keeping the parent alive), so
// `query.clauses[0].text = ...` changes the parent. Assigning it replaces the
// whole vector, which would leave earlier views pointing at freed elements.
// Instead, when views of the old elements still exist, the old vector is moved
// into a capsule that each of those views keeps alive: such a view stays
// usable, detached from the parent, and the old elements are freed together
// with the last view. Views obtained through an element (its own list
// elements, ValidatedRewrite.definition) keep that element's view alive, so
// they are covered too. Without views the old vector is freed at once.
template <typename Record, typename Element>
void def_record_list(py::class_<Record>& cls, const char* name,
                     std::vector<Element> Record::*field) {
  cls.def_property(
      name, [field](const Record& record) -> const std::vector<Element>& { return record.*field; },
      [field](Record& record, std::vector<Element> value) {
        std::vector<Element>& storage = record.*field;
        std::vector<py::object> views;
        for (Element& element : storage) {
          if (py::object view = record_fields_detail::existing_view(element)) {
            views.push_back(std::move(view));
          }
        }
        if (!views.empty()) {
          // Everything that can fail happens before the field changes.
          auto retired = std::make_unique<std::vector<Element>>();
          py::capsule owner(
              retired.get(),
              +[](void* pointer) { delete static_cast<std::vector<Element>*>(pointer); });
          std::vector<Element>* kept = retired.release();
          // pybind11's keep_alive call policy, applied by calling a function
          // that does nothing else, ties the capsule to each view.
          const py::cpp_function keep_alive([](py::handle, py::handle) {}, py::keep_alive<1, 2>());
          for (const py::object& view : views) keep_alive(view, owner);
          kept->swap(storage);  // the elements keep their addresses
        }
        storage = std::move(value);
      });
}

// One field of a record: its Python name and its member.
template <typename Record, typename T>
struct Field {
  using Type = T;
  const char* name;
  T Record::*member;
};

template <typename Record, typename T>
Field<Record, T> field(const char* name, T Record::*member) {
  return {name, member};
}

// The state tuple of a record registered with def_record_fields.
template <PlainRecord Record>
py::tuple record_state(const Record& record) {
  return record_fields_detail::Pickled<Record>::state(record);
}

// A record made from a state tuple of record_state; `type` names what is
// being unpickled in errors, the record itself when null.
template <PlainRecord Record>
Record record_from_state(const py::tuple& state, const char* type = nullptr) {
  using Pickled = record_fields_detail::Pickled<Record>;
  return Pickled::from(state, type != nullptr ? type : Pickled::name.c_str());
}

template <PlainRecord Record, typename... T>
void def_record_fields(py::class_<Record>& cls, Field<Record, T>... fields) {
  auto define = [&cls](const auto& field) {
    using Type = typename std::decay_t<decltype(field)>::Type;
    if constexpr (std::is_enum_v<Type>) {
      def_enum_field(cls, field.name, field.member);
    } else if constexpr (RecordList<Type>::value) {
      def_record_list(cls, field.name, field.member);
    } else {
      cls.def_readwrite(field.name, field.member);
    }
  };
  (define(fields), ...);

  using Pickled = record_fields_detail::Pickled<Record>;
  const std::tuple<Field<Record, T>...> list(fields...);
  Pickled::name = py::str(cls.attr("__name__")).template cast<std::string>();
  Pickled::state = [list](const Record& record) {
    return std::apply(
        [&record](const auto&... field) {
          return py::make_tuple(record_fields_detail::state_of(record.*(field.member))...);
        },
        list);
  };
  Pickled::from = [list](const py::tuple& state, const char* type) {
    const StateReader reader(type, state, sizeof...(T));
    Record record{};
    std::size_t index = 0;
    // In field order (a fold over the comma operator runs left to right), so
    // that a bad state is refused at its first bad item.
    auto read = [&](const auto& field) {
      using Type = typename std::decay_t<decltype(field)>::Type;
      record.*(field.member) = record_fields_detail::field_from<Type>(reader, index++);
    };
    std::apply([&read](const auto&... field) { (read(field), ...); }, list);
    return record;
  };

  cls.def(py::pickle([](const Record& record) { return record_state(record); },
                     [](const py::tuple& state) { return record_from_state<Record>(state); }));
}

}  // namespace wordmill::python
