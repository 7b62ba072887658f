// The Path2D class's type object (path2d_type.cpp).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace trajex::py {

PyTypeObject* create_path_type();

}  // namespace trajex::py
