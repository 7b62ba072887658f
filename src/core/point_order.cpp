#include "core/point_order.h"
#include "core/errors.h"

namespace trajex {
std::vector<size_t> detect_corrupted_point_order(const Path2D&, double) { TRAJEX_CHECK(false, "not built yet"); return {}; }
Path2D repair_corrupted_point_order(const Path2D&, double) { TRAJEX_CHECK(false, "not built yet"); return {}; }
}  // namespace trajex
