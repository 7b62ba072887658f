// The Path2DArray methods that mirror Path2D's: one for each Path2D row that
// names a mirror, made from the row (name, parameters, defaults, the core call
// per path and its cost) and its mirror (which parameters come one per path,
// and the form the results per path come back in, array_forms.h, defined
// here). Results follow one rule per kind (README, "Fleets"): a
// number per path is a (k,) array, a quantity per point one flat array
// aligned with points_np, a path per path a Path2DArray, a count that varies
// per path values plus offsets; an absent result is NaN, -1 or False in a
// mask beside the paths.
#include <algorithm>
#include <limits>
#include <string>

#include "core/ops/circle_segments.h"
#include "core/ops/frenet.h"
#include "core/ops/point_order.h"
#include "core/ops/resample.h"
#include "core/path/associated.h"
#include "core/path/derived.h"
#include "python/kit/numpy_access.h"
#include "python/path2d/path2d_rows.h"
#include "python/path_array/path_array_internal.h"

namespace trajex::py::path_array {
namespace {

using py::convert;  // the kit's overloads beside these

// ---------------------------------------------------------------- per-path arguments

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
// the results per path come back (a form below).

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

// A series parameter (one value per point of the path) given for the whole
// array: one flat value per point, aligned with points_np.
struct PerPoint {
    std::vector<double> values;
    const std::vector<int64_t>* offsets = nullptr;  // the array's, once fitted
};
inline bool convert(PyObject* obj, PerPoint& out) { return convert(obj, out.values); }

// Checks a converted argument against the paths (and reads an index one).
bool fit(PerPath<Vec2>& v, const PathArray& arr, const char* name) { return one_per_path(v.items, arr.size(), name); }
bool fit(PerPath<uint64_t>& v, const PathArray& arr, const char* name) {
    return indices_per_path(v.raw, arr.size(), name, v.items);
}
inline bool fit(PerPoint& v, const PathArray& arr, const char* name) {
    v.offsets = &arr.offsets;
    if (v.values.size() == arr.points.size()) return true;
    PyErr_Format(PyExc_ValueError, "%s must hold one value per point (got %zu, expected %zu)", name,
                 v.values.size(), arr.points.size());
    return false;
}
template <class T>
bool fit(std::optional<PerPath<T>>& v, const PathArray& arr, const char* name) {
    return !v || fit(*v, arr, name);
}
inline bool fit(std::optional<PerPoint>& v, const PathArray& arr, const char* name) {
    return !v || fit(*v, arr, name);
}
template <class T>
bool fit(T&, const PathArray&, const char*) {
    return true;
}

template <class... P, class V>
bool fit_all(const Params<P...>&, V& values, const PathArray& arr) {
    return [&]<size_t... I>(std::index_sequence<I...>) {
        return (fit(std::get<I>(values.items), arr, P::name) && ...);
    }(std::index_sequence_for<P...>{});
}

// The row's parameters with those named Ns taken one per path.
template <class T>
struct Lifted {
    using type = PerPath<T>;
};
template <>
struct Lifted<std::vector<double>> {
    using type = PerPoint;
};
template <class T>
struct Lifted<std::optional<T>> {
    using type = std::optional<typename Lifted<T>::type>;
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
inline std::vector<double> pick(const PerPoint& v, size_t i) {
    const auto first = v.values.begin() + (*v.offsets)[i], last = v.values.begin() + (*v.offsets)[i + 1];
    return {first, last};
}
template <class T>
auto pick(const std::optional<T>& v, size_t i) -> std::optional<std::remove_cvref_t<decltype(pick(*v, i))>> {
    if (!v) return std::nullopt;
    return pick(*v, i);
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
inline std::vector<double> probe_value(const PerPoint&) { return {}; }
inline std::optional<std::vector<double>> probe_value(const std::optional<PerPoint>&) { return std::nullopt; }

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

}  // namespace
}  // namespace trajex::py::path_array

// ---------------------------------------------------------------- the forms
// (array_forms.h)

namespace trajex::py::array_forms {

using namespace path_array;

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
        using Element = std::conditional_t<std::is_floating_point_v<T>, double, int64_t>;
        const auto f = row_call<Row>(a);
        std::vector<Element> out;
        if (!per_path(b, w, unit_of<Row>(a), out, [&](const Path2D& p, size_t i) -> Element {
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

// How a mirror that makes paths plans each result's room before any is made
// (see PlannedPaths): rooms(arr, a, out) gives an upper bound of every
// path's points, or false where it cannot, and the results are then staged.
// A plan may also say which paths come back as they are (as_is(arr, a, i)),
// copied without making a record, and write a result straight into its room
// (write(record, a, i, out, scratch), with a Scratch per thread).
struct Unplanned {
    struct Scratch {};
    template <const auto& Row, class A>
    static bool rooms(const PathArray&, const A&, std::vector<size_t>&) {
        return false;
    }
    template <const auto& Row, class A>
    static bool as_is(const PathArray&, const A&, size_t) {
        return false;
    }
    template <const auto& Row, class A>
    static bool write(const Path2D&, const A&, size_t, PlannedPaths&, Scratch&) {
        return false;
    }
};
// At most the path's own points: the band (or nothing).
struct AtMostInput : Unplanned {
    template <const auto& Row, class A>
    static bool rooms(const PathArray& arr, const A&, std::vector<size_t>& out) {
        out.resize(arr.size());
        for (size_t i = 0; i < out.size(); ++i) out[i] = arr.points_of(i);
        return true;
    }
};
// The repair: at most the path's own points, and the path as it is where no
// turn is reported (most recorded trips).
struct RepairRooms : AtMostInput {
    template <const auto& Row, class A>
    static bool as_is(const PathArray& arr, const A& a, size_t i) {
        auto v = path_values<Row>(a, i);
        return order_is_sound(arr.points.data() + arr.offsets[i], arr.points_of(i), at<"sus_angle">(v));
    }
};
// The sub-path: a foot at each end around at most the path's other points.
struct AtMostInputAndFeet : Unplanned {
    template <const auto& Row, class A>
    static bool rooms(const PathArray& arr, const A&, std::vector<size_t>& out) {
        out.resize(arr.size());
        for (size_t i = 0; i < out.size(); ++i) out[i] = arr.points_of(i) + 2;
        return true;
    }
};
// Resampling: the count follows from the path's length and the method, and
// the points and series are interpolated straight into the room.
struct ResampledRooms : Unplanned {
    struct Scratch {
        ResampleScratch buffers;
        std::vector<double*> series;
    };
    template <const auto& Row, class A>
    static bool write(const Path2D& p, const A& a, size_t i, PlannedPaths& out, Scratch& s) {
        auto v = path_values<Row>(a, i);
        const bool carries = out.series_count() > 0 && p.associated_values.size() == out.series_count();
        if (!carries && !p.associated_values.empty()) return false;  // series the result would not keep
        s.series.clear();
        for (size_t h = 0; carries && h < out.series_count(); ++h) s.series.push_back(out.series_room(i, h));
        const uint64_t n = resample_into(p, at<"resampling_method">(v),
                                         at<"resampling_type">(v), at<"epsilon">(v), out.points_room(i),
                                         s.series.data(), s.buffers);
        out.close(i, static_cast<size_t>(n), carries);
        return true;
    }
    template <const auto& Row, class A>
    static bool rooms(const PathArray& arr, const A& a, std::vector<size_t>& out) {
        std::vector<double> lengths(arr.size());
        compute_lengths(arr.points.data(), arr.offsets, lengths.data());
        out.resize(arr.size());
        for (size_t i = 0; i < out.size(); ++i) {
            auto v = path_values<Row>(a, i);
            const auto count = resampled_count(arr.points_of(i), lengths[i], at<"resampling_method">(v),
                                               at<"epsilon">(v));
            if (!count || *count > SIZE_MAX) return false;  // the path's own call says why
            out[i] = static_cast<size_t>(*count);
        }
        return true;
    }
};
// Chaikin: n * 2^k points (a path of fewer than two comes back as it is).
struct ChaikinRooms : Unplanned {
    template <const auto& Row, class A>
    static bool rooms(const PathArray& arr, const A& a, std::vector<size_t>& out) {
        out.resize(arr.size());
        for (size_t i = 0; i < out.size(); ++i) {
            const size_t n = arr.points_of(i);
            auto v = path_values<Row>(a, i);
            const uint64_t k = at<"num_iterations">(v);
            if (n >= 2 && (k >= 64 || n > (SIZE_MAX >> k))) return false;
            out[i] = n < 2 ? n : n << k;
        }
        return true;
    }
};

// A path per path: a Path2DArray, with the series when Kept, written in place
// where Plan can plan the rooms.
template <Series Rule, class Plan>
struct Paths {
    static constexpr auto extra = no_extra;
    template <const auto& Row, class A>
    static PyObject* run(ArrayBorrow& b, A& a, size_t w) {
        const size_t series = Rule == Series::Kept ? b.record().series_count() : 0;
        constexpr bool optional = is_optional<ResultOf<Row>>;
        std::vector<size_t> rooms;
        if (Plan::template rooms<Row>(b.record(), a, rooms)) {
            std::vector<uint8_t> present;
            const PathArray& arr = b.record();
            std::vector<typename Plan::Scratch> scratch(threads_for(arr, w));
            auto paths = planned_path_result(
                b, w, unit_of<Row>(a), series, rooms, optional ? &present : nullptr, row_call<Row>(a),
                [&](size_t i) { return Plan::template as_is<Row>(arr, a, i); },
                [&](const Path2D& p, size_t i, size_t t, PlannedPaths& out) {
                    return Plan::template write<Row>(p, a, i, out, scratch[t]);
                });
            if (paths) {
                if (!optional || !*paths) return *paths;
                PyObject* mask = mask_of(present);
                if (!mask) {
                    Py_DECREF(*paths);
                    return nullptr;
                }
                return Py_BuildValue("(NN)", *paths, mask);
            }
        }
        if constexpr (optional)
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
// Numbers, as an (m,) float array.
PyObject* flat_rows(const std::vector<std::vector<double>>& parts, size_t m) {
    std::vector<double> values;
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
        const PathArray& arr = b.record();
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
        const PathArray& arr = b.record();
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
        PathArray& arr = b.record();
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
        const PathArray& arr = b.record();
        if (handle >= arr.series.size()) Py_RETURN_NONE;
        return to_array(arr.series[handle]);
    }
};

}  // namespace trajex::py::array_forms

namespace trajex::py::path_array {
namespace {

// The array's method mirroring Path2D's method Row, as Row.mirror says: its
// parameters are the row's, those named there taken one per path, then its
// form's own and `workers`.
template <class M>
struct MirrorTraits;
template <class F, Name... Ns>
struct MirrorTraits<Mirror<F, Ns...>> {
    using form = F;
    template <const auto& Row>
    static constexpr bool names_fit = (true && ... && has_param<Ns>(Row.params));
    template <class Ps>
    static constexpr auto params(const Ps& row) {
        return array_params<Ns...>(row, F::extra);
    }
};

template <const auto& Row>
struct MirrorOf {
    using traits = MirrorTraits<std::remove_cvref_t<decltype(Row.mirror)>>;
    using form = typename traits::form;
    static constexpr const auto& row = Row;
    static constexpr const char* name = Row.name;
    static constexpr auto params = traits::params(Row.params);
    static_assert(traits::template names_fit<Row>, "no such parameter to take per path");
};
template <const auto& Row>
inline constexpr MirrorOf<Row> mirror_of{};

// Converts the arguments (workers read first, by array_method) and checks
// the per-path ones against k, then runs the mirror's form.
template <const auto& M>
PyObject* run_mirror(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    using Mi = std::remove_cvref_t<decltype(M)>;
    static constexpr Signature sig = signature_of<class_name, M>();
    return array_method(self, sig, args, nargsf, kwnames, Mi::row.mode == Borrow::Exclusive,
                        [](ArrayBorrow& borrow, Slots& slots, size_t workers) -> PyObject* {
                            ValuesOf<M> values;
                            if (!convert_all(M.params, slots, values) ||
                                !fit_all(M.params, values, borrow.record()))
                                return nullptr;
                            return Mi::form::template run<Mi::row>(borrow, values, workers);
                        });
}

template <const auto& Row>
void add_mirror(std::vector<PyMethodDef>& defs) {
    if constexpr (!std::is_same_v<std::remove_cvref_t<decltype(Row.mirror)>, NoMirror>) {
        constexpr const auto& m = mirror_of<Row>;
        static const std::string doc = text_signature(m.name, true, m.params) + Row.mirror.doc;
        defs.push_back({m.name, as_cfunction(run_mirror<m>), METH_FASTCALL | METH_KEYWORDS, doc.c_str()});
    }
}


template <const auto&... Rows>
void add_mirrors(std::vector<PyMethodDef>& defs, RowList<Rows...>) {
    (add_mirror<Rows>(defs), ...);
}

}  // namespace

void add_mirror_methods(std::vector<PyMethodDef>& defs) { add_mirrors(defs, path2d::Methods{}); }

}  // namespace trajex::py::path_array
