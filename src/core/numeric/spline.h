// One-dimensional interpolation of a value series over a parameter (the path
// length per point), linear or Catmull-Rom.
//
// make_spline(keys, values, kind)
//   Pairs keys[j] with values[j] for j < min(len keys, len values), sorts the
//   pairs by parameter (stable: equal parameters keep their input order) and
//   adds three guard keys as if appended and stable-sorted again:
//     (-1.0, values[0]), (keys.back() + 0.01, values.back()),
//     (keys.back() + 0.02, values.back())
//   taken from the whole sequences. So a series over s_0 = 0 <= ... <= s_(n-1) = L
//   gets n + 3 keys, and evaluates on [-1, L + 0.02) (linear) or [0, L + 0.01)
//   (Catmull-Rom). Costs O(n) when the keys are already sorted.
//   Empty keys or values, or a NaN parameter, are caller bugs (InternalError).
//
// Evaluation at t: i = the largest key index with key.t <= t. Absent when no
// key qualifies, when i is the last key, or (Catmull-Rom) when the segment has
// no key before or after it. Otherwise, with a = key i, b = key i + 1 and
// u = (t - a.t) / (b.t - a.t), linear gives u*b.v + (1 - u)*a.v and Catmull-Rom
// the cubic Hermite segment whose tangents are finite differences over the
// neighbouring keys. A NaN position is a caller bug (InternalError).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/options.h"

namespace trajex {

struct SplineKey {
    double t;
    double v;
};

struct Spline {
    std::vector<SplineKey> keys;  // ascending t; equal t in insertion order
    InterpolationMethod kind = InterpolationMethod::Linear;
};

Spline make_spline(std::span<const double> keys, std::span<const double> values,
                   InterpolationMethod kind);

// Values at every position in order, as evaluation above defines them,
// `absent` where the value is absent. out.size() must equal positions.size().
// Ascending positions are found by one forward sweep over the keys
// (O(keys + positions)), a position below its predecessor by a binary search;
// nothing is allocated.
void evaluate_all(const Spline& spline, std::span<const double> positions,
                  std::span<double> out, double absent);

}  // namespace trajex
