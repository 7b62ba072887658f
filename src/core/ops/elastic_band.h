// Elastic-band smoothing.
#pragma once

#include <optional>

#include "core/options.h"
#include "core/path/path.h"

namespace trajex {

// Straightens the path: the n new points minimise the sum of the squared
// second differences of x and of y, the end points stay exactly where they are,
// and every interior point P_i stays within d = max_deviation of its source
// position: in the square |x - X_i| <= d, |y - Y_i| <= d (SquareBounds), or on
// the segment P_i + t (sin theta_i, -cos theta_i) d, -1 <= t <= 1, across the
// path direction theta_i = orientation (OrthogonalBounds). Solved to about
// 1e-9 relative by the banded interior-point method of banded_qp.h.
// Fills the orientation cache of `path`, for both bound types; the result has
// no series and no caches.
// Degenerate input: paths of 0 or 1 points come back with the same points;
// two points, or d = 0, give the source points. Absent for a non-finite d or
// coordinate, for a negative d with SquareBounds and n >= 3 (every square is
// empty; OrthogonalBounds uses |d|), for coordinates so large that their
// second differences overflow, and whenever the solver does not finish.
std::optional<Path2D> smoothed_path_elastic_band(const Path2D& path, double max_deviation,
                                                 ElasticBandMethod method);

}  // namespace trajex
