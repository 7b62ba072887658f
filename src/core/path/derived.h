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

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/path/path.h"

namespace trajex {

// The computations behind the caches: pure functions of their inputs, which
// the accessors below publish once. Each builds its result in one pass,
// without zero-filling it first; the values are bit for bit those of the
// formulas above, evaluated point by point in the order written.
// n values from x and y (the points' coordinates), n <= min(len x, len y).
std::vector<double> compute_path_length_per_point(const std::vector<double>& x, const std::vector<double>& y, size_t n);
std::vector<double> compute_orientation(const std::vector<Vec2>& points);
// min(len x, len y) pairs.
std::vector<Vec2> compute_unit_tangent_vector(const std::vector<double>& x, const std::vector<double>& y);
// Its pair i alone, for a reader of a few: the same bits.
Vec2 unit_tangent_at(const std::vector<double>& x, const std::vector<double>& y, size_t i);
// n values, n <= min(len x, len y).
std::vector<double> compute_curvature(const std::vector<double>& x, const std::vector<double>& y, size_t n);
// The n values of the n points' curvature, written to out: the same bits, read
// straight from the points.
void compute_curvature(const Vec2* points, size_t n, double* out);

// The lengths of many paths laid end to end (path i holds points[offsets[i]]
// .. points[offsets[i + 1]]), into out[0 .. offsets.size() - 1): each the last
// value of its path_length_per_point (0 for fewer than two points), bit for
// bit, without a per-point result. Offsets as PathArray::check_offsets passes.
void compute_lengths(const Vec2* points, std::span<const int64_t> offsets, double* out);

// Accessors: the cached value, computed and published on first use.
const std::vector<double>& path_length_per_point(const Path2D& path);
const std::vector<double>& orientation(const Path2D& path);
const std::vector<Vec2>& unit_tangent_vector(const Path2D& path);
const std::vector<double>& curvature(const Path2D& path);

// Computes the caches the record owes (path.h), so that a look at its cells
// sees them computed.
void settle_owed(const Path2D& path);

}  // namespace trajex
