// Argument conversions (convert.cpp), one per argument kind: each returns
// false with the underlying Python error set; convert_all (arguments.h) adds
// the parameter prefix.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/options.h"
#include "core/path/path.h"

namespace trajex::py {

bool convert(PyObject* obj, double& out);
bool convert(PyObject* obj, uint64_t& out);
bool convert(PyObject* obj, bool& out);
bool convert(PyObject* obj, std::vector<double>& out);
bool convert(PyObject* obj, Vec2& out);
bool convert(PyObject* obj, std::vector<Vec2>& out);
// The constructor's points, already made into a record: a float64 (n, 2)
// array is read in one pass into points, x and y; anything else converts as
// std::vector<Vec2> and goes through from_points.
struct PathFromPoints {
    Path2D path;
};
bool convert(PyObject* obj, PathFromPoints& out);
bool convert(PyObject* obj, ResamplingMethod& out);
bool convert(PyObject* obj, InterpolationMethod& out);
bool convert(PyObject* obj, ElasticBandMethod& out);

template <class T>
bool convert(PyObject* obj, std::optional<T>& out) {
    if (obj == Py_None) {
        out.reset();
        return true;
    }
    T value{};
    if (!convert(obj, value)) return false;
    out = std::move(value);
    return true;
}

}  // namespace trajex::py
