// Arguments: a callable's parameters by name, matching of positional and
// keyword arguments to them, and conversion of each into its C++ type.
//
//   Param<"name", T>     one parameter of C++ type T, required, or with a
//                        default that must be a T (or None for an optional
//                        T): param<"epsilon", double>(defaults::epsilon).
//   Values<P...>         the converted values of a parameter list; at<"name">
//                        reads one by name, so a core call binds its
//                        arguments by name and type, never by row position.
//   Context<"name", F>   a value that no caller passes: F() under the
//                        interpreter lock, after the parameters (the LAPACK
//                        routines, say), for a core call that then runs
//                        without the lock.
//   Signature            what matching needs: names, count, required count,
//                        and the "Class.name()" that messages show.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/options.h"
#include "core/path/path.h"
#include "python/kit/convert.h"

namespace trajex::py {

// Wraps a failed conversion of parameter `name` into the argument error.
void prefix_argument_error(const char* name);

// ---------------------------------------------------------------- matching

// The most parameters any callable has: the size of the matched slot array.
constexpr size_t max_params = 10;

struct Signature {
    const char* name;  // as messages show it: method name or "__new__"
    const char* cls;
    const char* const* names;
    size_t count;
    size_t required;  // the leading parameters without a default
};

// Fills out[0..count) with borrowed references (nullptr: not passed).
// kwvalues holds the values of kwnames, in order. False with a TypeError set.
bool match_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames, PyObject* const* kwvalues, PyObject** out);

// The matched arguments of one call, by slot.
struct Slots {
    PyObject* items[max_params] = {};
    bool match(const Signature& sig, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
        const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
        return match_arguments(sig, args, nargs, kwnames, args + nargs, items);
    }
    // Constructors arrive through tp_new with a tuple and a dict.
    bool match_tuple(const Signature& sig, PyObject* args, PyObject* kwargs);
};

// ---------------------------------------------------------------- parameters

// A name as a template argument.
template <size_t N>
struct Name {
    char text[N]{};
    consteval Name(const char (&s)[N]) {
        for (size_t i = 0; i < N; ++i) text[i] = s[i];
    }
};

template <size_t N, size_t M>
consteval bool same_name(const Name<N>& a, const Name<M>& b) {
    if constexpr (N != M) {
        return false;
    } else {
        for (size_t i = 0; i < N; ++i)
            if (a.text[i] != b.text[i]) return false;
        return true;
    }
}

struct Required {};

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <Name N, class T, class D = Required>
struct Param {
    using type = T;
    static constexpr auto key = N;
    static constexpr const char* name = N.text;
    static constexpr bool visible = true;
    static constexpr bool required = std::is_same_v<D, Required>;
    [[no_unique_address]] D fallback;
};

// A required parameter.
template <Name N, class T>
consteval Param<N, T> param() {
    return {};
}

// A parameter with a default, which must be of its type (None for optionals).
template <Name N, class T, class U>
    requires std::same_as<U, T> || (is_optional<T> && std::same_as<U, std::nullopt_t>)
consteval Param<N, T, U> param(U fallback) {
    return {fallback};
}

template <Name N, auto Make>
struct Context {
    using type = decltype(Make());
    static type make() { return Make(); }
    static constexpr auto key = N;
    static constexpr const char* name = N.text;
    static constexpr bool visible = false;
    static constexpr bool required = false;
};

template <Name N, auto Make>
consteval Context<N, Make> context() {
    return {};
}

// A parameter list: the rows' defaults and, from them, the values' types.
template <class... P>
struct Params {
    std::tuple<P...> rows;
    static constexpr size_t visible = (size_t{P::visible} + ... + 0);
    static_assert(visible <= max_params, "more parameters than argument slots");
};

template <class... P>
consteval Params<P...> params(P... p) {
    return {{p...}};
}

template <class... P>
struct Values {
    std::tuple<typename P::type...> items;
};

template <Name N, class... P>
consteval size_t index_of() {
    size_t i = 0, found = sizeof...(P);
    ((same_name(P::key, N) ? (found = i, ++i) : ++i), ...);
    return found;
}

// The value of parameter N; a name the list does not have fails to compile.
template <Name N, class... P>
auto& at(Values<P...>& v) {
    constexpr size_t i = index_of<N, P...>();
    static_assert(i < sizeof...(P), "no parameter of this name");
    return std::get<i>(v.items);
}

// The names of the visible parameters, and how many lead without a default.
template <class... P>
struct ParamNames {
    static constexpr size_t count = Params<P...>::visible;
    static constexpr auto names = [] {
        std::array<const char*, count + 1> out{};
        size_t i = 0;
        ((P::visible ? (out[i++] = P::name, 0) : 0), ...);
        return out;
    }();
    static constexpr size_t required = [] {
        constexpr bool visible[] = {P::visible..., false};
        constexpr bool needed[] = {P::required..., false};
        size_t n = 0;
        bool optional_seen = false;
        for (size_t i = 0; i < sizeof...(P); ++i) {
            if (!visible[i]) continue;
            if (needed[i] && optional_seen) throw "a required parameter follows an optional one";
            if (needed[i]) ++n;
            optional_seen = optional_seen || !needed[i];
        }
        return n;
    }();
};

namespace detail {

template <class P>
bool get_one(const P& row, PyObject*& slot, typename P::type& out) {
    if constexpr (!P::visible) {
        out = P::make();
        return true;
    } else {
        if (slot == nullptr) {
            if constexpr (P::required)
                return false;  // matching rejected a missing required argument already
            else
                out = row.fallback;
            return true;
        }
        if (convert(slot, out)) return true;
        prefix_argument_error(P::name);
        return false;
    }
}

}  // namespace detail

// Converts every parameter in list order (its default when not passed, a
// context value from its maker); false with the error set at the first that
// fails.
template <class... P>
bool convert_all(const Params<P...>& list, Slots& slots, Values<P...>& values) {
    size_t slot = 0;
    return std::apply(
        [&](const P&... row) {
            return [&]<size_t... I>(std::index_sequence<I...>) {
                return (detail::get_one(row, slots.items[P::visible ? slot++ : max_params - 1],
                                        std::get<I>(values.items)) &&
                        ...);
            }(std::index_sequence_for<P...>{});
        },
        list.rows);
}

}  // namespace trajex::py
