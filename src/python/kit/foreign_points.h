// Points held in other libraries' objects, for Path2D(...) where the plain
// conversion of points fails, and the LineString mapping of a path.
//
//   foreign_points(obj)   a new (n, 2) float64 array of the points of a
//                         LineString (__geo_interface__ of type "LineString";
//                         x and y of each coordinate, any z dropped) or of an
//                         object that NumPy converts through __array__ into
//                         an (n, 2) real array (a two-column DataFrame, an
//                         xarray). nullptr, with any error set, for anything
//                         else: lists, tuples and arrays never qualify, their
//                         own conversion having spoken.
//   geo_interface         the getter of Path2D's __geo_interface__: the
//                         mapping {"type": "LineString", "coordinates": ((x,
//                         y), ...)}, so that shapely.geometry.shape(path) and
//                         GeoPandas take a path.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace trajex::py {

PyObject* foreign_points(PyObject* obj);
PyObject* geo_interface(PyObject* self, void*);

}  // namespace trajex::py
