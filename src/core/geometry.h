// Small planar facts several operations share.
//
// coincide(p, q, epsilon)
//   Whether p and q agree within epsilon in each coordinate (a square, not a
//   disc). A negative or NaN epsilon, or a NaN coordinate, matches nothing.
//
// segment_foot(a, b, p)
//   The orthogonal foot of p on the line through a and b, as the parameter t
//   along a -> b (t = 0 at a, t = 1 at b) and the segment's direction b - a and
//   squared length. t is NaN or infinite for a zero-length segment or NaN input;
//   callers test it with !(t >= 0 && t < 1) and the like, which NaN fails.
#pragma once

#include <cmath>

#include "core/path.h"

namespace trajex {

inline bool coincide(const Vec2& p, const Vec2& q, double epsilon) {
    return std::fabs(p[0] - q[0]) <= epsilon && std::fabs(p[1] - q[1]) <= epsilon;
}

struct SegmentFoot {
    double t;
    double dx, dy;  // b - a
    double len2;    // dx * dx + dy * dy
};

inline SegmentFoot segment_foot(const Vec2& a, const Vec2& b, const Vec2& p) {
    const double dx = b[0] - a[0];
    const double dy = b[1] - a[1];
    const double dot = (p[1] - a[1]) * dy + (p[0] - a[0]) * dx;
    const double len2 = dx * dx + dy * dy;
    return {dot / len2, dx, dy, len2};
}

}  // namespace trajex
