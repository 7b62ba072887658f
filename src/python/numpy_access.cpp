// NumPy's C interface, located the first time an array is made. Nothing else
// in the module needs NumPy, so a missing NumPy only fails array results, and
// the next array result tries again.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define PY_ARRAY_UNIQUE_SYMBOL trajex_ARRAY_API
#define NPY_NO_DEPRECATED_API NPY_2_0_API_VERSION
#include <numpy/arrayobject.h>

#include <cstring>
#include <string>

#include "core/errors.h"
#include "python/kit.h"

namespace trajex::py {

namespace {

// The pending Python error as "Type: message", cleared.
std::string take_error_text() {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    std::string text = "unknown error";
    if (type) {
        PyObject* name = PyType_GetName(reinterpret_cast<PyTypeObject*>(type));
        PyObject* message = value ? PyObject_Str(value) : nullptr;
        const char* n = name ? PyUnicode_AsUTF8(name) : nullptr;
        const char* m = message ? PyUnicode_AsUTF8(message) : nullptr;
        text = std::string(n ? n : "Error") + ": " + (m ? m : "");
        Py_XDECREF(name);
        Py_XDECREF(message);
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    PyErr_Clear();
    return text;
}

// Imports numpy, reads its major version, and takes the C interface from the
// matching multiarray module. False with a Python error set on failure.
bool locate_numpy() {
    PyObject* numpy = PyImport_ImportModule("numpy");
    if (!numpy) return false;
    PyObject* version = PyObject_GetAttrString(numpy, "__version__");
    Py_DECREF(numpy);
    if (!version) return false;
    PyObject* lib = PyImport_ImportModule("numpy.lib");
    PyObject* parsed = lib ? PyObject_CallMethod(lib, "NumpyVersion", "O", version) : nullptr;
    Py_XDECREF(lib);
    Py_DECREF(version);
    if (!parsed) return false;
    PyObject* major_obj = PyObject_GetAttrString(parsed, "major");
    Py_DECREF(parsed);
    if (!major_obj) return false;
    const long major = PyLong_AsLong(major_obj);
    Py_DECREF(major_obj);
    if (major == -1 && PyErr_Occurred()) return false;
    PyObject* multiarray =
        PyImport_ImportModule(major >= 2 ? "numpy._core.multiarray" : "numpy.core.multiarray");
    if (!multiarray) return false;
    PyObject* capsule = PyObject_GetAttrString(multiarray, "_ARRAY_API");
    Py_DECREF(multiarray);
    if (!capsule) return false;
    void* api = PyCapsule_GetPointer(capsule, nullptr);
    Py_DECREF(capsule);
    if (!api) return false;
    trajex_ARRAY_API = static_cast<void**>(api);
    PyArray_RUNTIME_VERSION = static_cast<int>(PyArray_GetNDArrayCFeatureVersion());
    return true;
}

void ensure_numpy() {
    if (trajex_ARRAY_API) return;
    if (locate_numpy()) return;
    trajex_ARRAY_API = nullptr;
    const std::string message = "access to NumPy's array interface failed: " + take_error_text();
    throw InternalError(message, __FILE__, __LINE__);
}

PyObject* new_array(int ndim, npy_intp* dims, const void* data, size_t bytes) {
    ensure_numpy();
    PyObject* array = PyArray_SimpleNew(ndim, dims, NPY_DOUBLE);
    if (!array) return nullptr;
    if (bytes) std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array)), data, bytes);
    return array;
}

}  // namespace

PyObject* to_array(const std::vector<double>& v) {
    npy_intp dims[1] = {static_cast<npy_intp>(v.size())};
    return new_array(1, dims, v.data(), v.size() * sizeof(double));
}

PyObject* vec2_to_pyarray2(const std::vector<Vec2>& v) {
    const size_t n = v.size();
    npy_intp dims[2] = {static_cast<npy_intp>(n), n ? 2 : 0};
    // Rows of Vec2 are contiguous pairs, so the whole block is one copy.
    return new_array(2, dims, v.data(), n * sizeof(Vec2));
}

PyObject* to_array(const std::vector<Vec2>& v) {
    npy_intp dims[2] = {static_cast<npy_intp>(v.size()), 2};
    return new_array(2, dims, v.data(), v.size() * sizeof(Vec2));
}

}  // namespace trajex::py
