// Rows: each Python-visible callable described once, at compile time, and
// what is generated from the rows (entry points, text signatures, argument
// matching). A class lists its rows in its description (type_description.h),
// from which its method and property tables are made.
//
//   method(name, mode, params(...), work, call, out, doc[, mirror])
//       a method of a class over records. call(path, values) is the core
//       call: no Python, no interpreter lock needed, arguments bound by name
//       with at<"name">(values). work(path, values) is its cost in the units
//       of cost.h, from the sizes; at or above the threshold the call runs
//       without the lock. mode is the borrow the record needs; out says how
//       the result reaches Python (ResultForm below); mirror, how the array
//       of paths mirrors it (array_forms.h), if it does.
//   property(name, get, work, out)
//       a read-only attribute: get(path) reads or computes (caches fill on
//       first read), work(path) is the cost of that read.
//   function(name, params(...), make, doc)
//       a callable without a record (a static method, a constructor):
//       make(values) runs under the lock and returns a core value, or a new
//       Python object itself.
//
// The docstring source `doc` is the text after the signature line that the
// generator writes ("name($self, a, b=0.01)\n--\n\n"), byte for byte.
//
// A second class over records (the array of paths, path_array_mirrors.cpp)
// consumes the same rows: for each row with a mirror it builds its own entry
// that matches and converts once (the row's parameters, some taken one per
// record, then its own; the signature under its own class name), borrows its
// records, costs them by row.work and runs row.call(record, values) in a loop
// over the records without the lock; names, parameters, defaults and text
// signatures come from the row, so nothing is written twice.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "python/kit/arguments.h"
#include "python/kit/array_forms.h"
#include "python/kit/borrow.h"
#include "python/kit/cost.h"
#include "python/kit/exceptions.h"
#include "python/kit/float_text.h"
#include "python/kit/numpy_access.h"
#include "python/kit/object.h"
#include "python/kit/results.h"

namespace trajex::py {

// How a result reaches Python: a list or number (List), a NumPy array
// (Array: (n, 2) for pairs), or an array of pairs that is (0, 0) when empty
// (PointArray, the coordinate properties' shape). None for an absent result
// in each.
enum class ResultForm { List, Array, PointArray };

// (The makers below are constexpr, not consteval: Clang 14 crashes on
// closures passed to a consteval function.)
template <class Ps, class Work, class Call, class Mi = NoMirror>
struct Method {
    const char* name;
    Borrow::Mode mode;
    Ps params;
    Work work;
    Call call;
    ResultForm out;
    const char* doc;
    Mi mirror;
};

template <class Ps, class Work, class Call, class Mi = NoMirror>
constexpr Method<Ps, Work, Call, Mi> method(const char* name, Borrow::Mode mode, Ps ps, Work work,
                                            Call call, ResultForm out, const char* doc, Mi mirror = {}) {
    return {name, mode, ps, work, call, out, doc, mirror};
}

template <class Get, class Work>
struct Property {
    const char* name;
    Get get;
    Work work;
    ResultForm out;
};

template <class Get, class Work>
constexpr Property<Get, Work> property(const char* name, Get get, Work work, ResultForm out) {
    return {name, get, work, out};
}

template <class Ps, class Make>
struct Function {
    const char* name;
    Ps params;
    Make make;
    const char* doc;
};

template <class Ps, class Make>
constexpr Function<Ps, Make> function(const char* name, Ps ps, Make make, const char* doc) {
    return {name, ps, make, doc};
}

template <const auto&... Rows>
struct RowList {};

// ---------------------------------------------------------------- generated parts

template <class... P>
Values<P...> values_of(const Params<P...>&);
template <class... P>
ParamNames<P...> names_of(const Params<P...>&);

template <const auto& Row>
using ValuesOf = decltype(values_of(Row.params));
template <const auto& Row>
using NamesOf = decltype(names_of(Row.params));

// What matching needs of a row, under the class name messages show (and the
// callable's name, when it is not the row's).
template <const char* Cls, const auto& Row>
constexpr Signature signature_of(const char* name = Row.name) {
    using N = NamesOf<Row>;
    return Signature{name, Cls, N::names.data(), N::count, N::required};
}

template <class T>
std::string default_text(const T& v) {
    if constexpr (std::is_same_v<T, std::nullopt_t>)
        return "None";
    else if constexpr (std::is_same_v<T, bool>)
        return v ? "True" : "False";
    else if constexpr (std::is_same_v<T, double>)
        return format_double(v, FloatSpelling::Python);
    else if constexpr (std::is_enum_v<T>)
        return "...";
    else
        return std::to_string(v);
}

// "name($self, a, b=0.01)\n--\n\n" (without "$self, " for a callable without
// one).
template <class... P>
std::string text_signature(const char* name, bool self, const Params<P...>& list) {
    // appends only: GCC 12 warns (wrongly) about the copies of string sums here
    std::string out = name;
    out += self ? "($self" : "(";
    bool first = !self;
    std::apply(
        [&](const P&... row) {
            const auto one = [&](const auto& r) {
                using R = std::remove_cvref_t<decltype(r)>;
                if constexpr (R::visible) {
                    out += first ? "" : ", ";
                    first = false;
                    out += R::name;
                    if constexpr (!R::required) {
                        out += '=';
                        out += default_text(r.fallback);
                    }
                }
            };
            (one(row), ...);
        },
        list.rows);
    out += ")\n--\n\n";
    return out;
}

// The docstring of a row: its text signature and its doc text; built once.
template <const auto& Row, bool Self>
const char* doc_of() {
    static const std::string doc = [] {
        std::string text = text_signature(Row.name, Self, Row.params);
        text += Row.doc;
        return text;
    }();
    return doc.c_str();
}

template <ResultForm O, class T>
PyObject* deliver(T&& r, Borrow* borrow) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, PyObject*>) {
        return r;
    } else if constexpr (std::is_pointer_v<U> || is_optional<U>) {
        if (!r) Py_RETURN_NONE;
        return deliver<O>(std::move(*r), borrow);
    } else if constexpr (O == ResultForm::List) {
        return to_python(std::forward<T>(r));
    } else if constexpr (O == ResultForm::Array) {
        return to_array(r, borrow);
    } else {
        return vec2_to_pyarray2(r, borrow);
    }
}

template <const char* Cls, const auto& Row>
PyObject* method_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    static constexpr Signature sig = signature_of<Cls, Row>();
    return guarded([&]() -> PyObject* {
        Slots slots;
        if (!slots.match(sig, args, static_cast<size_t>(nargsf), kwnames)) return nullptr;
        Borrow borrow = borrow_path(self, Row.mode);
        if (!borrow) return nullptr;
        ValuesOf<Row> values;
        if (!convert_all(Row.params, slots, values)) return nullptr;
        if constexpr (Row.mode == Borrow::Exclusive) {
            // a change of the record keeps the lock: nobody else may see it half done
            return deliver<Row.out>(Row.call(borrow.record(), values), &borrow);
        } else {
            const Path2D& path = borrow.record();
            return deliver<Row.out>(
                borrow.unlocked(Row.work(path, values), [&] { return Row.call(path, values); }),
                &borrow);
        }
    });
}

template <const auto& Row>
PyObject* property_entry(PyObject* self, void*) {
    Borrow borrow = borrow_path(self, Borrow::Shared);
    if (!borrow) return nullptr;
    return guarded([&]() -> PyObject* {
        const Path2D& path = borrow.record();
        if constexpr (std::is_reference_v<decltype(Row.get(path))>) {
            const auto* v = borrow.unlocked(Row.work(path), [&] { return &Row.get(path); });
            return deliver<Row.out>(*v, &borrow);
        } else {
            return deliver<Row.out>(borrow.unlocked(Row.work(path), [&] { return Row.get(path); }),
                                    &borrow);
        }
    });
}

template <const char* Cls, const auto& Row>
PyObject* static_entry(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    static constexpr Signature sig = signature_of<Cls, Row>();
    return guarded([&]() -> PyObject* {
        Slots slots;
        ValuesOf<Row> values;
        if (!slots.match(sig, args, static_cast<size_t>(nargsf), kwnames) ||
            !convert_all(Row.params, slots, values))
            return nullptr;
        return deliver<ResultForm::List>(Row.make(values), nullptr);
    });
}

inline constexpr char new_name[] = "__new__";

template <const char* Cls, const auto& Row>
PyObject* constructor_entry(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    static constexpr Signature sig = signature_of<Cls, Row>(new_name);
    return guarded([&]() -> PyObject* {
        Slots slots;
        ValuesOf<Row> values;
        if (!slots.match_tuple(sig, args, kwargs) || !convert_all(Row.params, slots, values))
            return nullptr;
        return deliver<ResultForm::List>(Row.make(values), nullptr);
    });
}

template <class F>
PyCFunction as_cfunction(F* f) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

}  // namespace trajex::py
