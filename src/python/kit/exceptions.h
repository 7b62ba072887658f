// Python exceptions from failures: the one boundary where core C++ exceptions
// become Python ones, and the internal-error exception.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <string>

#include "python/kit/borrow.h"

namespace trajex::py {

// The qualified name of obj's type, or "<failed to extract type name>".
std::string type_name(PyObject* obj);

// "TypeName: message" of the pending Python error, which is cleared.
std::string take_error_text();

// Raises the internal-error exception (after the stderr diagnostic).
void raise_internal_error(const char* message, const char* file, int line);

// Sets the Python exception for the C++ exception being handled.
void set_error_from_current_exception();

// The exception boundary of every method. It catches std::exception, the
// base of everything the library and the standard library throw, and no
// catch-all: a thread that the interpreter ends at exit (a daemon thread
// taking the lock back while the interpreter finalises) is unwound by the C
// library with an exception of its own, which must pass through. A typed
// handler never takes it, under libstdc++ and libc++abi alike; a catch-all
// takes it, and libc++abi cannot resume it after that.
template <class F>
PyObject* guarded(F&& body) {
    try {
        return body();
    } catch (const std::exception&) {
        set_error_from_current_exception();
        return nullptr;
    }
}

}  // namespace trajex::py
