// The Path2DArray class: its type object and slots, its method and property
// tables, construction (Path2DArray(paths), from_ragged), the sequence
// basics (length, item, slice, repr, copy, pickling), the NumPy properties
// and the array's own methods. The methods that mirror Path2D's are made in
// path_array_mirrors.cpp.
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "core/fleet/parallel.h"
#include "core/path/derived.h"
#include "python/kit/exceptions.h"
#include "python/kit/numpy_access.h"
#include "python/kit/object.h"
#include "python/kit/results.h"
#include "python/kit/type_description.h"
#include "python/path_array/path_array_arrow.h"
#include "python/path_array/path_array_internal.h"
#include "python/path_array/path_array_type.h"

namespace trajex::py {

// Null until create_path_array_type() fills it. to_python and array_reduce read it without a
// check, so the type must exist before the first array is built.
PyTypeObject* path_array_type = nullptr;

// Takes the array over by move and wraps it in a new Python object. When the allocation fails it
// returns null before the move, so the caller's array is still whole.
PyObject* to_python(PathArray&& array) {
    PyObject* obj = path_array_type->tp_alloc(path_array_type, 0);
    if (!obj) return nullptr;
    auto* p = reinterpret_cast<PathArrayObject*>(obj);
    // tp_alloc gives raw memory in which no C++ object lives yet. Both members are therefore built
    // in place; a plain assignment would run on objects that were never constructed.
    new (&p->array) PathArray(std::move(array));
    new (&p->borrow) BorrowState();
    return obj;
}

namespace path_array {
namespace {

// ---------------------------------------------------------------- construction

// The messages of the array's own refusals.
void raise_bad_offset(const BadOffset& e) {
    // PyErr_Format reads its arguments by format code, so the casts make them exactly what %llu
    // and %lld expect, whatever the width of the fields.
    const auto at = static_cast<unsigned long long>(e.position);
    const auto v = static_cast<long long>(e.value);
    // Position 2 with value 2 under Decreasing, as for offsets [0, 3, 2], reads "offsets[2] = 2 is
    // less than the offset before it".
    switch (e.rule) {
        case BadOffset::Rule::Empty:
            PyErr_SetString(PyExc_ValueError, "offsets must hold at least one entry, 0");
            break;
        case BadOffset::Rule::FirstNotZero:
            PyErr_Format(PyExc_ValueError, "offsets[0] must be 0 (got %lld)", v);
            break;
        case BadOffset::Rule::Decreasing:
            PyErr_Format(PyExc_ValueError, "offsets[%llu] = %lld is less than the offset before it", at, v);
            break;
        case BadOffset::Rule::BeyondPoints:
            PyErr_Format(PyExc_ValueError, "offsets[%llu] = %lld is beyond the %zu points of coords", at, v,
                         e.points);
            break;
        case BadOffset::Rule::LastNotPointCount:
            PyErr_Format(PyExc_ValueError, "offsets[%llu] = %lld, the last offset, must be the number of points, %zu",
                         at, v, e.points);
            break;
    }
}

// Appends a Path2D object's points and series (read under its borrow), or
// anything else as the points of Path2D(...). The first path with series sets
// their number; a path without is bare. False with the error set, prefixed
// with the path's index.
bool append_item(PathArray& arr, PyObject* item) {
    // Taken before the append, so it is the index this item would get: with two paths already in,
    // a bad third item is reported as "path 2: ...".
    const size_t index = arr.size();
    try {
        // The check also accepts subclasses of Path2D. Such objects bring their value series
        // along, while the conversion below passes on only p.path.
        if (PyObject_TypeCheck(item, path_type)) {
            auto* obj = reinterpret_cast<PathObject*>(item);
            Borrow borrow(obj->borrow, obj->path, Borrow::Shared);
            if (!borrow) return false;
            arr.append(borrow.record());
            return true;
        }
        // A failed convert leaves its Python error set and falls out of the try block to
        // raise_path_error below.
        PathFromPoints p;
        if (convert(item, p)) {
            arr.append(p.path);
            return true;
        }
    } catch (const SeriesCountsDiffer& e) {
        // This message names the path itself, so the function returns here instead of going on to
        // raise_path_error, which would put a second "path N: " in front.
        PyErr_Format(PyExc_ValueError,
                     "every path must carry as many value series as the first (path %zu carries %zu, "
                     "path 0 carries %zu)",
                     e.path, e.count, e.expected);
        return false;
    }
    // The null exception pointer tells raise_path_error that the Python error is already set and
    // only needs its prefix.
    raise_path_error(index, nullptr);
    return false;
}

constexpr auto constructor = function(
    "Path2DArray", params(param<"paths", Raw>()),
    [](auto& v) -> PyObject* {
        // Any iterable will do, a generator included, since nothing here asks for a length. A
        // non-iterable leaves Python's TypeError set.
        PyObject* it = PyObject_GetIter(at<"paths">(v).obj);
        if (!it) return nullptr;
        PathArray arr;
        bool ok = true;
        while (ok) {
            // PyIter_Next returns null both at the end of the input and when the iterator raises.
            // The loop stops for either, and the PyErr_Occurred() test after it tells them apart.
            PyObject* item = PyIter_Next(it);
            if (!item) break;
            try {
                ok = append_item(arr, item);
            } catch (const std::exception&) {
                // Out of memory: `guarded` raises it, with no reference kept
                // (the iterator holds the whole input).
                Py_DECREF(item);
                Py_DECREF(it);
                throw;
            }
            Py_DECREF(item);
        }
        Py_DECREF(it);
        if (!ok || PyErr_Occurred()) return nullptr;
        // Called once, after the last append and before the array is handed over; array_subscript
        // keeps the same order for a slice.
        arr.settle();
        return to_python(std::move(arr));
    },
    "A sequence of paths whose points never change, with every Path2D operation\n"
    "applied to all paths at once on worker threads.\n"
    "\n"
    ":param paths: Path2D objects, or anything Path2D(points) accepts\n");
// Owns two converted arrays, coords and offsets, from their conversion to the end, so each way out
// has to release what it holds by then. Returns null with the error set for bad input; other C++
// exceptions pass on to the caller after the release.
PyObject* from_ragged_impl(PyObject* coords_obj, PyObject* offsets_obj) {
    ensure_numpy();
    // Asks for aligned doubles in exactly two dimensions but not for contiguous memory, so a
    // sliced or transposed float64 array can be used without an extra copy. That is why the
    // strides are read below.
    PyArrayObject* coords = reinterpret_cast<PyArrayObject*>(
        PyArray_FROMANY(coords_obj, NPY_DOUBLE, 2, 2, NPY_ARRAY_ALIGNED));
    if (!coords) return nullptr;
    // NumPy has only checked the number of dimensions; the copy reads two columns from each row,
    // so the second dimension must be 2.
    if (PyArray_DIM(coords, 1) != 2) {
        PyErr_Format(PyExc_ValueError, "coords must have shape (n, 2) (got (%zd, %zd))",
                     static_cast<Py_ssize_t>(PyArray_DIM(coords, 0)),
                     static_cast<Py_ssize_t>(PyArray_DIM(coords, 1)));
        Py_DECREF(coords);
        return nullptr;
    }
    PyArrayObject* offsets = int64_array(offsets_obj, "offsets");
    if (!offsets) {
        Py_DECREF(coords);
        return nullptr;
    }
    const auto* o = static_cast<const int64_t*>(PyArray_DATA(offsets));
    // A span has no stride, so this depends on int64_array giving the offsets as one contiguous
    // block.
    std::span<const int64_t> span(o, static_cast<size_t>(PyArray_SIZE(offsets)));
    const size_t n = static_cast<size_t>(PyArray_DIM(coords, 0));
    // Stays null when the offsets are refused, so that case shares the release and return at the
    // end.
    PyObject* result = nullptr;
    try {
        // The offsets are checked first, on the calling thread, so their
        // error names no path.
        check_offsets(span, n);
        // NumPy strides count bytes, hence the char pointer. For 1000 points a C-ordered float64
        // array has a row stride of 16 and a column stride of 8; a Fortran-ordered one has 8 and
        // 8000.
        const auto* base = static_cast<const char*>(PyArray_DATA(coords));
        const ptrdiff_t rs = PyArray_STRIDE(coords, 0), cs = PyArray_STRIDE(coords, 1);
        // One copy of the points: a single pass, whatever `workers` says.
        result = to_python(run_unlocked(n * sizeof(Vec2) / copy_bytes_per_unit,
                                        [&] { return from_rows(base, n, rs, cs, span); }));
    } catch (const BadOffset& e) {
        // Caught before std::exception so that the refusal gets its own message; control then goes
        // on to the normal release below.
        raise_bad_offset(e);
    } catch (const std::exception&) {
        Py_DECREF(coords);
        Py_DECREF(offsets);
        throw;
    }
    Py_DECREF(coords);
    Py_DECREF(offsets);
    return result;
}

}  // namespace
}  // namespace path_array

// The entry for C++ callers outside this file. from_ragged_impl can throw, and guarded turns that
// into a Python error instead of letting it reach C code.
PyObject* from_ragged_object(PyObject* coords, PyObject* offsets) {
    return guarded([&] { return path_array::from_ragged_impl(coords, offsets); });
}

namespace path_array {
namespace {

constexpr auto from_ragged = function(
    "from_ragged", params(param<"coords", Raw>(), param<"offsets", Raw>(), workers_param),
    [](auto& v) -> PyObject* {
        size_t workers = 0;  // checked like every method's; the copy is one pass
        // Runs before coords and offsets are looked at, so a bad worker count is the error
        // reported even when the arrays are bad too.
        if (!workers_argument(at<"workers">(v), workers)) return nullptr;
        return from_ragged_impl(at<"coords">(v).obj, at<"offsets">(v).obj);
    },
    "Builds the paths from an (N, 2) float array and (k + 1,) integer offsets:\n"
    "path i holds the points offsets[i] to offsets[i + 1].\n");

// ---------------------------------------------------------------- basics

void array_dealloc(PyObject* self) {
    // Read first because self is gone after tp_free. An instance of a heap type holds a reference
    // to its type, and it is given back last, since tp_free is reached through that type.
    PyTypeObject* type = Py_TYPE(self);
    // The array was built with placement new in to_python, so its destructor has to be called by
    // hand; tp_free only returns the memory.
    as_array(self)->array.~PathArray();
    type->tp_free(self);
    Py_DECREF(type);
}

Py_ssize_t array_length(PyObject* self) { return static_cast<Py_ssize_t>(as_array(self)->array.size()); }

PyObject* array_repr(PyObject* self) {
    const PathArray& arr = as_array(self)->array;
    return PyUnicode_FromFormat("Path2DArray(%zu paths, %zu points)", arr.size(), arr.points.size());
}

PyObject* array_item(PyObject* self, Py_ssize_t i) {
    ArrayBorrow b = borrow_array(self, false);
    if (!b) return nullptr;
    const auto k = static_cast<Py_ssize_t>(b.record().size());
    // Negative indices count from the end: with 3 paths, -1 becomes 2, while -4 becomes -1 and is
    // refused by the range check.
    if (i < 0) i += k;
    if (i < 0 || i >= k) {
        // It must be IndexError: the type has no iterator slot, so a for loop fetches items 0, 1,
        // 2 and so on until this exception ends it.
        PyErr_SetString(PyExc_IndexError, "Path2DArray index out of range");
        return nullptr;
    }
    return guarded([&] { return to_python(b.record().record(static_cast<size_t>(i))); });
}

PyObject* array_subscript(PyObject* self, PyObject* key) {
    if (PySlice_Check(key)) {
        ArrayBorrow b = borrow_array(self, false);
        if (!b) return nullptr;
        Py_ssize_t start, stop, step;
        // Fails with the error set for a step of 0 or for bounds that are not integers.
        if (PySlice_Unpack(key, &start, &stop, &step) < 0) return nullptr;
        // Clips the bounds to the array and returns how many paths are taken. For [::-1] on 3
        // paths, start is 2, stop is -1 and count is 3.
        const Py_ssize_t count =
            PySlice_AdjustIndices(static_cast<Py_ssize_t>(b.record().size()), &start, &stop, step);
        return guarded([&] {
            // Starting from the source's series count keeps that number even when the slice
            // selects no path.
            PathArray out(b.record().series_count());
            // Runs by count rather than comparing i with stop, so one loop serves both directions:
            // [::-1] on 3 paths appends 2, 1, 0.
            for (Py_ssize_t j = 0, i = start; j < count; ++j, i += step)
                out.append(b.record(), static_cast<size_t>(i));
            out.settle();
            return to_python(std::move(out));
        });
    }
    if (!PyIndex_Check(key)) {
        PyErr_Format(PyExc_TypeError, "Path2DArray indices must be integers or slices, not %s",
                     Py_TYPE(key)->tp_name);
        return nullptr;
    }
    // An integer too large for Py_ssize_t raises IndexError, as the second argument asks, so
    // 10**30 fails like any other index out of range.
    const Py_ssize_t i = PyNumber_AsSsize_t(key, PyExc_IndexError);
    // -1 is also a valid index, the last path, so only a pending error marks failure.
    if (i == -1 && PyErr_Occurred()) return nullptr;
    return array_item(self, i);
}

// Deep copy of every record, caches and series included.
PyObject* array_copy(PyObject* self, PyObject*) {
    ArrayBorrow b = borrow_array(self, false);
    if (!b) return nullptr;
    // The shared borrow lasts until the copy constructor is done, as b outlives the lambda.
    return guarded([&] { return to_python(PathArray(b.record())); });
}

// Reduces to Path2DArray(list of Path2D): each path in Path2D's own pickled form.
PyObject* array_reduce(PyObject* self, PyObject*) {
    ArrayBorrow b = borrow_array(self, false);
    if (!b) return nullptr;
    return guarded([&]() -> PyObject* {
        const PathArray& arr = b.record();
        // to_list maps over a container, so the path numbers 0 to size - 1 are written out to give
        // it one.
        std::vector<size_t> index(arr.size());
        for (size_t i = 0; i < index.size(); ++i) index[i] = i;
        PyObject* list = to_list(index, [&](size_t i) { return to_python(arr.record(i)); });
        if (!list) return nullptr;
        // Gives (type, (list,)), so unpickling calls the constructor above with the list. O adds a
        // reference to the type; N hands over the list's own, so it is not released here.
        return Py_BuildValue("(O(N))", reinterpret_cast<PyObject*>(path_array_type), list);
    });
}

// ---------------------------------------------------------------- properties

// The getter of a property that F computes under a shared borrow.
template <PyObject* (*F)(ArrayBorrow&)>
PyObject* borrowed_getter(PyObject* self, void*) {
    // Held in this frame for the whole of F, which gets it by reference and can pass its state on
    // to run_paths, as length does.
    ArrayBorrow b = borrow_array(self, false);
    if (!b) return nullptr;
    return guarded([&]() -> PyObject* { return F(b); });
}

// A property has no `workers`: the default, whose warning (when it is made
// an error) cannot be raised from here.
size_t all_workers() {
    size_t n = 1;
    if (!default_worker_count(n)) {
        // Reports the error and clears it, so the property goes on with no exception pending and
        // can still return a value.
        PyErr_WriteUnraisable(nullptr);
        n = default_workers();
    }
    return n;
}

PyObject* points_np(ArrayBorrow& b) { return to_array(b.record().points); }
template <size_t Column>
PyObject* column_np(ArrayBorrow& b) {
    const auto& points = b.record().points;
    // The points are stored as pairs, so one coordinate is gathered into a buffer of its own:
    // Column 0 gives x, Column 1 gives y.
    std::vector<double> v(points.size());
    for (size_t j = 0; j < v.size(); ++j) v[j] = points[j][Column];
    return to_array(v);
}
PyObject* offsets_np(ArrayBorrow& b) { return array_of(b.record().offsets); }
// The derived quantities straight from the functions that fill the caches of
// a lone path (derived.h), on x and y alone where those are all they read.
std::vector<double> lengths_of(const Path2D& p) { return compute_path_length_per_point(p.x, p.y, p.x.size()); }
PyObject* lengths_np(ArrayBorrow& b) {
    return per_point<1, true>(b, all_workers(), work::point, lengths_of);
}
// Straight from the points, a block of paths at a time: the lengths of
// neighbouring short paths are summed together (compute_lengths).
PyObject* length(ArrayBorrow& b) {
    const PathArray& arr = b.record();
    constexpr size_t paths_per_block = 256;
    // Rounds up: 600 paths make (600 + 255) / 256 = 3 blocks, and an empty array makes none.
    const size_t blocks = (arr.size() + paths_per_block - 1) / paths_per_block;
    std::vector<size_t> sizes(blocks);
    for (size_t j = 0; j < blocks; ++j) {
        // The last block may be short: for 600 paths, block 2 runs from 512 to 600.
        const size_t first = j * paths_per_block, last = std::min(first + paths_per_block, arr.size());
        // Points plus one per path, so a block of empty paths still counts as work: 88 paths with
        // 1000 points give 1088.
        sizes[j] = static_cast<size_t>(arr.offsets[last] - arr.offsets[first]) + (last - first);
    }
    // Sized before the threads start and shared by them without a lock, since block j writes only
    // the entries first to last - 1.
    std::vector<double> out(arr.size());
    // Here a unit of work is a block, not a path: j numbers blocks. Passing the borrow's state
    // lets run_paths detach it while the interpreter lock is released.
    if (!run_paths(sizes, &b.state(), all_workers(), work::point, [&](size_t j, size_t) {
            const size_t first = j * paths_per_block, last = std::min(first + paths_per_block, arr.size());
            // A run of n paths needs n + 1 offsets: block 2 of 600 paths passes 89, starting at
            // entry 512. They still count from the start of the whole array, so the points pointer
            // is not moved.
            compute_lengths(arr.points.data(), std::span(arr.offsets).subspan(first, last - first + 1),
                            out.data() + first);
        }))
        return nullptr;
    return array_of(out);
}
PyObject* orientations_np(ArrayBorrow& b) {
    return per_point<1>(b, all_workers(), work::point, [](const Path2D& p) { return compute_orientation(p.points); });
}
PyObject* tangents_np(ArrayBorrow& b) {
    return per_point<2, true>(b, all_workers(), work::point,
                              [](const Path2D& p) { return compute_unit_tangent_vector(p.x, p.y); });
}
PyObject* curvatures_np(ArrayBorrow& b) {
    // The callback gets a path's points as a pointer and a count and writes its results straight
    // to out, so it needs no Path2D and returns no vector.
    return per_point_into<1>(b, all_workers(), work::point,
                             [](const Vec2* p, size_t n, double* out) { compute_curvature(p, n, out); });
}

constexpr Getter points_np_getter{"points_np", borrowed_getter<points_np>, nullptr};
constexpr Getter x_np_getter{"x_np", borrowed_getter<column_np<0>>, nullptr};
constexpr Getter y_np_getter{"y_np", borrowed_getter<column_np<1>>, nullptr};
constexpr Getter offsets_np_getter{"offsets_np", borrowed_getter<offsets_np>, nullptr};
constexpr Getter lengths_np_getter{"path_length_per_point_np", borrowed_getter<lengths_np>, nullptr};
constexpr Getter length_getter{"length", borrowed_getter<length>, nullptr};
constexpr Getter orientations_np_getter{"orientation_np", borrowed_getter<orientations_np>, nullptr};
constexpr Getter tangents_np_getter{"unit_tangent_vector_np", borrowed_getter<tangents_np>, nullptr};
constexpr Getter curvatures_np_getter{"curvature_np", borrowed_getter<curvatures_np>, nullptr};

// ---------------------------------------------------------------- methods

// A read-only array over `data`, which lives as long as `owner` (a new
// reference). The array's points and offsets never change once built, so
// handing them out costs no copy.
PyObject* view_of(PyObject* owner, const void* data, int ndim, npy_intp* dims, int type) {
    ensure_numpy();
    // An empty vector may have a null data pointer, and PyArray_New takes null as a request to
    // allocate memory itself. A new array is made instead, read-only like the views.
    if (!data) {  // nothing to share
        PyArrayObject* empty = new_array(ndim, dims, type);
        if (empty) PyArray_CLEARFLAGS(empty, NPY_ARRAY_WRITEABLE);
        return reinterpret_cast<PyObject*>(empty);
    }
    // NPY_ARRAY_WRITEABLE is left out, so NumPy refuses writes through the view; the const_cast
    // only satisfies the signature. Null strides let NumPy work them out from dims in C order.
    PyObject* view = PyArray_New(&PyArray_Type, ndim, dims, type, nullptr, const_cast<void*>(data), 0,
                                 NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_ALIGNED, nullptr);
    if (!view) return nullptr;
    // Makes owner the view's base, which keeps the memory alive after the caller drops the
    // Path2DArray. The call takes the new reference even when it fails, so only the view is
    // released then.
    if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(view), Py_NewRef(owner)) < 0) {
        Py_DECREF(view);
        return nullptr;
    }
    return view;
}

constexpr auto to_ragged = bound(
    "to_ragged", params(workers_param),
    [](PyObject* self, auto& v) -> PyObject* {
        size_t workers = 0;  // checked like every method's; views need no work
        if (!workers_argument(at<"workers">(v), workers)) return nullptr;
        ArrayBorrow b = borrow_array(self, false);
        if (!b) return nullptr;
        const PathArray& arr = b.record();
        // Shows the points as N rows of two doubles, which holds only while Vec2 is exactly two
        // doubles with no padding.
        npy_intp point_dims[2] = {static_cast<npy_intp>(arr.points.size()), 2};
        npy_intp offset_dims[1] = {static_cast<npy_intp>(arr.offsets.size())};
        PyObject* coords = view_of(self, arr.points.data(), 2, point_dims, NPY_DOUBLE);
        // Skipped when coords failed, so one test of offsets covers both failures, and the release
        // below must accept a null coords.
        PyObject* offsets = coords ? view_of(self, arr.offsets.data(), 1, offset_dims, NPY_INT64) : nullptr;
        if (!offsets) {
            Py_XDECREF(coords);
            return nullptr;
        }
        // N hands both new references to the tuple, so neither is released here.
        return Py_BuildValue("(NN)", coords, offsets);
    },
    "Returns (coords, offsets): all points as one (N, 2) array and\n"
    "the (k + 1,) offsets of each path's points, read-only views of the\n"
    "array's own memory (copy them to change them).\n");

// ---------------------------------------------------------------- the type

PyObject* array_deepcopy(PyObject* self, PyObject*) { return array_copy(self, nullptr); }

// One row that stands for all the methods add_mirror_methods adds, so its place in the Methods
// list below sets where they come.
constexpr Fragment mirror_methods{add_mirror_methods};
constexpr auto from_arrow = static_one_arg(
    "from_arrow", "obj", path_array_from_arrow,
    "Builds the paths from a GeoArrow linestring column: any object with\n"
    "__arrow_c_array__ or __arrow_c_stream__ (interleaved or separated points,\n"
    "32- or 64-bit offsets; no nulls).\n");
constexpr auto from_shapely = static_one_arg(
    "from_shapely", "geoms", path_array_from_shapely,
    "Builds the paths from an array of Shapely LineStrings, through\n"
    "shapely.to_ragged_array.\n");
constexpr auto to_shapely = no_args(
    "to_shapely", path_array_to_shapely,
    "The paths as a NumPy array of Shapely LineStrings, through\n"
    "shapely.from_ragged_array.\n");
constexpr auto arrow_schema = no_args("__arrow_c_schema__", path_array_arrow_schema,
                                      "The GeoArrow linestring type, as an Arrow schema capsule.\n");
// requested_schema is accepted because the Arrow protocol passes it, but it does not affect the
// result: a consumer gets the array's own layout and converts it if it needs another.
constexpr auto arrow_array = bound(
    "__arrow_c_array__", params(param<"requested_schema", std::optional<Raw>>(std::nullopt)),
    [](PyObject* self, auto&) { return path_array_arrow_array(self); },
    "The paths as a GeoArrow linestring array: (schema capsule, array capsule).\n");
constexpr auto reduce = no_args("__reduce__", array_reduce);
constexpr auto copy = no_args("__copy__", array_copy);
// Does the same as __copy__, which already copies the records in full; the memo is not consulted.
constexpr auto deepcopy = one_arg("__deepcopy__", "memo", array_deepcopy);

// The mirrors in Path2D's order, between the array's own constructors and
// conversions.
struct Path2DArrayClass {
    static constexpr const char* name = class_name;
    static constexpr const char* qualified = "trajex.Path2DArray";
    using Layout = PathArrayObject;
    static constexpr unsigned flags = Py_TPFLAGS_DEFAULT;
    static constexpr const auto& constructor = path_array::constructor;
    using Methods = RowList<from_ragged, to_ragged, mirror_methods, from_arrow, from_shapely, to_shapely,
                            arrow_schema, arrow_array, reduce, copy, deepcopy>;
    using Properties = RowList<points_np_getter, x_np_getter, y_np_getter, offsets_np_getter, lengths_np_getter,
                               length_getter, orientations_np_getter, tangents_np_getter, curvatures_np_getter>;
    // Indexing with [] goes to the mapping slot, which handles slices and negative indices. The
    // sequence item slot serves iteration and C code that uses the sequence calls.
    static std::vector<PyType_Slot> slots() {
        return {{Py_tp_dealloc, reinterpret_cast<void*>(array_dealloc)},
                {Py_tp_repr, reinterpret_cast<void*>(array_repr)},
                {Py_sq_length, reinterpret_cast<void*>(array_length)},
                {Py_sq_item, reinterpret_cast<void*>(array_item)},
                {Py_mp_length, reinterpret_cast<void*>(array_length)},
                {Py_mp_subscript, reinterpret_cast<void*>(array_subscript)}};
    }
};

}  // namespace
}  // namespace path_array

// Makes the type on the first call and returns the same one afterwards. The pointer is borrowed
// from the global, so a caller that keeps it must take its own reference.
PyTypeObject* create_path_array_type() {
    if (!path_array_type) path_array_type = make_type<path_array::Path2DArrayClass>();
    return path_array_type;
}

}  // namespace trajex::py
