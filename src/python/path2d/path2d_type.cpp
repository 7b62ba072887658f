// The Path2D class: its layout's life cycle, repr and copies, and the type
// made from its rows (path2d_rows.h).
#include "python/path2d/path2d_type.h"

#include <string>

#include "python/interop/pickle.h"
#include "python/path2d/path2d_rows.h"
#include "python/path2d/path2d_state.h"
#include "python/kit/foreign_points.h"
#include "python/kit/type_description.h"

namespace trajex::py {

// Gives Python's Path2D objects their destruction, repr and copying, and builds the class object
// itself. Path2DClass lists the constructor, methods and properties as compile-time rows, and
// create_path_type passes it to make_type and keeps the result in path_type. Repr and copy first
// take a shared borrow, then work inside guarded, so the record stays borrowed until the Python
// result exists.
PyTypeObject* path_type = nullptr;

namespace {

// ---------------------------------------------------------------- repr

void write_double(std::string& out, double v) { out += format_double(v, FloatSpelling::Record); }

void write_value(std::string& out, double v) { write_double(out, v); }

void write_value(std::string& out, const Vec2& v) {
    out += "[";
    write_double(out, v[0]);
    out += ", ";
    write_double(out, v[1]);
    out += "]";
}

template <class T>
void write_value(std::string& out, const std::vector<T>& v) {
    out += "[";
    for (size_t i = 0; i < v.size(); ++i) {
        if (i) out += ", ";
        write_value(out, v[i]);
    }
    out += "]";
}

// A computed but empty vector prints as Cached([]), which stays distinct from Cached(<not
// computed>), the text for a cell whose get() is null. Nothing is computed here.
template <class T>
void write_cached(std::string& out, const Once<T>& cell) {
    out += "Cached(";
    if (const T* v = cell.get())
        write_value(out, *v);
    else
        out += "<not computed>";
    out += ")";
}

PyObject* path_repr(PyObject* self) {
    Borrow borrow = borrow_path(self, Borrow::Shared);
    if (!borrow) return nullptr;
    return guarded([&]() -> PyObject* {
        const Path2D& p = borrow.record();
        settle_owed(p);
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

// tp_free releases only raw memory, so the C++ destructor has to run by hand first. The type is
// read beforehand because self is gone afterwards, and the reference an instance holds on its heap
// type is dropped last.
void path_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    reinterpret_cast<PathObject*>(self)->path.~Path2D();
    type->tp_free(self);
    Py_DECREF(type);
}

// The estimate adds one pair for points, one for x and y, one for lengths and orientation, one for
// tangents and half for curvature: 4.5, rounded up to 5.
PyObject* path_copy(PyObject* self, PyObject*) {
    Borrow borrow = borrow_path(self, Borrow::Shared);
    if (!borrow) return nullptr;
    return guarded([&]() -> PyObject* {
        const Path2D& path = borrow.record();
        // points, x, y and the caches: about five pairs per point
        const size_t unit = 5 * sizeof(Vec2) / copy_bytes_per_unit;
        return to_python(borrow.unlocked(path.size(), unit, [&] { return Path2D(path); }));
    });
}

// The memo is not needed here: Python's copy.deepcopy records the returned object in it by itself.
PyObject* path_deepcopy(PyObject* self, PyObject*) { return path_copy(self, nullptr); }

constexpr auto reduce = no_args("__reduce__", path_reduce);
constexpr auto reduce_ex = one_arg("__reduce_ex__", "protocol", path_reduce_ex);
constexpr auto copy = no_args("__copy__", path_copy);
constexpr auto deepcopy = one_arg("__deepcopy__", "memo", path_deepcopy);
constexpr Getter geo_interface_getter{"__geo_interface__", geo_interface,
                               "The path as a GeoJSON-like LineString mapping."};

struct Path2DClass {
    static constexpr const char* name = path2d::class_name;
    static constexpr const char* qualified = "trajex.Path2D";
    using Layout = PathObject;
    static constexpr unsigned flags = Py_TPFLAGS_DEFAULT;
    static constexpr const auto& constructor = path2d::constructor;
    using Methods = RowList<path2d::methods, reduce, reduce_ex, copy, deepcopy>;
    using Properties = RowList<path2d::properties, geo_interface_getter>;
    static std::vector<PyType_Slot> slots() {
        return {{Py_tp_dealloc, reinterpret_cast<void*>(path_dealloc)},
                {Py_tp_repr, reinterpret_cast<void*>(path_repr)}};
    }
};

}  // namespace

// A null from make_type is not remembered, so the next call tries again.
PyTypeObject* create_path_type() {
    if (!path_type) path_type = make_type<Path2DClass>();
    return path_type;
}

}  // namespace trajex::py
