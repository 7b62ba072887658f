// Results: core values as new Python objects (lists, numbers, paths, arrays).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/ops/circle_segments.h"
#include "core/options.h"
#include "core/path/path.h"

namespace trajex::py {

// A new list with one item per element, each made by item(element).
template <class Seq, class Item>
PyObject* to_list(const Seq& v, Item&& item) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(v.size()));
    if (!list) return nullptr;
    Py_ssize_t i = 0;
    for (const auto& element : v) {
        PyObject* obj = item(element);
        if (!obj) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, i++, obj);
    }
    return list;
}

PyObject* to_python(double v);
PyObject* to_python(uint64_t v);
PyObject* to_python(const std::vector<double>& v);
PyObject* to_python(const std::vector<size_t>& v);
PyObject* to_python(const std::vector<Vec2>& v);
PyObject* to_python(const std::vector<CircleSegment>& v);  // [(start, end, curvature), ...]
PyObject* to_python(Path2D&& path);  // new Path2D object taking over the record
PyObject* to_python(const ResamplingMethod& v);  // of the variant class of v.tag

}  // namespace trajex::py
