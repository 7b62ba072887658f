// Lanes of doubles for the loops that fit circles and solve the banded QPs.
//
//   Pair         two doubles that add, subtract, multiply and divide lane by
//                lane, also with a double on either side (acting on both
//                lanes). With GCC or Clang it is a vector extension type (one
//                SSE2 or NEON register); built with TRAJEX_PORTABLE, or by
//                another compiler, it is a plain struct of two doubles. Both
//                give the same bits: each lane sees the same IEEE operations
//                in the same order (the library builds without contraction
//                into fused multiply-adds).
//   lane(v, k), set_lane(v, k, x), splat<V>(x), vmax, vmin, vabs
//                the same for double (one lane) and Pair (two), so code
//                templated on the lane type runs one problem or two side by
//                side. vmax(a, b) is a > b ? a : b lane by lane (b when either
//                is NaN), vmin likewise.
//   Mask, pick   comparisons of Pairs (<, >, >=, ==, !=) give a Mask, lane
//                by lane, and masks combine with & and |; pick(m, a, b) is a
//                where m holds and b elsewhere.
//   load_pair(p) two consecutive doubles (any alignment).
//   Quad         four lanes as two Pairs; load and store take four
//                consecutive doubles (any alignment).
//   lane_sum(q)  the four lanes added in one fixed order, (0 + 1) + (2 + 3).
//   Wide         four lanes for the nearest-segment scan: one AVX2 register
//                in a TRAJEX_WIDE_VECTORS clone, two SSE2 or NEON ones
//                elsewhere, same bits; Pair in the portable build. Its
//                functions (lane, vmax, vmin, pick) are TRAJEX_LANES_INLINE,
//                and only such functions may take or return a Wide: a call
//                that passes a 32-byte vector by value is an error for Clang
//                outside the AVX2 clone, and GCC warns of its ABI.
//   lane_count<V>
//                the doubles in a lane type: 1 for double, 2 for Pair, 4 for Wide.
//   four_lane_sum(n, term)
//                the sum of term(i) over i < n, run in four interleaved lanes
//                (consecutive additions do not wait on each other); the
//                remainder of n / 4 goes to lane 0, the lanes are added as
//                lane_sum does. Same bits on every build.
//   TRAJEX_WIDE_VECTORS
//                function attribute: an AVX2 clone beside the default one,
//                picked when the module loads (an ifunc, so GCC or Clang on
//                x86-64 with glibc only); empty everywhere else and in the
//                portable build. The clones give the same bits.
#pragma once

#include <cstddef>
#include <cstring>

#if !defined(TRAJEX_PORTABLE) && (defined(__GNUC__) || defined(__clang__))
#define TRAJEX_VECTOR_EXTENSIONS 1
#else
#define TRAJEX_VECTOR_EXTENSIONS 0
#endif

// target_clones resolves through an ifunc: glibc's loader has them, musl's
// and other platforms' do not.
#if TRAJEX_VECTOR_EXTENSIONS && defined(__x86_64__) && defined(__ELF__) && defined(__GLIBC__) && \
    defined(__has_attribute)
#if __has_attribute(target_clones)
#define TRAJEX_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef TRAJEX_WIDE_VECTORS
#define TRAJEX_WIDE_VECTORS
#endif

namespace trajex {

#if TRAJEX_VECTOR_EXTENSIONS

using Pair = double __attribute__((vector_size(2 * sizeof(double))));

inline double lane(Pair v, size_t k) { return v[k]; }
inline void set_lane(Pair& v, size_t k, double x) { v[k] = x; }
inline Pair vmax(Pair a, Pair b) { return a > b ? a : b; }
inline Pair vmin(Pair a, Pair b) { return a < b ? a : b; }

using Mask = decltype(Pair{} < Pair{});
inline Pair pick(Mask m, Pair a, Pair b) { return m ? a : b; }

#else

struct Pair {
    double v[2];
    double operator[](size_t k) const { return v[k]; }
};

inline double lane(Pair p, size_t k) { return p.v[k]; }
inline void set_lane(Pair& p, size_t k, double x) { p.v[k] = x; }
inline Pair operator+(Pair a, Pair b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1]}}; }
inline Pair operator-(Pair a, Pair b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1]}}; }
inline Pair operator*(Pair a, Pair b) { return {{a.v[0] * b.v[0], a.v[1] * b.v[1]}}; }
inline Pair operator/(Pair a, Pair b) { return {{a.v[0] / b.v[0], a.v[1] / b.v[1]}}; }
inline Pair operator-(Pair a) { return {{-a.v[0], -a.v[1]}}; }
inline Pair operator+(Pair a, double b) { return {{a.v[0] + b, a.v[1] + b}}; }
inline Pair operator-(Pair a, double b) { return {{a.v[0] - b, a.v[1] - b}}; }
inline Pair operator*(Pair a, double b) { return {{a.v[0] * b, a.v[1] * b}}; }
inline Pair operator+(double a, Pair b) { return {{a + b.v[0], a + b.v[1]}}; }
inline Pair operator-(double a, Pair b) { return {{a - b.v[0], a - b.v[1]}}; }
inline Pair operator*(double a, Pair b) { return {{a * b.v[0], a * b.v[1]}}; }
inline Pair operator/(double a, Pair b) { return {{a / b.v[0], a / b.v[1]}}; }
inline Pair& operator+=(Pair& a, Pair b) { return a = a + b; }
inline Pair vmax(Pair a, Pair b) {
    return {{a.v[0] > b.v[0] ? a.v[0] : b.v[0], a.v[1] > b.v[1] ? a.v[1] : b.v[1]}};
}
inline Pair vmin(Pair a, Pair b) {
    return {{a.v[0] < b.v[0] ? a.v[0] : b.v[0], a.v[1] < b.v[1] ? a.v[1] : b.v[1]}};
}

struct Mask {
    bool v[2];
};
inline Mask operator<(Pair a, Pair b) { return {{a.v[0] < b.v[0], a.v[1] < b.v[1]}}; }
inline Mask operator>=(Pair a, Pair b) { return {{a.v[0] >= b.v[0], a.v[1] >= b.v[1]}}; }
inline Mask operator>(Pair a, Pair b) { return {{a.v[0] > b.v[0], a.v[1] > b.v[1]}}; }
inline Mask operator==(Pair a, Pair b) { return {{a.v[0] == b.v[0], a.v[1] == b.v[1]}}; }
inline Mask operator!=(Pair a, Pair b) { return {{a.v[0] != b.v[0], a.v[1] != b.v[1]}}; }
inline Mask operator&(Mask a, Mask b) { return {{a.v[0] && b.v[0], a.v[1] && b.v[1]}}; }
inline Mask operator|(Mask a, Mask b) { return {{a.v[0] || b.v[0], a.v[1] || b.v[1]}}; }
inline Pair pick(Mask m, Pair a, Pair b) { return {{m.v[0] ? a.v[0] : b.v[0], m.v[1] ? a.v[1] : b.v[1]}}; }

#endif

inline double lane(double v, size_t) { return v; }
inline void set_lane(double& v, size_t, double x) { v = x; }
inline double vmax(double a, double b) { return a > b ? a : b; }
inline double vmin(double a, double b) { return a < b ? a : b; }

template <class V>
constexpr size_t lane_count = sizeof(V) / sizeof(double);

#if TRAJEX_VECTOR_EXTENSIONS
// No function that takes or returns a Wide is ever called as such: the
// warning about their ABI does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
using Wide = double __attribute__((vector_size(4 * sizeof(double))));
#define TRAJEX_LANES_INLINE [[gnu::always_inline]] inline
TRAJEX_LANES_INLINE double lane(Wide v, size_t k) { return v[k]; }
TRAJEX_LANES_INLINE Wide vmax(Wide a, Wide b) { return a > b ? a : b; }
TRAJEX_LANES_INLINE Wide vmin(Wide a, Wide b) { return a < b ? a : b; }
using WideMask = decltype(Wide{} < Wide{});
TRAJEX_LANES_INLINE Wide pick(WideMask m, Wide a, Wide b) { return m ? a : b; }
#pragma GCC diagnostic pop
#else
using Wide = Pair;
#define TRAJEX_LANES_INLINE inline
#endif

template <class V>
V splat(double x) {
    return V{} + x;
}

template <class V>
V vabs(V a) {
    return vmax(a, -a);
}

inline Pair load_pair(const double* p) {
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

struct Quad {
    Pair lo, hi;
};

inline Quad load(const double* p) {
    Quad q;
    std::memcpy(&q.lo, p, sizeof q.lo);
    std::memcpy(&q.hi, p + 2, sizeof q.hi);
    return q;
}

inline void store(double* p, const Quad& q) {
    std::memcpy(p, &q.lo, sizeof q.lo);
    std::memcpy(p + 2, &q.hi, sizeof q.hi);
}

inline Quad operator*(const Quad& a, const Quad& b) { return {a.lo * b.lo, a.hi * b.hi}; }
inline Quad operator*(double f, const Quad& a) { return {f * a.lo, f * a.hi}; }
inline Quad operator-(const Quad& a, const Quad& b) { return {a.lo - b.lo, a.hi - b.hi}; }
inline Quad& operator+=(Quad& a, const Quad& b) {
    a.lo += b.lo;
    a.hi += b.hi;
    return a;
}

inline double lane_sum(const Quad& q) {
    return (lane(q.lo, 0) + lane(q.lo, 1)) + (lane(q.hi, 0) + lane(q.hi, 1));
}

template <class Term>
double four_lane_sum(size_t n, Term&& term) {
    double s[4] = {};
    const size_t n4 = n - n % 4;
    for (size_t i = 0; i < n4; i += 4)
        for (size_t k = 0; k < 4; ++k) s[k] += term(i + k);
    for (size_t i = n4; i < n; ++i) s[0] += term(i);
    return (s[0] + s[1]) + (s[2] + s[3]);
}

}  // namespace trajex
