// The Path2D class: constructor, properties, repr and the method wrappers.
// Each wrapper is a parameter description plus a body that converts its
// arguments and calls one core operation; the kit does the rest.
#include <string>

#include "core/associated.h"
#include "core/chaikin.h"
#include "core/circle_segments.h"
#include "core/derived.h"
#include "core/elastic_band.h"
#include "core/frenet.h"
#include "core/point_order.h"
#include "core/projection.h"
#include "core/resample.h"
#include "core/sub_path.h"
#include "python/kit.h"
#include "python/lapack.h"

namespace trajex::py {

// Exposes Path2D to Python: construction, read-only properties, repr and the methods that run the
// core path operations. A method call goes with its Signature to path_method or core_method; a
// body then converts its arguments, computes through Borrow::unlocked with an estimate of the
// work, and builds the Python result afterwards. Properties pass through property<F>, and derived
// quantities are kept in the path's Once cells, which the list getters, the array getters and repr
// share. create_path_type ties the tables together and stores the class in path_type.
PyTypeObject* path_type = nullptr;

namespace {

// ---------------------------------------------------------------- repr

void write_double(std::string& out, double v) { out += format_double(v, FloatSpelling::Record); }

// Gives double the same name as the point and vector overloads, so the vector template can call
// write_value on its elements whatever their type. It has to stay above that template: for a
// built-in type, only overloads declared before the template are found.
void write_value(std::string& out, double v) { write_double(out, v); }

void write_value(std::string& out, const Vec2& v) {
    out += "[";
    write_double(out, v[0]);
    out += ", ";
    write_double(out, v[1]);
    out += "]";
}

// Two points come out as [[x0, y0], [x1, y1]] and an empty vector as []. The comma is written
// before each element but the first, so none trails. Vectors of vectors work too, because the
// template finds itself for the inner level.
template <class T>
void write_value(std::string& out, const std::vector<T>& v) {
    out += "[";
    for (size_t i = 0; i < v.size(); ++i) {
        if (i) out += ", ";
        write_value(out, v[i]);
    }
    out += "]";
}

// Looks into the cell without filling it, so printing a path does not set off the computation of
// its derived values. A value that was computed and is empty prints as Cached([]), not as <not
// computed>.
template <class T>
void write_cached(std::string& out, const Once<T>& cell) {
    out += "Cached(";
    if (const T* v = cell.get())
        write_value(out, *v);
    else
        out += "<not computed>";
    out += ")";
}

// The text depends on what has been read so far: after a read of curvature, the same path shows
// numbers where it showed <not computed> before. The shared borrow is held until the string is
// complete, so all the fields come from one state of the path. The body allocates and may throw,
// and a C++ exception must not escape into the interpreter's C code, hence guarded.
PyObject* path_repr(PyObject* self) {
    Borrow borrow(self, Borrow::Shared);
    if (!borrow) return nullptr;
    return guarded([&]() -> PyObject* {
        const Path2D& p = borrow.path();
        std::string s = "Path2D { path: Path2D { points: ";
        write_value(s, p.points);
        s += ", x: ";
        write_value(s, p.x);
        s += ", y: ";
        write_value(s, p.y);
        s += ", path_length_per_point: ";
        write_cached(s, p.path_length_per_point);
        s += ", orientation: ";
        write_cached(s, p.orientation);
        s += ", unit_tangent_vector: ";
        write_cached(s, p.unit_tangent_vector);
        s += ", curvature: ";
        write_cached(s, p.curvature);
        s += ", associated_values: ";
        write_value(s, p.associated_values);
        s += " } }";
        return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
    });
}

// ---------------------------------------------------------------- constructor

constexpr Param new_params[] = {{"points", std::nullopt}, {"x", std::nullopt}, {"y", std::nullopt}};
// All three parameters default to nullopt, so the signature alone accepts a call with none, some
// or all of them. Which combinations make a path is decided in path_new.
constexpr Signature new_sig = signature("__new__", "Path2D", new_params);

// The type argument can be ignored because path_spec does not set Py_TPFLAGS_BASETYPE: Python code
// cannot subclass Path2D, so there is no other type to allocate for. If subclassing were ever
// allowed, this function would have to honour that argument.
PyObject* path_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> PyObject* {
        Arguments a(new_sig);
        if (!a.match_tuple(args, kwargs)) return nullptr;
        std::optional<PathFromPoints> points;
        std::optional<std::vector<double>> x, y;
        // All three arguments are converted before their combination is judged. The chain stops at
        // the first failed conversion, so a wrongly typed x is reported as such even in a call
        // that also gives points.
        if (!a.get(0, points) || !a.get(1, x) || !a.get(2, y)) return nullptr;
        // These tests ask whether an argument is present, not whether it has elements: an optional
        // that holds an empty vector still counts as given. The vectors are moved on, since the
        // locals are not used again.
        if (points && !x && !y) return to_python(std::move(points->path));
        if (!points && x && y)
            return to_python(Path2D::from_coordinates(std::move(*x), std::move(*y)));
        // Reached by a call with no arguments, with only one of x and y, or with points together
        // with x or y.
        PyErr_SetString(PyExc_TypeError, "Create path either from points or coordinates");
        return nullptr;
    });
}

// The order matters. The type pointer is saved while self is still valid, the destructor frees
// what the path owns, and tp_free then releases the object's memory. Instances of a heap type own
// a reference to it, which is dropped last because type is still needed for tp_free; leaving it
// out would leak one type reference per path.
void path_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    reinterpret_cast<PathObject*>(self)->path.~Path2D();
    type->tp_free(self);
    Py_DECREF(type);
}

// ---------------------------------------------------------------- properties

template <PyObject* (*F)(Borrow&)>
PyObject* property(PyObject* self, void*) {
    // F is a template argument, so each property gets its own plain C function and the closure
    // pointer stays unused. The borrow lives in this frame, outside the lambda, so references that
    // F takes from the path hold until the Python object is built.
    Borrow borrow(self, Borrow::Shared);
    if (!borrow) return nullptr;
    return guarded([&]() -> PyObject* { return F(borrow); });
}

// The first read of a derived quantity, without the interpreter lock on a
// large path.
template <class T>
const T& first_read(Borrow& b, const T& (*get)(const Path2D&)) {
    // The lambda returns an address because its deduced return type would drop a reference and
    // copy the whole vector. The address stays good after the call: get returns a reference, and
    // the caller's borrow keeps the path in place.
    const Path2D& p = b.path();
    return *b.unlocked(p.size(), work::point, [&] { return &get(p); });
}

// A filled cell is answered at once, without going through unlocked; only an empty one takes the
// route through first_read. The cell and get must belong to the same quantity, or the first read
// and later reads would return different data.
template <class T>
const T& derived(Borrow& b, const Once<T>& cell, const T& (*get)(const Path2D&)) {
    if (const T* v = cell.get()) return *v;
    return first_read(b, get);
}

// From here on the getters come in pairs over the same vector: the plain one converts with
// to_python, the _np one builds a NumPy array, using vec2_to_pyarray2 where the elements are
// points.
PyObject* points(Borrow& b) { return to_python(b.path().points); }
PyObject* points_np(Borrow& b) { return vec2_to_pyarray2(b.path().points, &b); }
PyObject* xs(Borrow& b) { return to_python(b.path().x); }
PyObject* xs_np(Borrow& b) { return to_array(b.path().x, &b); }
PyObject* ys(Borrow& b) { return to_python(b.path().y); }
PyObject* ys_np(Borrow& b) { return to_array(b.path().y, &b); }
// The member path_length_per_point is the cache cell, while the bare name is the core function
// that computes it. The list, array and length getters all come through here, so whichever is read
// first does the work for the others.
const std::vector<double>& lengths_of(Borrow& b) {
    return derived(b, b.path().path_length_per_point, path_length_per_point);
}
PyObject* lengths(Borrow& b) { return to_python(lengths_of(b)); }
PyObject* lengths_np(Borrow& b) { return to_array(lengths_of(b), &b); }
// The total is the last entry of the running lengths: with [0, 5, 7] it is 7. An empty vector has
// no last entry, and calling back() on it would be undefined, so that case answers 0.0.
PyObject* length(Borrow& b) {
    const auto& s = lengths_of(b);
    return to_python(s.empty() ? 0.0 : s.back());
}
const std::vector<double>& orientations_of(Borrow& b) {
    return derived(b, b.path().orientation, orientation);
}
PyObject* orientations(Borrow& b) { return to_python(orientations_of(b)); }
PyObject* orientations_np(Borrow& b) { return to_array(orientations_of(b), &b); }
// Unlike lengths, orientation and curvature, the tangents are one pair per entry, which is why
// their array getter uses vec2_to_pyarray2 instead of to_array.
const std::vector<Vec2>& tangents_of(Borrow& b) {
    return derived(b, b.path().unit_tangent_vector, unit_tangent_vector);
}
PyObject* tangents(Borrow& b) { return to_python(tangents_of(b)); }
PyObject* tangents_np(Borrow& b) { return vec2_to_pyarray2(tangents_of(b), &b); }
const std::vector<double>& curvatures_of(Borrow& b) {
    return derived(b, b.path().curvature, curvature);
}
PyObject* curvatures(Borrow& b) { return to_python(curvatures_of(b)); }
PyObject* curvatures_np(Borrow& b) { return to_array(curvatures_of(b), &b); }

// The setter column is null throughout, so assigning to one of these attributes raises
// AttributeError. Python reads the table up to the row with a null name, so new rows go above it.
PyGetSetDef path_getset[] = {
    {"points", property<points>, nullptr, nullptr, nullptr},
    {"points_np", property<points_np>, nullptr, nullptr, nullptr},
    {"x", property<xs>, nullptr, nullptr, nullptr},
    {"x_np", property<xs_np>, nullptr, nullptr, nullptr},
    {"y", property<ys>, nullptr, nullptr, nullptr},
    {"y_np", property<ys_np>, nullptr, nullptr, nullptr},
    {"path_length_per_point", property<lengths>, nullptr, nullptr, nullptr},
    {"path_length_per_point_np", property<lengths_np>, nullptr, nullptr, nullptr},
    {"length", property<length>, nullptr, nullptr, nullptr},
    {"orientation", property<orientations>, nullptr, nullptr, nullptr},
    {"orientation_np", property<orientations_np>, nullptr, nullptr, nullptr},
    {"unit_tangent_vector", property<tangents>, nullptr, nullptr, nullptr},
    {"unit_tangent_vector_np", property<tangents_np>, nullptr, nullptr, nullptr},
    {"curvature", property<curvatures>, nullptr, nullptr, nullptr},
    {"curvature_np", property<curvatures_np>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ---------------------------------------------------------------- methods

using Args = PyObject* const*;

// Each segment becomes a tuple such as (0, 4, 0.5): start, end, curvature. Py_BuildValue is
// variadic and converts nothing, so both indices are cast to Py_ssize_t, the type that the format
// letter n reads. Creating tuples needs the interpreter lock, so this runs after the unlocked
// part.
PyObject* to_python_segments(const std::vector<CircleSegment>& v) {
    return to_list(v, [](const CircleSegment& g) {
        return Py_BuildValue("(nnd)", static_cast<Py_ssize_t>(g.start),
                             static_cast<Py_ssize_t>(g.end), g.curvature);
    });
}

constexpr Param circle_curvature_params[] = {{"max_rmse", defaults::max_rmse}};
constexpr Signature circle_curvature_sig =
    signature("compute_circle_fit_curvature", "Path2D", circle_curvature_params);
// This is the pattern for the wrappers that need more than a plain core call: path_method gets the
// raw call, the signature and the kind of borrow, and the lambda gets the borrow and the matched
// arguments. The numbers given to a.get are positions in the parameter array, so reordering that
// array means changing them too.
PyObject* m_compute_circle_fit_curvature(PyObject* self, Args args, Py_ssize_t n, PyObject* kw) {
    return path_method(self, circle_curvature_sig, args, n, kw, Borrow::Shared,
                       [](Borrow& b, Arguments& a) -> PyObject* {
                           double max_rmse{};
                           if (!a.get(0, max_rmse)) return nullptr;
                           // Looked up before b.unlocked, while the interpreter lock is still
                           // held; the lambda below only uses the reference.
                           const Lapack& lapack = scipy_lapack();
                           const Path2D& path = b.path();
                           // The core result is a C++ value, so it can be computed without the
                           // interpreter lock. to_python stands outside the lambda because it
                           // creates Python objects and needs the lock again.
                           return to_python(b.unlocked(path.size(), work::solve, [&] {
                               return compute_circle_fit_curvature(path, max_rmse, lapack);
                           }));
                       });
}

// start and end have no default and must be given; max_rmse uses the same default as
// compute_circle_fit_curvature.
constexpr Param circle_segments_params[] = {{"start"}, {"end"}, {"max_rmse", defaults::max_rmse}};
constexpr Signature circle_segments_sig =
    signature("find_circle_segments", "Path2D", circle_segments_params);
PyObject* m_find_circle_segments(PyObject* self, Args args, Py_ssize_t n, PyObject* kw) {
    return path_method(self, circle_segments_sig, args, n, kw, Borrow::Shared,
                       [](Borrow& b, Arguments& a) -> PyObject* {
                           // Both indices are passed to find_circle_segments as converted. This
                           // wrapper does not clamp them, compare them or check them against the
                           // path's size.
                           uint64_t start = 0, end = 0;
                           double max_rmse{};
                           if (!a.get(0, start) || !a.get(1, end) || !a.get(2, max_rmse))
                               return nullptr;
                           const Lapack& lapack = scipy_lapack();
                           const Path2D& path = b.path();
                           // The work is estimated from the whole path, even when start and end
                           // select a small part of it. The segments are kept in a local first, so
                           // that their tuples are built only once unlocked has returned.
                           const auto segments = b.unlocked(path.size(), work::solve, [&] {
                               return find_circle_segments(path, start, end, max_rmse, lapack);
                           });
                           return to_python_segments(segments);
                       });
}

constexpr Param resampled_params[] = {{"resampling_method"},
                                      {"resampling_type", defaults::interpolation},
                                      {"epsilon", defaults::epsilon}};
constexpr Signature resampled_sig = signature("resampled_path", "Path2D", resampled_params);
PyObject* m_resampled_path(PyObject* self, Args args, Py_ssize_t n, PyObject* kw) {
    return path_method(self, resampled_sig, args, n, kw, Borrow::Shared,
                       [](Borrow& b, Arguments& a) -> PyObject* {
                           ResamplingMethod method;
                           InterpolationMethod kind{};
                           double epsilon{};
                           if (!a.get(0, method) || !a.get(1, kind) || !a.get(2, epsilon))
                               return nullptr;
                           const Path2D& path = b.path();
                           // Only the ByNumberPoints tag makes number_points meaningful, so it is
                           // not read for another tag and the output then adds nothing to the
                           // estimate.
                           const uint64_t out = method.tag == ResamplingMethod::Tag::ByNumberPoints
                                                    ? method.number_points
                                                    : 0;
                           // A path of 100 points resampled to 1000 counts as 1100. The requested
                           // number comes from the caller and may be huge; a plain sum could wrap
                           // round to a small count and make a large job look tiny.
                           const size_t count = saturating_add(path.size(), out);
                           return to_python(b.unlocked(count, work::point, [&] {
                               return resampled_path(path, method, kind, epsilon);
                           }));
                       });
}

constexpr Param elastic_params[] = {{"max_deviation"},
                                    {"elastic_band_type", defaults::elastic_band}};
constexpr Signature elastic_sig = signature("smoothed_path_elastic_band", "Path2D", elastic_params);
// With no body of its own, this wrapper relies on core_method to feed the converted arguments to
// the core function. The entries of elastic_params therefore have to stay in the order of that
// function's parameters after the path.
PyObject* m_smoothed_path_elastic_band(PyObject* self, Args args, Py_ssize_t n, PyObject* kw) {
    return core_method(self, elastic_sig, args, n, kw, work::solve, smoothed_path_elastic_band);
}

constexpr Param chaikin_params[] = {{"num_iterations"}};
constexpr Signature chaikin_sig = signature("smoothed_path_chaikin", "Path2D", chaikin_params);
PyObject* m_smoothed_path_chaikin(PyObject* self, Args args, Py_ssize_t n, PyObject* kw) {
    return path_method(self, chaikin_sig, args, n, kw, Borrow::Shared,
                       [](Borrow& b, Arguments& a) -> PyObject* {
                           // The estimate shifts the point count by this number: 100 points and 3
                           // iterations give 100 << 3 = 800. The number comes straight from the
                           // caller, and a plain shift by 64 or more is undefined in C++ while a
                           // smaller one can already lose the high bits, so the shift saturates.
                           uint64_t iterations = 0;
                           if (!a.get(0, iterations)) return nullptr;
                           const Path2D& path = b.path();
                           // each round doubles the points
                           const size_t out = saturating_shift(path.size(), iterations);
                           return to_python(b.unlocked(out, work::point, [&] {
                               return smoothed_path_chaikin(path, iterations);
                           }));
                       });
}

// Shared by index_from_point and path_length_from_point, so a changed name or default reaches both
// methods.
constexpr Param point_params[] = {{"point"}, {"epsilon", defaults::epsilon}};
constexpr Signature index_sig = signature("index_from_point", "Path2D", point_params);
PyObject* m_index_from_point(PyObject* self, Args args, Py_ssize_t n, PyObject* kw) {
    return path_method(self, index_sig, args, n, kw, Borrow::Shared,
                       [](Borrow& b, Arguments& a) -> PyObject* {
                           Vec2 point{};
                           double epsilon{};
                           if (!a.get(0, point) || !a.get(1, epsilon)) return nullptr;
                           const Path2D& path = b.path();
                           const auto projection = b.unlocked(path.size(), work::scan, [&] {
                               return nearest_projection(path, point, epsilon);
                           });
                           // No projection becomes None. Index 0 is a valid answer and is false in
                           // Python, so callers have to compare with None rather than test the
                           // result's truth.
                           if (!projection) Py_RETURN_NONE;
                           return to_python(static_cast<uint64_t>(projection->index));
                       });
}

constexpr Signature length_from_sig = signature("path_length_from_point", "Path2D", point_params);
// Needs no body, unlike index_from_point: the core function's result is the answer as it stands,
// while there the index has to be taken out of a projection first.
PyObject* m_path_length_from_point(PyObject* self, Args args, Py_ssize_t n, PyObject* kw) {
    return core_method(self, length_from_sig, args, n, kw, work::scan, path_length_from_point);
}

// A batch of (m, 2) rows in, one (m, 2) array out; the work grows with the
// path (its index) and the rows.
template <std::vector<Vec2> (*Batch)(const Path2D&, const std::vector<Vec2>&)>
PyObject* batch_method(PyObject* self, const Signature& sig, Args args, Py_ssize_t n, PyObject* kw) {
    // Batch is a template argument, so the lambda can call it without capturing anything. Both
    // Frenet directions share this body and differ only in signature and core function.
    return path_method(self, sig, args, n, kw, Borrow::Shared,
                       [](Borrow& b, Arguments& a) -> PyObject* {
                           std::vector<Vec2> rows;
                           if (!a.get(0, rows)) return nullptr;
                           const Path2D& path = b.path();
                           // A path of 1000 points with 50 rows counts as 1050. A plain sum is
                           // enough here, since both sizes belong to vectors already in memory and
                           // cannot add up to an overflow, unlike the requested number in
                           // resampled_path.
                           const size_t count = path.size() + rows.size();
                           return to_array(
                               b.unlocked(count, work::point, [&] { return Batch(path, rows); }));
                       });
}

constexpr Param frenet_params[] = {{"points"}};
constexpr Signature frenet_sig = signature("frenet_coordinates_np", "Path2D", frenet_params);
PyObject* m_frenet_coordinates_np(PyObject* self, Args args, Py_ssize_t n, PyObject* kw) {
    return batch_method<frenet_coordinates>(self, frenet_sig, args, n, kw);
}

// Kept apart from frenet_params because the parameter name is part of the Python interface:
// callers write frenet= here and points= for the opposite direction.
constexpr Param from_frenet_params[] = {{"frenet"}};
constexpr Signature from_frenet_sig =
    signature("points_from_frenet_np", "Path2D", from_frenet_params);
PyObject* m_points_from_frenet_np(PyObject* self, Args args, Py_ssize_t n, PyObject* kw) {
    return batch_method<points_from_frenet>(self, from_frenet_sig, args, n, kw);
}

constexpr Param sub_path_params[] = {
    {"start", std::nullopt}, {"end", std::nullopt}, {"epsilon", defaults::epsilon}};
constexpr Signature sub_path_sig = signature("sub_path", "Path2D", sub_path_params);
PyObject* m_sub_path(PyObject* self, Args args, Py_ssize_t n, PyObject* kw) {
    return core_method(self, sub_path_sig, args, n, kw, work::point, sub_path);
}

// Detection and repair share this row, so without an explicit angle both judge the path by the
// same threshold.
constexpr Param point_order_params[] = {{"sus_angle", defaults::sus_angle}};
constexpr Signature detect_sig =
    signature("detect_corrupted_point_order", "Path2D", point_order_params);
PyObject* m_detect_corrupted_point_order(PyObject* self, Args args, Py_ssize_t n, PyObject* kw) {
    return core_method(self, detect_sig, args, n, kw, work::point, detect_corrupted_point_order);
}

constexpr Signature repair_sig =
    signature("repair_corrupted_point_order", "Path2D", point_order_params);
// Has the same form as detection, but returns what the core repair function yields. The borrowed
// path is only the input, and callers have to use the returned value.
PyObject* m_repair_corrupted_point_order(PyObject* self, Args args, Py_ssize_t n, PyObject* kw) {
    return core_method(self, repair_sig, args, n, kw, work::point, repair_corrupted_point_order);
}

constexpr Param add_values_params[] = {{"values"}};
constexpr Signature add_values_sig = signature("add_associated_values", "Path2D", add_values_params);
// Asks for an exclusive borrow because it changes the path itself, while the other bodies written
// out here only read and take a shared one. Values are converted before the path is touched, so a
// failed conversion leaves it unchanged, and they are then moved in to save a copy.
PyObject* m_add_associated_values(PyObject* self, Args args, Py_ssize_t n, PyObject* kw) {
    return path_method(self, add_values_sig, args, n, kw, Borrow::Exclusive,
                       [](Path2D& path, Arguments& a) -> PyObject* {
                           std::vector<double> values;
                           if (!a.get(0, values)) return nullptr;
                           return to_python(add_associated_values(path, std::move(values)));
                       });
}

// One row serves both readers, so the list and array forms take the same handle keyword, the
// number that add_associated_values returned.
constexpr Param handle_params[] = {{"handle"}};
constexpr Signature values_sig = signature("associated_values", "Path2D", handle_params);
PyObject* m_associated_values(PyObject* self, Args args, Py_ssize_t n, PyObject* kw) {
    return path_method(self, values_sig, args, n, kw, Borrow::Shared,
                       [](Path2D& path, Arguments& a) -> PyObject* {
                           uint64_t handle = 0;
                           if (!a.get(0, handle)) return nullptr;
                           // The pointer refers to data inside the path, so it is converted while
                           // the borrow is still held. A handle with no series gives a null
                           // pointer and thus None, not an exception.
                           const auto* series = find_associated_values(path, handle);
                           if (!series) Py_RETURN_NONE;
                           return to_python(*series);
                       });
}

constexpr Signature values_np_sig = signature("associated_value_np", "Path2D", handle_params);
// Takes the Borrow form of the body, not the Path2D form used by associated_values, because
// to_array is given the borrow along with the series.
PyObject* m_associated_value_np(PyObject* self, Args args, Py_ssize_t n, PyObject* kw) {
    return path_method(self, values_np_sig, args, n, kw, Borrow::Shared,
                       [](Borrow& b, Arguments& a) -> PyObject* {
                           uint64_t handle = 0;
                           if (!a.get(0, handle)) return nullptr;
                           const auto* series = find_associated_values(b.path(), handle);
                           if (!series) Py_RETURN_NONE;
                           return to_array(*series, &b);
                       });
}

// METHOD(sub_path, ...) makes a row named "sub_path" that calls m_sub_path, so the two names have
// to match. The flags tell Python to pass an argument array, a count and the keyword names, which
// is exactly the wrappers' parameter list; other flags would call them with the wrong arguments.
// The detour through void (*)() avoids compiler warnings about casting between unlike function
// types.
#define METHOD(name, doc) \
    {#name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(m_##name)), \
     METH_FASTCALL | METH_KEYWORDS, doc}

// Python takes the first line of each docstring, up to the "--" line, as the text signature and
// shows the rest as help, so that line must start with the method's name. The defaults there are
// typed by hand and do not follow the defaults:: constants: changing one means changing both. The
// pickling and copying rows stand outside METHOD because they use the simpler no-argument and
// one-argument calling conventions. The null row ends the table.
PyMethodDef path_methods[] = {
    METHOD(compute_circle_fit_curvature,
           "compute_circle_fit_curvature($self, max_rmse=0.15)\n--\n\n"
           "compute_circle_fit_curvature(max_rmse=0.15)\n"
           "\n"
           "Computes the curvature by decomposing the path into arc segments.\n"
           "\n"
           ":param max_rmse: The maximum RMSE (root mean squared error) that is not exceeded when\n"
           "                    fitting the arc segments\n"
           "\n"
           ":type max_rmse: float\n"
           "\n"
           ":returns: The curvature of the path\n"
           ":rtype: list[float]"),
    METHOD(find_circle_segments,
           "find_circle_segments($self, start, end, max_rmse=0.15)\n--\n\n"
           "find_circle_segments(start, end, max_rmse=0.15)\n"
           "\n"
           "Decomposes the path into its circle segments, such that the maximum\n"
           "RMSE (root mean squared error) is not exceeded.\n"
           "\n"
           ":param start: Index of point to start from\n"
           ":param end: Index of point to stop with\n"
           ":param max_rmse: Maximum RMSE\n"
           "\n"
           ":type start: int\n"
           ":type end: int\n"
           ":type max_rmse: float\n"
           "\n"
           ":returns: The list of arc segments\n"
           ":rtype: list[tuple[int, int, float]]"),
    METHOD(resampled_path,
           "resampled_path($self, resampling_method, resampling_type=..., epsilon=0.01)\n--\n\n"
           "resampled_path(resampling_method, resampling_type=InterpolationMethod.Linear, epsilon=0.01)\n"
           "\n"
           "Resamples the path equidistantly using the given interpolation method.\n"
           "\n"
           ":param number_points: Number of points of the resampled path\n"
           ":param resampling_type: Method of interpolation\n"
           ":param epsilon: The distance within two points are considered equal\n"
           "\n"
           ":type number_points: int\n"
           ":type resampling_type: ResamplingType\n"
           ":type epsilon: float\n"
           "\n"
           ":returns: Resampled path\n"
           ":rtype: Path2D"),
    METHOD(smoothed_path_elastic_band,
           "smoothed_path_elastic_band($self, max_deviation, elastic_band_type=...)\n--\n\n"
           "smoothed_path_elastic_band(max_deviation, elastic_band_type=ElasticBandMethod.OrthogonalBounds)\n"
           "\n"
           "Smoothes the path using an algorithm from Autoware [1]. A QP has to be solved for that.\n"
           "The QP is solved by the library's own banded primal-dual interior-point solver [2].\n"
           "\n"
           "[1] https://autowarefoundation.github.io/autoware.universe/main/planning/path_smoother/docs/eb/\n"
           "[2] https://doi.org/10.1137/0802028\n"
           "\n"
           ":param max_deviation: Maximum deviation from the original path\n"
           ":param elastic_band_type: Type of constraining the deviation to the original path\n"
           "\n"
           ":type max_deviation: float\n"
           ":type elastic_band_type: ElasticBandType\n"
           "\n"
           ":returns: The smoothed path\n"
           ":rtype: Path2D"),
    METHOD(smoothed_path_chaikin,
           "smoothed_path_chaikin($self, num_iterations)\n--\n\n"
           "smoothed_path_chaikin(num_iterations)\n"
           "\n"
           "Smoothes the path using the Chaikin's path smoothing algorithm.\n"
           "\n"
           ":param num_iterations: Number of iterations used for Chaikin's path smoothing algorithm.\n"
           "\n"
           ":type num_iterations: int\n"
           "\n"
           ":returns: The smoothed path\n"
           ":rtype: Path2D"),
    METHOD(index_from_point,
           "index_from_point($self, point, epsilon=0.01)\n--\n\n"
           "index_from_point(point, epsilon=0.01)\n"
           "\n"
           "Returns the index of the nearest point on the path in front of the given point.\n"
           "If the point outside the path, None is returned\n"
           "\n"
           ":param point: Point of interest\n"
           ":param epsilon: The distance within two points are considered equal\n"
           "\n"
           ":type point: list[float]\n"
           ":type epsilon: float\n"
           "\n"
           ":returns: The index of the nearest point\n"
           ":rtype: Option[int]"),
    METHOD(path_length_from_point,
           "path_length_from_point($self, point, epsilon=0.01)\n--\n\n"
           "path_length_from_point(point, epsilon=0.01)\n"
           "\n"
           "Returns the path length from the first point to the given point.\n"
           "If the point outside the path, None is returned\n"
           "\n"
           ":param point: Point of interest\n"
           ":param epsilon: The distance within two points are considered equal\n"
           "\n"
           ":type point: list[float]\n"
           ":type epsilon: float\n"
           "\n"
           ":returns: The path length\n"
           ":rtype: Option[int]"),
    METHOD(frenet_coordinates_np,
           "frenet_coordinates_np($self, points)\n--\n\n"
           "frenet_coordinates_np(points)\n"
           "\n"
           "Returns the Frenet coordinates (s, d) of the given points: s is the path length\n"
           "to the nearest point on the path, d the signed distance to it, positive on the left.\n"
           "Before the start and beyond the end, the first and last segments are extended.\n"
           "These rules differ on purpose from path_length_from_point: every point gets a\n"
           "result, with a side. A point with a non-finite coordinate gets a row of NaN.\n"
           "The path needs two distinct points and finite coordinates (ValueError).\n"
           "\n"
           ":param points: Points of interest, an (m, 2) array or a list of points\n"
           "\n"
           ":type points: numpy.ndarray\n"
           "\n"
           ":returns: The (s, d) of each point, an (m, 2) array\n"
           ":rtype: numpy.ndarray"),
    METHOD(points_from_frenet_np,
           "points_from_frenet_np($self, frenet)\n--\n\n"
           "points_from_frenet_np(frenet)\n"
           "\n"
           "Returns the points at the given Frenet coordinates (s, d): the point at path length s,\n"
           "moved by d along the path's left normal. Before the start and beyond the end,\n"
           "the first and last segments are extended. A row with a non-finite value gives\n"
           "a row of NaN. The inverse of frenet_coordinates_np, whose rules differ on purpose\n"
           "from path_length_from_point. The path needs two distinct points and finite\n"
           "coordinates (ValueError).\n"
           "\n"
           ":param frenet: Frenet coordinates, an (m, 2) array or a list of (s, d) pairs\n"
           "\n"
           ":type frenet: numpy.ndarray\n"
           "\n"
           ":returns: The points, an (m, 2) array\n"
           ":rtype: numpy.ndarray"),
    METHOD(sub_path,
           "sub_path($self, start=None, end=None, epsilon=0.01)\n--\n\n"
           "sub_path(start=None, end=None, epsilon=0.01)\n"
           "\n"
           "Returns the sub path from start to end.\n"
           "If start is None, the path begins at the beginning.\n"
           "The same holds for end.\n"
           "The new path is not necessarily equidistant.\n"
           "\n"
           ":param start: Beginning of the sub path\n"
           ":param end: End of the sub path\n"
           ":param epsilon: The distance within two points are considered equal\n"
           "\n"
           ":type start: list[float]\n"
           ":type end: list[float]\n"
           ":type epsilon: float\n"
           "\n"
           ":returns: The sub path\n"
           ":rtype: Path2D"),
    METHOD(detect_corrupted_point_order,
           "detect_corrupted_point_order($self, sus_angle=2.8)\n--\n\n"
           "detect_corrupted_point_order(sus_angle=2.8)\n"
           "\n"
           "Returns the list of all indices where the path turns sharper than sus_angle.\n"
           "\n"
           ":param sus_angle: Every turn sharper than this angle is suspicious.\n"
           "\n"
           ":type sus_angle: float\n"
           "\n"
           ":returns: Indices of suspicious points\n"
           ":rtype: list[int]"),
    METHOD(repair_corrupted_point_order,
           "repair_corrupted_point_order($self, sus_angle=2.8)\n--\n\n"
           "repair_corrupted_point_order(sus_angle=2.8)\n"
           "\n"
           "Repairs corrupted point order by removing points that progress in the wrong direction.\n"
           "\n"
           ":param sus_angle: Every turn sharper than this angle is suspicious.\n"
           "\n"
           ":type sus_angle: float\n"
           "\n"
           ":returns: Repaired path\n"
           ":rtype: Path2D"),
    METHOD(add_associated_values,
           "add_associated_values($self, values)\n--\n\n"
           "add_associated_values(values)\n"
           "\n"
           "Adds an associated value.\n"
           "\n"
           ":param values: The values that should be added as associated to the path\n"
           "\n"
           ":type values: list[float]\n"
           "\n"
           ":returns: The handle for accessing the associated values again\n"
           ":rtype: int"),
    METHOD(associated_values,
           "associated_values($self, handle)\n--\n\n"
           "associated_values(handle)\n"
           "\n"
           "Returns the respective associated values.\n"
           "\n"
           ":param handle: The handle of the associated values\n"
           "\n"
           ":type handle: int\n"
           "\n"
           ":returns: The associated values\n"
           ":rtype: list[float]"),
    METHOD(associated_value_np,
           "associated_value_np($self, handle)\n--\n\n"
           "associated_values_np(handle)\n"
           "\n"
           "Returns the respective associated values.\n"
           "\n"
           ":param handle: The handle of the associated values\n"
           "\n"
           ":type handle: int\n"
           "\n"
           ":returns: The associated values\n"
           ":rtype: numpy.ndarray"),
    {"__reduce__", path_reduce, METH_NOARGS, nullptr},
    {"__reduce_ex__", path_reduce_ex, METH_O, nullptr},
    {"__copy__", path_copy, METH_NOARGS, nullptr},
    {"__deepcopy__", path_deepcopy, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

#undef METHOD

// Follows the same signature convention as the method docstrings; for a class, the first line
// starts with the class name and has no $self.
const char path_doc[] =
    "Path2D(points=None, x=None, y=None)\n--\n\n"
    "Path2D(points=None, x=None, y=None)\n"
    "\n"
    "Class storing a 2D path.\n"
    "\n"
    ":param points: List of points\n"
    ":param x: List of x coordinates\n"
    ":param y: List of y coordinates\n"
    "\n"
    ":type points: list[list[float]]\n"
    ":type x: list[float]\n"
    ":type y: list[float]";

PyType_Slot path_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(path_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(path_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(path_repr)},
    {Py_tp_getset, path_getset},
    {Py_tp_methods, path_methods},
    {Py_tp_doc, const_cast<char*>(path_doc)},
    {0, nullptr},
};

// Python splits the name at the last dot, so the class reports builtins as its module and Path2D
// as its name. The size has to be that of PathObject, since the path is stored inside the Python
// object. The flags include no garbage collector support, which is why path_dealloc has nothing to
// untrack.
PyType_Spec path_spec = {
    "builtins.Path2D",
    sizeof(PathObject),
    0,
    Py_TPFLAGS_DEFAULT,
    path_slots,
};

}  // namespace

// Creates the class on the first call and returns the same pointer later, without adding a
// reference for the caller. If PyType_FromSpec fails, path_type stays null, the null is returned
// with Python's error set, and a later call tries again.
PyTypeObject* create_path_type() {
    if (!path_type) path_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&path_spec));
    return path_type;
}

}  // namespace trajex::py
