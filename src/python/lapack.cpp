/*
 * Finds LAPACK's dgesvd at run time through the table of C function capsules that SciPy's Cython
 * module exports, and keeps its address for the life of the process. A failed lookup leaves a
 * Python error pending, which is turned into text and rethrown as a C++ InternalError. All of it
 * calls the Python C API, so the caller must hold the interpreter lock.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "python/lapack.h"

#include <string>

#include "core/errors.h"
#include "python/compat.h"

namespace trajex::py {
namespace {

// "TypeName: message" of the pending Python error, which is cleared.
std::string take_error_text() {
    PyObject* value = PyErr_GetRaisedException();
    if (value == nullptr) return "no Python error was set";
    std::string text;
    if (PyObject* name = PyType_GetName(Py_TYPE(value))) {
        if (const char* s = PyUnicode_AsUTF8(name)) text = s;
        Py_DECREF(name);
    }
    if (text.empty()) text = "<unknown error>";
    if (PyObject* str = PyObject_Str(value)) {
        const char* s = PyUnicode_AsUTF8(str);
        // An empty message adds nothing, so the type name stands alone; a missing table entry
        // gives "KeyError: 'dgesvd'".
        if (s != nullptr && *s != '\0') text += std::string(": ") + s;
        Py_DECREF(str);
    }
    PyErr_Clear();  // from a failed name or str lookup above
    Py_DECREF(value);
    return text;
}

// The dgesvd pointer behind SciPy's Cython capsule; nullptr with a Python
// error set on failure.
void* resolve_dgesvd() {
    PyObject* module = PyImport_ImportModule("scipy.linalg.cython_lapack");
    if (module == nullptr) return nullptr;
    PyObject* capi = PyObject_GetAttrString(module, "__pyx_capi__");
    Py_DECREF(module);
    if (capi == nullptr) return nullptr;
    PyObject* key = PyUnicode_FromString("dgesvd");
    PyObject* capsule = key != nullptr ? PyObject_GetItem(capi, key) : nullptr;
    Py_XDECREF(key);
    Py_DECREF(capi);
    if (capsule == nullptr) return nullptr;
    void* pointer = nullptr;
    const char* name = PyCapsule_GetName(capsule);
    // A null name is legal for a capsule, so only the error indicator tells failure.
    // PyCapsule_GetPointer demands a matching name, hence the capsule's own is passed back.
    if (!PyErr_Occurred()) pointer = PyCapsule_GetPointer(capsule, name);
    Py_DECREF(capsule);
    return pointer;
}

}  // namespace

const Lapack& scipy_lapack() {
    static Lapack lapack;
    // Only success is remembered: after a failure the pointer stays null and the next call looks
    // again.
    if (lapack.dgesvd != nullptr) return lapack;
    void* pointer = resolve_dgesvd();
    if (pointer == nullptr) {
        throw InternalError(
            "circle fitting needs SciPy's LAPACK (scipy.linalg.cython_lapack): " +
                take_error_text(),
            __FILE__, __LINE__);
    }
    lapack.dgesvd = reinterpret_cast<Lapack::dgesvd_fn>(pointer);
    return lapack;
}

}  // namespace trajex::py
