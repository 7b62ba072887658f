/*
 * Both functions go straight to a failing TRAJEX_CHECK and read none of their arguments; the empty
 * returns satisfy the signatures.
 */
#include "core/circle_segments.h"
#include "core/errors.h"

namespace trajex {
std::vector<CircleSegment> find_circle_segments(const Path2D&, size_t, size_t, double, const Lapack&) { TRAJEX_CHECK(false, "not built yet"); return {}; }
std::vector<double> compute_circle_fit_curvature(const Path2D&, double, const Lapack&) { TRAJEX_CHECK(false, "not built yet"); return {}; }
}  // namespace trajex
