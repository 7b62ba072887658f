// Result conversions shared by every method.
#include "python/kit.h"

namespace trajex::py {

// Builds new Python objects from C++ results: numbers become floats or ints, vectors become lists,
// and a path is moved into a new path object. The caller owns the returned reference; nullptr
// means an allocation failed.
PyObject* to_python(double v) { return PyFloat_FromDouble(v); }

PyObject* to_python(uint64_t v) { return PyLong_FromUnsignedLongLong(v); }

PyObject* to_python(const std::vector<double>& v) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(v.size()));
    if (!list) return nullptr;
    for (size_t i = 0; i < v.size(); ++i) {
        PyObject* item = PyFloat_FromDouble(v[i]);
        if (!item) {
            // Unfilled slots are still null, which list deallocation accepts, so this also frees
            // the floats stored so far.
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, i, item);
    }
    return list;
}

PyObject* to_python(const std::vector<Vec2>& v) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(v.size()));
    if (!list) return nullptr;
    for (size_t i = 0; i < v.size(); ++i) {
        PyObject* pair = PyList_New(2);
        if (!pair) {
            Py_DECREF(list);
            return nullptr;
        }
        // The list takes over the pair before it is filled, so dropping the list below frees both.
        PyList_SET_ITEM(list, i, pair);
        for (Py_ssize_t j = 0; j < 2; ++j) {
            PyObject* item = PyFloat_FromDouble(v[i][j]);
            if (!item) {
                Py_DECREF(list);
                return nullptr;
            }
            PyList_SET_ITEM(pair, j, item);
        }
    }
    return list;
}

PyObject* to_python(Path2D&& path) {
    PyObject* obj = path_type->tp_alloc(path_type, 0);
    if (!obj) return nullptr;
    auto* p = reinterpret_cast<PathObject*>(obj);
    // tp_alloc runs no C++ constructor, so the path is constructed in place; assignment would use
    // an object that was never constructed.
    new (&p->path) Path2D(std::move(path));
    p->borrow = 0;
    return obj;
}

}  // namespace trajex::py
