// Cutting out the piece of a path between two points.
#pragma once

#include <optional>

#include "core/path.h"

namespace trajex {

// The sub-path from the projection of `start` to that of `end` (absent start:
// the first point; absent end: the last point), with every series cut the same
// way and interpolated linearly at the cuts. Absent when either point lies
// outside the path or the end lies before the start.
std::optional<Path2D> sub_path(const Path2D& path, std::optional<Vec2> start,
                               std::optional<Vec2> end, double epsilon);

}  // namespace trajex
