/*
 * Both functions fail their TRAJEX_CHECK whatever the arguments, so a call ends in an internal
 * error.
 */
#include "core/projection.h"
#include "core/errors.h"

namespace trajex {
std::optional<PathProjection> nearest_projection(const Path2D&, Vec2, double) { TRAJEX_CHECK(false, "not built yet"); return {}; }
std::optional<double> path_length_from_point(Path2D&, Vec2, double) { TRAJEX_CHECK(false, "not built yet"); return {}; }
}  // namespace trajex
