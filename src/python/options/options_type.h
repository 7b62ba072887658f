// The option classes' type objects (options_type.cpp).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace trajex::py {

// Creates ResamplingMethod and its two variant classes.
PyTypeObject* create_resampling_method_type();
PyTypeObject* create_interpolation_method_type();
PyTypeObject* create_elastic_band_method_type();

}  // namespace trajex::py
