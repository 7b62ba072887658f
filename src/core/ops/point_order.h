// Detection and repair of points whose order is corrupted.
//
// The turn at interior point j is the angle between the directions (atan2)
// of the steps j-1 -> j and j -> j+1, folded into [0, pi]; a zero-length step
// has direction 0. A turn that is NaN is never reported.
#pragma once

#include <cstddef>
#include <vector>

#include "core/path/path.h"

namespace trajex {

// Interior indices where the direction turns by at least sus_angle, ascending.
// Empty for fewer than three points. Reads points only; fills no cache. One
// pass over the points; each step's atan2 is computed at most once, and only
// for turns that a pre-test cannot rule out (for sus_angle above a right
// angle, nearly all turns of a smooth path are).
std::vector<size_t> detect_corrupted_point_order(const Path2D& path, double sus_angle);

// Whether the n points have no turn that detect_corrupted_point_order would
// report: then the repair gives back the path as it is.
bool order_is_sound(const Vec2* points, size_t n, double sus_angle);

// New path without the reported points, detecting again until none is
// reported; series lose the same entries; no caches. Only reported points go,
// never their neighbours, so a path of three or more points keeps at least two.
// After the first pass only the neighbours of removed points are examined
// again; the arrays are compacted once at the end.
Path2D repair_corrupted_point_order(const Path2D& path, double sus_angle);

}  // namespace trajex
