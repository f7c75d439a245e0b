// EnglishAnalyzerOptions and the library's one codec of them, bound once: the
// attributes and the pickled state are made from kEnglishAnalyzerOptions row
// by row, and the package's keywords, configuration, command line, tokenizer
// arguments and index all set and read options through the calls here.
#include <pybind11/stl/filesystem.h>

#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bindings.h"
#include "record_fields.h"
#include "wordmill/english_analyzer_options.h"
#include "wordmill/word_list.h"

namespace wordmill::python {
namespace {

using Options = EnglishAnalyzerOptions;

py::str text_of(std::string_view text) { return py::str(text.data(), text.size()); }

// The library's error as Python's: a wrong kind is a TypeError, anything
// else a ValueError; `option` names the option at fault, so that a
// configuration file can point at its key.
[[noreturn]] void raise_option_error(const EnglishOptionError& error) {
  const bool kind = dynamic_cast<const EnglishOptionKindError*>(&error) != nullptr;
  py::handle type = kind ? PyExc_TypeError : PyExc_ValueError;
  py::object exception = type(py::str(error.what()));
  exception.attr("option") = py::str(error.option());
  PyErr_SetObject(type.ptr(), exception.ptr());
  throw py::error_already_set();
}

[[noreturn]] void wrong_kind(const EnglishAnalyzerOption& option, const std::string& got) {
  raise_option_error(
      EnglishOptionKindError(std::string(option.name), wrong_kind_message(option, got)));
}

std::string type_name(py::handle value) {
  return py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>();
}

std::string str_of(const EnglishAnalyzerOption& option, py::handle value) {
  if (!py::isinstance<py::str>(value)) wrong_kind(option, type_name(value));
  return value.cast<std::string>();
}

// A Python value as the option's kind takes it, refused with the library's
// message when it is of another kind.
EnglishOptionValue value_of(const EnglishAnalyzerOption& option, py::handle value) {
  switch (option.kind) {
    case EnglishOptionKind::kSwitch:
      if (!PyBool_Check(value.ptr())) wrong_kind(option, type_name(value));
      return value.cast<bool>();
    case EnglishOptionKind::kChoice:
      return str_of(option, value);
    case EnglishOptionKind::kWords: {
      if (py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value)) {
        wrong_kind(option, "a single " + type_name(value));
      }
      if (!py::isinstance<py::iterable>(value) || py::isinstance<py::dict>(value)) {
        wrong_kind(option, type_name(value));
      }
      std::unordered_set<std::string> words;
      for (py::handle word : value) {
        if (!py::isinstance<py::str>(word)) {
          raise_option_error(EnglishOptionKindError(
              std::string(option.name),
              std::string(option.name) + " must hold str, not " + type_name(word)));
        }
        words.insert(word.cast<std::string>());
      }
      return words;
    }
    case EnglishOptionKind::kMapping: {
      if (!py::hasattr(value, "items") || py::isinstance<py::str>(value)) {
        wrong_kind(option, type_name(value));
      }
      std::unordered_map<std::string, std::string> mapping;
      for (py::handle item : value.attr("items")()) {
        const py::tuple pair = py::reinterpret_borrow<py::tuple>(item);
        mapping.insert_or_assign(str_of(option, pair[0]), str_of(option, pair[1]));
      }
      return mapping;
    }
  }
  return false;
}

// `options` with the settings of the mapping set, by the library's rules.
void set_options(Options& options, const py::dict& settings) {
  std::vector<std::pair<std::string, EnglishOptionValue>> converted;
  for (const auto& [key, value] : settings) {
    const std::string name = py::str(key).cast<std::string>();
    const EnglishAnalyzerOption* option = find_english_option(name);
    if (option == nullptr) {
      raise_option_error(EnglishOptionError(name, "unknown analyzer option '" + name + "'"));
    }
    converted.emplace_back(name, value_of(*option, value));
  }
  try {
    options = english_options_from(converted, options);
  } catch (const EnglishOptionError& error) {
    raise_option_error(error);
  }
}

py::bytes bytes_of(const std::string& text) { return py::bytes(text.data(), text.size()); }

// A field's pickled state, strings as bytes as record_fields.h keeps them.
py::object field_state(const Options& options, const EnglishAnalyzerOption& option) {
  switch (option.kind) {
    case EnglishOptionKind::kSwitch:
      return py::bool_(options.*option.flag);
    case EnglishOptionKind::kChoice:
      return bytes_of(options.*option.choice);
    case EnglishOptionKind::kWords: {
      py::set set;
      for (const std::string& word : options.*option.words) set.add(bytes_of(word));
      return set;
    }
    case EnglishOptionKind::kMapping: {
      py::dict dict;
      for (const auto& [word, stem] : options.*option.mapping)
        dict[bytes_of(word)] = bytes_of(stem);
      return dict;
    }
  }
  return py::none();
}

void set_field(Options& options, const EnglishAnalyzerOption& option, const StateReader& reader,
               std::size_t index) {
  switch (option.kind) {
    case EnglishOptionKind::kSwitch:
      options.*option.flag = reader.get<bool>(index);
      break;
    case EnglishOptionKind::kChoice:
      options.*option.choice = reader.get<std::string>(index);
      break;
    case EnglishOptionKind::kWords:
      options.*option.words = reader.get<std::unordered_set<std::string>>(index);
      break;
    case EnglishOptionKind::kMapping:
      options.*option.mapping = reader.get<std::unordered_map<std::string, std::string>>(index);
      break;
  }
}

py::object default_of(const EnglishAnalyzerOption& option) {
  const Options defaults;
  switch (option.kind) {
    case EnglishOptionKind::kSwitch:
      return py::bool_(defaults.*option.flag);
    case EnglishOptionKind::kChoice:
      return py::str(defaults.*option.choice);
    case EnglishOptionKind::kWords:
      return py::set();
    case EnglishOptionKind::kMapping:
      return py::dict();
  }
  return py::none();
}

constexpr const char* kKindNames[] = {"switch", "words", "choice", "mapping"};

}  // namespace

void register_analyzer_options(py::class_<EnglishAnalyzerOptions>& cls, py::module_& m) {
  cls.def(py::init<>());
  for (const EnglishAnalyzerOption& option : kEnglishAnalyzerOptions) {
    const std::string name(option.name);
    switch (option.kind) {
      case EnglishOptionKind::kSwitch:
        cls.def_readwrite(name.c_str(), option.flag);
        break;
      case EnglishOptionKind::kChoice:
        cls.def_readwrite(name.c_str(), option.choice);
        break;
      case EnglishOptionKind::kWords:
        cls.def_readwrite(name.c_str(), option.words);
        break;
      case EnglishOptionKind::kMapping:
        cls.def_readwrite(name.c_str(), option.mapping);
        break;
    }
  }
  using Pickled = record_fields_detail::Pickled<Options>;
  Pickled::name = "EnglishAnalyzerOptions";
  Pickled::state = [](const Options& options) {
    py::tuple state(kEnglishAnalyzerOptions.size());
    for (std::size_t k = 0; k < kEnglishAnalyzerOptions.size(); ++k) {
      state[k] = field_state(options, kEnglishAnalyzerOptions[k]);
    }
    return state;
  };
  Pickled::from = [](const py::tuple& state, const char* type) {
    // Pickles made before split_at_joiners lack its item and load with it off,
    // as the analyzer they were made from had no such cuts.
    const bool before_joiners = state.size() + 1 == kEnglishAnalyzerOptions.size();
    const StateReader reader(type, state,
                             kEnglishAnalyzerOptions.size() - (before_joiners ? 1 : 0));
    Options options;
    std::size_t item = 0;
    for (const EnglishAnalyzerOption& option : kEnglishAnalyzerOptions) {
      if (before_joiners && option.flag == &Options::split_at_joiners) continue;
      set_field(options, option, reader, item++);
    }
    return options;
  };
  cls.def(py::pickle([](const Options& options) { return record_state(options); },
                     [](const py::tuple& state) { return record_from_state<Options>(state); }));

  // The table, from which the package makes its keywords, configuration
  // keys, command flags and explain's stages.
  py::list table;
  for (const EnglishAnalyzerOption& option : kEnglishAnalyzerOptions) {
    py::list choices;
    for (const std::string_view choice : option.choices) choices.append(text_of(choice));
    table.append(py::make_tuple(text_of(option.name), kKindNames[static_cast<int>(option.kind)],
                                default_of(option), text_of(option.stage), option.stage_order,
                                text_of(option.argument), text_of(option.file_argument),
                                text_of(option.entry), text_of(option.entry_flag),
                                py::tuple(choices), text_of(option.help)));
  }
  cls.attr("OPTIONS") = py::tuple(table);

  m.def(
      "set_english_options",
      [](Options& options, const py::dict& settings) { set_options(options, settings); },
      py::arg("options"), py::arg("settings"));
  m.def(
      "tokenizer_text",
      [](const Options& options) {
        try {
          return tokenizer_text(options);
        } catch (const EnglishOptionError& error) {
          raise_option_error(error);
        }
      },
      py::arg("options"));
  m.def(
      "options_from_tokenizer_text",
      [](std::string_view text) {
        try {
          return options_from_tokenizer_text(text);
        } catch (const EnglishOptionError& error) {
          raise_option_error(error);
        }
      },
      py::arg("text"));
  m.def(
      "read_stem_override_list",
      [](const std::filesystem::path& path) { return read_stem_override_list(path.native()); },
      py::arg("path"), py::call_guard<py::gil_scoped_release>());
}

}  // namespace wordmill::python
