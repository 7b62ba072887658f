// Pickling and copying.
//
// Every class of the module reports __module__ "builtins", so pickle cannot
// find a class by its name. Each object therefore reduces to a call of one
// private module function, trajex._restore(kind, state), which pickle does
// find; `kind` names the class and `state` rebuilds the object:
//
//   "Path2D"         (version, points, path_length_per_point, orientation,
//                     unit_tangent_vector, curvature, associated_values):
//                     float64 buffers as little-endian bytes, None for a cache
//                     not computed, and a tuple of buffers, one per series.
//                     Protocol 5 gets the buffers as PickleBuffers over the
//                     path's own memory (one copy less; out of band if the
//                     pickler wants), so any bytes-like object is read back.
//   "ResamplingMethod_ByNumberPoints", "ResamplingMethod_BySamplingDistance"
//                    the tuple of the variant's constructor arguments.
//   "InterpolationMethod", "ElasticBandMethod"
//                    the member's integer; the member itself comes back.
//
// _restore always builds a new object: nothing is restored into an existing
// path, so no path changes its points after creation and none is ever seen
// half-restored. All sizes are checked before anything is allocated.
// copy.copy and copy.deepcopy of a path copy the record directly.
#include <bit>
#include <cstring>

#include "core/memory.h"
#include "core/snapshot.h"
#include "python/kit.h"

namespace trajex::py {

namespace {

constexpr long long path_state_version = 1;
constexpr Py_ssize_t path_state_items = 7;

const char path_kind[] = "Path2D";
const char by_number_points_kind[] = "ResamplingMethod_ByNumberPoints";
const char by_sampling_distance_kind[] = "ResamplingMethod_BySamplingDistance";
const char interpolation_kind[] = "InterpolationMethod";
const char elastic_band_kind[] = "ElasticBandMethod";

PyObject* restore_function_object = nullptr;  // trajex._restore, kept once found

// ---------------------------------------------------------------- reducing

PyObject* restore_callable() {
    if (!restore_function_object) {
        PyObject* module = PyImport_ImportModule("trajex");
        if (!module) return nullptr;
        restore_function_object = PyObject_GetAttrString(module, "_restore");
        Py_DECREF(module);
    }
    return restore_function_object;
}

// (trajex._restore, (kind, state)); steals `state`.
PyObject* reduce_value(const char* kind, PyObject* state) {
    if (!state) return nullptr;
    PyObject* restore = restore_callable();
    PyObject* value = restore ? Py_BuildValue("O(sN)", restore, kind, state) : nullptr;
    if (!restore) Py_DECREF(state);
    return value;
}

PyObject* bytes_of(const void* doubles, size_t count) {
    PyObject* bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(count * 8));
    if (!bytes) return nullptr;
    advise_huge_pages(PyBytes_AS_STRING(bytes), count * 8);
    to_little_endian(doubles, count,
                     reinterpret_cast<unsigned char*>(PyBytes_AS_STRING(bytes)));
    return bytes;
}

// Doubles in one element of T (a double or a point).
template <class T>
constexpr size_t kDoublesPer = sizeof(T) / sizeof(double);

// A read-only view of one of a path's buffers that keeps the path alive:
// protocol 5 pickles get it wrapped in a PickleBuffer, so pickle writes the
// buffer (or hands it out of band) straight from the path's memory. Points,
// caches and series never move or change once they exist.
struct BufferViewObject {
    PyObject_HEAD
    PyObject* owner;
    const void* data;
    Py_ssize_t bytes;
};

int view_getbuffer(PyObject* self, Py_buffer* view, int flags) {
    auto* v = reinterpret_cast<BufferViewObject*>(self);
    return PyBuffer_FillInfo(view, self, const_cast<void*>(v->data), v->bytes, 1, flags);
}

void view_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    Py_XDECREF(reinterpret_cast<BufferViewObject*>(self)->owner);
    type->tp_free(self);
    Py_DECREF(type);
}

PyType_Slot view_slots[] = {
    {Py_bf_getbuffer, reinterpret_cast<void*>(view_getbuffer)},
    {Py_tp_dealloc, reinterpret_cast<void*>(view_dealloc)},
    {0, nullptr},
};

PyType_Spec view_spec = {"trajex._PathBuffer", sizeof(BufferViewObject), 0, Py_TPFLAGS_DEFAULT,
                         view_slots};

PyTypeObject* view_type = nullptr;  // created on first use, kept for the process

// A PickleBuffer over `doubles` doubles of the path object `owner`.
PyObject* pickle_buffer(PyObject* owner, const void* doubles, size_t count) {
    if (count == 0) return bytes_of(doubles, 0);
    if (!view_type) view_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&view_spec));
    if (!view_type) return nullptr;
    PyObject* obj = view_type->tp_alloc(view_type, 0);
    if (!obj) return nullptr;
    auto* view = reinterpret_cast<BufferViewObject*>(obj);
    view->owner = Py_NewRef(owner);
    view->data = doubles;
    view->bytes = static_cast<Py_ssize_t>(count * 8);
    PyObject* buffer = PyPickleBuffer_FromObject(obj);
    Py_DECREF(obj);
    return buffer;
}

// The state's buffers either as new bytes (any protocol, any machine) or, for
// protocol 5 on a little-endian machine, as views of the path's own memory.
struct BufferMaker {
    PyObject* owner;  // nullptr: bytes
    PyObject* operator()(const void* doubles, size_t count) const {
        return owner ? pickle_buffer(owner, doubles, count) : bytes_of(doubles, count);
    }
    template <class T>
    PyObject* operator()(const std::vector<T>& v) const {
        return (*this)(v.data(), v.size() * kDoublesPer<T>);
    }
    template <class T>
    PyObject* operator()(const Once<std::vector<T>>& cell) const {
        const std::vector<T>* v = cell.get();
        return v ? (*this)(*v) : Py_NewRef(Py_None);
    }
};

PyObject* path_state(const Path2D& path, const BufferMaker& make) {
    PyObject* series = PyTuple_New(static_cast<Py_ssize_t>(path.associated_values.size()));
    if (!series) return nullptr;
    for (size_t i = 0; i < path.associated_values.size(); ++i) {
        PyObject* buffer = make(path.associated_values[i]);
        if (!buffer) {
            Py_DECREF(series);
            return nullptr;
        }
        PyTuple_SET_ITEM(series, static_cast<Py_ssize_t>(i), buffer);
    }
    PyObject* items[path_state_items] = {
        PyLong_FromLongLong(path_state_version),
        make(path.points),
        make(path.path_length_per_point),
        make(path.orientation),
        make(path.unit_tangent_vector),
        make(path.curvature),
        series,
    };
    PyObject* state = PyTuple_New(path_state_items);
    for (Py_ssize_t i = 0; i < path_state_items; ++i) {
        if (state && items[i]) {
            PyTuple_SET_ITEM(state, i, items[i]);
        } else {
            Py_XDECREF(items[i]);
            Py_CLEAR(state);
        }
    }
    return state;
}

// ---------------------------------------------------------------- restoring

// The buffers of a state being read, released when the read ends.
class HeldBuffers {
public:
    HeldBuffers() = default;
    HeldBuffers(const HeldBuffers&) = delete;
    HeldBuffers& operator=(const HeldBuffers&) = delete;
    ~HeldBuffers() {
        for (Py_buffer& view : views_) PyBuffer_Release(&view);
    }

    // An item of the state that must be a bytes-like object (bytes, bytearray,
    // memoryview, an out-of-band buffer); false with a TypeError otherwise.
    bool get(PyObject* obj, const char* name, Bytes& out) {
        Py_buffer view;
        if (PyUnicode_Check(obj) || PyObject_GetBuffer(obj, &view, PyBUF_SIMPLE) != 0) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError,
                         "Path2D state: %s must be a bytes-like object, not '%s'", name,
                         type_name(obj).c_str());
            return false;
        }
        views_.push_back(view);
        out = Bytes(static_cast<const unsigned char*>(view.buf), static_cast<size_t>(view.len));
        return true;
    }

    bool get_cache(PyObject* obj, const char* name, std::optional<Bytes>& out) {
        if (obj == Py_None) return true;
        Bytes bytes;
        if (!get(obj, name, bytes)) return false;
        out = bytes;
        return true;
    }

private:
    std::vector<Py_buffer> views_;
};

// NOLINTNEXTLINE(readability-function-size): older than the 40-line limit
PyObject* restore_path(PyObject* state) {
    if (!PyTuple_Check(state)) {
        PyErr_Format(PyExc_TypeError, "Path2D state must be a tuple, not '%s'",
                     type_name(state).c_str());
        return nullptr;
    }
    const Py_ssize_t size = PyTuple_GET_SIZE(state);
    if (size == 0) {
        PyErr_SetString(PyExc_ValueError, "Path2D state is empty");
        return nullptr;
    }
    PyObject* version = PyTuple_GET_ITEM(state, 0);
    if (!PyLong_CheckExact(version)) {
        PyErr_Format(PyExc_TypeError, "Path2D state: the version must be an int, not '%s'",
                     type_name(version).c_str());
        return nullptr;
    }
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(version, &overflow);
    if (overflow || v != path_state_version) {
        PyErr_Format(PyExc_ValueError,
                     "Path2D state has format version %R; this trajex reads version %lld",
                     version, path_state_version);
        return nullptr;
    }
    if (size != path_state_items) {
        PyErr_Format(PyExc_ValueError, "Path2D state has %zd items, expected %zd", size,
                     path_state_items);
        return nullptr;
    }
    PathBuffers buffers;
    HeldBuffers held;
    PyObject* series = PyTuple_GET_ITEM(state, 6);
    if (!held.get(PyTuple_GET_ITEM(state, 1), "points", buffers.points) ||
        !held.get_cache(PyTuple_GET_ITEM(state, 2), "path_length_per_point",
                        buffers.path_length_per_point) ||
        !held.get_cache(PyTuple_GET_ITEM(state, 3), "orientation", buffers.orientation) ||
        !held.get_cache(PyTuple_GET_ITEM(state, 4), "unit_tangent_vector",
                        buffers.unit_tangent_vector) ||
        !held.get_cache(PyTuple_GET_ITEM(state, 5), "curvature", buffers.curvature))
        return nullptr;
    if (!PyTuple_Check(series)) {
        PyErr_Format(PyExc_TypeError,
                     "Path2D state: associated_values must be a tuple, not '%s'",
                     type_name(series).c_str());
        return nullptr;
    }
    buffers.associated_values.resize(static_cast<size_t>(PyTuple_GET_SIZE(series)));
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(series); ++i)
        if (!held.get(PyTuple_GET_ITEM(series, i), "an associated value series",
                      buffers.associated_values[static_cast<size_t>(i)]))
            return nullptr;
    try {
        return to_python(path_from_buffers(buffers));
    } catch (const BufferSizeWrong& e) {
        if (e.partial_pair())
            PyErr_Format(PyExc_ValueError,
                         "Path2D state: %s has %zu bytes, not a whole number of 16-byte [x, y] pairs",
                         e.buffer, e.bytes);
        else
            PyErr_Format(PyExc_ValueError, "Path2D state: %s has %zu bytes, expected %zu for %zu points",
                         e.buffer, e.bytes, e.expected, e.points);
        return nullptr;
    }
}

PyObject* restore_resampling_method(PyTypeObject* type, const char* kind, PyObject* state) {
    if (!PyTuple_Check(state)) {
        PyErr_Format(PyExc_TypeError, "%s state must be a tuple, not '%s'", kind,
                     type_name(state).c_str());
        return nullptr;
    }
    PyObject* value = PyObject_Call(reinterpret_cast<PyObject*>(type), state, nullptr);
    if (!value && PyErr_ExceptionMatches(PyExc_OverflowError)) {
        // Only a tampered state holds a count out of range.
        PyErr_Clear();
        PyErr_Format(PyExc_ValueError, "%s state %R holds a value out of range", kind, state);
    }
    return value;
}

PyObject* restore_enum(PyObject* (*member)(int), const char* kind, PyObject* state) {
    if (!PyLong_CheckExact(state)) {
        PyErr_Format(PyExc_TypeError, "%s state must be an int, not '%s'", kind,
                     type_name(state).c_str());
        return nullptr;
    }
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(state, &overflow);
    if (overflow || (v != 0 && v != 1)) {
        PyErr_Format(PyExc_ValueError, "%s has no member %R", kind, state);
        return nullptr;
    }
    return Py_NewRef(member(static_cast<int>(v)));
}

PyObject* interpolation_member(int v) {
    return interpolation_method_object(static_cast<InterpolationMethod>(v));
}
PyObject* elastic_band_member(int v) {
    return elastic_band_method_object(static_cast<ElasticBandMethod>(v));
}

PyObject* restore(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    return guarded([&]() -> PyObject* {
        if (nargs != 2) {
            PyErr_Format(PyExc_TypeError, "_restore() takes 2 arguments (%zd given)", nargs);
            return nullptr;
        }
        PyObject* kind = args[0];
        PyObject* state = args[1];
        const char* name = PyUnicode_Check(kind) ? PyUnicode_AsUTF8(kind) : nullptr;
        if (!name) {
            if (!PyErr_Occurred())
                PyErr_Format(PyExc_TypeError, "_restore() kind must be a str, not '%s'",
                             type_name(kind).c_str());
            return nullptr;
        }
        if (std::strcmp(name, path_kind) == 0) return restore_path(state);
        if (std::strcmp(name, by_number_points_kind) == 0)
            return restore_resampling_method(by_number_points_type, name, state);
        if (std::strcmp(name, by_sampling_distance_kind) == 0)
            return restore_resampling_method(by_sampling_distance_type, name, state);
        if (std::strcmp(name, interpolation_kind) == 0)
            return restore_enum(interpolation_member, name, state);
        if (std::strcmp(name, elastic_band_kind) == 0)
            return restore_enum(elastic_band_member, name, state);
        PyErr_Format(PyExc_ValueError, "_restore() got an unknown kind %R", kind);
        return nullptr;
    });
}

}  // namespace

PyMethodDef module_functions[] = {
    {"_restore", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(restore)),
     METH_FASTCALL,
     "_restore(kind, state)\n--\n\n"
     "Rebuilds a pickled trajex object (the callable that pickles of trajex objects name)."},
    {nullptr, nullptr, 0, nullptr},
};

PyObject* path_reduce(PyObject* self, PyObject*) {
    Borrow borrow(self, Borrow::Shared);
    if (!borrow) return nullptr;
    return guarded([&]() -> PyObject* {
        return reduce_value(path_kind, path_state(borrow.path(), BufferMaker{nullptr}));
    });
}

PyObject* path_reduce_ex(PyObject* self, PyObject* protocol) {
    const long p = PyLong_AsLong(protocol);
    if (p == -1 && PyErr_Occurred()) return nullptr;
    Borrow borrow(self, Borrow::Shared);
    if (!borrow) return nullptr;
    const bool views = p >= 5 && std::endian::native == std::endian::little;
    return guarded([&]() -> PyObject* {
        return reduce_value(path_kind, path_state(borrow.path(), BufferMaker{views ? self : nullptr}));
    });
}

PyObject* path_copy(PyObject* self, PyObject*) {
    Borrow borrow(self, Borrow::Shared);
    if (!borrow) return nullptr;
    return guarded([&]() -> PyObject* {
        const Path2D& path = borrow.path();
        // points, x, y and the caches: about five pairs per point
        const size_t unit = 5 * sizeof(Vec2) / copy_bytes_per_unit;
        return to_python(borrow.unlocked(path.size(), unit, [&] { return Path2D(path); }));
    });
}

PyObject* path_deepcopy(PyObject* self, PyObject*) { return path_copy(self, nullptr); }

PyObject* option_reduce(PyObject* self, PyObject*) {
    return guarded([&]() -> PyObject* {
        PyTypeObject* type = Py_TYPE(self);
        if (type == by_number_points_type) {
            const auto& v = reinterpret_cast<ResamplingMethodObject*>(self)->value;
            return reduce_value(by_number_points_kind, Py_BuildValue("(K)", v.number_points));
        }
        if (type == by_sampling_distance_type) {
            const auto& v = reinterpret_cast<ResamplingMethodObject*>(self)->value;
            return reduce_value(by_sampling_distance_kind,
                                Py_BuildValue("(dO)", v.sampling_distance,
                                              v.drop_last ? Py_True : Py_False));
        }
        const char* kind = type == interpolation_method_type ? interpolation_kind : elastic_band_kind;
        return reduce_value(kind, PyLong_FromLong(reinterpret_cast<EnumObject*>(self)->value));
    });
}

}  // namespace trajex::py
