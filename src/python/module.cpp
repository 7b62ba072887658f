// Module entry: the module table and set-up; one module object per
// process, one interpreter.
#include <atomic>

#include "python/interop/pickle.h"
#include "python/kit/foreign_points.h"
#include "python/kit/object.h"
#include "python/kit/type_description.h"
#include "python/options/options_type.h"
#include "python/path2d/path2d_type.h"
#include "python/path_array/path_array_type.h"

namespace trajex::py {

namespace {

constexpr auto restore_function =
    positional("_restore", "kind, state", restore,
               "Rebuilds a pickled trajex object (the callable that pickles of trajex objects name).");
constexpr char module_name[] = "trajex";
std::vector<PyMethodDef> module_functions = method_defs<module_name, RowList<restore_function>>();

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "trajex",
    "Useful tools for working with paths",
    0,  // no per-module state; lets a second interpreter reach PyInit_trajex and be refused
    nullptr,  // module_functions, set before the module is made
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

PyObject* module_object = nullptr;
std::atomic<int64_t> owner_interpreter{-1};

// Appends the name to __all__ (creating it on first use), then sets the attribute.
bool add_to_module(PyObject* module, const char* name, PyTypeObject* type) {
    if (!type) return false;
    PyObject* all = PyObject_GetAttrString(module, "__all__");
    if (!all) {
        PyErr_Clear();
        all = PyList_New(0);
        if (!all || PyModule_AddObjectRef(module, "__all__", all) < 0) {
            Py_XDECREF(all);
            return false;
        }
    }
    PyObject* key = PyUnicode_FromString(name);
    const bool ok = key && PyList_Append(all, key) == 0 &&
                    PyModule_AddObjectRef(module, name, reinterpret_cast<PyObject*>(type)) == 0;
    Py_XDECREF(key);
    Py_DECREF(all);
    return ok;
}

}  // namespace

}  // namespace trajex::py

// Free-threaded CPython. Ready without an interpreter lock: the borrow
// counter (its compare-and-swap form, chosen there by Py_GIL_DISABLED), the
// derived-quantity caches and the LAPACK lookup (core/numeric/once.h), the NumPy
// table (numpy_access.cpp) and the module's Python objects made on first need
// (once_object.h); the ThreadSanitizer build checks that form. Before the
// module may declare itself safe (Py_mod_gil = Py_MOD_GIL_NOT_USED), it still
// needs: PyInit_trajex's module_object check and the type creation guarded
// against two threads importing at once; a decision on lists that another
// thread changes while a conversion iterates them (the references taken stay
// valid, but the values read may mix old and new; a critical section,
// Py_BEGIN_CRITICAL_SECTION, would make each read whole); and the whole
// suite run on a free-threaded interpreter, under ThreadSanitizer with an
// instrumented interpreter. Until then such an interpreter switches the lock
// back on when it imports the module.
PyMODINIT_FUNC PyInit_trajex() {
    using namespace trajex::py;
    const int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
    int64_t expected = -1;
    if (!owner_interpreter.compare_exchange_strong(expected, id) && expected != id) {
        PyErr_SetString(PyExc_ImportError,
                        "trajex does not support sub-interpreters: it is already loaded in "
                        "another interpreter of this process");
        return nullptr;
    }
    if (module_object) return Py_NewRef(module_object);

    module_def.m_methods = module_functions.data();
    PyObject* module = PyModule_Create(&module_def);
    if (!module) return nullptr;
    if (!add_to_module(module, "Path2D", create_path_type()) ||
        !add_to_module(module, "ResamplingMethod", create_resampling_method_type()) ||
        !add_to_module(module, "InterpolationMethod", create_interpolation_method_type()) ||
        !add_to_module(module, "ElasticBandMethod", create_elastic_band_method_type()) ||
        !add_to_module(module, "Path2DArray", create_path_array_type())) {
        Py_DECREF(module);
        return nullptr;
    }
    module_object = Py_NewRef(module);
    return module;
}
