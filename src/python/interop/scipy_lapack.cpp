#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "python/interop/scipy_lapack.h"

#include <string>

#include "core/errors.h"
#include "core/numeric/once.h"
#include "python/kit/exceptions.h"
#include "python/kit/results.h"

namespace trajex::py {
namespace {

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
    if (!PyErr_Occurred()) pointer = PyCapsule_GetPointer(capsule, name);
    Py_DECREF(capsule);
    return pointer;
}

}  // namespace

// Threads may look it up at once (the import can hand the interpreter lock
// to another thread); each builds its own candidate and one is kept, so the
// record that core code reads without the lock is never written again.
// Never destroyed: daemon threads may still be fitting circles without the
// lock while the process runs its exit handlers.
const Lapack& scipy_lapack() {
    static const Once<Lapack>& cell = *new Once<Lapack>;
    return cell.get_or_compute([] {
        void* pointer = resolve_dgesvd();
        if (pointer == nullptr) {
            throw InternalError(
                "circle fitting needs SciPy's LAPACK (scipy.linalg.cython_lapack): " +
                    take_error_text(),
                __FILE__, __LINE__);
        }
        Lapack lapack;
        lapack.dgesvd = reinterpret_cast<Lapack::dgesvd_fn>(pointer);
        return lapack;
    });
}

}  // namespace trajex::py
