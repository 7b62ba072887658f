// Placing an arbitrary point relative to a path.
#pragma once

#include <cstddef>
#include <optional>

#include "core/path/path.h"

namespace trajex {

struct PathProjection {
    size_t index;     // start point of the segment holding the foot (0 or n-1 for the end shortcuts)
    Vec2 point;       // the foot on the segment, or the end point itself
    double t;         // position on the segment in [0, 1); 0 for the shortcuts
};

// Orthogonal projection onto the nearest segment, with shortcuts for points that
// coincide within epsilon (per-coordinate square test) with the first or last point.
// Absent for an empty path or when no segment has a foot with 0 <= t < 1.
std::optional<PathProjection> nearest_projection(const Path2D& path, Vec2 point, double epsilon);

// Path length from the first point to the projection of `point`; absent as above.
// Fills the path-length cache of `path`.
std::optional<double> path_length_from_point(const Path2D& path, Vec2 point, double epsilon);

}  // namespace trajex
