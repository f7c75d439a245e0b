// Pickle protocols 0 and 1, and pybind11's common base type.
//
// For protocols 0 and 1, object.__reduce_ex__ hands over to
// copyreg._reduce_ex, which copies an object by calling the first base class
// that has a __new__ of its own with the object: for every class here that is
// pybind11's common base, pybind11_object. That base has no C++ type, and
// creating one makes pybind11 throw a C++ exception out of its tp_new, which
// ends the process; so does calling pybind11_object() directly. So the base
// refuses to be created with a TypeError, and every class reduces itself as
// protocol 2 does (copyreg.__newobj__ and the state of __getstate__), which
// the old protocols can write too: a picklable object pickles under every
// protocol, and any other raises pickle's own TypeError.
#include <Python.h>

#include <algorithm>

#include "bindings.h"

namespace wordmill::python {

namespace {

newfunc original_base_new = nullptr;

// The original tp_new for classes that have a registered C++ type; a
// TypeError for the base itself and for Python classes derived straight from
// it, which have none.
PyObject* new_base_instance(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  if (py::detail::all_type_info(type).empty()) {
    PyErr_Format(PyExc_TypeError, "cannot create '%s' instances", type->tp_name);
    return nullptr;
  }
  return original_base_new(type, args, kwargs);
}

// Gives `type` and each class derived from it that still has the base's
// original tp_new the guarded one.
void replace_new(PyObject* type) {
  auto* object = reinterpret_cast<PyTypeObject*>(type);
  if (object->tp_new != original_base_new) return;
  object->tp_new = &new_base_instance;
  const py::list derived = py::reinterpret_borrow<py::object>(type).attr("__subclasses__")();
  for (const py::handle subclass : derived) replace_new(subclass.ptr());
}

void reduce_as_protocol_two(py::module_& module, const py::object& object_reduce_ex) {
  const auto base = reinterpret_cast<PyObject*>(py::detail::get_internals().instance_base);
  for (const auto& item : module.attr("__dict__").cast<py::dict>()) {
    const py::handle value = item.second;
    if (!PyType_Check(value.ptr())) continue;
    const int derived = PyObject_IsSubclass(value.ptr(), base);
    if (derived < 0) throw py::error_already_set();
    if (derived == 0) continue;
    // A class that reduces itself already does so under every protocol.
    if (value.attr("__dict__").contains("__reduce_ex__")) continue;
    value.attr("__reduce_ex__") = py::cpp_function(
        [object_reduce_ex](py::handle self, int protocol) {
          return object_reduce_ex(self, std::max(protocol, 2));
        },
        py::is_method(value), py::name("__reduce_ex__"));
  }
}

}  // namespace

void pickle_under_every_protocol(py::module_& module, py::module_& query) {
  auto* base = reinterpret_cast<PyTypeObject*>(py::detail::get_internals().instance_base);
  if (base->tp_new != &new_base_instance) {
    original_base_new = base->tp_new;
    // Every class of every module sharing the base inherited its tp_new when
    // it was made, and type.__new__ refuses a class whose tp_new differs from
    // its base's ("is not safe"): they change together. Classes made later
    // inherit the new one.
    replace_new(reinterpret_cast<PyObject*>(base));
  }
  const py::object object_reduce_ex =
      py::module_::import("builtins").attr("object").attr("__reduce_ex__");
  reduce_as_protocol_two(module, object_reduce_ex);
  reduce_as_protocol_two(query, object_reduce_ex);
}

}  // namespace wordmill::python
