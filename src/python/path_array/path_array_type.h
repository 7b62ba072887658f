// The Python path array's object layout and type (path_array_type.cpp).
//
//   PathArrayObject   owns one PathArray and a borrow state (as a Path2D
//                     object does: shared for reads, exclusive for
//                     add_associated_values).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "core/fleet/path_array.h"
#include "python/kit/borrow.h"

namespace trajex::py {

struct PathArrayObject {
    PyObject_HEAD
    PathArray array;
    BorrowState borrow;
};

extern PyTypeObject* path_array_type;
PyTypeObject* create_path_array_type();

// A new Path2DArray object taking over `array`.
PyObject* to_python(PathArray&& array);

// Path2DArray.from_ragged(coords, offsets).
PyObject* from_ragged_object(PyObject* coords, PyObject* offsets);

}  // namespace trajex::py
