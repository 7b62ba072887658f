// The binding kit: what every Python-visible callable of the module shares.
//
//   Param          one row of a callable's parameter table: {name, default}.
//   signature()    a callable's Signature (name, class, table), checked while
//                  compiling; match_arguments turns positional + keyword
//                  arguments into one slot per parameter, with the module's
//                  matching messages.
//   Arguments      the matched slots; get(i, value) converts slot i into value
//                  (the table's default when not passed) and applies the
//                  "argument '{name}': " prefix to a TypeError in one place.
//   convert()      one overload per argument kind.
//   to_python()    one overload per result kind; to_array() for NumPy results.
//   Borrow         the shared / exclusive borrow of a Path2D object (RAII);
//                  unlocked() runs core work without the interpreter lock.
//   guarded()      runs a body and turns core C++ exceptions into Python ones.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <type_traits>
#include <vector>

#include "core/errors.h"
#include "core/options.h"
#include "core/path.h"
#include "python/borrow.h"

namespace trajex::py {

// ---------------------------------------------------------------- objects

struct PathObject {
    PyObject_HEAD
    Path2D path;
    BorrowState borrow;
};

struct ResamplingMethodObject {
    PyObject_HEAD
    ResamplingMethod value;
};

struct EnumObject {
    PyObject_HEAD
    int value;
};

// Type objects, created once per process (see module.cpp).
extern PyTypeObject* path_type;
extern PyTypeObject* resampling_method_type;
extern PyTypeObject* by_number_points_type;
extern PyTypeObject* by_sampling_distance_type;
extern PyTypeObject* interpolation_method_type;
extern PyTypeObject* elastic_band_method_type;

PyTypeObject* create_path_type();
// Creates ResamplingMethod and its two variant classes.
PyTypeObject* create_resampling_method_type();
PyTypeObject* create_interpolation_method_type();
PyTypeObject* create_elastic_band_method_type();

// The canonical enumeration objects (borrowed references).
PyObject* interpolation_method_object(InterpolationMethod m);
PyObject* elastic_band_method_object(ElasticBandMethod m);

// New ResamplingMethod object of the variant class matching value.tag.
PyObject* new_resampling_method(const ResamplingMethod& value);

// ---------------------------------------------------------------- errors

// The qualified name of obj's type, or "<failed to extract type name>".
std::string type_name(PyObject* obj);

// "TypeName: message" of the pending Python error, which is cleared.
std::string take_error_text();

// Shortest text that reads back to the same double; exponent form below 1e-4
// and from 1e16 up. Python spells it as repr() does ("1e+16", "2.5e-05",
// "nan") for messages; Record as Path2D's repr shows its fields ("1e16",
// "2.5e-5", "NaN").
enum class FloatSpelling { Python, Record };
std::string format_double(double v, FloatSpelling spelling);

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

// ---------------------------------------------------------------- arguments

// What a parameter is when the caller leaves it out: nothing (required), None,
// or a value of the parameter's kind.
struct Default {
    enum class Kind : uint8_t { Required, None, Number, Flag, Interpolation, ElasticBand };
    Kind kind = Kind::Required;
    double number = 0.0;
    bool flag = false;
    InterpolationMethod interpolation{};
    ElasticBandMethod elastic_band{};

    constexpr Default() = default;
    constexpr Default(std::nullopt_t) : kind(Kind::None) {}
    constexpr Default(double v) : kind(Kind::Number), number(v) {}
    constexpr Default(bool v) : kind(Kind::Flag), flag(v) {}
    constexpr Default(InterpolationMethod v) : kind(Kind::Interpolation), interpolation(v) {}
    constexpr Default(ElasticBandMethod v) : kind(Kind::ElasticBand), elastic_band(v) {}
    constexpr bool required() const { return kind == Kind::Required; }
};

// One row of a callable's parameter table.
struct Param {
    const char* name;
    Default fallback{};
};

// The most parameters any callable has: the size of the matched slot array.
constexpr size_t max_params = 4;

struct Signature {
    const char* name;  // as messages show it: method name or "__new__"
    const char* cls;
    const Param* params;
    size_t count;
    size_t required;  // the leading parameters without a default
};

// A callable's signature from its parameter table, checked while compiling:
// at most max_params rows, and no required parameter after an optional one.
template <size_t N>
consteval Signature signature(const char* name, const char* cls, const Param (&params)[N]) {
    static_assert(N <= max_params, "more parameters than argument slots");
    size_t required = 0;
    while (required < N && params[required].fallback.required()) ++required;
    for (size_t i = required; i < N; ++i)
        if (params[i].fallback.required()) throw "a required parameter follows an optional one";
    return Signature{name, cls, params, N, required};
}

// Fills out[0..params) with borrowed references (nullptr: not passed).
// kwvalues holds the values of kwnames, in order. False with a TypeError set.
bool match_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames, PyObject* const* kwvalues, PyObject** out);

bool convert(PyObject* obj, double& out);
bool convert(PyObject* obj, uint64_t& out);
bool convert(PyObject* obj, bool& out);
bool convert(PyObject* obj, std::vector<double>& out);
bool convert(PyObject* obj, Vec2& out);
bool convert(PyObject* obj, std::vector<Vec2>& out);
// The constructor's points, already made into a record: a float64 (n, 2)
// array is read in one pass into points, x and y; anything else converts as
// std::vector<Vec2> and goes through from_points.
struct PathFromPoints {
    Path2D path;
};
bool convert(PyObject* obj, PathFromPoints& out);
bool convert(PyObject* obj, ResamplingMethod& out);
bool convert(PyObject* obj, InterpolationMethod& out);
bool convert(PyObject* obj, ElasticBandMethod& out);

template <class T>
bool convert(PyObject* obj, std::optional<T>& out) {
    if (obj == Py_None) {
        out.reset();
        return true;
    }
    T value{};
    if (!convert(obj, value)) return false;
    out = std::move(value);
    return true;
}

// Wraps a failed conversion of parameter `name` into the argument error.
void prefix_argument_error(const char* name);

// Sets out to a parameter's default; the table row must suit out's type.
void take_default(const Default& d, double& out);
void take_default(const Default& d, bool& out);
void take_default(const Default& d, InterpolationMethod& out);
void take_default(const Default& d, ElasticBandMethod& out);
template <class T>
void take_default(const Default& d, std::optional<T>& out) {
    TRAJEX_CHECK(d.kind == Default::Kind::None, "parameter table: default is not None");
    out.reset();
}
template <class T>
void take_default(const Default&, T&) {
    TRAJEX_CHECK(false, "parameter table: no default for a required parameter");
}

class Arguments {
public:
    Arguments(const Signature& sig) : sig_(sig) {}
    bool match(PyObject* const* args, size_t nargsf, PyObject* kwnames) {
        const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
        return match_arguments(sig_, args, nargs, kwnames, args + nargs, slots_);
    }
    bool match_tuple(PyObject* args, PyObject* kwargs);

    // Converts parameter i into value when it was passed; sets its default otherwise.
    template <class T>
    bool get(size_t i, T& value) {
        if (slots_[i] == nullptr) {
            take_default(sig_.params[i].fallback, value);
            return true;
        }
        if (convert(slots_[i], value)) return true;
        prefix_argument_error(sig_.params[i].name);
        return false;
    }

private:
    const Signature& sig_;
    PyObject* slots_[max_params] = {};
};

// ---------------------------------------------------------------- borrowing

class Borrow {
public:
    enum Mode { Shared, Exclusive };
    Borrow(PyObject* self, Mode mode)
        : obj_(reinterpret_cast<PathObject*>(self)),
          mode_(mode),
          held_(mode == Shared ? obj_->borrow.acquire_shared()
                               : obj_->borrow.acquire_exclusive()) {}
    ~Borrow() {
        if (!held_) return;
        if (mode_ == Shared)
            obj_->borrow.release_shared();
        else
            obj_->borrow.release_exclusive();
    }
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    explicit operator bool() const { return held_; }
    Path2D& path() { return obj_->path; }

    // body() without the interpreter lock when count items of unit_cost each
    // reach the threshold (see borrow.h); the borrow counts as detached
    // meanwhile.
    template <class Body>
    auto unlocked(size_t count, size_t unit_cost, Body&& body) -> decltype(body()) {
        const size_t work = saturating_mul(count, unit_cost);
        if (work < unlock_threshold) return body();
        obj_->borrow.detach();
        struct Attach {
            BorrowState& state;
            ~Attach() { state.attach(); }
        } attach{obj_->borrow};
        return run_unlocked(work, std::forward<Body>(body));
    }

private:
    PathObject* obj_;
    Mode mode_;
    bool held_;
};

// A method of Path2D: match, borrow, then body(borrow, arguments), where the
// body converts its arguments (while the borrow is held) and runs the core,
// through borrow.unlocked() where its work grows with the path. A body that
// needs no unlocking may take (Path2D&, Arguments&) instead.
template <class Body>
PyObject* path_method(PyObject* self, const Signature& sig, PyObject* const* args,
                      size_t nargsf, PyObject* kwnames, Borrow::Mode mode, Body&& body) {
    return guarded([&]() -> PyObject* {
        Arguments arguments(sig);
        if (!arguments.match(args, nargsf, kwnames)) return nullptr;
        Borrow borrow(self, mode);
        if (!borrow) return nullptr;
        if constexpr (std::is_invocable_v<Body, Borrow&, Arguments&>)
            return body(borrow, arguments);
        else
            return body(borrow.path(), arguments);
    });
}

// ---------------------------------------------------------------- pickling

// pickling.cpp: the module's functions (only the private trajex._restore that
// pickles name), and the special methods that the classes install.
extern PyMethodDef module_functions[];
PyObject* path_reduce(PyObject* self, PyObject*);
PyObject* path_reduce_ex(PyObject* self, PyObject* protocol);
PyObject* path_copy(PyObject* self, PyObject*);
PyObject* path_deepcopy(PyObject* self, PyObject* memo);
PyObject* option_reduce(PyObject* self, PyObject*);  // every option class

// ---------------------------------------------------------------- results

// A new list with one item per element, each made by item(element).
template <class Seq, class Item>
PyObject* to_list(const Seq& v, Item&& item) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(v.size()));
    if (!list) return nullptr;
    Py_ssize_t i = 0;
    for (const auto& element : v) {
        PyObject* obj = item(element);
        if (!obj) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, i++, obj);
    }
    return list;
}

PyObject* to_python(double v);
PyObject* to_python(uint64_t v);
PyObject* to_python(const std::vector<double>& v);
PyObject* to_python(const std::vector<size_t>& v);
PyObject* to_python(const std::vector<Vec2>& v);
PyObject* to_python(Path2D&& path);  // new Path2D object taking over the record

template <class T>
PyObject* to_python(std::optional<T>&& v) {
    if (!v) Py_RETURN_NONE;
    return to_python(std::move(*v));
}

// NumPy results (lazy access to NumPy's C interface, numpy_access.cpp).
// Given the borrow of the path that holds v, a large copy runs without the
// interpreter lock.
PyObject* to_array(const std::vector<double>& v, Borrow* borrow = nullptr);
PyObject* vec2_to_pyarray2(const std::vector<Vec2>& v, Borrow* borrow = nullptr);  // (0, 0) when empty
PyObject* to_array(const std::vector<Vec2>& v, Borrow* borrow = nullptr);  // (n, 2), also for n = 0

// ---------------------------------------------------------------- one-call methods

// Converts each argument in table order into its slot of `values` (the
// table's default when not passed); false with the error set at the first
// that fails.
template <class Tuple, size_t... I>
bool get_all(Arguments& a, Tuple& values, std::index_sequence<I...>) {
    return (a.get(I, std::get<I>(values)) && ...);
}

// A method that is one core call, core(path, arguments...): the arguments are
// converted to core's parameter types, one per table row in order; the call
// runs through borrow.unlocked() (its work: unit_cost per point of the path)
// and its result goes through to_python.
template <class R, class... P>
PyObject* core_method(PyObject* self, const Signature& sig, PyObject* const* args,
                      size_t nargsf, PyObject* kwnames, size_t unit_cost,
                      R (*core)(const Path2D&, P...)) {
    return path_method(self, sig, args, nargsf, kwnames, Borrow::Shared,
                       [&](Borrow& b, Arguments& a) -> PyObject* {
                           std::tuple<std::decay_t<P>...> values;
                           if (!get_all(a, values, std::index_sequence_for<P...>{})) return nullptr;
                           const Path2D& path = b.path();
                           return to_python(b.unlocked(path.size(), unit_cost, [&] {
                               return std::apply([&](const auto&... v) { return core(path, v...); },
                                                 values);
                           }));
                       });
}

}  // namespace trajex::py
