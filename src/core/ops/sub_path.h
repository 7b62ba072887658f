// Cutting out the piece of a path between two points.
#pragma once

#include <optional>

#include "core/path/path.h"

namespace trajex {

// The sub-path from the projection of `start` to that of `end`: the start
// foot, the path's points after it up to the start of the end foot's segment,
// then the end foot; a foot that coincides within epsilon with its kept
// neighbour is left out. An absent start is the first point and an absent end
// the last point, taken as they are (a closed path gives itself back). Every
// series is cut the same way, its values at the feet interpolated linearly on
// their segments (a foot on the last point takes the last value). Absent for
// an empty path, a point outside the path, or an end before the start.
std::optional<Path2D> sub_path(const Path2D& path, std::optional<Vec2> start,
                               std::optional<Vec2> end, double epsilon);

}  // namespace trajex
