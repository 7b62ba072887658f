// Chaikin corner cutting.
#pragma once

#include <cstdint>

#include "core/path.h"

namespace trajex {

// num_iterations rounds of corner cutting with fixed end points: n*2^k points.
// Paths of fewer than two points come back as copies. Throws std::bad_alloc
// when the point count overflows or cannot be allocated, before any work.
Path2D smoothed_path_chaikin(const Path2D& path, uint64_t num_iterations);

}  // namespace trajex
