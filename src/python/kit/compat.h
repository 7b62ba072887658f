// The pending-exception calls of Python 3.12 (PyErr_GetRaisedException and
// PyErr_SetRaisedException), provided on 3.11 from the calls they replace, so
// the rest of the binding is written once against the newer API.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#if PY_VERSION_HEX < 0x030C0000

// The pending exception, normalised, with its traceback attached; the error
// indicator is cleared. nullptr when no exception is pending.
static inline PyObject* PyErr_GetRaisedException() {
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (type == nullptr) return nullptr;
    PyErr_NormalizeException(&type, &value, &traceback);
    if (traceback != nullptr && value != nullptr) PyException_SetTraceback(value, traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    return value;
}

// Makes exc (stolen; nullptr clears) the pending exception.
static inline void PyErr_SetRaisedException(PyObject* exc) {
    if (exc == nullptr) {
        PyErr_Clear();
        return;
    }
    PyObject* type = Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(exc)));
    PyErr_Restore(type, exc, PyException_GetTraceback(exc));
}

#endif

#if PY_VERSION_HEX < 0x030D0000
// Public from 3.13 on; the same call under its older name.
static inline int Py_IsFinalizing() { return _Py_IsFinalizing(); }
#endif
