// The Path2DArray class: construction, conversion, sequence behaviour and
// every path operation of Path2D applied to each path, on worker threads.
// Results follow one rule per kind (README, "Fleets"): a number per path is a
// (k,) array, a quantity per point one flat array aligned with points_np, a
// path per path a Path2DArray, a count that varies per path values plus
// offsets; an absent result is NaN, -1 or False in a mask beside the paths.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define PY_ARRAY_UNIQUE_SYMBOL trajex_ARRAY_API
#define NO_IMPORT_ARRAY
#define NPY_NO_DEPRECATED_API NPY_2_0_API_VERSION
#include <numpy/arrayobject.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <string>

#include "core/associated.h"
#include "core/chaikin.h"
#include "core/circle_segments.h"
#include "core/derived.h"
#include "core/elastic_band.h"
#include "core/frenet.h"
#include "core/parallel.h"
#include "core/point_order.h"
#include "core/projection.h"
#include "core/resample.h"
#include "core/sub_path.h"
#include "python/errors.h"
#include "python/object.h"
#include "python/results.h"
#include "python/lapack.h"
#include "python/path2d_rows.h"
#include "python/path_array.h"

namespace trajex::py {

PyTypeObject* path_array_type = nullptr;

PyObject* to_python(PathArray&& array) {
    PyObject* obj = path_array_type->tp_alloc(path_array_type, 0);
    if (!obj) return nullptr;
    auto* p = reinterpret_cast<PathArrayObject*>(obj);
    new (&p->array) PathArray(std::move(array));
    new (&p->borrow) BorrowState();
    return obj;
}

namespace {

using Args = PyObject* const*;
constexpr char class_name[] = "Path2DArray";

PathArrayObject* as_array(PyObject* self) { return reinterpret_cast<PathArrayObject*>(self); }

// The shared or exclusive borrow of a Path2DArray object (RAII).
class ArrayBorrow {
public:
    ArrayBorrow(PyObject* self, bool exclusive)
        : obj_(as_array(self)),
          exclusive_(exclusive),
          held_(exclusive ? obj_->borrow.acquire_exclusive() : obj_->borrow.acquire_shared()) {}
    ~ArrayBorrow() {
        if (!held_) return;
        if (exclusive_)
            obj_->borrow.release_exclusive();
        else
            obj_->borrow.release_shared();
    }
    ArrayBorrow(const ArrayBorrow&) = delete;
    ArrayBorrow& operator=(const ArrayBorrow&) = delete;
    explicit operator bool() const { return held_; }
    PathArray& array() { return obj_->array; }
    BorrowState& state() { return obj_->borrow; }

private:
    PathArrayObject* obj_;
    bool exclusive_;
    bool held_;
};

// ---------------------------------------------------------------- NumPy results

PyArrayObject* new_array(int ndim, npy_intp* dims, int type) {
    ensure_numpy();
    return reinterpret_cast<PyArrayObject*>(PyArray_SimpleNew(ndim, dims, type));
}

PyObject* array_of(const std::vector<double>& v) { return to_array(v); }

PyObject* array_of(const std::vector<int64_t>& v) {
    npy_intp dims[1] = {static_cast<npy_intp>(v.size())};
    PyArrayObject* a = new_array(1, dims, NPY_INT64);
    if (a && !v.empty()) std::memcpy(PyArray_DATA(a), v.data(), v.size() * sizeof(int64_t));
    return reinterpret_cast<PyObject*>(a);
}

PyObject* mask_of(const std::vector<uint8_t>& v) {
    npy_intp dims[1] = {static_cast<npy_intp>(v.size())};
    PyArrayObject* a = new_array(1, dims, NPY_BOOL);
    if (a && !v.empty()) std::memcpy(PyArray_DATA(a), v.data(), v.size());
    return reinterpret_cast<PyObject*>(a);
}

// An argument taken as it is, converted by the method once it knows the
// number of paths.
struct Raw {
    PyObject* obj = nullptr;
};
bool convert(PyObject* obj, Raw& out) {
    out.obj = obj;
    return true;
}
using py::convert;  // the kit's overloads beside this one

// Every method's last parameter.
inline constexpr auto workers_param = param<"workers", std::optional<uint64_t>>(std::nullopt);

// ---------------------------------------------------------------- running

// Matches the arguments, borrows the array and reads `workers` (the last
// parameter of every method), then runs body(array, slots, workers).
template <class Body>
PyObject* array_method(PyObject* self, const Signature& sig, Args args, Py_ssize_t nargsf,
                       PyObject* kwnames, bool exclusive, Body&& body) {
    return guarded([&]() -> PyObject* {
        Slots slots;
        if (!slots.match(sig, args, static_cast<size_t>(nargsf), kwnames)) return nullptr;
        ArrayBorrow borrow(self, exclusive);
        if (!borrow) return nullptr;
        std::optional<uint64_t> requested;
        size_t workers = 0;
        if (!detail::get_one(workers_param, slots.items[sig.count - 1], requested) ||
            !workers_argument(requested, workers))
            return nullptr;
        return body(borrow, slots, workers);
    });
}

// A callable of the array's own: a name, parameters and a doc, as a row has
// them.
template <class Ps>
struct Own {
    const char* name;
    Ps params;
    const char* doc;
};
template <class Ps>
Own(const char*, Ps, const char*) -> Own<Ps>;

// Path i as a record, in the scratch record of thread w: only one record per
// thread is alive at a time, its buffers reused from path to path.
// The threads a run over arr may use, each with its own scratch and buffers.
size_t threads_for(const PathArray& arr, size_t workers) { return std::max<size_t>(std::min(workers, arr.size()), 1); }

class Records {
public:
    Records(const PathArray& arr, size_t workers, bool with_series)
        : arr_(arr), scratch_(threads_for(arr, workers)), with_series_(with_series) {}
    const Path2D& operator()(size_t i, size_t w) {
        arr_.load(i, scratch_[w], with_series_);
        return scratch_[w];
    }
    // Only x and y filled in.
    const Path2D& columns(size_t i, size_t w) {
        arr_.load_columns(i, scratch_[w]);
        return scratch_[w];
    }

private:
    const PathArray& arr_;
    std::vector<Path2D> scratch_;
    bool with_series_;
};

// f(path) or f(path, i).
template <class F>
decltype(auto) call(F& f, const Path2D& path, size_t i) {
    if constexpr (std::is_invocable_v<F&, const Path2D&, size_t>)
        return f(path, i);
    else
        return f(path);
}

// One value per path. Columns: f reads x and y only.
template <class T, bool Columns = false, class F>
bool per_path(ArrayBorrow& b, size_t workers, size_t unit, std::vector<T>& out, F&& f) {
    const PathArray& arr = b.array();
    Records records(arr, workers, false);
    out.assign(arr.size(), T{});
    return for_each_path(arr, b.state(), workers, unit, [&](size_t i, size_t w) {
        out[i] = call(f, Columns ? records.columns(i, w) : records(i, w), i);
    });
}

// One value (or pair) per point, laid out flat as points_np.
template <int Width, bool Columns = false, class F>
PyObject* per_point(ArrayBorrow& b, size_t workers, size_t unit, F&& f) {
    const PathArray& arr = b.array();
    Records records(arr, workers, false);
    npy_intp dims[2] = {static_cast<npy_intp>(arr.points.size()), Width};
    PyArrayObject* out = new_array(Width == 1 ? 1 : 2, dims, NPY_DOUBLE);
    if (!out) return nullptr;
    auto* data = static_cast<double*>(PyArray_DATA(out));
    const bool ok = for_each_path(arr, b.state(), workers, unit, [&](size_t i, size_t w) {
        const auto& v = call(f, Columns ? records.columns(i, w) : records(i, w), i);
        if (!v.empty())
            std::memcpy(data + arr.offsets[i] * Width, v.data(), v.size() * Width * sizeof(double));
    });
    if (ok) return reinterpret_cast<PyObject*>(out);
    Py_DECREF(out);
    return nullptr;
}

// The staged results as a Path2DArray, copied into it on the workers. Null
// with the error set.
PyObject* assembled(const StagedPaths& staged, size_t workers) {
    PathArray out;
    try {
        out = staged.lay_out();
    } catch (...) {
        set_error_from_current_exception();
        return nullptr;
    }
    std::vector<size_t> sizes(out.size());
    for (size_t i = 0; i < sizes.size(); ++i) sizes[i] = out.points_of(i) * (out.series_count() + 1);
    if (!run_paths(sizes, nullptr, workers, work::scan, [&](size_t i, size_t) { staged.place(out, i); }))
        return nullptr;
    return to_python(std::move(out));
}

// One path per path, with series_count series (a result that dropped them
// all is bare; more are dropped).
template <class F>
PyObject* per_path_result(ArrayBorrow& b, size_t workers, size_t unit, size_t series_count, F&& f) {
    const PathArray& arr = b.array();
    Records records(arr, workers, series_count > 0);
    StagedPaths staged(arr.size(), threads_for(arr, workers), series_count, arr.points.size());
    if (!for_each_path(arr, b.state(), workers, unit,
                       [&](size_t i, size_t w) { staged.put(i, w, call(f, records(i, w), i)); }))
        return nullptr;
    return assembled(staged, workers);
}

// An optional path per path: (Path2DArray, present mask). An absent path is
// empty and carries no series.
template <class F>
PyObject* optional_path_result(ArrayBorrow& b, size_t workers, size_t unit, size_t series_count, F&& f) {
    const PathArray& arr = b.array();
    Records records(arr, workers, series_count > 0);
    StagedPaths staged(arr.size(), threads_for(arr, workers), series_count, arr.points.size());
    std::vector<uint8_t> present(arr.size(), 0);
    const bool ok = for_each_path(arr, b.state(), workers, unit, [&](size_t i, size_t w) {
        std::optional<Path2D> r = call(f, records(i, w), i);
        if (r) {
            staged.put(i, w, *r);
            present[i] = 1;
        }
    });
    if (!ok) return nullptr;
    PyObject* paths = assembled(staged, workers);
    PyObject* mask = paths ? mask_of(present) : nullptr;
    if (!mask) {
        Py_XDECREF(paths);
        return nullptr;
    }
    return Py_BuildValue("(NN)", paths, mask);
}

// A per-path argument: one row per path.
bool one_per_path(std::vector<Vec2>& rows, size_t k, const char* name) {
    if (rows.size() == k) return true;
    PyErr_Format(PyExc_ValueError, "%s must hold one point per path (got %zu, expected %zu)", name,
                 rows.size(), k);
    return false;
}

// An index argument: one int for every path, or a sequence of one per path.
bool indices_per_path(PyObject* obj, size_t k, const char* name, std::vector<uint64_t>& out) {
    uint64_t one = 0;
    if (PyLong_Check(obj)) {
        if (!convert(obj, one)) {
            prefix_argument_error(name);
            return false;
        }
        out.assign(k, one);
        return true;
    }
    PyObject* seq = PySequence_Fast(obj, "");
    if (!seq) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "argument '%s': expected an int or one int per path", name);
        return false;
    }
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
    bool ok = static_cast<size_t>(n) == k;
    if (!ok)
        PyErr_Format(PyExc_ValueError, "%s must hold one index per path (got %zd, expected %zu)", name, n, k);
    out.resize(k);
    for (Py_ssize_t i = 0; ok && i < n; ++i) {
        PyObject* item = PySequence_Fast_GET_ITEM(seq, i);
        ok = PyIndex_Check(item);
        PyObject* index = ok ? PyNumber_Index(item) : nullptr;
        ok = index && convert(index, out[i]);
        Py_XDECREF(index);
        if (!ok) prefix_argument_error(name);
    }
    Py_DECREF(seq);
    return ok;
}

// ---------------------------------------------------------------- construction

// The messages of the array's own refusals.
void raise_bad_offset(const BadOffset& e) {
    const auto at = static_cast<unsigned long long>(e.position);
    const auto v = static_cast<long long>(e.value);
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
    const size_t index = arr.size();
    try {
        if (PyObject_TypeCheck(item, path_type)) {
            auto* obj = reinterpret_cast<PathObject*>(item);
            Borrow borrow(obj->borrow, obj->path, Borrow::Shared);
            if (!borrow) return false;
            arr.append(borrow.path());
            return true;
        }
        PathFromPoints p;
        if (convert(item, p)) {
            arr.append(p.path);
            return true;
        }
    } catch (const SeriesCountsDiffer& e) {
        PyErr_Format(PyExc_ValueError,
                     "every path must carry as many value series as the first (path %zu carries %zu, "
                     "path 0 carries %zu)",
                     e.path, e.count, e.expected);
        return false;
    }
    raise_path_error(index, nullptr);
    return false;
}

constexpr auto constructor = function(
    "Path2DArray", params(param<"paths", Raw>()),
    [](auto& v) -> PyObject* {
        PyObject* it = PyObject_GetIter(at<"paths">(v).obj);
        if (!it) return nullptr;
        PathArray arr;
        bool ok = true;
        while (ok) {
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
        arr.settle();
        return to_python(std::move(arr));
    },
    "A sequence of paths whose points never change, with every Path2D operation\n"
    "applied to all paths at once on worker threads.\n"
    "\n"
    ":param paths: Path2D objects, or anything Path2D(points) accepts\n");

// An integer array-like as int64 (new reference), or nullptr with TypeError.
PyArrayObject* int64_array(PyObject* obj, const char* name) {
    ensure_numpy();
    PyArrayObject* a = reinterpret_cast<PyArrayObject*>(PyArray_FROMANY(obj, NPY_NOTYPE, 1, 1, 0));
    if (!a) return nullptr;
    if (!PyArray_ISINTEGER(a) && PyArray_SIZE(a) != 0) {
        Py_DECREF(a);
        PyErr_Format(PyExc_TypeError, "%s must be a one-dimensional integer array", name);
        return nullptr;
    }
    PyArrayObject* out = reinterpret_cast<PyArrayObject*>(
        PyArray_FROMANY(reinterpret_cast<PyObject*>(a), NPY_INT64, 1, 1, NPY_ARRAY_CARRAY | NPY_ARRAY_FORCECAST));
    Py_DECREF(a);
    return out;
}

PyObject* from_ragged_impl(PyObject* coords_obj, PyObject* offsets_obj) {
    ensure_numpy();
    PyArrayObject* coords = reinterpret_cast<PyArrayObject*>(
        PyArray_FROMANY(coords_obj, NPY_DOUBLE, 2, 2, NPY_ARRAY_ALIGNED));
    if (!coords) return nullptr;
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
    std::span<const int64_t> span(o, static_cast<size_t>(PyArray_SIZE(offsets)));
    const size_t n = static_cast<size_t>(PyArray_DIM(coords, 0));
    PyObject* result = nullptr;
    try {
        // The offsets are checked first, on the calling thread, so their
        // error names no path.
        check_offsets(span, n);
        const auto* base = static_cast<const char*>(PyArray_DATA(coords));
        const ptrdiff_t rs = PyArray_STRIDE(coords, 0), cs = PyArray_STRIDE(coords, 1);
        // One copy of the points: a single pass, whatever `workers` says.
        result = to_python(run_unlocked(n * sizeof(Vec2) / copy_bytes_per_unit,
                                        [&] { return from_rows(base, n, rs, cs, span); }));
    } catch (const BadOffset& e) {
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

PyObject* from_ragged_object(PyObject* coords, PyObject* offsets) {
    return guarded([&] { return from_ragged_impl(coords, offsets); });
}

namespace {

constexpr auto from_ragged = function(
    "from_ragged", params(param<"coords", Raw>(), param<"offsets", Raw>(), workers_param),
    [](auto& v) -> PyObject* {
        size_t workers = 0;  // checked like every method's; the copy is one pass
        if (!workers_argument(at<"workers">(v), workers)) return nullptr;
        return from_ragged_impl(at<"coords">(v).obj, at<"offsets">(v).obj);
    },
    "Builds the paths from an (N, 2) float array and (k + 1,) integer offsets:\n"
    "path i holds the points offsets[i] to offsets[i + 1].\n");

// ---------------------------------------------------------------- basics

void array_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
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
    ArrayBorrow b(self, false);
    if (!b) return nullptr;
    const auto k = static_cast<Py_ssize_t>(b.array().size());
    if (i < 0) i += k;
    if (i < 0 || i >= k) {
        PyErr_SetString(PyExc_IndexError, "Path2DArray index out of range");
        return nullptr;
    }
    return guarded([&] { return to_python(b.array().record(static_cast<size_t>(i))); });
}

PyObject* array_subscript(PyObject* self, PyObject* key) {
    if (PySlice_Check(key)) {
        ArrayBorrow b(self, false);
        if (!b) return nullptr;
        Py_ssize_t start, stop, step;
        if (PySlice_Unpack(key, &start, &stop, &step) < 0) return nullptr;
        const Py_ssize_t count =
            PySlice_AdjustIndices(static_cast<Py_ssize_t>(b.array().size()), &start, &stop, step);
        return guarded([&] {
            PathArray out(b.array().series_count());
            for (Py_ssize_t j = 0, i = start; j < count; ++j, i += step)
                out.append(b.array(), static_cast<size_t>(i));
            out.settle();
            return to_python(std::move(out));
        });
    }
    if (!PyIndex_Check(key)) {
        PyErr_Format(PyExc_TypeError, "Path2DArray indices must be integers or slices, not %s",
                     Py_TYPE(key)->tp_name);
        return nullptr;
    }
    const Py_ssize_t i = PyNumber_AsSsize_t(key, PyExc_IndexError);
    if (i == -1 && PyErr_Occurred()) return nullptr;
    return array_item(self, i);
}

// Deep copy of every record, caches and series included.
PyObject* array_copy(PyObject* self, PyObject*) {
    ArrayBorrow b(self, false);
    if (!b) return nullptr;
    return guarded([&] { return to_python(PathArray(b.array())); });
}

// Reduces to Path2DArray(list of Path2D): each path in Path2D's own pickled form.
PyObject* array_reduce(PyObject* self, PyObject*) {
    ArrayBorrow b(self, false);
    if (!b) return nullptr;
    return guarded([&]() -> PyObject* {
        const PathArray& arr = b.array();
        std::vector<size_t> index(arr.size());
        for (size_t i = 0; i < index.size(); ++i) index[i] = i;
        PyObject* list = to_list(index, [&](size_t i) { return to_python(arr.record(i)); });
        if (!list) return nullptr;
        return Py_BuildValue("(O(N))", reinterpret_cast<PyObject*>(path_array_type), list);
    });
}

// ---------------------------------------------------------------- properties

template <PyObject* (*F)(ArrayBorrow&)>
PyObject* property(PyObject* self, void*) {
    ArrayBorrow b(self, false);
    if (!b) return nullptr;
    return guarded([&]() -> PyObject* { return F(b); });
}

size_t all_workers() { return default_workers(); }

PyObject* points_np(ArrayBorrow& b) { return to_array(b.array().points); }
template <size_t Column>
PyObject* column_np(ArrayBorrow& b) {
    const auto& points = b.array().points;
    std::vector<double> v(points.size());
    for (size_t j = 0; j < v.size(); ++j) v[j] = points[j][Column];
    return to_array(v);
}
PyObject* offsets_np(ArrayBorrow& b) { return array_of(b.array().offsets); }
// The derived quantities straight from the functions that fill the caches of
// a lone path (derived.h), on x and y alone where those are all they read.
std::vector<double> lengths_of(const Path2D& p) { return compute_path_length_per_point(p.x, p.y, p.x.size()); }
PyObject* lengths_np(ArrayBorrow& b) {
    return per_point<1, true>(b, all_workers(), work::point, lengths_of);
}
// Straight from the points, a block of paths at a time: the lengths of
// neighbouring short paths are summed together (compute_lengths).
PyObject* length(ArrayBorrow& b) {
    const PathArray& arr = b.array();
    constexpr size_t paths_per_block = 256;
    const size_t blocks = (arr.size() + paths_per_block - 1) / paths_per_block;
    std::vector<size_t> sizes(blocks);
    for (size_t j = 0; j < blocks; ++j) {
        const size_t first = j * paths_per_block, last = std::min(first + paths_per_block, arr.size());
        sizes[j] = static_cast<size_t>(arr.offsets[last] - arr.offsets[first]) + (last - first);
    }
    std::vector<double> out(arr.size());
    if (!run_paths(sizes, &b.state(), all_workers(), work::point, [&](size_t j, size_t) {
            const size_t first = j * paths_per_block, last = std::min(first + paths_per_block, arr.size());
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
    return per_point<1, true>(b, all_workers(), work::point,
                              [](const Path2D& p) { return compute_curvature(p.x, p.y, p.x.size()); });
}

PyGetSetDef array_getset[] = {
    {"points_np", property<points_np>, nullptr, nullptr, nullptr},
    {"x_np", property<column_np<0>>, nullptr, nullptr, nullptr},
    {"y_np", property<column_np<1>>, nullptr, nullptr, nullptr},
    {"offsets_np", property<offsets_np>, nullptr, nullptr, nullptr},
    {"path_length_per_point_np", property<lengths_np>, nullptr, nullptr, nullptr},
    {"length", property<length>, nullptr, nullptr, nullptr},
    {"orientation_np", property<orientations_np>, nullptr, nullptr, nullptr},
    {"unit_tangent_vector_np", property<tangents_np>, nullptr, nullptr, nullptr},
    {"curvature_np", property<curvatures_np>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ---------------------------------------------------------------- methods

// A read-only array over `data`, which lives as long as `owner` (a new
// reference). The array's points and offsets never change once built, so
// handing them out costs no copy.
PyObject* view_of(PyObject* owner, const void* data, int ndim, npy_intp* dims, int type) {
    ensure_numpy();
    if (!data) {  // nothing to share
        PyArrayObject* empty = new_array(ndim, dims, type);
        if (empty) PyArray_CLEARFLAGS(empty, NPY_ARRAY_WRITEABLE);
        return reinterpret_cast<PyObject*>(empty);
    }
    PyObject* view = PyArray_New(&PyArray_Type, ndim, dims, type, nullptr, const_cast<void*>(data), 0,
                                 NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_ALIGNED, nullptr);
    if (!view) return nullptr;
    if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(view), Py_NewRef(owner)) < 0) {
        Py_DECREF(view);
        return nullptr;
    }
    return view;
}

constexpr Own to_ragged{"to_ragged", params(workers_param),
                        "Returns (coords, offsets): all points as one (N, 2) array and\n"
                        "the (k + 1,) offsets of each path's points, read-only views of the\n"
                        "array's own memory (copy them to change them).\n"};
PyObject* m_to_ragged(PyObject* self, Args args, Py_ssize_t n, PyObject* kw) {
    static constexpr Signature sig = signature_of<class_name, to_ragged>();
    return array_method(self, sig, args, n, kw, false, [self](ArrayBorrow& b, Slots&, size_t) -> PyObject* {
        const PathArray& arr = b.array();
        npy_intp point_dims[2] = {static_cast<npy_intp>(arr.points.size()), 2};
        npy_intp offset_dims[1] = {static_cast<npy_intp>(arr.offsets.size())};
        PyObject* coords = view_of(self, arr.points.data(), 2, point_dims, NPY_DOUBLE);
        PyObject* offsets = coords ? view_of(self, arr.offsets.data(), 1, offset_dims, NPY_INT64) : nullptr;
        if (!offsets) {
            Py_XDECREF(coords);
            return nullptr;
        }
        return Py_BuildValue("(NN)", coords, offsets);
    });
}

// The path of each row: path_index as int64, every entry below k.
PyArrayObject* path_indices(PyObject* obj, size_t rows, size_t k) {
    PyArrayObject* index = int64_array(obj, "path_index");
    if (!index) return nullptr;
    const auto* p = static_cast<const int64_t*>(PyArray_DATA(index));
    const auto m = static_cast<size_t>(PyArray_SIZE(index));
    if (m != rows) {
        PyErr_Format(PyExc_ValueError, "path_index must hold one index per row (got %zu, expected %zu)", m, rows);
        Py_DECREF(index);
        return nullptr;
    }
    for (size_t j = 0; j < m; ++j)
        if (p[j] < 0 || static_cast<uint64_t>(p[j]) >= k) {
            PyErr_Format(PyExc_IndexError, "path_index %lld at row %zu is out of range for %zu paths",
                         static_cast<long long>(p[j]), j, k);
            Py_DECREF(index);
            return nullptr;
        }
    return index;
}

// ---------------------------------------------------------------- methods from Path2D's rows
//
// A method that mirrors one of Path2D's is made from that method's row: name,
// parameters, defaults and order (then `workers`), the core call per path and
// its cost. Each mirror says only which parameters come one per path and how
// the results per path come back (an adapter below).

// A parameter given one per path: the row's T, k times.
template <class T>
struct PerPath {
    std::vector<T> items;
    PyObject* raw = nullptr;  // an index argument, read once k is known
};
bool convert(PyObject* obj, PerPath<Vec2>& out) { return convert(obj, out.items); }
bool convert(PyObject* obj, PerPath<uint64_t>& out) {
    out.raw = obj;
    return true;
}

// Checks a converted argument against the k paths (and reads an index one).
bool fit(PerPath<Vec2>& v, size_t k, const char* name) { return one_per_path(v.items, k, name); }
bool fit(PerPath<uint64_t>& v, size_t k, const char* name) { return indices_per_path(v.raw, k, name, v.items); }
template <class T>
bool fit(std::optional<PerPath<T>>& v, size_t k, const char* name) {
    return !v || fit(*v, k, name);
}
template <class T>
bool fit(T&, size_t, const char*) {
    return true;
}

template <class... P, class V>
bool fit_all(const Params<P...>&, V& values, size_t k) {
    return [&]<size_t... I>(std::index_sequence<I...>) {
        return (fit(std::get<I>(values.items), k, P::name) && ...);
    }(std::index_sequence_for<P...>{});
}

// The row's parameters with those named Ns taken one per path.
template <class T>
struct Lifted {
    using type = PerPath<T>;
};
template <class T>
struct Lifted<std::optional<T>> {
    using type = std::optional<PerPath<T>>;
};
template <Name... Ns, class P>
constexpr auto lift(const P& p) {
    if constexpr (P::visible && (same_name(P::key, Ns) || ...)) {
        using T = typename Lifted<typename P::type>::type;
        return py::Param<P::key, T, decltype(p.fallback)>{p.fallback};
    } else {
        return p;
    }
}
template <Name N, class... P>
constexpr bool has_param(const Params<P...>&) {
    return ((P::visible && same_name(P::key, N)) || ...);
}
template <Name... Ns, class... P, class... E>
constexpr auto array_params(const Params<P...>& row, const Params<E...>& extra) {
    return std::apply(
        [&](const P&... p) {
            return std::apply(
                [&](const E&... e) {
                    return Params<decltype(lift<Ns...>(p))..., E...,
                                  std::remove_cvref_t<decltype(workers_param)>>{
                        {lift<Ns...>(p)..., e..., workers_param}};
                },
                extra.rows);
        },
        row.rows);
}

// Path i's value of an argument: the shared one, or path i's own.
template <class T>
const T& pick(const T& v, size_t) {
    return v;
}
template <class T>
const T& pick(const PerPath<T>& v, size_t i) {
    return v.items[i];
}
template <class T>
std::optional<T> pick(const std::optional<PerPath<T>>& v, size_t i) {
    if (!v) return std::nullopt;
    return v->items[i];
}

// The row's values for path i: the array's values, one entry each, in the
// row's order (the array's own parameters follow).
template <const auto& Row, class A>
ValuesOf<Row> path_values(const A& a, size_t i) {
    ValuesOf<Row> v;
    [&]<size_t... I>(std::index_sequence<I...>) {
        ((std::get<I>(v.items) = pick(std::get<I>(a.items), i)), ...);
    }(std::make_index_sequence<std::tuple_size_v<decltype(v.items)>>{});
    return v;
}

// What the cost of a path's call reads: sizes and shared arguments, never a
// per-path argument or a batch of rows.
template <class T>
T probe_value(const T& v) {
    if constexpr (requires { v.size(); v.data(); })
        return T{};
    else
        return v;
}
template <class T>
T probe_value(const PerPath<T>&) {
    return T{};
}
template <class T>
std::optional<T> probe_value(const std::optional<PerPath<T>>&) {
    return std::nullopt;
}

// The row's cost per point: its work on a one-point path less that on an
// empty one. Every row's work grows by a fixed amount per point.
template <const auto& Row, class A>
size_t unit_of(const A& a) {
    static const Path2D none;
    static const Path2D one = Path2D::from_points({Vec2{0.0, 0.0}});
    ValuesOf<Row> v;
    [&]<size_t... I>(std::index_sequence<I...>) {
        ((std::get<I>(v.items) = probe_value(std::get<I>(a.items))), ...);
    }(std::make_index_sequence<std::tuple_size_v<decltype(v.items)>>{});
    const size_t w0 = Row.work(none, v), w1 = Row.work(one, v);
    return w1 == SIZE_MAX ? w1 : w1 - std::min(w0, w1);
}

// The row's call on path i, f(path, i).
template <const auto& Row, class A>
auto row_call(const A& a) {
    return [&a](const Path2D& p, size_t i) {
        auto v = path_values<Row>(a, i);
        return Row.call(p, v);
    };
}
template <const auto& Row>
using ResultOf = decltype(Row.call(std::declval<const Path2D&>(), std::declval<ValuesOf<Row>&>()));

inline constexpr Params<> no_extra{};

// ---- array out: how the results per path come back

// A number per point: one flat array aligned with points_np.
struct Flat {
    static constexpr auto extra = no_extra;
    template <const auto& Row, class A>
    static PyObject* run(ArrayBorrow& b, A& a, size_t w) {
        return per_point<1>(b, w, unit_of<Row>(a), row_call<Row>(a));
    }
};

// A number or index per path, or none: a (k,) array, NaN or -1 where none.
struct Numbers {
    static constexpr auto extra = no_extra;
    template <const auto& Row, class A>
    static PyObject* run(ArrayBorrow& b, A& a, size_t w) {
        using T = typename ResultOf<Row>::value_type;
        using Out = std::conditional_t<std::is_floating_point_v<T>, double, int64_t>;
        const auto f = row_call<Row>(a);
        std::vector<Out> out;
        if (!per_path(b, w, unit_of<Row>(a), out, [&](const Path2D& p, size_t i) -> Out {
                const auto r = f(p, i);
                if constexpr (std::is_floating_point_v<T>)
                    return r ? *r : std::numeric_limits<double>::quiet_NaN();
                else
                    return r ? static_cast<int64_t>(*r) : int64_t{-1};
            }))
            return nullptr;
        return array_of(out);
    }
};

// A path per path: a Path2DArray, carrying the series when Series.
template <bool Series>
struct Paths {
    static constexpr auto extra = no_extra;
    template <const auto& Row, class A>
    static PyObject* run(ArrayBorrow& b, A& a, size_t w) {
        const size_t series = Series ? b.array().series_count() : 0;
        if constexpr (is_optional<ResultOf<Row>>)
            return optional_path_result(b, w, unit_of<Row>(a), series, row_call<Row>(a));
        else
            return per_path_result(b, w, unit_of<Row>(a), series, row_call<Row>(a));
    }
};

// Indices, as an (m,) int64 array.
PyObject* flat_rows(const std::vector<std::vector<size_t>>& parts, size_t m) {
    std::vector<int64_t> values;
    values.reserve(m);
    for (const auto& p : parts) values.insert(values.end(), p.begin(), p.end());
    return array_of(values);
}
// Circle segments, as an (m, 3) float array of start, end, curvature.
PyObject* flat_rows(const std::vector<std::vector<CircleSegment>>& parts, size_t m) {
    npy_intp dims[2] = {static_cast<npy_intp>(m), 3};
    PyArrayObject* segs = new_array(2, dims, NPY_DOUBLE);
    if (!segs) return nullptr;
    auto* d = static_cast<double*>(PyArray_DATA(segs));
    for (const auto& p : parts)
        for (const auto& g : p) {
            *d++ = static_cast<double>(g.start);
            *d++ = static_cast<double>(g.end);
            *d++ = g.curvature;
        }
    return reinterpret_cast<PyObject*>(segs);
}

// A count of items that varies per path: (items, offsets).
struct Ragged {
    static constexpr auto extra = no_extra;
    template <const auto& Row, class A>
    static PyObject* run(ArrayBorrow& b, A& a, size_t w) {
        const PathArray& arr = b.array();
        Records records(arr, w, false);
        const auto f = row_call<Row>(a);
        std::vector<ResultOf<Row>> parts(arr.size());
        if (!for_each_path(arr, b.state(), w, unit_of<Row>(a),
                           [&](size_t i, size_t t) { parts[i] = f(records(i, t), i); }))
            return nullptr;
        std::vector<int64_t> offsets{0};
        for (const auto& p : parts) offsets.push_back(offsets.back() + static_cast<int64_t>(p.size()));
        PyObject* v = flat_rows(parts, static_cast<size_t>(offsets.back()));
        PyObject* o = v ? array_of(offsets) : nullptr;
        if (!o) {
            Py_XDECREF(v);
            return nullptr;
        }
        return Py_BuildValue("(NN)", v, o);
    }
};

// The row's batch Rows (m, 2) with the path of each row (path_index); (m, 2)
// out. Each path with rows runs Each, the core's rows form of the row's call,
// over its own rows in their order, reading and writing the caller's arrays
// in place; a path without rows runs nothing.
template <Name Rows, const auto& Each>
struct Batch {
    static constexpr auto extra = params(param<"path_index", Raw>());
    template <const auto& Row, class A>
    static PyObject* run(ArrayBorrow& b, A& a, size_t w) {
        static_assert(std::tuple_size_v<decltype(ValuesOf<Row>{}.items)> == 1, "a batch row has only its rows");
        const std::vector<Vec2>& rows = at<Rows>(a);
        const PathArray& arr = b.array();
        const size_t k = arr.size();
        PyArrayObject* index = path_indices(at<"path_index">(a).obj, rows.size(), k);
        if (!index) return nullptr;
        const auto* path_of = static_cast<const int64_t*>(PyArray_DATA(index));
        // Rows grouped by path, each group in the callers' order.
        std::vector<size_t> start(k + 1, 0), order(rows.size());
        for (size_t j = 0; j < rows.size(); ++j) ++start[static_cast<size_t>(path_of[j]) + 1];
        for (size_t i = 0; i < k; ++i) start[i + 1] += start[i];
        std::vector<size_t> fill(start.begin(), start.end() - 1);
        for (size_t j = 0; j < rows.size(); ++j) order[fill[static_cast<size_t>(path_of[j])]++] = j;
        Py_DECREF(index);
        std::vector<size_t> sizes(k);
        for (size_t i = 0; i < k; ++i) {
            const size_t m = start[i + 1] - start[i];
            sizes[i] = m ? arr.points_of(i) + m : 0;
        }
        npy_intp dims[2] = {static_cast<npy_intp>(rows.size()), 2};
        PyArrayObject* out = new_array(2, dims, NPY_DOUBLE);
        if (!out) return nullptr;
        auto* to = static_cast<Vec2*>(PyArray_DATA(out));
        Records records(arr, w, false);
        if (!run_paths(sizes, &b.state(), w, unit_of<Row>(a), [&](size_t i, size_t t) {
                if (start[i] == start[i + 1]) return;
                const std::span<const size_t> mine(order.data() + start[i], start[i + 1] - start[i]);
                Each(records(i, t), rows.data(), mine, to);
            })) {
            Py_DECREF(out);
            return nullptr;
        }
        return reinterpret_cast<PyObject*>(out);
    }
};

// One flat value per point; one handle, the same in every path.
struct AddSeries {
    static constexpr auto extra = no_extra;
    template <const auto& Row, class A>
    static PyObject* run(ArrayBorrow& b, A& a, size_t) {
        std::vector<double>& values = at<"values">(a);
        PathArray& arr = b.array();
        if (values.size() != arr.points.size()) throw SeriesLengthMismatch(values.size(), arr.points.size());
        // On each path the handle would be its own series count: one handle
        // serves only paths that all carry the same series.
        if (!arr.bare.empty()) {
            const size_t i = static_cast<size_t>(std::find(arr.bare.begin(), arr.bare.end(), 1) - arr.bare.begin());
            PyErr_Format(PyExc_ValueError,
                         "path %zu carries no value series while others carry %zu: one handle cannot serve "
                         "every path",
                         i, arr.series.size());
            return nullptr;
        }
        arr.series.push_back(std::move(values));
        const uint64_t handle = arr.series.size() - 1;
        return to_python(handle);
    }
};

// The flat series, or None when no series has the handle.
struct SeriesOf {
    static constexpr auto extra = no_extra;
    template <const auto& Row, class A>
    static PyObject* run(ArrayBorrow& b, A& a, size_t) {
        const uint64_t handle = at<"handle">(a);
        const PathArray& arr = b.array();
        if (handle >= arr.series.size()) Py_RETURN_NONE;
        return to_array(arr.series[handle]);
    }
};

// The array's method mirroring Path2D's method Row; the parameters named Ns
// come one per path; doc is the text after the signature line.
template <const auto& Row, class Out, Name... Ns>
struct Mirror {
    static constexpr const auto& row = Row;
    using out = Out;
    static constexpr const char* name = Row.name;
    static constexpr auto params = array_params<Ns...>(Row.params, Out::extra);
    static_assert((true && ... && has_param<Ns>(Row.params)), "no such parameter to take per path");
    const char* doc;
};

template <const auto& Row, class Out, Name... Ns>
constexpr Mirror<Row, Out, Ns...> mirror(const char* doc) {
    return {doc};
}

// Converts the arguments (workers read first, by array_method) and checks
// the per-path ones against k, then runs the mirror's adapter.
template <const auto& M>
PyObject* run_mirror(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    using Mi = std::remove_cvref_t<decltype(M)>;
    static constexpr Signature sig = signature_of<class_name, M>();
    return array_method(self, sig, args, nargsf, kwnames, Mi::row.mode == Borrow::Exclusive,
                        [](ArrayBorrow& borrow, Slots& slots, size_t workers) -> PyObject* {
                            ValuesOf<M> values;
                            if (!convert_all(M.params, slots, values) ||
                                !fit_all(M.params, values, borrow.array().size()))
                                return nullptr;
                            return Mi::out::template run<Mi::row>(borrow, values, workers);
                        });
}

template <const auto& M>
PyMethodDef mirror_def() {
    static const std::string doc = text_signature(M.name, true, M.params) + M.doc;
    return {M.name, as_cfunction(run_mirror<M>), METH_FASTCALL | METH_KEYWORDS, doc.c_str()};
}

namespace mirrors {

constexpr auto compute_circle_fit_curvature = mirror<path2d::compute_circle_fit_curvature, Flat>(
    "Path2D.compute_circle_fit_curvature of every path, one flat array.\n");
constexpr auto find_circle_segments = mirror<path2d::find_circle_segments, Ragged, "start", "end">(
    "Path2D.find_circle_segments of every path; start and end are one int for\n"
    "all paths or one per path. Returns (segments, offsets): an (m, 3) float\n"
    "array of start, end and curvature, and the (k + 1,) offsets of each path's rows.\n");
constexpr auto resampled_path = mirror<path2d::resampled_path, Paths<true>>(
    "Path2D.resampled_path of every path, as a Path2DArray.\n");
constexpr auto smoothed_path_elastic_band = mirror<path2d::smoothed_path_elastic_band, Paths<false>>(
    "Path2D.smoothed_path_elastic_band of every path. Returns (paths, solved):\n"
    "a path without a solution is empty and False in the boolean array.\n");
// A path of fewer than two points keeps its series, a longer one is bare.
constexpr auto smoothed_path_chaikin = mirror<path2d::smoothed_path_chaikin, Paths<true>>(
    "Path2D.smoothed_path_chaikin of every path, as a Path2DArray.\n");
constexpr auto index_from_point = mirror<path2d::index_from_point, Numbers, "point">(
    "Path2D.index_from_point with one point per path (k, 2); -1 where None.\n");
constexpr auto path_length_from_point = mirror<path2d::path_length_from_point, Numbers, "point">(
    "Path2D.path_length_from_point with one point per path (k, 2); NaN where None.\n");
constexpr auto frenet_rows = [](const Path2D& p, const Vec2* in, std::span<const size_t> rows, Vec2* out) {
    frenet_coordinates(p, in, rows, out);
};
constexpr auto frenet_coordinates_np = mirror<path2d::frenet_coordinates_np, Batch<"points", frenet_rows>>(
    "Path2D.frenet_coordinates_np of each (m, 2) row on the path path_index names.\n");
constexpr auto from_frenet_rows = [](const Path2D& p, const Vec2* in, std::span<const size_t> rows, Vec2* out) {
    points_from_frenet(p, in, rows, out);
};
constexpr auto points_from_frenet_np = mirror<path2d::points_from_frenet_np, Batch<"frenet", from_frenet_rows>>(
    "Path2D.points_from_frenet_np of each (m, 2) row on the path path_index names.\n");
constexpr auto sub_path = mirror<path2d::sub_path, Paths<true>, "start", "end">(
    "Path2D.sub_path of every path, start and end None or one point per path.\n"
    "Returns (paths, present): an absent sub-path is empty and False.\n");
constexpr auto detect_corrupted_point_order = mirror<path2d::detect_corrupted_point_order, Ragged>(
    "Path2D.detect_corrupted_point_order of every path, as (indices, offsets).\n");
constexpr auto repair_corrupted_point_order = mirror<path2d::repair_corrupted_point_order, Paths<true>>(
    "Path2D.repair_corrupted_point_order of every path, as a Path2DArray.\n");
constexpr auto add_associated_values = mirror<path2d::add_associated_values, AddSeries>(
    "Adds one series: a flat value per point. Returns its handle, the same in every path.\n");
constexpr auto associated_value_np = mirror<path2d::associated_value_np, SeriesOf>(
    "The series of every path as one flat array, NaN on the points of a path that\n"
    "carries no series, or None for an unknown handle.\n");

using All = RowList<compute_circle_fit_curvature, find_circle_segments, resampled_path,
                    smoothed_path_elastic_band, smoothed_path_chaikin, index_from_point, path_length_from_point,
                    frenet_coordinates_np, points_from_frenet_np, sub_path, detect_corrupted_point_order,
                    repair_corrupted_point_order, add_associated_values, associated_value_np>;

}  // namespace mirrors

template <const auto&... Ms>
void add_mirrors(std::vector<PyMethodDef>& defs, RowList<Ms...>) {
    (defs.push_back(mirror_def<Ms>()), ...);
}

// The mirrors in Path2D's order, between the array's own constructors and
// conversions; built once, lives for the process.
PyMethodDef* array_methods() {
    static std::vector<PyMethodDef> defs;
    if (!defs.empty()) return defs.data();
    defs = {
    {"from_ragged", as_cfunction(static_entry<class_name, from_ragged>),
     METH_FASTCALL | METH_KEYWORDS | METH_STATIC, doc_of<from_ragged, false>()},
    {"to_ragged", as_cfunction(m_to_ragged), METH_FASTCALL | METH_KEYWORDS, doc_of<to_ragged, true>()},
    };
    add_mirrors(defs, mirrors::All{});
    defs.insert(defs.end(), {
    {"from_arrow", path_array_from_arrow, METH_O | METH_STATIC,
     "from_arrow(obj)\n--\n\n"
     "Builds the paths from a GeoArrow linestring column: any object with\n"
     "__arrow_c_array__ or __arrow_c_stream__ (interleaved or separated points,\n"
     "32- or 64-bit offsets; no nulls).\n"},
    {"from_shapely", path_array_from_shapely, METH_O | METH_STATIC,
     "from_shapely(geoms)\n--\n\n"
     "Builds the paths from an array of Shapely LineStrings, through\n"
     "shapely.to_ragged_array.\n"},
    {"to_shapely", path_array_to_shapely, METH_NOARGS,
     "to_shapely($self)\n--\n\n"
     "The paths as a NumPy array of Shapely LineStrings, through\n"
     "shapely.from_ragged_array.\n"},
    {"__arrow_c_schema__", path_array_arrow_schema, METH_NOARGS,
     "__arrow_c_schema__($self)\n--\n\nThe GeoArrow linestring type, as an Arrow schema capsule.\n"},
    {"__arrow_c_array__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(path_array_arrow_array)),
     METH_FASTCALL | METH_KEYWORDS,
     "__arrow_c_array__($self, requested_schema=None)\n--\n\n"
     "The paths as a GeoArrow linestring array: (schema capsule, array capsule).\n"},
    {"__reduce__", array_reduce, METH_NOARGS, nullptr},
    {"__copy__", array_copy, METH_NOARGS, nullptr},
    {"__deepcopy__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(+[](PyObject* self, PyObject*) {
         return array_copy(self, nullptr);
     })),
     METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
    });
    return defs.data();
}

PyType_Slot array_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(constructor_entry<class_name, constructor>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(array_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(array_repr)},
    {Py_tp_getset, array_getset},
    {Py_tp_methods, nullptr},  // array_methods(), at creation
    {Py_tp_doc, nullptr},      // the constructor's, at creation
    {Py_sq_length, reinterpret_cast<void*>(array_length)},
    {Py_sq_item, reinterpret_cast<void*>(array_item)},
    {Py_mp_length, reinterpret_cast<void*>(array_length)},
    {Py_mp_subscript, reinterpret_cast<void*>(array_subscript)},
    {0, nullptr},
};

// Named in module trajex so that pickle finds the class.
PyType_Spec array_spec = {
    "trajex.Path2DArray",
    sizeof(PathArrayObject),
    0,
    Py_TPFLAGS_DEFAULT,
    array_slots,
};

}  // namespace

PyTypeObject* create_path_array_type() {
    if (path_array_type) return path_array_type;
    for (PyType_Slot& s : array_slots)
        if (s.slot == Py_tp_methods)
            s.pfunc = array_methods();
        else if (s.slot == Py_tp_doc)
            s.pfunc = const_cast<char*>(doc_of<constructor, false>());
    path_array_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&array_spec));
    return path_array_type;
}

}  // namespace trajex::py
