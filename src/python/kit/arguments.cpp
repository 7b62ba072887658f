// Argument matching: one matcher for every callable of the module.
#include <string>

#include "python/kit/compat.h"
#include "python/kit/arguments.h"

namespace trajex::py {

namespace {

// Sorts a call's arguments into one slot per parameter and words the TypeError when they do not
// fit. Positional arguments fill slots from the left, keywords fill them by name, and then the
// required ones are checked. Constructor calls are first recast from tuple and dict into the same
// array form, so both routes share one matcher. Slots hold borrowed references, so the caller's
// arguments must outlive them. Prefixing an error with the argument's name is a separate step that
// works on the pending exception.
std::string callable_name(const Signature& sig) {
    return std::string(sig.cls) + "." + sig.name + "()";
}

// Two names give 'a' and 'b'; three give 'a', 'b', and 'c'.
std::string quoted_list(const std::vector<const char*>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            if (names.size() == 2)
                out += " and ";
            else
                out += (i + 1 == names.size()) ? ", and " : ", ";
        }
        out += "'";
        out += names[i];
        out += "'";
    }
    return out;
}

// Returns false so that a failing matcher can set the error and return in one statement.
bool set_type_error(const std::string& message) {
    PyErr_SetString(PyExc_TypeError, message.c_str());
    return false;
}

// With 1 required of 3 parameters and 4 arguments, the text reads "takes from 1 to 3 positional
// arguments but 4 were given".
bool too_many_positional(const Signature& sig, Py_ssize_t nargs) {
    const size_t n = sig.count;
    const std::string was = nargs == 1 ? "was" : "were";
    const std::string takes = sig.required == n
                                  ? std::to_string(n)
                                  : "from " + std::to_string(sig.required) + " to " + std::to_string(n);
    return set_type_error(callable_name(sig) + " takes " + takes + " positional arguments but " +
                          std::to_string(nargs) + " " + was + " given");
}

}  // namespace

bool match_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames, PyObject* const* kwvalues, PyObject** out) {
    const size_t n = sig.count;
    // Null means not passed; the duplicate and missing checks below both rely on it.
    for (size_t i = 0; i < n; ++i) out[i] = nullptr;

    // Must come before the copy, which would otherwise write past the sig.count slots.
    if (static_cast<size_t>(nargs) > n) return too_many_positional(sig, nargs);
    for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];

    const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, k);
        // n is no valid index, so it marks a keyword that matched no name.
        size_t found = n;
        for (size_t i = 0; i < n; ++i) {
            if (PyUnicode_CompareWithASCIIString(key, sig.names[i]) == 0) {
                found = i;
                break;
            }
        }
        if (found == n) {
            const char* s = PyUnicode_AsUTF8(key);
            if (!s) return false;
            return set_type_error(callable_name(sig) + " got an unexpected keyword argument '" +
                                  s + "'");
        }
        // The slot may have been filled by position or by an earlier keyword.
        if (out[found])
            return set_type_error(callable_name(sig) + " got multiple values for argument '" +
                                  sig.names[found] + "'");
        out[found] = kwvalues[k];
    }

    // Collects every missing name before failing, so one message lists them all. Optional slots
    // may stay null.
    std::vector<const char*> missing;
    for (size_t i = 0; i < sig.required; ++i)
        if (!out[i]) missing.push_back(sig.names[i]);
    if (!missing.empty())
        return set_type_error(callable_name(sig) + " missing " + std::to_string(missing.size()) +
                              " required positional " +
                              (missing.size() == 1 ? "argument" : "arguments") + ": " +
                              quoted_list(missing));
    return true;
}

// Constructors arrive through tp_new with a tuple and a dict.
bool Slots::match_tuple(const Signature& sig, PyObject* args, PyObject* kwargs) {
    const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
    PyObject* const* positional = &PyTuple_GET_ITEM(args, 0);
    if (!kwargs || PyDict_GET_SIZE(kwargs) == 0)
        return match_arguments(sig, positional, nargs, nullptr, nullptr, items);
    PyObject* kwnames = PyTuple_New(PyDict_GET_SIZE(kwargs));
    if (!kwnames) return false;
    std::vector<PyObject*> values;
    Py_ssize_t pos = 0, k = 0;
    PyObject *key, *value;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
        // PyDict_Next lends the key but PyTuple_SET_ITEM steals a reference, so one is added
        // first.
        Py_INCREF(key);
        PyTuple_SET_ITEM(kwnames, k++, key);
        values.push_back(value);  // the dict outlives the call
    }
    // Names and values were appended in the same pass, so index k means the same keyword in both.
    const bool ok = match_arguments(sig, positional, nargs, kwnames, values.data(), items);
    Py_DECREF(kwnames);
    return ok;
}

void prefix_argument_error(const char* name) {
    if (!PyErr_Occurred()) return;
    PyObject* raised = PyErr_GetRaisedException();
    // An exact type test: subclasses of TypeError go back unchanged, as do other exceptions.
    if (!Py_IS_TYPE(raised, reinterpret_cast<PyTypeObject*>(PyExc_TypeError))) {
        PyErr_SetRaisedException(raised);  // only exactly a TypeError gets the prefix
        return;
    }
    PyObject* message = PyObject_Str(raised);
    // Fetched before raised is released; it is a new reference, or null when there is no cause.
    PyObject* cause = PyException_GetCause(raised);
    Py_DECREF(raised);
    PyObject* text = message ? PyUnicode_FromFormat("argument '%s': %U", name, message) : nullptr;
    Py_XDECREF(message);
    PyObject* error = text ? PyObject_CallOneArg(PyExc_TypeError, text) : nullptr;
    Py_XDECREF(text);
    // If building the new error failed, the exception from that step stays pending in place of the
    // original.
    if (!error) {
        Py_XDECREF(cause);
        return;
    }
    if (cause) PyException_SetCause(error, cause);  // steals cause
    // Raised like any new exception: its context is the one being handled.
    PyErr_SetObject(PyExc_TypeError, error);
    // PyErr_SetObject keeps its own reference, so this one is dropped.
    Py_DECREF(error);
}

}  // namespace trajex::py
