#include "core/sub_path.h"
#include "core/errors.h"

namespace trajex {
std::optional<Path2D> sub_path(const Path2D&, std::optional<Vec2>, std::optional<Vec2>, double) { TRAJEX_CHECK(false, "not built yet"); return {}; }
}  // namespace trajex
