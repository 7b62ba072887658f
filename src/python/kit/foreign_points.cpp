/*
 * Reads points out of other libraries' objects through NumPy's Python interface, and presents a
 * path to those libraries as a LineString mapping. foreign_points tries __geo_interface__ first
 * and __array__ second; both routes convert with as_float_array and then let xy_columns accept or
 * refuse the shape. A nullptr can come with or without a Python error: without one the object
 * simply does not qualify, so a caller has to check the error indicator. geo_interface goes the
 * other way, building plain tuples while it holds a shared borrow of the path.
 */
#include "python/kit/foreign_points.h"

#include "python/kit/exceptions.h"
#include "python/kit/object.h"
#include "python/kit/results.h"

namespace trajex::py {

namespace {

// numpy.asarray(obj, dtype=float64), nullptr with the error set.
PyObject* as_float_array(PyObject* obj) {
    // asarray copies only when it has to, so the result may share memory with obj and should be
    // treated as read-only.
    PyObject* numpy = PyImport_ImportModule("numpy");
    if (!numpy) return nullptr;
    PyObject* array = PyObject_CallMethod(numpy, "asarray", "Os", obj, "float64");
    Py_DECREF(numpy);
    return array;
}

// array[:, :columns] when array is (n, c) with 2 <= c <= max_columns; (0, 2)
// for an empty array when empty_ok. nullptr otherwise.
PyObject* xy_columns(PyObject* array, Py_ssize_t max_columns, bool empty_ok) {
    PyObject* shape = PyObject_GetAttrString(array, "shape");
    if (!shape) return nullptr;
    PyObject* out = nullptr;
    // A shape that is not a tuple gives -1, which matches neither branch below and so is refused
    // without an error.
    const Py_ssize_t ndim = PyTuple_Check(shape) ? PyTuple_GET_SIZE(shape) : -1;
    if (ndim == 2) {
        const Py_ssize_t columns = PyLong_AsSsize_t(PyTuple_GET_ITEM(shape, 1));
        if (columns == 2)
            out = Py_NewRef(array);
        else if (columns > 2 && columns <= max_columns) {
            // Each step runs only if the one before succeeded, and Py_XDECREF accepts the nulls
            // left by a failure. A (5, 3) array comes out as (5, 2).
            PyObject* two = PyLong_FromLong(2);
            PyObject* first_two = two ? PySlice_New(nullptr, two, nullptr) : nullptr;
            PyObject* key = first_two ? PyTuple_Pack(2, Py_Ellipsis, first_two) : nullptr;  // [..., :2]
            out = key ? PyObject_GetItem(array, key) : nullptr;
            Py_XDECREF(key);
            Py_XDECREF(first_two);
            Py_XDECREF(two);
        }
    } else if (ndim == 1 && empty_ok && PyObject_Length(array) == 0) {
        // An empty coordinate list converts to shape (0,), which has no columns to check, so it is
        // reshaped to the (0, 2) of an empty path.
        out = PyObject_CallMethod(array, "reshape", "(ii)", 0, 2);
    }
    Py_DECREF(shape);
    return out;
}

PyObject* linestring_points(PyObject* mapping) {
    PyObject* kind = PyMapping_Check(mapping) ? PyMapping_GetItemString(mapping, "type") : nullptr;
    // Another geometry type, such as "Polygon", ends in nullptr with no error set, whereas a
    // mapping without "type" leaves its lookup error.
    const bool line = kind && PyUnicode_Check(kind) && PyUnicode_CompareWithASCIIString(kind, "LineString") == 0;
    Py_XDECREF(kind);
    if (!line) return nullptr;
    PyObject* coordinates = PyMapping_GetItemString(mapping, "coordinates");
    PyObject* array = coordinates ? as_float_array(coordinates) : nullptr;
    Py_XDECREF(coordinates);
    PyObject* out = array ? xy_columns(array, 3, true) : nullptr;
    Py_XDECREF(array);
    return out;
}

}  // namespace

PyObject* foreign_points(PyObject* obj) {
    if (PyList_Check(obj) || PyTuple_Check(obj) || PyUnicode_Check(obj) || PyBytes_Check(obj)) return nullptr;
    // This choice is final: an object with __geo_interface__ that is no LineString is not tried
    // through __array__.
    if (PyObject_HasAttrString(obj, "__geo_interface__")) {
        PyObject* mapping = PyObject_GetAttrString(obj, "__geo_interface__");
        PyObject* out = mapping ? linestring_points(mapping) : nullptr;
        Py_XDECREF(mapping);
        return out;
    }
    // An ndarray that failed has said why; anything else offering __array__
    // is asked for its array.
    PyObject* numpy = PyImport_ImportModule("numpy");
    if (!numpy) return nullptr;
    PyObject* ndarray = PyObject_GetAttrString(numpy, "ndarray");
    Py_DECREF(numpy);
    if (!ndarray) return nullptr;
    const int is_array = PyObject_IsInstance(obj, ndarray);
    Py_DECREF(ndarray);
    // is_array is -1 when the check itself failed, so testing for nonzero also returns that error.
    if (is_array != 0 || !PyObject_HasAttrString(obj, "__array__")) return nullptr;
    PyObject* array = as_float_array(obj);
    PyObject* out = array ? xy_columns(array, 2, false) : nullptr;
    Py_XDECREF(array);
    return out;
}

PyObject* geo_interface(PyObject* self, void*) {
    auto* obj = reinterpret_cast<PathObject*>(self);
    // Held to the end of the function, so the points cannot change while the loop makes Python
    // objects from them.
    Borrow borrow(obj->borrow, obj->path, Borrow::Shared);
    if (!borrow) return nullptr;
    return guarded([&]() -> PyObject* {
        const auto& points = borrow.record().points;
        PyObject* coordinates = PyTuple_New(static_cast<Py_ssize_t>(points.size()));
        if (!coordinates) return nullptr;
        for (size_t i = 0; i < points.size(); ++i) {
            PyObject* pair = Py_BuildValue("(dd)", points[i][0], points[i][1]);
            if (!pair) {
                // Releasing the half-filled tuple also releases the pairs already stored, since
                // PyTuple_SET_ITEM took over their references; unfilled slots are null.
                Py_DECREF(coordinates);
                return nullptr;
            }
            PyTuple_SET_ITEM(coordinates, static_cast<Py_ssize_t>(i), pair);
        }
        // The N format hands over the reference to coordinates, so it must not be released here
        // afterwards.
        return Py_BuildValue("{s:s,s:N}", "type", "LineString", "coordinates", coordinates);
    });
}

}  // namespace trajex::py
