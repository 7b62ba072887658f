/*
 * Throws InternalError on each call, before either argument is read.
 */
#include "core/elastic_band.h"
#include "core/errors.h"

namespace trajex {
std::optional<Path2D> smoothed_path_elastic_band(Path2D&, double, ElasticBandMethod) { TRAJEX_CHECK(false, "not built yet"); return {}; }
}  // namespace trajex
