// The Python path array: its object layout, and running one core operation
// over every path of it.
//
//   PathArrayObject   owns one PathArray and a borrow state (as a Path2D
//                     object does: shared for reads, exclusive for
//                     add_associated_values).
//   WorkerCount       the `workers` keyword: an int of at least 1 (an int
//                     below 1 is a ValueError naming it, a non-int the usual
//                     TypeError); too large ones count as the most threads.
//   workers_argument  None is default_worker_count(), else the count.
//   default_worker_count()
//                     default_workers(), after warning once (RuntimeWarning)
//                     when TRAJEX_NUM_WORKERS is set to something unusable;
//                     false with the error set when the warning is an error.
//   for_each_path     runs body(i, w) for every path: with the interpreter lock
//                     when the work is small, else on worker threads without
//                     it, the calling thread checking for signals meanwhile.
//                     False with the Python error set: a signal handler's
//                     exception (KeyboardInterrupt), or the error of the
//                     lowest failing path, as the lone path would raise it,
//                     its message prefixed with "path {i}: ".
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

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

// Locates NumPy's C interface (numpy_access.cpp); throws InternalError.
void ensure_numpy();

struct WorkerCount {
    uint64_t count = 1;
};
bool convert(PyObject* obj, WorkerCount& out);
bool workers_argument(const std::optional<WorkerCount>& requested, size_t& out);
bool default_worker_count(size_t& out);

// A new Path2DArray object taking over `array`.
PyObject* to_python(PathArray&& array);

// sizes[i]: the points of path i's work; unit_cost: work per point
// (borrow.h's units). borrow (may be null) counts as detached meanwhile.
// body(i, w): path i on the thread numbered w < min(workers, sizes.size()).
using PathBody = std::function<void(size_t, size_t)>;
bool run_paths(std::span<const size_t> sizes, BorrowState* borrow, size_t workers, size_t unit_cost,
               const PathBody& body);
bool for_each_path(const PathArray& array, BorrowState& borrow, size_t workers, size_t unit_cost,
                   const PathBody& body);

// path_array_arrow.cpp: Path2DArray.from_arrow (static), __arrow_c_schema__
// and __arrow_c_array__.
PyObject* path_array_from_arrow(PyObject*, PyObject* obj);
PyObject* path_array_arrow_schema(PyObject* self, PyObject*);
PyObject* path_array_arrow_array(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
// The one wording of a refused geometry type, named as GeoArrow names it
// ("polygon", "multipoint"): ValueError, with the row when one is known
// (row < 0: none).
void raise_geometry_refused(const char* geometry, long long row = -1);
// ... and from_shapely (static), to_shapely.
PyObject* path_array_from_shapely(PyObject*, PyObject* geoms);
PyObject* path_array_to_shapely(PyObject* self, PyObject*);

// Path2DArray.from_ragged(coords, offsets) (path_array_type.cpp).
PyObject* from_ragged_object(PyObject* coords, PyObject* offsets);

// Raises the C++ exception `error` of path `index` (null: the Python error
// already set) with its message prefixed.
void raise_path_error(size_t index, const std::exception_ptr& error);

}  // namespace trajex::py
