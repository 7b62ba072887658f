// The path array in and out of Arrow and Shapely (path_array_arrow.cpp).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace trajex::py {

// Path2DArray.from_arrow (static), __arrow_c_schema__ and __arrow_c_array__
// (whose requested_schema the array cannot meet otherwise: it has one layout).
PyObject* path_array_from_arrow(PyObject*, PyObject* obj);
PyObject* path_array_arrow_schema(PyObject* self, PyObject*);
PyObject* path_array_arrow_array(PyObject* self);
// The one wording of a refused geometry type, named as GeoArrow names it
// ("polygon", "multipoint"): ValueError, with the row when one is known
// (row < 0: none).
void raise_geometry_refused(const char* geometry, long long row = -1);
// ... and from_shapely (static), to_shapely.
PyObject* path_array_from_shapely(PyObject*, PyObject* geoms);
PyObject* path_array_to_shapely(PyObject* self, PyObject*);

}  // namespace trajex::py
