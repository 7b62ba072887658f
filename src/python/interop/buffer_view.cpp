// The read-only buffer views that protocol 5 pickles of a path hand out, and
// the bytes that the other protocols get.
#include "python/interop/buffer_view.h"

#include <cstddef>

#include "core/io/snapshot.h"
#include "core/numeric/memory.h"
#include "python/interop/pickle.h"

namespace trajex::py {

namespace {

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
}  // namespace

PyObject* bytes_of(const void* doubles, size_t count) {
    PyObject* bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(count * 8));
    if (!bytes) return nullptr;
    advise_huge_pages(PyBytes_AS_STRING(bytes), count * 8);
    to_little_endian(doubles, count,
                     reinterpret_cast<unsigned char*>(PyBytes_AS_STRING(bytes)));
    return bytes;
}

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

}  // namespace trajex::py
