// NumPy's C interface, located the first time an array is made. Nothing else
// in the module needs NumPy, so a missing NumPy only fails array results, and
// the next array result tries again.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define PY_ARRAY_UNIQUE_SYMBOL trajex_ARRAY_API
#define NPY_NO_DEPRECATED_API NPY_2_0_API_VERSION
#include <numpy/arrayobject.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "core/errors.h"
#include "python/kit/compat.h"
#include "python/kit/exceptions.h"
#include "python/kit/numpy_access.h"

namespace trajex::py {

// NumPy's own import of its C interface, which also checks that the running
// NumPy is at least the one built against. It leaves the table pointer set
// when a late check fails, so a failure resets it and the next array retries.
//
// The import writes the table pointer that every array call reads, so it runs
// on one thread at a time, and no thread reads the table before the flag
// says it is complete; neither relies on the interpreter lock. A thread waits
// for another's import without the interpreter lock, which that import may
// need.
std::mutex numpy_import;
std::atomic<bool> numpy_ready{false};

void ensure_numpy() {
    if (numpy_ready.load(std::memory_order_acquire)) return;
    std::unique_lock lock(numpy_import, std::defer_lock);
    if (!lock.try_lock()) {
        Py_BEGIN_ALLOW_THREADS
        lock.lock();
        Py_END_ALLOW_THREADS
    }
    if (numpy_ready.load(std::memory_order_relaxed)) return;
    if (_import_array() == 0) {
        numpy_ready.store(true, std::memory_order_release);
        return;
    }
    trajex_ARRAY_API = nullptr;
    const std::string message = "access to NumPy's array interface failed: " + take_error_text();
    throw InternalError(message, __FILE__, __LINE__);
}

namespace {

// A new float64 array of shape dims holding a copy of `bytes` bytes at data.
PyObject* copied_array(int ndim, npy_intp* dims, const void* data, size_t bytes, Borrow* borrow) {
    ensure_numpy();
    PyObject* array = PyArray_SimpleNew(ndim, dims, NPY_DOUBLE);
    if (!array) return nullptr;
    void* out = PyArray_DATA(reinterpret_cast<PyArrayObject*>(array));
    const auto copy = [&] {
        if (bytes) std::memcpy(out, data, bytes);
        return true;
    };
    if (borrow)
        borrow->unlocked(bytes / copy_bytes_per_unit, work::scan, copy);
    else
        copy();
    return array;
}

}  // namespace

PyObject* to_array(const std::vector<double>& v, Borrow* borrow) {
    npy_intp dims[1] = {static_cast<npy_intp>(v.size())};
    return copied_array(1, dims, v.data(), v.size() * sizeof(double), borrow);
}

PyObject* vec2_to_pyarray2(const std::vector<Vec2>& v, Borrow* borrow) {
    const size_t n = v.size();
    npy_intp dims[2] = {static_cast<npy_intp>(n), n ? 2 : 0};
    // Rows of Vec2 are contiguous pairs, so the whole block is one copy.
    return copied_array(2, dims, v.data(), n * sizeof(Vec2), borrow);
}

PyObject* to_array(std::span<const Vec2> v, Borrow* borrow) {
    npy_intp dims[2] = {static_cast<npy_intp>(v.size()), 2};
    return copied_array(2, dims, v.data(), v.size() * sizeof(Vec2), borrow);
}

}  // namespace trajex::py
