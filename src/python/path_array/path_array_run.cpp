// Running per-path work for the path array, and the errors it reports.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

#include "core/fleet/parallel.h"
#include "python/kit/compat.h"
#include "python/kit/exceptions.h"
#include "python/kit/object.h"
#include "python/kit/results.h"
#include "python/path_array/path_array_run.h"

namespace trajex::py {

bool convert(PyObject* obj, WorkerCount& out) {
    PyObject* index = PyNumber_Index(obj);
    if (!index) return false;
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(index, &overflow);
    if ((n == -1 && PyErr_Occurred()) || overflow < 0 || (overflow == 0 && n < 1)) {
        PyErr_Clear();
        PyErr_Format(PyExc_ValueError, "workers must be None or a positive int, got %R", index);
        Py_DECREF(index);
        return false;
    }
    Py_DECREF(index);
    out.count = overflow > 0 ? UINT64_MAX : static_cast<uint64_t>(n);
    return true;
}

bool default_worker_count(size_t& out) {
    static std::atomic<bool> warned{false};
    if (const char* text = unusable_workers_setting(); text && !warned.exchange(true)) {
        PyObject* value = PyUnicode_DecodeLocale(text, "surrogateescape");
        const int failed = value ? PyErr_WarnFormat(PyExc_RuntimeWarning, 1,
                                                    "%s=%R is not a positive integer; using the default, %zu workers",
                                                    workers_variable, value, default_workers())
                                 : -1;
        Py_XDECREF(value);
        if (failed) return false;
    }
    out = default_workers();
    return true;
}

bool workers_argument(const std::optional<WorkerCount>& requested, size_t& out) {
    if (!requested) return default_worker_count(out);
    out = static_cast<size_t>(std::min<uint64_t>(requested->count, SIZE_MAX));
    return true;
}

void raise_path_error(size_t index, const std::exception_ptr& error) {
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (...) {
            set_error_from_current_exception();
        }
    }
    PyObject* exc = PyErr_GetRaisedException();
    if (!exc) return;
    PyObject* text = PyObject_Str(exc);
    // MemoryError carries no text of its own; the prefix alone would end in
    // a bare colon.
    if (text && PyUnicode_GetLength(text) == 0 && PyErr_GivenExceptionMatches(exc, PyExc_MemoryError))
        Py_SETREF(text, PyUnicode_FromString("out of memory"));
    PyObject* prefixed =
        text ? PyUnicode_FromFormat("path %zu: %U", index, text) : nullptr;
    PyObject* replacement =
        prefixed ? PyObject_CallOneArg(reinterpret_cast<PyObject*>(Py_TYPE(exc)), prefixed) : nullptr;
    Py_XDECREF(text);
    Py_XDECREF(prefixed);
    if (replacement && PyExceptionInstance_Check(replacement)) {
        // The original stays reachable as the cause's context, for tracebacks.
        PyException_SetContext(replacement, Py_NewRef(exc));
        Py_DECREF(exc);
        PyErr_SetRaisedException(replacement);
        return;
    }
    Py_XDECREF(replacement);
    PyErr_Clear();
    PyErr_SetRaisedException(exc);  // an exception class we cannot rebuild: as it is
}

bool for_each_path(const PathArray& array, BorrowState& borrow, size_t workers, size_t unit_cost,
                   const PathBody& body) {
    std::vector<size_t> sizes(array.size());
    for (size_t i = 0; i < sizes.size(); ++i) sizes[i] = array.points_of(i);
    return run_paths(sizes, &borrow, workers, unit_cost, body);
}

bool run_paths(std::span<const size_t> sizes, BorrowState* borrow, size_t workers, size_t unit_cost,
               const PathBody& body) {
    size_t total = sizes.size();  // every path costs a call, empty or not
    for (size_t s : sizes) total = saturating_add(total, s);
    try {
        if (saturating_mul(total, unit_cost) < unlock_threshold) {
            run_per_path(sizes, 1, body, {});
            return true;
        }
        if (borrow) borrow->detach();
        struct Attach {
            BorrowState* state;
            ~Attach() {
                if (state) state->attach();
            }
        } attach{borrow};
        PyThreadState* saved = PyEval_SaveThread();
        // Signal handlers run on the calling thread, with the lock back.
        const auto poll = [&] {
            PyEval_RestoreThread(saved);
            const bool stop = PyErr_CheckSignals() != 0;
            saved = PyEval_SaveThread();
            return stop;
        };
        try {
            run_per_path(sizes, workers, body, poll);
        }
        catch (const std::exception&) {
            // Only C++ errors: a thread that the interpreter ends at exit
            // unwinds through here and must not take the lock back.
            PyEval_RestoreThread(saved);
            throw;
        }
        PyEval_RestoreThread(saved);
        return true;
    } catch (const Cancelled&) {
        return false;  // the handler's exception is set
    } catch (const PathFailed& e) {
        raise_path_error(e.index, e.error);
        return false;
    }
}

}  // namespace trajex::py
