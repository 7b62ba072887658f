// Turning failures into Python exceptions.
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string_view>

#include "core/errors.h"
#include "python/compat.h"
#include "python/kit.h"
#include "python/once_object.h"

namespace trajex::py {

namespace {

std::atomic<PyObject*> internal_error_type{nullptr};
std::atomic<bool> backtrace_hint_shown{false};

// Created on first need and deliberately not a module attribute: it is not
// meant to be caught, which is also why it derives from BaseException.
PyObject* get_internal_error_type() {
    return once_object(internal_error_type, [] {
        return PyErr_NewException("trajex.InternalError", PyExc_BaseException, nullptr);
    });
}

// Keeps "<unnamed>" when a lookup step fails. An exception may already be set on entry, so it is
// put aside first and restored at the end.
std::string current_thread_name() {
    std::string name = "<unnamed>";
    PyObject* pending = PyErr_GetRaisedException();
    PyObject* module_name = PyUnicode_FromString("threading");
    // Finds the module just when it is already imported and gives null otherwise, so reporting an
    // error never starts an import.
    PyObject* threading = module_name ? PyImport_GetModule(module_name) : nullptr;
    Py_XDECREF(module_name);
    if (threading) {
        PyObject* thread = PyObject_CallMethod(threading, "current_thread", nullptr);
        if (thread) {
            PyObject* n = PyObject_GetAttrString(thread, "name");
            if (n && PyUnicode_Check(n)) {
                if (const char* s = PyUnicode_AsUTF8(n)) name = s;
            }
            Py_XDECREF(n);
            Py_DECREF(thread);
        }
        Py_DECREF(threading);
    }
    // Drops an error left by a failed lookup before the pending one, or none, is restored.
    PyErr_Clear();
    PyErr_SetRaisedException(pending);
    return name;
}

}  // namespace

// The text is copied before name is released, since s points into it. A failed lookup gives the
// placeholder and clears its own error.
std::string type_name(PyObject* obj) {
    PyObject* name = PyType_GetQualName(Py_TYPE(obj));
    const char* s = name ? PyUnicode_AsUTF8(name) : nullptr;
    std::string result = s ? s : "<failed to extract type name>";
    if (!s) PyErr_Clear();
    Py_XDECREF(name);
    return result;
}

// Reports to stderr first and sets the Python exception last, so the place of the failure is
// printed even when the exception type cannot be created.
void raise_internal_error(const char* message, const char* file, int line) {
    if (!message || !*message) message = "an internal check of trajex failed";
    const std::string thread = current_thread_name();
    std::fprintf(stderr, "trajex: internal error in thread '%s' at %s:%d: %s\n", thread.c_str(),
                 file, line, message);
    // exchange returns the previous value, so a single caller prints the hint even when threads
    // race. Relaxed order is enough because the flag guards no other data.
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

// Takes the shortest digits that read back as the same double and lays them out again by exponent.
// 1234.5 arrives as 1.2345e+03, so digits is 12345, exp is 3 and the first four digits go before
// the point.
std::string format_double(double v, FloatSpelling spelling) {
    const bool python = spelling == FloatSpelling::Python;
    if (std::isnan(v)) return python ? "nan" : "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[64];
    // The longest results, such as -1.7976931348623157e+308, have 24 characters, so the buffer
    // cannot run out.
    const char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;
    std::string_view sci(buf, static_cast<size_t>(end - buf));  // [-]d[.ddd]e[+-]dd[d]
    std::string out;
    if (sci.front() == '-') {
        out = "-";
        sci.remove_prefix(1);
    }
    const size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    const bool negative_exponent = sci[e + 1] == '-';
    int magnitude = 0;
    // Starts past the sign because from_chars accepts no leading plus.
    std::from_chars(sci.data() + e + 2, sci.data() + sci.size(), magnitude);
    const int exp = negative_exponent ? -magnitude : magnitude;
    // Exponents from -4 to 15 are written out in full. 1e16 becomes 1e+16 in the Python spelling
    // and stays 1e16 in the other.
    if (exp < -4 || exp >= 16) {
        out += digits[0];
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += negative_exponent ? "e-" : python ? "e+" : "e";
        // The parsed magnitude has lost its leading zero; Python pads to two digits, so 1e-5 reads
        // 1e-05.
        if (python && magnitude < 10) out += '0';
        out += std::to_string(magnitude);
    } else if (exp < 0) {
        out += "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
    } else {
        // For 100.0 the digits are just 1 and whole is 3: two zeros are filled in and .0 is added,
        // so the text still reads as a float.
        const size_t whole = static_cast<size_t>(exp) + 1;
        if (digits.size() <= whole)
            out += digits + std::string(whole - digits.size(), '0') + ".0";
        else
            out += digits.substr(0, whole) + "." + digits.substr(whole);
    }
    return out;
}

// Takes the current error out of the interpreter and leaves none set. ValueError("bad") gives
// "ValueError: bad"; an empty or failing str() leaves the type name alone.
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

// The messages of the core's typed errors: the only place they are worded.
void raise_refusal() {
    try {
        throw;
    } catch (const BadSamplingDistance& e) {
        const std::string d = format_double(e.value, FloatSpelling::Python);
        PyErr_Format(PyExc_ValueError, "sampling_distance must be a positive finite number, got %s",
                     d.c_str());
    } catch (const LengthNotFinite&) {
        PyErr_SetString(PyExc_ValueError, "cannot resample a path whose length is not finite");
    } catch (const EndBeforeStart& e) {
        PyErr_Format(PyExc_ValueError, "end (%llu) must not be less than start (%llu)",
                     static_cast<unsigned long long>(e.end), static_cast<unsigned long long>(e.start));
    } catch (const CoordinateCountsDiffer& e) {
        PyErr_Format(PyExc_ValueError, "x and y must have the same length (got %zu and %zu)", e.x, e.y);
    } catch (const PointNotFinite& e) {
        PyErr_Format(PyExc_ValueError, "the path has a non-finite coordinate at point %zu", e.point);
    } catch (const SegmentTooLong& e) {
        PyErr_Format(PyExc_ValueError,
                     "the path's segment %zu is too long: its squared length overflows", e.segment);
    } catch (const NoDistinctPoints&) {
        PyErr_SetString(PyExc_ValueError, "the path needs at least two distinct points");
    } catch (const EndPastPath& e) {
        PyErr_Format(PyExc_IndexError, "end (%llu) is out of range for a path of %zu points",
                     static_cast<unsigned long long>(e.end), e.points);
    } catch (const std::exception& e) {
        raise_internal_error(e.what(), __FILE__, __LINE__);  // a refusal without a message here
    }
}

}  // namespace

// Handlers are tried from top to bottom, so bad_alloc and length_error stay above std::exception,
// their base; below it they would be reported as internal errors.
static void translate_current_exception() {
    try {
        throw;
    } catch (const InternalError& e) {
        raise_internal_error(e.what(), e.file, e.line);
    } catch (const Refusal&) {
        raise_refusal();
    } catch (const OutOfRange&) {
        raise_refusal();
    } catch (const SeriesLengthMismatch& e) {
        PyErr_Format(PyExc_TypeError, "The associated value has length %zu, although %zu was expected",
                     e.length, e.expected);
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::length_error&) {
        // Standard containers throw this when asked for more than max_size, so it counts as
        // running out of memory.
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        raise_internal_error(e.what(), __FILE__, __LINE__);
    } catch (...) {
        raise_internal_error(nullptr, __FILE__, __LINE__);
    }
}

// Call it from inside a catch block, because the bare throw needs an exception in flight. One
// thrown by a handler of translate_current_exception skips the sibling handlers and lands in the
// catch here.
void set_error_from_current_exception() {
    try {
        translate_current_exception();
    } catch (...) {
        // Reporting the failure failed too (no memory for its text).
        PyErr_NoMemory();
    }
}

}  // namespace trajex::py
