// Included ahead of every source of the extension module (python/CMakeLists.txt).
//
// The module is built for one CPython version and must refuse every other
// with pybind11's "Python version mismatch" ImportError, which its init
// function raises before anything else runs. That function is only reached
// once the dynamic loader has bound every symbol the module needs (Python
// loads extensions with RTLD_NOW), so a function of the C interface that
// another supported version lacks would fail the import earlier, with a bare
// "undefined symbol" error. Those functions are declared weak here: the
// interpreter the module was built for has them, and in any other the
// version check refuses the module before they could be called.
// tests/wheel checks every pair of built module and supported interpreter.
#pragma once

#include <Python.h>

#if PY_VERSION_HEX < 0x030D0000
// Gone in 3.13, which has PyThreadState_GetUnchecked instead.
#pragma weak _PyThreadState_UncheckedGet
#else
// New in 3.13.
#pragma weak PyThreadState_GetUnchecked
#pragma weak PyObject_VisitManagedDict
#pragma weak PyObject_ClearManagedDict
#endif
