// What the Path2DArray class (path_array_type.cpp) and its mirrors of
// Path2D's methods (path_array_mirrors.cpp) share: the array's borrow, the
// matching of a method's arguments, running a call over every path with its
// results gathered per kind, and the NumPy arrays the results come back in.
// Internal to those two files, in namespace path_array.
//
//   ArrayBorrow    the shared or exclusive borrow of the array (borrow.h).
//   array_method   matches, borrows, reads `workers` (every method's last
//                  parameter), then runs the method's body.
//   Records        path i as a record in a scratch record of its thread.
//   Raw            an argument taken as it is, converted once k is known.
//   per_path, per_point, per_path_result, optional_path_result
//                  f(path) or f(path, i) for every path, gathered as a value
//                  per path, a flat array per point, a Path2DArray, or a
//                  Path2DArray and a present mask; null with the error set.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

// NumPy's C interface through the module's one table (numpy_access.cpp).
#define PY_ARRAY_UNIQUE_SYMBOL trajex_ARRAY_API
#define NO_IMPORT_ARRAY
#define NPY_NO_DEPRECATED_API NPY_2_0_API_VERSION
#include <numpy/arrayobject.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "core/fleet/path_array.h"
#include "python/kit/borrow.h"
#include "python/kit/exceptions.h"
#include "python/kit/numpy_access.h"
#include "python/kit/results.h"
#include "python/kit/rows.h"
#include "python/path_array/path_array_run.h"
#include "python/path_array/path_array_type.h"

namespace trajex::py::path_array {

using Args = PyObject* const*;
inline constexpr char class_name[] = "Path2DArray";

inline PathArrayObject* as_array(PyObject* self) { return reinterpret_cast<PathArrayObject*>(self); }

// The shared or exclusive borrow of a Path2DArray object.
using ArrayBorrow = BorrowOf<PathArray>;
inline ArrayBorrow borrow_array(PyObject* self, bool exclusive) {
    PathArrayObject* obj = as_array(self);
    return ArrayBorrow(obj->borrow, obj->array, exclusive ? ArrayBorrow::Exclusive : ArrayBorrow::Shared);
}

// ---------------------------------------------------------------- NumPy results

inline PyArrayObject* new_array(int ndim, npy_intp* dims, int type) {
    ensure_numpy();
    return reinterpret_cast<PyArrayObject*>(PyArray_SimpleNew(ndim, dims, type));
}

inline PyObject* array_of(const std::vector<double>& v) { return to_array(v); }

inline PyObject* array_of(const std::vector<int64_t>& v) {
    npy_intp dims[1] = {static_cast<npy_intp>(v.size())};
    PyArrayObject* a = new_array(1, dims, NPY_INT64);
    if (a && !v.empty()) std::memcpy(PyArray_DATA(a), v.data(), v.size() * sizeof(int64_t));
    return reinterpret_cast<PyObject*>(a);
}

inline PyObject* mask_of(const std::vector<uint8_t>& v) {
    npy_intp dims[1] = {static_cast<npy_intp>(v.size())};
    PyArrayObject* a = new_array(1, dims, NPY_BOOL);
    if (a && !v.empty()) std::memcpy(PyArray_DATA(a), v.data(), v.size());
    return reinterpret_cast<PyObject*>(a);
}

// False with a ValueError naming the first value of the unsigned 64-bit
// array `a` beyond int64, which a cast would wrap to a negative one.
inline bool within_int64(PyArrayObject* a, const char* name) {
    PyArrayObject* u = reinterpret_cast<PyArrayObject*>(
        PyArray_FROMANY(reinterpret_cast<PyObject*>(a), NPY_UINT64, 1, 1, NPY_ARRAY_CARRAY));
    if (!u) return false;
    const auto* v = static_cast<const uint64_t*>(PyArray_DATA(u));
    const npy_intp n = PyArray_SIZE(u);
    npy_intp i = 0;
    while (i < n && v[i] <= static_cast<uint64_t>(INT64_MAX)) ++i;
    if (i < n)
        PyErr_Format(PyExc_ValueError, "%s[%zd] = %llu is beyond any index (at most %lld)", name,
                     static_cast<Py_ssize_t>(i), static_cast<unsigned long long>(v[i]),
                     static_cast<long long>(INT64_MAX));
    Py_DECREF(u);
    return i == n;
}

// An integer array-like as int64 (new reference), or nullptr with the
// error set: TypeError for another dtype, ValueError for another number of
// dimensions or an unsigned value beyond int64.
inline PyArrayObject* int64_array(PyObject* obj, const char* name) {
    ensure_numpy();
    PyArrayObject* a = reinterpret_cast<PyArrayObject*>(PyArray_FROMANY(obj, NPY_NOTYPE, 0, 0, 0));
    if (!a) return nullptr;
    if (PyArray_NDIM(a) != 1) {
        PyObject* shape = PyObject_GetAttrString(reinterpret_cast<PyObject*>(a), "shape");
        if (shape)
            PyErr_Format(PyExc_ValueError, "%s must be a one-dimensional integer array, got shape %R", name, shape);
        Py_XDECREF(shape);
        Py_DECREF(a);
        return nullptr;
    }
    if (!PyArray_ISINTEGER(a) && PyArray_SIZE(a) != 0) {
        PyErr_Format(PyExc_TypeError, "%s must be a one-dimensional integer array, got dtype %R", name,
                     reinterpret_cast<PyObject*>(PyArray_DESCR(a)));
        Py_DECREF(a);
        return nullptr;
    }
    PyArrayObject* out = PyArray_ISUNSIGNED(a) && PyArray_ITEMSIZE(a) >= 8 && !within_int64(a, name)
                             ? nullptr
                             : reinterpret_cast<PyArrayObject*>(PyArray_FROMANY(
                                   reinterpret_cast<PyObject*>(a), NPY_INT64, 1, 1,
                                   NPY_ARRAY_CARRAY | NPY_ARRAY_FORCECAST));
    Py_DECREF(a);
    return out;
}

// An argument taken as it is, converted by the method once it knows the
// number of paths.
struct Raw {
    PyObject* obj = nullptr;
};
inline bool convert(PyObject* obj, Raw& out) {
    out.obj = obj;
    return true;
}
using py::convert;  // the kit's overloads beside this one

// Every method's last parameter.
inline constexpr auto workers_param = param<"workers", std::optional<WorkerCount>>(std::nullopt);

// ---------------------------------------------------------------- running

// Matches the arguments, borrows the array and reads `workers` (the last
// parameter of every method), then runs body(array, slots, workers).
template <class Body>
PyObject* array_method(PyObject* self, const Signature& sig, Args args, Py_ssize_t nargsf,
                       PyObject* kwnames, bool exclusive, Body&& body) {
    return guarded([&]() -> PyObject* {
        Slots slots;
        if (!slots.match(sig, args, static_cast<size_t>(nargsf), kwnames)) return nullptr;
        ArrayBorrow borrow = borrow_array(self, exclusive);
        if (!borrow) return nullptr;
        std::optional<WorkerCount> requested;
        size_t workers = 0;
        if (!detail::get_one(workers_param, slots.items[sig.count - 1], requested) ||
            !workers_argument(requested, workers))
            return nullptr;
        return body(borrow, slots, workers);
    });
}

// The threads a run over arr may use, each with its own scratch and buffers.
inline size_t threads_for(const PathArray& arr, size_t workers) {
    return std::max<size_t>(std::min(workers, arr.size()), 1);
}

// Path i as a record, in the scratch record of thread w: only one record per
// thread is alive at a time, its buffers reused from path to path.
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
    const PathArray& arr = b.record();
    Records records(arr, workers, false);
    out.assign(arr.size(), T{});
    return for_each_path(arr, b.state(), workers, unit, [&](size_t i, size_t w) {
        out[i] = call(f, Columns ? records.columns(i, w) : records(i, w), i);
    });
}

// One value (or pair) per point, laid out flat as points_np.
template <int Width, bool Columns = false, class F>
PyObject* per_point(ArrayBorrow& b, size_t workers, size_t unit, F&& f) {
    const PathArray& arr = b.record();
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

// One value (or pair) per point, written by f(points, n, out) straight from
// each path's points into its place in the flat result.
template <int Width, class F>
PyObject* per_point_into(ArrayBorrow& b, size_t workers, size_t unit, F&& f) {
    const PathArray& arr = b.record();
    npy_intp dims[2] = {static_cast<npy_intp>(arr.points.size()), Width};
    PyArrayObject* out = new_array(Width == 1 ? 1 : 2, dims, NPY_DOUBLE);
    if (!out) return nullptr;
    auto* data = static_cast<double*>(PyArray_DATA(out));
    const bool ok = for_each_path(arr, b.state(), workers, unit, [&](size_t i, size_t) {
        f(arr.points.data() + arr.offsets[i], arr.points_of(i), data + arr.offsets[i] * Width);
    });
    if (ok) return reinterpret_cast<PyObject*>(out);
    Py_DECREF(out);
    return nullptr;
}

// The staged results as a Path2DArray, copied into it on the workers. Null
// with the error set.
inline PyObject* assembled(const StagedPaths& staged, size_t workers) {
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
    const PathArray& arr = b.record();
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
    const PathArray& arr = b.record();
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

// One path per path, written in place into rooms planned beforehand (see
// PlannedPaths); null with the error set, or nullopt (nothing run) when the
// rooms would not fit in memory, so that the caller stages the results and
// each path reports its own MemoryError. With `present`, f gives an optional
// path and present[i] says whether path i's came. Where as_is(i), path i is
// its own result, copied without a record; where write(record, i, w, out)
// returns true, it wrote path i's result into its room itself.
template <class F, class AsIs, class Write>
std::optional<PyObject*> planned_path_result(ArrayBorrow& b, size_t workers, size_t unit, size_t series_count,
                                             std::span<const size_t> rooms, std::vector<uint8_t>* present,
                                             F&& f, AsIs&& as_is, Write&& write) {
    const PathArray& arr = b.record();
    std::optional<PlannedPaths> planned;
    try {
        planned.emplace(rooms, series_count);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    Records records(arr, workers, series_count > 0);
    // The points read and the points made.
    std::vector<size_t> sizes(arr.size());
    for (size_t i = 0; i < sizes.size(); ++i) sizes[i] = saturating_add(arr.points_of(i), rooms[i]);
    if (present) present->assign(arr.size(), 0);
    const bool ok = run_paths(sizes, &b.state(), workers, unit, [&](size_t i, size_t w) {
        if (as_is(i)) {
            planned->put_as_is(i, arr);
            if (present) (*present)[i] = 1;
            return;
        }
        const Path2D& record = records(i, w);
        if (write(record, i, w, *planned)) return;
        decltype(auto) r = call(f, record, i);
        if constexpr (is_optional<std::remove_cvref_t<decltype(r)>>) {
            if (!r) return;
            planned->put(i, *r);
            (*present)[i] = 1;
        } else {
            planned->put(i, r);
        }
    });
    if (!ok) return nullptr;
    return to_python(planned->finish());
}

// The mirrors of Path2D's methods, in Path2D's order (path_array_mirrors.cpp).
void add_mirror_methods(std::vector<PyMethodDef>& defs);

}  // namespace trajex::py::path_array
