// Argument tables of the path array's callables: a name and a default per
// parameter, matched by the binding's match_arguments and converted one slot
// at a time. (The array keeps its own table until its entries are generated
// from Path2D's rows; see rows.h.)
//
//   ARRAY_SIGNATURE(var, name, params)
//                  the constexpr ArraySignature `var` of callable `name` over
//                  the Param table `params`.
//   Arguments      the matched slots of one call; get(i, value) converts
//                  slot i (its default when not passed) and prefixes a
//                  conversion error with the parameter's name.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "core/errors.h"
#include "core/options.h"
#include "python/arguments.h"

namespace trajex::py::array_args {

// What a parameter is when the caller leaves it out.
struct Default {
    enum class Kind : uint8_t { Required, None, Number, Interpolation, ElasticBand };
    Kind kind = Kind::Required;
    double number = 0.0;
    InterpolationMethod interpolation{};
    ElasticBandMethod elastic_band{};

    constexpr Default() = default;
    constexpr Default(std::nullopt_t) : kind(Kind::None) {}
    constexpr Default(double v) : kind(Kind::Number), number(v) {}
    constexpr Default(InterpolationMethod v) : kind(Kind::Interpolation), interpolation(v) {}
    constexpr Default(ElasticBandMethod v) : kind(Kind::ElasticBand), elastic_band(v) {}
};

struct Param {
    const char* name;
    Default fallback{};
};

struct ArraySignature {
    Signature sig;
    const Param* params;
};

template <size_t N>
consteval std::array<const char*, N> names_of(const Param (&params)[N]) {
    static_assert(N <= max_params, "more parameters than argument slots");
    std::array<const char*, N> names{};
    for (size_t i = 0; i < N; ++i) names[i] = params[i].name;
    return names;
}

template <size_t N>
consteval size_t required_of(const Param (&params)[N]) {
    size_t n = 0;
    while (n < N && params[n].fallback.kind == Default::Kind::Required) ++n;
    for (size_t i = n; i < N; ++i)
        if (params[i].fallback.kind == Default::Kind::Required) throw "a required parameter follows an optional one";
    return n;
}

#define ARRAY_SIGNATURE(var, callable, params)                                              \
    constexpr auto var##_names = ::trajex::py::array_args::names_of(params);               \
    constexpr ::trajex::py::array_args::ArraySignature var {                                \
        ::trajex::py::Signature{callable, cls, var##_names.data(), std::size(params),       \
                                ::trajex::py::array_args::required_of(params)},             \
        params                                                                              \
    }

inline void take_default(const Default& d, double& out) {
    TRAJEX_CHECK(d.kind == Default::Kind::Number, "parameter table: default is not a number");
    out = d.number;
}
inline void take_default(const Default& d, InterpolationMethod& out) {
    TRAJEX_CHECK(d.kind == Default::Kind::Interpolation, "parameter table: default is not an interpolation");
    out = d.interpolation;
}
inline void take_default(const Default& d, ElasticBandMethod& out) {
    TRAJEX_CHECK(d.kind == Default::Kind::ElasticBand, "parameter table: default is not an elastic band");
    out = d.elastic_band;
}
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
    explicit Arguments(const ArraySignature& s) : s_(s) {}
    bool match(PyObject* const* args, size_t nargsf, PyObject* kwnames) {
        return slots_.match(s_.sig, args, nargsf, kwnames);
    }
    bool match_tuple(PyObject* args, PyObject* kwargs) { return slots_.match_tuple(s_.sig, args, kwargs); }

    template <class T>
    bool get(size_t i, T& value) {
        if (slots_.items[i] == nullptr) {
            take_default(s_.params[i].fallback, value);
            return true;
        }
        if (convert(slots_.items[i], value)) return true;
        prefix_argument_error(s_.params[i].name);
        return false;
    }

private:
    const ArraySignature& s_;
    Slots slots_;
};

}  // namespace trajex::py::array_args
