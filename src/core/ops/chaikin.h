// Chaikin corner cutting.
#pragma once

#include <cstdint>

#include "core/path/path.h"

namespace trajex {

// num_iterations = k rounds of corner cutting: each round replaces every
// segment (a, b) by a*0.75 + b*0.25 and a*0.25 + b*0.75 (each product rounded,
// then the sum; no fused multiply-add) between the unchanged first and last
// points, giving n*2^k points. Paths of fewer than two points come back as
// copies, series and caches included; otherwise the result has neither.
// Throws std::bad_alloc before any work when n*2^k overflows or its points
// would not fit in the machine's physical memory.
Path2D smoothed_path_chaikin(const Path2D& path, uint64_t num_iterations);

}  // namespace trajex
