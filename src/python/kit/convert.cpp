// Argument conversions, one per argument kind (see convert.h).
#include "python/kit/convert.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <type_traits>

#include "core/numeric/memory.h"
#include "python/kit/arguments.h"
#include "python/kit/borrow.h"
#include "python/kit/compat.h"
#include "python/kit/exceptions.h"
#include "python/kit/foreign_points.h"
#include "python/kit/object.h"
#include "python/kit/once_object.h"

namespace trajex::py {

namespace {

bool fail_type(const std::string& message) {
    PyErr_SetString(PyExc_TypeError, message.c_str());
    return false;
}

bool fail_conversion(PyObject* obj, const char* target) {
    std::string message = "'";
    message += type_name(obj);
    message += "' object cannot be converted to '";
    message += target;
    message += "'";
    return fail_type(message);
}

bool is_numpy_bool(PyObject* obj) {
    PyTypeObject* type = Py_TYPE(obj);
    // One interned key for the process, so the attribute cache is not fed a
    // new string per call.
    static std::atomic<PyObject*> cell{nullptr};
    PyObject* const key = once_object(cell, [] { return PyUnicode_InternFromString("__module__"); });
    PyObject* module = key ? PyObject_GetAttr(reinterpret_cast<PyObject*>(type), key) : nullptr;
    if (!module) {
        PyErr_Clear();
        return false;
    }
    const bool from_numpy = PyUnicode_Check(module) && PyUnicode_CompareWithASCIIString(module, "numpy") == 0;
    Py_DECREF(module);
    if (!from_numpy) return false;
    PyObject* name = PyType_GetName(type);
    if (!name) {
        PyErr_Clear();
        return false;
    }
    const bool is_bool = PyUnicode_CompareWithASCIIString(name, "bool_") == 0 ||
                         PyUnicode_CompareWithASCIIString(name, "bool") == 0;
    Py_DECREF(name);
    return is_bool;
}

// ------------------------------------------------ NumPy arrays, read in place
//
// An exact numpy.ndarray with a real numeric dtype is read through the buffer
// protocol, without a Python object per item. The values are those the
// iterating conversion gives (each item's float conversion is a plain cast),
// so only the cost differs. Anything else takes the iterating path.

enum class Kind { Float, Signed, Unsigned, Bool };

struct ArrayView {
    Py_buffer view{};
    bool held = false;
    Kind kind = Kind::Float;
    ~ArrayView() {
        if (held) PyBuffer_Release(&view);
    }
};

bool is_exact_ndarray(PyObject* obj) {
    return std::strcmp(Py_TYPE(obj)->tp_name, "numpy.ndarray") == 0;
}

// True when obj is an exact ndarray of `ndim` dimensions and a real numeric
// dtype in native byte order; never leaves an error set.
// Long only in its count: one switch case per buffer format code, a table.
bool open_array(PyObject* obj, int ndim, ArrayView& a) {
    if (!is_exact_ndarray(obj) || !PyObject_CheckBuffer(obj)) return false;
    if (PyObject_GetBuffer(obj, &a.view, PyBUF_RECORDS_RO) != 0) {
        PyErr_Clear();
        return false;
    }
    a.held = true;
    if (a.view.ndim != ndim || !a.view.format || !a.view.strides) return false;
    const char* f = a.view.format;
    const bool little = PY_LITTLE_ENDIAN;
    if (*f == '@' || *f == '=' || (*f == '<' && little) || (*f == '>' && !little)) ++f;
    if (f[0] == '\0' || f[1] != '\0') return false;
    const Py_ssize_t size = a.view.itemsize;
    switch (f[0]) {
        case 'e': a.kind = Kind::Float; return size == 2;
        case 'f': a.kind = Kind::Float; return size == 4;
        case 'd': a.kind = Kind::Float; return size == 8;
        case 'b': case 'h': case 'i': case 'l': case 'q':
            a.kind = Kind::Signed;
            return size == 1 || size == 2 || size == 4 || size == 8;
        case 'B': case 'H': case 'I': case 'L': case 'Q':
            a.kind = Kind::Unsigned;
            return size == 1 || size == 2 || size == 4 || size == 8;
        case '?': a.kind = Kind::Bool; return size == 1;
        default: return false;
    }
}

template <class T>
double load(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return static_cast<double>(v);
}

template <>
double load<void>(const char* p) {  // IEEE half
    return PyFloat_Unpack2(p, PY_LITTLE_ENDIAN);
}

using Loader = double (*)(const char*);

Loader loader_for(const ArrayView& a) {
    const Py_ssize_t size = a.view.itemsize;
    switch (a.kind) {
        case Kind::Float: return size == 8 ? load<double> : size == 4 ? load<float> : load<void>;
        case Kind::Signed:
            return size == 8 ? load<int64_t> : size == 4 ? load<int32_t> : size == 2 ? load<int16_t> : load<int8_t>;
        case Kind::Unsigned:
            return size == 8 ? load<uint64_t> : size == 4 ? load<uint32_t> : size == 2 ? load<uint16_t> : load<uint8_t>;
        case Kind::Bool: return [](const char* p) { return *p ? 1.0 : 0.0; };
    }
    return load<double>;
}

// Reads a 1-D array into doubles, or an (n, 2) array into pairs.
template <class T>
bool read_array(PyObject* obj, std::vector<T>& out) {
    constexpr bool pairs = std::is_same_v<T, Vec2>;
    ArrayView a;
    if (!open_array(obj, pairs ? 2 : 1, a) || (pairs && a.view.shape[1] != 2)) return false;
    const Py_ssize_t n = a.view.shape[0], s0 = a.view.strides[0];
    const Py_ssize_t s1 = pairs ? a.view.strides[1] : 0;
    const char* base = static_cast<const char*>(a.view.buf);
    out.clear();
    reserve_large(out, n);
    if (a.kind == Kind::Float && a.view.itemsize == 8 && s0 == sizeof(T) && (!pairs || s1 == 8)) {
        const auto* first = reinterpret_cast<const T*>(base);
        out.insert(out.end(), first, first + n);
        return true;
    }
    const Loader load_one = loader_for(a);
    for (Py_ssize_t i = 0; i < n; ++i) {
        const char* row = base + i * s0;
        if constexpr (pairs)
            out.push_back({load_one(row), load_one(row + s1)});
        else
            out.push_back(load_one(row));
    }
    return true;
}

// ------------------------------------------------ iterating conversions

bool check_list_like(PyObject* obj) {
    if (PyUnicode_Check(obj)) return fail_type("'str' object cannot be converted to a list");
    if (!PySequence_Check(obj)) return fail_conversion(obj, "Sequence");
    return true;
}

template <class T>
bool convert_list(PyObject* obj, std::vector<T>& out) {
    if (!check_list_like(obj)) return false;
    if (read_array(obj, out)) return true;
    out.clear();
    // The reported size is only a hint: a size that could not fit is ignored
    // rather than trusted with an allocation.
    const Py_ssize_t hint = PySequence_Size(obj);
    if (hint < 0)
        PyErr_Clear();
    else if (static_cast<size_t>(hint) <= memory_bound() / sizeof(T))
        out.reserve(hint);
    PyObject* it = PyObject_GetIter(obj);
    if (!it) return false;
    while (PyObject* item = PyIter_Next(it)) {
        T value;
        const bool ok = convert(item, value);
        Py_DECREF(item);
        if (!ok) {
            Py_DECREF(it);
            return false;
        }
        try {
            out.push_back(value);
        } catch (const std::exception&) {
            Py_DECREF(it);  // out of memory: the caller's boundary raises it
            throw;
        }
    }
    Py_DECREF(it);
    return !PyErr_Occurred();
}

}  // namespace

bool convert(PyObject* obj, double& out) {
    out = PyFloat_AsDouble(obj);
    return !(out == -1.0 && PyErr_Occurred());
}

bool convert(PyObject* obj, uint64_t& out) {
    PyObject* index = PyNumber_Index(obj);
    if (!index) return false;
    out = PyLong_AsUnsignedLongLong(index);
    Py_DECREF(index);
    return !(out == static_cast<uint64_t>(-1) && PyErr_Occurred());
}

bool convert(PyObject* obj, bool& out) {
    if (obj == Py_True || obj == Py_False) {
        out = obj == Py_True;
        return true;
    }
    if (is_numpy_bool(obj)) {
        PyNumberMethods* nb = Py_TYPE(obj)->tp_as_number;
        if (!nb || !nb->nb_bool)
            return fail_type("object of type '" + type_name(obj) +
                             "' does not define a '__bool__' conversion");
        const int truth = nb->nb_bool(obj);
        if (truth < 0) return false;
        out = truth != 0;
        return true;
    }
    return fail_conversion(obj, "bool");
}

bool convert(PyObject* obj, std::vector<double>& out) { return convert_list(obj, out); }

bool convert(PyObject* obj, std::vector<Vec2>& out) { return convert_list(obj, out); }

namespace {

bool convert_points(PyObject* obj, PathFromPoints& out) {
    if (!check_list_like(obj)) return false;
    ArrayView a;
    if (open_array(obj, 2, a) && a.view.shape[1] == 2 && a.kind == Kind::Float && a.view.itemsize == 8) {
        // The buffer is held and checked; the copy is a plain loop, and a new
        // path has no borrow to account for, so a large one runs unlocked.
        const size_t n = static_cast<size_t>(a.view.shape[0]);
        out.path = run_unlocked(n * 3 * sizeof(Vec2) / copy_bytes_per_unit, [&] {
            return Path2D::from_point_rows(static_cast<const char*>(a.view.buf), n,
                                           a.view.strides[0], a.view.strides[1]);
        });
        return true;
    }
    std::vector<Vec2> points;
    if (!convert_list(obj, points)) return false;
    out.path = Path2D::from_points(std::move(points));
    return true;
}

// False with a ValueError for an array of more than two dimensions: taken
// row by row it would fail deep inside, on a scalar conversion that names
// neither the points nor their shape.
bool array_of_points_shape(PyObject* obj) {
    PyObject* shape = PyObject_GetAttrString(obj, "shape");
    if (!shape) return false;
    const Py_ssize_t ndim = PyTuple_Check(shape) ? PyTuple_GET_SIZE(shape) : 0;
    if (ndim > 2)
        PyErr_Format(PyExc_ValueError, "points must be an array of shape (n, 2), got shape %R", shape);
    Py_DECREF(shape);
    return ndim <= 2;
}

}  // namespace

// What converts as points converts as before; only where that fails is a
// LineString or an array-like tried, and the first error stands when it is
// neither.
bool convert(PyObject* obj, PathFromPoints& out) {
    if (is_exact_ndarray(obj) && !array_of_points_shape(obj)) return false;
    if (convert_points(obj, out)) return true;
    PyObject* error = PyErr_GetRaisedException();
    PyObject* points = foreign_points(obj);
    if (!points) {
        PyErr_Clear();
        PyErr_SetRaisedException(error);
        return false;
    }
    Py_XDECREF(error);
    const bool ok = convert_points(points, out);
    Py_DECREF(points);
    return ok;
}

bool convert(PyObject* obj, Vec2& out) {
    if (!PySequence_Check(obj)) return fail_conversion(obj, "Sequence");
    const Py_ssize_t size = PySequence_Size(obj);
    if (size < 0) return false;
    if (size != 2) {
        PyErr_Format(PyExc_ValueError, "expected a sequence of length 2 (got %zd)", size);
        return false;
    }
    for (Py_ssize_t i = 0; i < 2; ++i) {
        PyObject* item = PySequence_GetItem(obj, i);
        if (!item) return false;
        const bool ok = convert(item, out[i]);
        Py_DECREF(item);
        if (!ok) return false;
    }
    return true;
}

bool convert(PyObject* obj, ResamplingMethod& out) {
    if (!PyObject_TypeCheck(obj, resampling_method_type)) return fail_conversion(obj, "ResamplingMethod");
    out = reinterpret_cast<ResamplingMethodObject*>(obj)->value;
    return true;
}

bool convert(PyObject* obj, InterpolationMethod& out) {
    if (!PyObject_TypeCheck(obj, interpolation_method_type))
        return fail_conversion(obj, "InterpolationMethod");
    out = static_cast<InterpolationMethod>(reinterpret_cast<EnumObject*>(obj)->value);
    return true;
}

bool convert(PyObject* obj, ElasticBandMethod& out) {
    if (!PyObject_TypeCheck(obj, elastic_band_method_type))
        return fail_conversion(obj, "ElasticBandMethod");
    out = static_cast<ElasticBandMethod>(reinterpret_cast<EnumObject*>(obj)->value);
    return true;
}

}  // namespace trajex::py
