// Object layouts of the module's classes and their type objects.
//
// Each type's file creates its type object (create_*_type, declared in that
// file's header) and owns its layout's behaviour; module.cpp calls the create
// functions in the order the module lists the classes.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "core/options.h"
#include "core/path/path.h"
#include "python/kit/borrow.h"

namespace trajex::py {

struct PathObject {
    PyObject_HEAD
    Path2D path;
    BorrowState borrow;
};

struct ResamplingMethodObject {
    PyObject_HEAD
    ResamplingMethod value;
};

struct EnumObject {
    PyObject_HEAD
    int value;
};

extern PyTypeObject* path_type;
extern PyTypeObject* resampling_method_type;
extern PyTypeObject* by_number_points_type;
extern PyTypeObject* by_sampling_distance_type;
extern PyTypeObject* interpolation_method_type;
extern PyTypeObject* elastic_band_method_type;

// The canonical enumeration objects (borrowed references).
PyObject* interpolation_method_object(InterpolationMethod m);
PyObject* elastic_band_method_object(ElasticBandMethod m);

// New ResamplingMethod object of the variant class matching value.tag.
PyObject* new_resampling_method(const ResamplingMethod& value);

// The borrow of a Path2D object's record.
inline Borrow borrow_path(PyObject* self, Borrow::Mode mode) {
    auto* obj = reinterpret_cast<PathObject*>(self);
    return Borrow(obj->borrow, obj->path, mode);
}

}  // namespace trajex::py
