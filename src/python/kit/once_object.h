// A Python object that the module makes on first need and keeps until the
// process ends (a class, an interned string).
//
//   once_object(cell, make)
//                the object in cell, else make()'s new reference published
//                there; nullptr with the Python error set when make() fails.
//
// Threads that need it first at the same moment each make one; one
// compare-and-swap keeps one and the others are released. Nobody waits and
// no interpreter lock is relied on, so it stays correct on a free-threaded
// interpreter.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>

namespace trajex::py {

template <class Make>
PyObject* once_object(std::atomic<PyObject*>& cell, Make&& make) {
    if (PyObject* object = cell.load(std::memory_order_acquire)) return object;
    PyObject* candidate = make();
    if (!candidate) return nullptr;
    PyObject* expected = nullptr;
    if (cell.compare_exchange_strong(expected, candidate, std::memory_order_acq_rel,
                                     std::memory_order_acquire))
        return candidate;
    Py_DECREF(candidate);
    return expected;
}

}  // namespace trajex::py
