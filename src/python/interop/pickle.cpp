// trajex._restore and the reduce value that names it.
#include "python/interop/pickle.h"

#include <cstring>
#include <iterator>

#include "python/kit/exceptions.h"

namespace trajex::py {

namespace {

// Covers both directions of pickling. On the way out, reduce_value pairs the module's _restore
// function with a kind and a state; on the way back, restore looks the kind up in the two tables
// and hands the state to the matching entry. The function object is looked up once and then shared
// by later reductions.
PyObject* restore_function_object = nullptr;  // trajex._restore, kept once found
PyObject* restore_callable() {
    if (!restore_function_object) {
        PyObject* module = PyImport_ImportModule("trajex");
        if (!module) return nullptr;
        // A failed lookup leaves the pointer null with the Python error set, so the next call
        // tries again.
        restore_function_object = PyObject_GetAttrString(module, "_restore");
        Py_DECREF(module);
    }
    return restore_function_object;
}

}  // namespace

// A null state passes straight through, so callers can nest the call that builds it.
PyObject* reduce_value(const char* kind, PyObject* state) {
    if (!state) return nullptr;
    PyObject* restore = restore_callable();
    PyObject* value = restore ? Py_BuildValue("O(sN)", restore, kind, state) : nullptr;
    // The N format consumes state, so it is released by hand only when Py_BuildValue was not
    // reached.
    if (!restore) Py_DECREF(state);
    return value;
}
PyObject* restore(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    return guarded([&]() -> PyObject* {
        if (nargs != 2) {
            PyErr_Format(PyExc_TypeError, "_restore() takes 2 arguments (%zd given)", nargs);
            return nullptr;
        }
        PyObject* kind = args[0];
        PyObject* state = args[1];
        const char* name = PyUnicode_Check(kind) ? PyUnicode_AsUTF8(kind) : nullptr;
        if (!name) {
            // A str that cannot be encoded as UTF-8 already has its own error set, which is kept.
            if (!PyErr_Occurred())
                PyErr_Format(PyExc_TypeError, "_restore() kind must be a str, not '%s'",
                             type_name(kind).c_str());
            return nullptr;
        }
        for (const auto* kinds : {std::begin(path_pickle_kinds), std::begin(option_pickle_kinds)})
            for (const auto* k = kinds; k->name; ++k)
                if (std::strcmp(name, k->name) == 0) return k->restore(name, state);
        PyErr_Format(PyExc_ValueError, "_restore() got an unknown kind %R", kind);
        return nullptr;
    });
}

}  // namespace trajex::py
