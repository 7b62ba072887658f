// Resampling a path along its cumulative length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/options.h"
#include "core/path/path.h"

namespace trajex {

// New path whose points lie at path-length positions s on `path`, each
// coordinate interpolated over the path length per point by `kind` (see
// spline.h); where the spline has no value the coordinate is 0.0. Every
// associated series is interpolated at the same positions under the same handle.
// linspace(start, count, end) below is [start, start + step, ..., end] with
// step = (end - start)/(count - 1), element i computed as i*step + start and
// the last element `end` exactly; count 1 gives [end].
//   ByNumberPoints(n)        linspace(0, n, L); n = 0 gives an empty path whose
//                            series are all present and empty
//   BySamplingDistance(d, drop_last)
//                            k = floor(L / d), linspace(0, k + 1, d*k), then L
//                            appended when !drop_last and |d*k - L| > epsilon
// Paths of fewer than two points come back as copies, whatever the arguments.
// Fills the path-length cache of `path`.
// Throws BadSamplingDistance when BySamplingDistance's d is not positive and
// finite, LengthNotFinite when L is not finite; std::length_error or
// std::bad_alloc when the outputs cannot be allocated or would not fit in the
// machine's physical memory (checked, then all reserved, before any is written).
Path2D resampled_path(const Path2D& path, const ResamplingMethod& method, InterpolationMethod kind,
                      double epsilon);

// The buffers resample_into reuses from one path to the next.
struct ResampleScratch {
    std::vector<double> positions, x, y;
};

// resampled_path's points and series, bit for bit, written straight to `out`
// and to series_out[h] for each series h of `path` (room for
// resampled_count(...) values each, which it returns), without making a
// record. Throws as resampled_path does.
uint64_t resample_into(const Path2D& path, const ResamplingMethod& method, InterpolationMethod kind,
                       double epsilon, Vec2* out, double* const* series_out, ResampleScratch& scratch);

// The number of points resampled_path gives for a path of n points and
// length L (the last value of its path_length_per_point), without making
// them; nullopt where resampled_path throws instead.
std::optional<uint64_t> resampled_count(size_t n, double length, const ResamplingMethod& method, double epsilon);

}  // namespace trajex
