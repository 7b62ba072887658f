// Path2D's reduce methods (path2d_state.cpp); its pickle kind is
// path_pickle_kinds (pickle.h).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace trajex::py {

PyObject* path_reduce(PyObject* self, PyObject*);
PyObject* path_reduce_ex(PyObject* self, PyObject* protocol);

}  // namespace trajex::py
