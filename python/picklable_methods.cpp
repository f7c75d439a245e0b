// Methods whose bound form pickles by value, as cloudpickle and dill pickle
// a function handed to a worker.
//
// pybind11 puts a function into a class as an `instancemethod` wrapping a
// builtin function whose `__self__` is pybind11's function record. pickle
// itself writes a bound method `a.analyze_terms` as getattr(a, name) and
// never looks at the function, but cloudpickle and dill write it as
// MethodType(function, a) and so must pickle the function, which comes to
// the record, and a record pickles only for a function at module scope: Dask
// `bag.map(a.analyze_terms)` and Hugging Face `datasets` hashing fail on it.
//
// So every public method of the module's classes is put back into its class
// as a method descriptor of this file's type: it pickles as getattr(class,
// name), binds to an instance as a standard bound method (which pickle
// writes as before) and calls the pybind11 function straight through
// vectorcall. As a method descriptor, `a.analyze_terms(text)` calls it with
// the instance without making a bound method at all, so the per-text calls
// cost no more than pybind11's own binding; a Python method forwarding to
// the extension would put a frame in front of every text.
#include <Python.h>
#include <structmember.h>

#include <cstddef>
#include <string>

#include "bindings.h"

namespace wordmill::python {

namespace {

struct MethodObject {
  PyObject_HEAD PyObject* function;  // pybind11's builtin function
  PyObject* owner;                   // the class whose __dict__ holds the method
  PyObject* name;
  vectorcallfunc vectorcall;
};

MethodObject* as_method(PyObject* self) { return reinterpret_cast<MethodObject*>(self); }

PyObject* method_vectorcall(PyObject* self, PyObject* const* args, size_t nargsf,
                            PyObject* kwnames) {
  return PyObject_Vectorcall(as_method(self)->function, args, nargsf, kwnames);
}

PyObject* method_get(PyObject* self, PyObject* instance, PyObject* /*type*/) {
  if (instance == nullptr || instance == Py_None) return Py_NewRef(self);
  return PyMethod_New(self, instance);
}

PyObject* method_reduce(PyObject* self, PyObject* /*unused*/) {
  PyObject* builtins = PyEval_GetBuiltins();  // borrowed
  PyObject* getattr = PyDict_GetItemString(builtins, "getattr");
  if (getattr == nullptr) {
    PyErr_SetString(PyExc_RuntimeError, "builtins.getattr is missing");
    return nullptr;
  }
  return Py_BuildValue("O(OO)", getattr, as_method(self)->owner, as_method(self)->name);
}

PyObject* method_repr(PyObject* self) {
  const MethodObject* method = as_method(self);
  return PyUnicode_FromFormat("<method '%U' of '%s' objects>", method->name,
                              reinterpret_cast<PyTypeObject*>(method->owner)->tp_name);
}

PyObject* method_doc(PyObject* self, void* /*closure*/) {
  return PyObject_GetAttrString(as_method(self)->function, "__doc__");
}

PyObject* method_name(PyObject* self, void* /*closure*/) {
  return Py_NewRef(as_method(self)->name);
}

PyObject* method_qualname(PyObject* self, void* /*closure*/) {
  PyObject* owner = PyObject_GetAttrString(as_method(self)->owner, "__qualname__");
  if (owner == nullptr) return nullptr;
  PyObject* qualname = PyUnicode_FromFormat("%U.%U", owner, as_method(self)->name);
  Py_DECREF(owner);
  return qualname;
}

PyObject* method_objclass(PyObject* self, void* /*closure*/) {
  return Py_NewRef(as_method(self)->owner);
}

int method_traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(as_method(self)->function);
  Py_VISIT(as_method(self)->owner);
  Py_VISIT(Py_TYPE(self));
  return 0;
}

int method_clear(PyObject* self) {
  Py_CLEAR(as_method(self)->function);
  Py_CLEAR(as_method(self)->owner);
  Py_CLEAR(as_method(self)->name);
  return 0;
}

void method_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  method_clear(self);
  type->tp_free(self);
  Py_DECREF(type);
}

PyMethodDef method_methods[] = {
    {"__reduce__", method_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef method_getset[] = {
    {"__doc__", method_doc, nullptr, nullptr, nullptr},
    {"__name__", method_name, nullptr, nullptr, nullptr},
    {"__qualname__", method_qualname, nullptr, nullptr, nullptr},
    {"__objclass__", method_objclass, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMemberDef method_members[] = {
    {"__vectorcalloffset__", T_PYSSIZET,
     static_cast<Py_ssize_t>(offsetof(MethodObject, vectorcall)), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyType_Slot method_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(method_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(method_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(method_clear)},
    {Py_tp_call, reinterpret_cast<void*>(PyVectorcall_Call)},
    {Py_tp_descr_get, reinterpret_cast<void*>(method_get)},
    {Py_tp_repr, reinterpret_cast<void*>(method_repr)},
    {Py_tp_methods, method_methods},
    {Py_tp_getset, method_getset},
    {Py_tp_members, method_members},
    {0, nullptr},
};

PyType_Spec method_spec = {
    "_wordmill.method",
    sizeof(MethodObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_METHOD_DESCRIPTOR |
        Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    method_slots,
};

// Special methods stay as pybind11 made them, since the interpreter finds
// them on the type and nobody hands one to a worker; all but __call__, which
// an analyzer is called through per text, and which the interpreter calls
// with the instance, without a bound method, when it is a method descriptor.
bool stays(const py::str& name) {
  const auto text = name.cast<std::string>();
  return text.size() > 4 && text.starts_with("__") && text.ends_with("__") && text != "__call__";
}

// Replaces the pybind11 methods of `owner` with descriptors of `type`.
void replace_methods(PyTypeObject* type, py::handle owner) {
  const py::dict members = py::reinterpret_borrow<py::object>(owner).attr("__dict__");
  for (const auto& item : members) {
    const py::str name = py::reinterpret_borrow<py::str>(item.first);
    const py::handle value = item.second;
    if (stays(name) || !PyInstanceMethod_Check(value.ptr())) continue;
    PyObject* function = PyInstanceMethod_GET_FUNCTION(value.ptr());
    if (!PyCFunction_Check(function)) continue;
    auto* method = PyObject_GC_New(MethodObject, type);
    if (method == nullptr) throw py::error_already_set();
    method->function = Py_NewRef(function);
    method->owner = Py_NewRef(owner.ptr());
    method->name = Py_NewRef(name.ptr());
    method->vectorcall = &method_vectorcall;
    PyObject_GC_Track(method);
    const auto replacement = py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(method));
    py::setattr(owner, name, replacement);
  }
}

void replace_in_module(PyTypeObject* type, py::module_& module) {
  const auto base = reinterpret_cast<PyObject*>(py::detail::get_internals().instance_base);
  for (const auto& item : module.attr("__dict__").cast<py::dict>()) {
    const py::handle value = item.second;
    if (!PyType_Check(value.ptr())) continue;
    const int derived = PyObject_IsSubclass(value.ptr(), base);
    if (derived < 0) throw py::error_already_set();
    if (derived != 0) replace_methods(type, value);
  }
}

}  // namespace

void make_methods_picklable(py::module_& module, py::module_& query) {
  // Made per module object, and kept alive by the methods that refer to it.
  auto type = py::reinterpret_steal<py::object>(PyType_FromSpec(&method_spec));
  if (!type) throw py::error_already_set();
  auto* method_type = reinterpret_cast<PyTypeObject*>(type.ptr());
  replace_in_module(method_type, module);
  replace_in_module(method_type, query);
}

}  // namespace wordmill::python
