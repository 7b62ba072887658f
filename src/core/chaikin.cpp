#include "core/chaikin.h"
#include "core/errors.h"

namespace trajex {
Path2D smoothed_path_chaikin(const Path2D&, uint64_t) { TRAJEX_CHECK(false, "not built yet"); return {}; }
}  // namespace trajex
