// Derived per-point quantities of a path, computed on first read and cached
// in the record (see path.h).
//
//   path_length_per_point  n values: s_0 = 0, s_i = s_(i-1) + |P_i - P_(i-1)|
//   orientation            n values: direction of the chord P_(i-1) -> P_(i+1)
//                          (one-sided at the ends); [0.0] for one point
//   unit_tangent_vector    min(len x, len y) pairs from the gradients of x and
//                          y; NaN where both gradients are zero
//   curvature              n values (x'y'' - y'x'') / (x'^2 + y'^2)^1.5 from
//                          gradients; NaN or +-inf where the denominator is 0
//
// No accessor fails; degenerate geometry gives NaN or inf.
#pragma once

#include <vector>

#include "core/path.h"

namespace trajex {

// Gradient with unit spacing: one-sided differences at the ends, halved
// central differences inside. [] -> [], [v] -> [0.0].
std::vector<double> compute_differences(const std::vector<double>& v);

const std::vector<double>& path_length_per_point(const Path2D& path);
const std::vector<double>& orientation(const Path2D& path);
const std::vector<Vec2>& unit_tangent_vector(const Path2D& path);
const std::vector<double>& curvature(const Path2D& path);

}  // namespace trajex
