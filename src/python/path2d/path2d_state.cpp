// Path2D's pickle kind: its state (encoded from a record, decoded into a new
// one) and its reduce methods.
#include "python/path2d/path2d_state.h"

#include <bit>

#include "core/io/snapshot.h"
#include "core/path/derived.h"
#include "python/interop/buffer_view.h"
#include "python/interop/pickle.h"
#include "python/kit/exceptions.h"
#include "python/kit/object.h"
#include "python/kit/results.h"

namespace trajex::py {

namespace {

// Turns a path into a tuple of plain buffers for pickle and such a tuple back into a path. Saving
// borrows the path, lets path_state write its items and passes them to reduce_value with the
// kind's name. Restoring checks the shape of the tuple, collects views of its buffers and builds
// the path while those views are still held. The order of items in path_state and the indices in
// read_buffers form one layout, so they have to change together, and with them the version.
constexpr long long path_state_version = 1;
// The version, the points, four cached quantities and the tuple of series: 1 + 1 + 4 + 1 = 7.
constexpr Py_ssize_t path_state_items = 7;

const char path_kind[] = "Path2D";

// The state's buffers either as new bytes (any protocol, any machine) or, for
// protocol 5 on a little-endian machine, as views of the path's own memory.
struct BufferMaker {
    // Held without a reference of its own. The caller passes self, which outlives the maker.
    PyObject* owner;  // nullptr: bytes
    PyObject* operator()(const void* doubles, size_t count) const {
        return owner ? pickle_buffer(owner, doubles, count) : bytes_of(doubles, count);
    }
    template <class T>
    PyObject* operator()(const std::vector<T>& v) const {
        // The count is in doubles and not in elements, so 3 points of two coordinates count as 6.
        return (*this)(v.data(), v.size() * doubles_per<T>);
    }
    template <class T>
    PyObject* operator()(const Once<std::vector<T>>& cell) const {
        // A quantity not yet computed is stored as None, which get_cache reads back as absent.
        const std::vector<T>* v = cell.get();
        return v ? (*this)(*v) : Py_NewRef(Py_None);
    }
};

PyObject* path_state(const Path2D& path, const BufferMaker& make) {
    settle_owed(path);
    PyObject* series = PyTuple_New(static_cast<Py_ssize_t>(path.associated_values.size()));
    if (!series) return nullptr;
    for (size_t i = 0; i < path.associated_values.size(); ++i) {
        PyObject* buffer = make(path.associated_values[i]);
        if (!buffer) {
            // Releasing the tuple also releases the buffers already placed in it; its unfilled
            // slots are null, which is allowed.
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
        // The tuple takes over the reference of each item placed in it. If item 3 is null, items 0
        // to 2 go with the tuple in Py_CLEAR, and state stays null, so items 4 to 6 are released
        // one by one in the other branch.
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
    // A copy would release the same views a second time.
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
            // The error of the buffer call is replaced by one that names the item.
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError,
                         "Path2D state: %s must be a bytes-like object, not '%s'", name,
                         type_name(obj).c_str());
            return false;
        }
        // From here on the destructor releases the view. out points into it and is valid only
        // while this object lives.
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

// A state tuple of this version with all its items; false with the error set.
bool check_state_shape(PyObject* state) {
    if (!PyTuple_Check(state)) {
        PyErr_Format(PyExc_TypeError, "Path2D state must be a tuple, not '%s'",
                     type_name(state).c_str());
        return false;
    }
    const Py_ssize_t size = PyTuple_GET_SIZE(state);
    if (size == 0) {
        PyErr_SetString(PyExc_ValueError, "Path2D state is empty");
        return false;
    }
    PyObject* version = PyTuple_GET_ITEM(state, 0);
    // The exact check also turns away bool, a subclass of int, so True cannot pass for version 1.
    if (!PyLong_CheckExact(version)) {
        PyErr_Format(PyExc_TypeError, "Path2D state: the version must be an int, not '%s'",
                     type_name(version).c_str());
        return false;
    }
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(version, &overflow);
    // An int too large for long long sets overflow without raising, and is reported as an unknown
    // version.
    if (overflow || v != path_state_version) {
        PyErr_Format(PyExc_ValueError,
                     "Path2D state has format version %R; this trajex reads version %lld",
                     version, path_state_version);
        return false;
    }
    // Tested after the version, so a state of another version with another number of items is
    // reported by its version.
    if (size != path_state_items) {
        PyErr_Format(PyExc_ValueError, "Path2D state has %zd items, expected %zd", size,
                     path_state_items);
        return false;
    }
    return true;
}

// The state's buffers, held by `held`; false with the error set.
bool read_buffers(PyObject* state, HeldBuffers& held, PathBuffers& buffers) {
    // This macro checks no bounds. The indices up to 6 rely on check_state_shape having passed.
    PyObject* series = PyTuple_GET_ITEM(state, 6);
    if (!held.get(PyTuple_GET_ITEM(state, 1), "points", buffers.points) ||
        !held.get_cache(PyTuple_GET_ITEM(state, 2), "path_length_per_point",
                        buffers.path_length_per_point) ||
        !held.get_cache(PyTuple_GET_ITEM(state, 3), "orientation", buffers.orientation) ||
        !held.get_cache(PyTuple_GET_ITEM(state, 4), "unit_tangent_vector",
                        buffers.unit_tangent_vector) ||
        !held.get_cache(PyTuple_GET_ITEM(state, 5), "curvature", buffers.curvature))
        return false;
    if (!PyTuple_Check(series)) {
        PyErr_Format(PyExc_TypeError,
                     "Path2D state: associated_values must be a tuple, not '%s'",
                     type_name(series).c_str());
        return false;
    }
    buffers.associated_values.resize(static_cast<size_t>(PyTuple_GET_SIZE(series)));
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(series); ++i)
        if (!held.get(PyTuple_GET_ITEM(series, i), "an associated value series",
                      buffers.associated_values[static_cast<size_t>(i)]))
            return false;
    return true;
}

PyObject* restore_path(const char*, PyObject* state) {
    PathBuffers buffers;
    HeldBuffers held;
    // The order matters: the items are read only once the shape is known to be right. held is
    // destroyed after the return value is made, so the buffers outlast path_from_buffers.
    if (!check_state_shape(state) || !read_buffers(state, held, buffers)) return nullptr;
    return to_python(path_from_buffers(buffers));
}

}  // namespace

const PickleKind path_pickle_kinds[2] = {{path_kind, restore_path}, {nullptr, nullptr}};

PyObject* path_reduce(PyObject* self, PyObject*) {
    Borrow borrow = borrow_path(self, Borrow::Shared);
    if (!borrow) return nullptr;
    return guarded([&]() -> PyObject* {
        return reduce_value(path_kind, path_state(borrow.record(), BufferMaker{nullptr}));
    });
}

PyObject* path_reduce_ex(PyObject* self, PyObject* protocol) {
    const long p = PyLong_AsLong(protocol);
    // -1 is also an ordinary value, so only a pending error shows that the conversion failed.
    if (p == -1 && PyErr_Occurred()) return nullptr;
    Borrow borrow = borrow_path(self, Borrow::Shared);
    if (!borrow) return nullptr;
    const bool views = p >= 5 && std::endian::native == std::endian::little;
    return guarded([&]() -> PyObject* {
        return reduce_value(path_kind, path_state(borrow.record(), BufferMaker{views ? self : nullptr}));
    });
}
}  // namespace trajex::py
