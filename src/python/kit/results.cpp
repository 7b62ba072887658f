// Result conversions shared by every method.
#include "python/kit/results.h"

#include "python/kit/object.h"

namespace trajex::py {

PyObject* to_python(double v) { return PyFloat_FromDouble(v); }

PyObject* to_python(uint64_t v) { return PyLong_FromUnsignedLongLong(v); }

PyObject* to_python(const std::vector<double>& v) { return to_list(v, PyFloat_FromDouble); }

PyObject* to_python(const std::vector<size_t>& v) { return to_list(v, PyLong_FromSize_t); }

PyObject* to_python(const std::vector<Vec2>& v) {
    // Each point becomes a list of its own, giving [[x, y], ...] and not tuples.
    return to_list(v, [](const Vec2& p) { return to_list(p, PyFloat_FromDouble); });
}

PyObject* to_python(const std::vector<CircleSegment>& v) {
    return to_list(v, [](const CircleSegment& g) {
        // Each segment becomes a tuple (start, end, curvature). The n format reads a Py_ssize_t,
        // hence the casts.
        return Py_BuildValue("(nnd)", static_cast<Py_ssize_t>(g.start),
                             static_cast<Py_ssize_t>(g.end), g.curvature);
    });
}

// The path is moved from only after the allocation succeeded, so a failure leaves the caller's
// path intact.
PyObject* to_python(Path2D&& path) {
    PyObject* obj = path_type->tp_alloc(path_type, 0);
    if (!obj) return nullptr;
    auto* p = reinterpret_cast<PathObject*>(obj);
    // tp_alloc returns zeroed memory and runs no C++ constructors, so both members are constructed
    // in place before anything may use or destroy them.
    new (&p->path) Path2D(std::move(path));
    new (&p->borrow) BorrowState();
    return obj;
}

PyObject* to_python(const ResamplingMethod& v) { return new_resampling_method(v); }

}  // namespace trajex::py
