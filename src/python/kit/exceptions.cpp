// Turning failures into Python exceptions: the internal-error exception with
// its diagnostic, and the words of every typed error of the core.
#include <atomic>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "core/errors.h"
#include "python/kit/compat.h"
#include "python/kit/exceptions.h"
#include "python/kit/float_text.h"
#include "python/kit/once_object.h"

namespace trajex::py {

namespace {

// Starts empty and is filled by once_object on the first internal error. The reference is then
// kept until the process ends, so the class is never released here.
std::atomic<PyObject*> internal_error_type{nullptr};
// Shared by all threads, so the gdb hint is printed once per process and not once per error.
std::atomic<bool> backtrace_hint_shown{false};

// Created on first need and deliberately not a module attribute: it is not
// meant to be caught, which is also why it derives from BaseException.
PyObject* get_internal_error_type() {
    // PyErr_NewException needs a dotted name: the part before the last dot becomes the class's
    // __module__.
    return once_object(internal_error_type, [] {
        return PyErr_NewException("trajex.InternalError", PyExc_BaseException, nullptr);
    });
}

// Asks Python for the current thread's name without disturbing the caller's error state. Any
// failure on the way falls back to "<unnamed>", since a diagnostic must not fail over a missing
// name.
std::string current_thread_name() {
    std::string name = "<unnamed>";
    // The pending exception is set aside because Python code should not run with an error set. It
    // goes back at the end, after PyErr_Clear has dropped whatever the lookup raised.
    PyObject* pending = PyErr_GetRaisedException();
    PyObject* module_name = PyUnicode_FromString("threading");
    // PyImport_GetModule finds only a module that is already imported. A process that never loaded
    // threading therefore keeps "<unnamed>", and no import runs in the middle of a failure.
    PyObject* threading = module_name ? PyImport_GetModule(module_name) : nullptr;
    Py_XDECREF(module_name);
    if (threading) {
        PyObject* thread = PyObject_CallMethod(threading, "current_thread", nullptr);
        if (thread) {
            PyObject* n = PyObject_GetAttrString(thread, "name");
            if (n && PyUnicode_Check(n)) {
                // The UTF-8 buffer belongs to n, so it is copied into name before n is released.
                if (const char* s = PyUnicode_AsUTF8(n)) name = s;
            }
            Py_XDECREF(n);
            Py_DECREF(thread);
        }
        Py_DECREF(threading);
    }
    PyErr_Clear();
    PyErr_SetRaisedException(pending);
    return name;
}

}  // namespace

std::string type_name(PyObject* obj) {
    PyObject* name = PyType_GetQualName(Py_TYPE(obj));
    // s points into name, which is why the text is copied to result before name is released below.
    const char* s = name ? PyUnicode_AsUTF8(name) : nullptr;
    std::string result = s ? s : "<failed to extract type name>";
    if (!s) PyErr_Clear();
    Py_XDECREF(name);
    return result;
}

// The diagnostic is written before the exception is made, so it reaches stderr even if creating
// the class fails. A null or empty message gets a general one; translate_current_exception passes
// nullptr when it has no text.
void raise_internal_error(const char* message, const char* file, int line) {
    if (!message || !*message) message = "an internal check of trajex failed";
    const std::string thread = current_thread_name();
    std::fprintf(stderr, "trajex: internal error in thread '%s' at %s:%d: %s\n", thread.c_str(),
                 file, line, message);
    // exchange returns the earlier value, so exactly one thread sees false and prints the hint.
    // Relaxed order is enough because the flag publishes no other data.
    if (!backtrace_hint_shown.exchange(true, std::memory_order_relaxed)) {
        std::fprintf(stderr,
                     "trajex: for a backtrace, run Python under gdb "
                     "(gdb -ex run --args python ...) and break on __cxa_throw\n");
    }
    std::fflush(stderr);
    PyObject* type = get_internal_error_type();
    if (!type) return;  // the creation failure is the error now
    PyErr_SetString(type, message);
}

// Takes ownership of the pending exception, which leaves the error indicator empty. A
// ValueError("bad") gives "ValueError: bad"; with an empty message the colon is left out and only
// "ValueError" remains.
std::string take_error_text() {
    PyObject* value = PyErr_GetRaisedException();
    if (value == nullptr) return "no Python error was set";
    std::string text;
    if (PyObject* name = PyType_GetName(Py_TYPE(value))) {
        if (const char* s = PyUnicode_AsUTF8(name)) text = s;
        Py_DECREF(name);
    }
    if (text.empty()) text = "<unknown error>";
    if (PyObject* str = PyObject_Str(value)) {
        const char* s = PyUnicode_AsUTF8(str);
        if (s != nullptr && *s != '\0') text += std::string(": ") + s;
        Py_DECREF(str);
    }
    PyErr_Clear();  // from a failed name or str lookup above
    Py_DECREF(value);
    return text;
}

namespace {

// The messages of the core's typed errors: the only place they are worded,
// one overload per listed error (a listed error without one does not
// compile).
void raise(const BadSamplingDistance& e) {
    // PyErr_Format has no conversion for doubles, so the value is turned into text first. With the
    // Python spelling a NaN reads "nan" and 1e16 reads "1e+16", as repr would show them.
    const std::string d = format_double(e.value, FloatSpelling::Python);
    PyErr_Format(PyExc_ValueError, "sampling_distance must be a positive finite number, got %s",
                 d.c_str());
}
void raise(const LengthNotFinite&) {
    PyErr_SetString(PyExc_ValueError, "cannot resample a path whose length is not finite");
}
void raise(const EndBeforeStart& e) {
    // The casts make the arguments match %llu whatever integer type the fields have; a mismatch in
    // a variadic call is undefined.
    PyErr_Format(PyExc_ValueError, "end (%llu) must not be less than start (%llu)",
                 static_cast<unsigned long long>(e.end), static_cast<unsigned long long>(e.start));
}
void raise(const CoordinateCountsDiffer& e) {
    PyErr_Format(PyExc_ValueError, "x and y must have the same length (got %zu and %zu)", e.x, e.y);
}
void raise(const PointNotFinite& e) {
    PyErr_Format(PyExc_ValueError, "the path has a non-finite coordinate at point %zu", e.point);
}
void raise(const SegmentTooLong& e) {
    PyErr_Format(PyExc_ValueError, "the path's segment %zu is too long: its squared length overflows",
                 e.segment);
}
void raise(const NoDistinctPoints&) {
    PyErr_SetString(PyExc_ValueError, "the path needs at least two distinct points");
}
void raise(const BufferSizeWrong& e) {
    // A size that splits a pair is reported on its own, because it corresponds to no number of
    // points that could be compared with the expected one.
    if (e.partial_pair())
        PyErr_Format(PyExc_ValueError,
                     "Path2D state: %s has %zu bytes, not a whole number of 16-byte [x, y] pairs",
                     e.buffer, e.bytes);
    else
        PyErr_Format(PyExc_ValueError, "Path2D state: %s has %zu bytes, expected %zu for %zu points",
                     e.buffer, e.bytes, e.expected, e.points);
}
void raise(const EndPastPath& e) {
    // An IndexError, unlike the ValueError for an end before the start: here the range is well
    // formed but reaches past this path.
    PyErr_Format(PyExc_IndexError, "end (%llu) is out of range for a path of %zu points",
                 static_cast<unsigned long long>(e.end), e.points);
}
void raise(const SeriesLengthMismatch& e) {
    PyErr_Format(PyExc_TypeError, "The associated value has length %zu, although %zu was expected",
                 e.length, e.expected);
}
void raise(const TooFewPoints& e) {
    PyErr_Format(PyExc_ValueError, "the path needs at least %zu points, got %zu", e.needed, e.points);
}
void raise(const RepeatedPoint& e) {
    // e.point is the later of the two points, so 5 is reported as "points 4 and 5". The test for 0
    // keeps the unsigned subtraction from wrapping round to a huge index.
    PyErr_Format(PyExc_ValueError, "the path repeats a point: points %zu and %zu coincide",
                 e.point == 0 ? size_t{0} : e.point - 1, e.point);
}
void raise(const ValuesCountWrong& e) {
    PyErr_Format(PyExc_ValueError, "%s must have one value per point: got %zu values for %zu points",
                 e.argument, e.length, e.expected);
}
void raise(const ValueNotAllowed& e) {
    const std::string v = format_double(e.value, FloatSpelling::Python);
    const char* rule = "";
    // Without a default, the compiler can warn when a new rule has no words here; until it gets
    // some, the message would have an empty gap.
    switch (e.rule) {
        case ValueNotAllowed::Rule::FiniteNotNegative: rule = "finite and not negative"; break;
        case ValueNotAllowed::Rule::PositiveFinite: rule = "positive and finite"; break;
        case ValueNotAllowed::Rule::PositiveNotNan: rule = "positive"; break;
        case ValueNotAllowed::Rule::AtLeastOne: rule = "finite and at least 1"; break;
        case ValueNotAllowed::Rule::NotNan: rule = "a number, not NaN"; break;
    }
    // An element of a series is named with its index, such as "widths[3] must be positive, got
    // -1.0", and a single argument by its name alone.
    if (e.has_index)
        PyErr_Format(PyExc_ValueError, "%s[%zu] must be %s, got %s", e.argument, e.index, rule, v.c_str());
    else
        PyErr_Format(PyExc_ValueError, "%s must be %s, got %s", e.argument, rule, v.c_str());
}
void raise(const CorridorEmpty& e) {
    // Both texts are locals because the c_str pointers must stay valid until PyErr_Format has read
    // them.
    const std::string w = format_double(e.width, FloatSpelling::Python);
    const std::string m = format_double(e.margin, FloatSpelling::Python);
    PyErr_Format(PyExc_ValueError, "the corridor is empty at point %zu: %s[%zu] = %s is below margin = %s",
                 e.point, e.argument, e.point, w.c_str(), m.c_str());
}

// Rethrows the exception being handled inside one handler per listed error;
// one that is not listed leaves.
template <class First, class... Rest>
void raise_listed(TypeList<First, Rest...>) {
    // The recursion nests one try block per type, and the innermost one rethrows. The exception
    // then travels outwards, tested against the last listed type first, until a handler matches.
    // If raise runs out of memory building its text, that bad_alloc leaves through the outer
    // blocks to translate_current_exception.
    try {
        if constexpr (sizeof...(Rest) > 0)
            raise_listed(TypeList<Rest...>{});
        else
            throw;
    } catch (const First& e) {
        raise(e);
    }
}

// Typed errors are tried first and the general handlers go from specific to broad. InternalError
// must stay ahead of std::exception, or its own file and line would be lost and this function's
// reported instead.
void translate_current_exception() {
    try {
        raise_listed(Refusals{});
    } catch (const InternalError& e) {
        raise_internal_error(e.what(), e.file, e.line);
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::length_error&) {
        // Standard containers throw length_error when asked for more than max_size elements, so it
        // counts as a lack of memory, like bad_alloc.
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        raise_internal_error(e.what(), __FILE__, __LINE__);
    } catch (...) {
        raise_internal_error(nullptr, __FILE__, __LINE__);
    }
}

}  // namespace

// Call this only from inside a catch block: the bare throw in raise_listed ends the process when
// no exception is being handled.
void set_error_from_current_exception() {
    try {
        translate_current_exception();
    } catch (...) {
        // Reporting the failure failed too (no memory for its text).
        PyErr_NoMemory();
    }
}

}  // namespace trajex::py
