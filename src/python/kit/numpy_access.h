// NumPy results (numpy_access.cpp): NumPy's C interface is located on the
// first array made. Given the borrow of the path that holds v, a large copy
// runs without the interpreter lock.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <span>
#include <vector>

#include "core/path/path.h"
#include "python/kit/borrow.h"

namespace trajex::py {

// Locates NumPy's C interface; throws InternalError.
void ensure_numpy();

PyObject* to_array(const std::vector<double>& v, Borrow* borrow = nullptr);
PyObject* vec2_to_pyarray2(const std::vector<Vec2>& v, Borrow* borrow = nullptr);  // (0, 0) when empty
PyObject* to_array(std::span<const Vec2> v, Borrow* borrow = nullptr);  // (n, 2), also for n = 0

}  // namespace trajex::py
