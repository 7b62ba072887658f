// The buffers a path's pickle state is made of (buffer_view.cpp).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>

namespace trajex::py {

// A read-only PickleBuffer over `count` doubles of the object `owner`, which
// it keeps alive.
PyObject* pickle_buffer(PyObject* owner, const void* doubles, size_t count);
// New bytes holding `count` doubles, little-endian.
PyObject* bytes_of(const void* doubles, size_t count);

}  // namespace trajex::py
