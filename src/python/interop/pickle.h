// Pickling: every object reduces to trajex._restore(kind, state).
//
// Classes pickle by name (their __module__ is "trajex"). Each object reduces
// to a call of one private module function, trajex._restore(kind, state), so
// that pickles made when the classes could not be found by name still load
// and the format stays one; `kind` names the class and `state` rebuilds it:
//
//   "Path2D"         (version, points, path_length_per_point, orientation,
//                     unit_tangent_vector, curvature, associated_values):
//                     float64 buffers as little-endian bytes, None for a cache
//                     not computed, and a tuple of buffers, one per series.
//                     Protocol 5 gets the buffers as PickleBuffers over the
//                     path's own memory (one copy less; out of band if the
//                     pickler wants), so any bytes-like object is read back.
//   "ResamplingMethod_ByNumberPoints", "ResamplingMethod_BySamplingDistance"
//                    the tuple of the variant's constructor arguments.
//   "InterpolationMethod", "ElasticBandMethod"
//                    the member's integer; the member itself comes back.
//
// _restore always builds a new object: nothing is restored into an existing
// path, so no path changes its points after creation and none is ever seen
// half-restored. All sizes are checked before anything is allocated.
// copy.copy and copy.deepcopy of a path copy the record directly.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>

namespace trajex::py {

// (trajex._restore, (kind, state)); steals `state`.
PyObject* reduce_value(const char* kind, PyObject* state);

// A kind of pickled object and what rebuilds one from its state.
struct PickleKind {
    const char* name;
    PyObject* (*restore)(const char* kind, PyObject* state);
};

// The kinds each type's file restores (path2d_state.cpp, options_type.cpp),
// each list ended by a kind without a name.
extern const PickleKind path_pickle_kinds[2];
extern const PickleKind option_pickle_kinds[5];

// trajex._restore(kind, state), the module function that pickles name.
PyObject* restore(PyObject*, PyObject* const* args, Py_ssize_t nargs);

}  // namespace trajex::py
