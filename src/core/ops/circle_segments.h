// Decomposition of a point range into circle segments, and the curvature
// that follows from it.
//
// find_circle_segments cuts the points [start, end) into adjoining segments
// by recursive bisection: a range of three or more points whose circle fit
// has rmse <= max_rmse is one segment of curvature 1/radius; otherwise it is
// split in two (the left half the smaller one) and the two segments that meet
// at the split are tried once as one fit. Ranges of at most two points are one
// segment of curvature 0.0. A fit with no result, or with a NaN rmse
// (collinear or coincident points), is rejected; so is every fit when
// max_rmse is negative or NaN.
#pragma once

#include <cstddef>
#include <vector>

#include "core/numeric/lapack.h"
#include "core/path/path.h"

namespace trajex {

struct CircleSegment {
    size_t start;      // first index
    size_t end;        // one past the last index
    double curvature;  // 1/radius of the accepted fit, 0.0 for one or two points
};

// Segments ordered by start, the first starting at `start` and the last
// ending at `end`; (0, 0) on an empty path gives one empty segment.
// Throws EndBeforeStart when end < start and EndPastPath when end > n.
std::vector<CircleSegment> find_circle_segments(const Path2D& path, size_t start, size_t end,
                                                double max_rmse, const Lapack& lapack);

// One value per point: the curvature of the segment holding it, over the
// decomposition of the whole path.
std::vector<double> compute_circle_fit_curvature(const Path2D& path, double max_rmse,
                                                 const Lapack& lapack);

}  // namespace trajex
