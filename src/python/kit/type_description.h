// A class described once, and made from its description by make_type<D>().
//
// A description is a struct D:
//   name         the class name that messages show ("Path2D"), a char array
//   qualified    tp_name, "trajex." + name: classes pickle by name
//   Layout       the object layout; flags, the type flags
//   constructor  (optional) a function row (rows.h): tp_new matches and
//                converts its parameters, and the class docstring is its
//                text signature and doc. Without one, calling the class
//                raises "No constructor defined for <name>" and the class
//                has no docstring.
//   Methods      RowList of the callables in the order the class lists
//                them: method and function rows (rows.h), bound rows and
//                entries (below), or a fragment that appends a list made in
//                another file (the array's mirrors). Pickling and copying
//                are entries here too (__reduce__, __copy__, ...).
//   Properties   RowList of property rows (rows.h) and getters (below).
//   slots()      (optional) every other slot: dealloc, repr, comparisons,
//                the sequence protocol.
//   finish(type) (optional) what the class needs once made (its members,
//                __match_args__); false with the error set.
// Text signatures are generated from the parameters in every case.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <type_traits>
#include <vector>

#include "python/kit/rows.h"

namespace trajex::py {

// ---------------------------------------------------------------- row kinds beyond rows.h

// A method whose body borrows and converts what it needs itself:
// body(self, values) after its parameters are matched and converted.
template <class Ps, class Body>
struct Bound {
    const char* name;
    Ps params;
    Body body;
    const char* doc;
};
template <class Ps, class Body>
constexpr Bound<Ps, Body> bound(const char* name, Ps ps, Body body, const char* doc) {
    return {name, ps, body, doc};
}

// A callable that takes its arguments the way CPython hands them: self
// only, exactly one argument, or positional ones (fast); static or not.
using FastFunction = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t);
struct Entry {
    const char* name;
    PyCFunction plain;  // no arguments, or one
    FastFunction fast;  // positional arguments
    int flags;
    const char* params;  // the parameters as the text signature shows them
    const char* doc;     // nullptr: no docstring (special methods)
};
// self only
constexpr Entry no_args(const char* name, PyCFunction f, const char* doc = nullptr) {
    return {name, f, nullptr, METH_NOARGS, "", doc};
}
// exactly one argument, named param
constexpr Entry one_arg(const char* name, const char* param, PyCFunction f, const char* doc = nullptr) {
    return {name, f, nullptr, METH_O, param, doc};
}
constexpr Entry static_one_arg(const char* name, const char* param, PyCFunction f, const char* doc) {
    return {name, f, nullptr, METH_O | METH_STATIC, param, doc};
}
// positional arguments only, checked by f; a module function
constexpr Entry positional(const char* name, const char* params, FastFunction f, const char* doc) {
    return {name, nullptr, f, METH_FASTCALL, params, doc};
}

// A list of methods made in another file, appended where it stands.
struct Fragment {
    void (*append)(std::vector<PyMethodDef>& defs);
};

// A plain read-only attribute.
struct Getter {
    const char* name;
    getter get;
    const char* doc;
};

// ---------------------------------------------------------------- entries

template <class Ps, class Body>
void bound_kind(const Bound<Ps, Body>&);
template <class R>
concept BoundRow = requires(const R& r) { bound_kind(r); };
template <class Ps, class Work, class Call, class Mi>
void method_kind(const Method<Ps, Work, Call, Mi>&);
template <class R>
concept MethodRow = requires(const R& r) { method_kind(r); };
template <class Ps, class Make>
void function_kind(const Function<Ps, Make>&);
template <class R>
concept FunctionRow = requires(const R& r) { function_kind(r); };

template <const char* Cls, const auto& Row>
PyObject* bound_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    static constexpr Signature sig = signature_of<Cls, Row>();
    return guarded([&]() -> PyObject* {
        Slots slots;
        ValuesOf<Row> values;
        if (!slots.match(sig, args, static_cast<size_t>(nargsf), kwnames) ||
            !convert_all(Row.params, slots, values))
            return nullptr;
        return Row.body(self, values);
    });
}

// "name($self, params)\n--\n\n" + doc (without "$self" for a static one).
inline std::string entry_doc(const Entry& e) {
    const bool self = !(e.flags & (METH_STATIC | METH_FASTCALL));
    std::string text = e.name;
    text += self ? "($self" : "(";
    if (*e.params) {
        if (self) text += ", ";
        text += e.params;
    }
    text += ")\n--\n\n";
    text += e.doc;
    return text;
}

template <const auto& E>
const char* doc_of_entry() {
    if (!E.doc) return nullptr;
    static const std::string doc = entry_doc(E);
    return doc.c_str();
}

template <class T>
inline constexpr bool is_row_list = false;
template <const auto&... Rows>
inline constexpr bool is_row_list<RowList<Rows...>> = true;

template <const char* Cls, const auto& Row>
void append_method(std::vector<PyMethodDef>& defs);
template <const char* Cls, const auto&... Rows>
void append_methods(std::vector<PyMethodDef>& defs, RowList<Rows...>) {
    (append_method<Cls, Rows>(defs), ...);
}

// The method table entries of one row, appended to defs; a list of rows
// (a class's rows file lists them) stands for its rows.
template <const char* Cls, const auto& Row>
void append_method(std::vector<PyMethodDef>& defs) {
    using R = std::remove_cvref_t<decltype(Row)>;
    constexpr int matched = METH_FASTCALL | METH_KEYWORDS;
    if constexpr (is_row_list<R>) {
        append_methods<Cls>(defs, R{});
    } else if constexpr (MethodRow<R>) {
        defs.push_back({Row.name, as_cfunction(method_entry<Cls, Row>), matched, doc_of<Row, true>()});
    } else if constexpr (FunctionRow<R>) {
        defs.push_back({Row.name, as_cfunction(static_entry<Cls, Row>), matched | METH_STATIC,
                        doc_of<Row, false>()});
    } else if constexpr (BoundRow<R>) {
        defs.push_back({Row.name, as_cfunction(bound_entry<Cls, Row>), matched, doc_of<Row, true>()});
    } else if constexpr (std::is_same_v<R, Entry>) {
        defs.push_back({Row.name, (Row.flags & METH_FASTCALL) ? as_cfunction(Row.fast) : Row.plain, Row.flags, doc_of_entry<Row>()});
    } else if constexpr (std::is_same_v<R, Fragment>) {
        Row.append(defs);
    } else {
        // a kind of row a class file defines itself (the array's mirrors)
        defs.push_back(R::template def<Cls, Row>());
    }
}

template <const char* Cls, class List>
std::vector<PyMethodDef> method_defs() {
    std::vector<PyMethodDef> defs;
    append_methods<Cls>(defs, List{});
    defs.push_back({nullptr, nullptr, 0, nullptr});
    return defs;
}

template <const auto& Row>
void append_getset(std::vector<PyGetSetDef>& defs);
template <const auto&... Rows>
void append_getsets(std::vector<PyGetSetDef>& defs, RowList<Rows...>) {
    (append_getset<Rows>(defs), ...);
}
template <const auto& Row>
void append_getset(std::vector<PyGetSetDef>& defs) {
    using R = std::remove_cvref_t<decltype(Row)>;
    if constexpr (is_row_list<R>)
        append_getsets(defs, R{});
    else if constexpr (std::is_same_v<R, Getter>)
        defs.push_back({Row.name, Row.get, nullptr, Row.doc, nullptr});
    else
        defs.push_back({Row.name, property_entry<Row>, nullptr, nullptr, nullptr});
}

template <class List>
std::vector<PyGetSetDef> getset_defs() {
    std::vector<PyGetSetDef> defs;
    append_getsets(defs, List{});
    defs.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
    return defs;
}

// tp_new of a class without a constructor.
PyObject* refuse_new(PyTypeObject* type, PyObject*, PyObject*);

template <class D>
concept Constructed = requires { D::constructor; };
template <class D>
concept HasSlots = requires { D::slots(); };
template <class D>
concept Finished = requires(PyTypeObject* t) { D::finish(t); };

// The class D describes, made once per call (as PyType_FromSpec does); base,
// if given, is its one base class. Null with the error set.
template <class D>
PyTypeObject* make_type(PyTypeObject* base = nullptr) {
    static std::vector<PyMethodDef> methods = method_defs<D::name, typename D::Methods>();
    static std::vector<PyGetSetDef> getset = getset_defs<typename D::Properties>();
    static std::vector<PyType_Slot> slots = [] {
        std::vector<PyType_Slot> s;
        if constexpr (HasSlots<D>) s = D::slots();
        if constexpr (Constructed<D>) {
            s.push_back({Py_tp_new, reinterpret_cast<void*>(constructor_entry<D::name, D::constructor>)});
            s.push_back({Py_tp_doc, const_cast<char*>(doc_of<D::constructor, false>())});
        } else {
            s.push_back({Py_tp_new, reinterpret_cast<void*>(refuse_new)});
        }
        s.push_back({Py_tp_methods, methods.data()});
        s.push_back({Py_tp_getset, getset.data()});
        s.push_back({0, nullptr});
        return s;
    }();
    static PyType_Spec spec = {D::qualified, static_cast<int>(sizeof(typename D::Layout)), 0, D::flags,
                               slots.data()};
    PyObject* bases = base ? PyTuple_Pack(1, reinterpret_cast<PyObject*>(base)) : nullptr;
    if (base && !bases) return nullptr;
    auto* type = reinterpret_cast<PyTypeObject*>(PyType_FromSpecWithBases(&spec, bases));
    Py_XDECREF(bases);
    if constexpr (Finished<D>) {
        if (type && !D::finish(type)) Py_CLEAR(type);
    }
    return type;
}

}  // namespace trajex::py
