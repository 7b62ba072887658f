// Small planar facts several operations share.
//
// coincide(p, q, epsilon)
//   Whether p and q agree within epsilon in each coordinate (a square, not a
//   disc). A negative or NaN epsilon, or a NaN coordinate, matches nothing.
//
// Segment(a, b)
//   The segment from a to b and what projection, sub-paths, the Frenet
//   transform and the segment index ask of it: its direction d = b - a and
//   squared length, the parameter t of a point's orthogonal foot on its line
//   (t = 0 at a, t = 1 at b), the point at t, the foot clamped to the segment
//   (a and b themselves at its ends), and the cross product of d with the
//   point's offset from a (positive left of a -> b). t is NaN or infinite for
//   a zero-length segment or NaN input; callers test it with
//   !(t >= 0 && t < 1) and the like, which NaN fails.
#pragma once

#include <cmath>
#include <cstddef>

#include "core/path/path.h"

namespace trajex {

inline bool coincide(const Vec2& p, const Vec2& q, double epsilon) {
    return std::fabs(p[0] - q[0]) <= epsilon && std::fabs(p[1] - q[1]) <= epsilon;
}

struct Segment {
    Vec2 a, b;
    double dx, dy;

    Segment(const Vec2& a, const Vec2& b) : a(a), b(b), dx(b[0] - a[0]), dy(b[1] - a[1]) {}
    // Segment i of points p: from p[i] to p[i + 1].
    static Segment of(const Vec2* p, size_t i) { return Segment(p[i], p[i + 1]); }

    double length2() const { return dx * dx + dy * dy; }
    double length() const { return std::sqrt(length2()); }
    double foot(double x, double y, double len2) const {
        return ((x - a[0]) * dx + (y - a[1]) * dy) / len2;
    }
    double foot(const Vec2& q) const { return foot(q[0], q[1], length2()); }
    Vec2 at(double t) const { return {a[0] + dx * t, a[1] + dy * t}; }
    Vec2 clamped(double t) const { return t >= 1.0 ? b : t > 0.0 ? at(t) : a; }
    double cross(double x, double y) const { return dx * (y - a[1]) - dy * (x - a[0]); }
};

}  // namespace trajex
