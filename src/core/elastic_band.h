// Elastic-band smoothing.
#pragma once

#include <optional>

#include "core/options.h"
#include "core/path.h"

namespace trajex {

// Straightens the path (minimal sum of squared second differences) while every
// interior point stays within max_deviation of its source position (a square
// box, or a band along the normal); end points fixed. Absent when the problem
// is not solved. Fills the orientation cache of `path`. No series on the result.
std::optional<Path2D> smoothed_path_elastic_band(Path2D& path, double max_deviation,
                                                 ElasticBandMethod method);

}  // namespace trajex
