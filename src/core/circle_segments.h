// Decomposition of a point range into circle segments, and the curvature
// that follows from it.
#pragma once

#include <cstddef>
#include <vector>

#include "core/lapack.h"
#include "core/path.h"

namespace trajex {

struct CircleSegment {
    size_t start;      // first index
    size_t end;        // one past the last index
    double curvature;  // 1/radius of the accepted fit, 0.0 for one or two points
};

// Throws ValueError when end < start and IndexError when end > n.
std::vector<CircleSegment> find_circle_segments(const Path2D& path, size_t start, size_t end,
                                                double max_rmse, const Lapack& lapack);

// One value per point: the curvature of the segment holding it.
std::vector<double> compute_circle_fit_curvature(const Path2D& path, double max_rmse,
                                                 const Lapack& lapack);

}  // namespace trajex
