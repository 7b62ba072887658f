// Detection and repair of points whose order is corrupted.
#pragma once

#include <cstddef>
#include <vector>

#include "core/path.h"

namespace trajex {

// Interior indices where the direction turns by at least sus_angle, ascending.
std::vector<size_t> detect_corrupted_point_order(const Path2D& path, double sus_angle);

// New path without the reported points, detecting again until none is
// reported; series lose the same entries; no caches.
Path2D repair_corrupted_point_order(const Path2D& path, double sus_angle);

}  // namespace trajex
