/*
 * Both functions fail their TRAJEX_CHECK on entry, so no arguments lead to a returned value.
 */
#include "core/resample.h"
#include "core/errors.h"

namespace trajex {
std::vector<double> linspace(int64_t, uint64_t, double) { TRAJEX_CHECK(false, "not built yet"); return {}; }
Path2D resampled_path(Path2D&, const ResamplingMethod&, InterpolationMethod, double) { TRAJEX_CHECK(false, "not built yet"); return {}; }
}  // namespace trajex
