// What every harness shares: turning the fuzzer's bytes into paths and
// parameters, and the invariants that a call must keep whatever it is given.
//
//   Input            reads the bytes front to back; once they run out every
//                    read gives zero, so any input is a valid one.
//   Input::number()  a double: mostly the hostile ones (NaN, infinities,
//                    subnormals, 1e308, signed zeros), else small integers,
//                    else the raw 8 bytes.
//   Input::path(max) up to `max` points; each point is new, a repeat of the
//                    last one, or the collinear continuation of the last two.
//   Input::series(path, count)
//                    `count` value series of one value per point, attached.
//   expect(cond, what)
//                    an invariant: prints `what` and aborts when it fails, so
//                    that libFuzzer keeps the input as a crash.
//   refusal_only(call)
//                    runs call(); the errors a caller may cause (errors.h:
//                    Refusal, OutOfRange, SeriesLengthMismatch, and running
//                    out of memory) come back as true, an InternalError or
//                    anything else aborts.
//   same_record(a, b)
//                    points, x, y, published caches and series equal bit for
//                    bit (NaN payloads and signed zeros included).
//   check_record(p)  the record's own invariants: x and y one per point and
//                    equal to the points' columns, every series one value
//                    per point, every published cache of its documented size.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/errors.h"
#include "core/path/associated.h"
#include "core/path/path.h"

namespace trajex::fuzz {

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "invariant failed at %s:%d: %s\n", file, line, what);
    std::abort();
}

#define expect(cond, what)                                        \
    do {                                                          \
        if (!(cond)) ::trajex::fuzz::fail((what), __FILE__, __LINE__); \
    } while (0)

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return pos_ >= size_; }
    // Bytes read so far.
    size_t used() const { return pos_; }

    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    uint16_t u16() { return static_cast<uint16_t>(byte() | byte() << 8); }

    uint64_t u64() {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= uint64_t{byte()} << (8 * i);
        return v;
    }

    // A count in [0, max].
    size_t below(size_t max) { return max == 0 ? 0 : u16() % (max + 1); }

    double number() {
        static constexpr double special[] = {
            std::numeric_limits<double>::quiet_NaN(),
            std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(),
            0.0,
            -0.0,
            std::numeric_limits<double>::denorm_min(),
            -std::numeric_limits<double>::denorm_min(),
            std::numeric_limits<double>::min(),
            1e308,
            -1e308,
            std::numeric_limits<double>::max(),
            std::numeric_limits<double>::lowest(),
            1e-300,
            1e154,  // its square is near the largest double
            std::numeric_limits<double>::epsilon(),
            0.5,
        };
        constexpr unsigned kSpecial = sizeof special / sizeof special[0];
        const uint8_t tag = byte();
        if (tag < kSpecial) return special[tag];
        if (tag < 192) return static_cast<double>(static_cast<int8_t>(byte()));
        uint64_t bits = u64();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    Path2D path(size_t max) {
        const size_t n = below(max);
        std::vector<Vec2> points;
        points.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            const uint8_t how = byte() % 8;
            if (how == 6 && i >= 1) {
                points.push_back(points.back());
            } else if (how == 7 && i >= 2) {
                const Vec2 a = points[i - 2], b = points[i - 1];
                points.push_back({2 * b[0] - a[0], 2 * b[1] - a[1]});
            } else {
                const double x = number();
                points.push_back({x, number()});
            }
        }
        return Path2D::from_points(std::move(points));
    }

    void series(Path2D& path, size_t count) {
        for (size_t s = 0; s < count; ++s) {
            std::vector<double> values(path.size());
            for (double& v : values) v = number();
            add_associated_values(path, std::move(values));
        }
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

template <class Call>
bool refusal_only(Call&& call) {
    try {
        call();
        return false;
    } catch (const Refusal&) {
    } catch (const OutOfRange&) {
    } catch (const SeriesLengthMismatch&) {
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    } catch (const InternalError& e) {
        std::fprintf(stderr, "internal error at %s:%d: %s\n", e.file, e.line, e.what());
        std::abort();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "untyped error: %s\n", e.what());
        std::abort();
    }
    return true;
}

template <class T, class A>
bool same_bits(const std::vector<T, A>& a, const std::vector<T, A>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

template <class T>
bool same_cell(const Once<std::vector<T>>& a, const Once<std::vector<T>>& b) {
    if (!a.get() || !b.get()) return !a.get() && !b.get();
    return same_bits(*a.get(), *b.get());
}

inline bool same_points(const Path2D& a, const Path2D& b) {
    return same_bits(a.points, b.points) && same_bits(a.x, b.x) && same_bits(a.y, b.y);
}

inline bool same_series(const Path2D& a, const Path2D& b) {
    if (a.associated_values.size() != b.associated_values.size()) return false;
    for (size_t h = 0; h < a.associated_values.size(); ++h)
        if (!same_bits(a.associated_values[h], b.associated_values[h])) return false;
    return true;
}

// Caches may fill between the two reads (that is their contract); a cache
// published in both must be the same.
inline bool same_record(const Path2D& a, const Path2D& b) {
    return same_points(a, b) && same_series(a, b) &&
           same_cell(a.path_length_per_point, b.path_length_per_point) &&
           same_cell(a.orientation, b.orientation) &&
           same_cell(a.unit_tangent_vector, b.unit_tangent_vector) &&
           same_cell(a.curvature, b.curvature);
}

inline bool bit_equal(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline void check_record(const Path2D& p) {
    const size_t n = p.size();
    expect(p.x.size() == n && p.y.size() == n, "x and y have one value per point");
    for (size_t i = 0; i < n; ++i)
        expect(bit_equal(p.x[i], p.points[i][0]) && bit_equal(p.y[i], p.points[i][1]),
               "x and y are the points' columns");
    for (const auto& series : p.associated_values)
        expect(series.size() == n, "a series has one value per point");
    if (const auto* s = p.path_length_per_point.get()) expect(s->size() == n, "path length per point size");
    if (const auto* o = p.orientation.get()) expect(o->size() == n, "orientation size");
    if (const auto* t = p.unit_tangent_vector.get()) expect(t->size() == n, "unit tangent size");
    if (const auto* c = p.curvature.get()) expect(c->size() == n, "curvature size");
}

}  // namespace trajex::fuzz
