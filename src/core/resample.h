// Resampling a path along its cumulative length.
#pragma once

#include <cstdint>
#include <vector>

#include "core/options.h"
#include "core/path.h"

namespace trajex {

// count values: [start, start + step, ..., end] with step = (end - start)/(count - 1).
// count 1 gives [end]. count 0 is outside the contract (InternalError).
std::vector<double> linspace(int64_t start, uint64_t count, double end);

// New path whose points lie at path-length positions chosen by `method`,
// interpolated by `kind`; every associated series is interpolated the same way
// under the same handle. Paths of fewer than two points come back as copies.
// Fills the path-length cache of `path`.
// Throws ValueError for a sampling distance that is not a positive finite number
// or a path whose length is not finite; std::bad_alloc when the positions do not fit.
Path2D resampled_path(Path2D& path, const ResamplingMethod& method, InterpolationMethod kind,
                      double epsilon);

}  // namespace trajex
