#include "core/circle_fit.h"
#include "core/errors.h"

namespace trajex {
std::optional<Circle> taubin_circle_fit(std::span<const double>, std::span<const double>, const Lapack&) { TRAJEX_CHECK(false, "not built yet"); return {}; }
}  // namespace trajex
