#include "python/lapack.h"
#include "core/errors.h"

namespace trajex::py {
const Lapack& scipy_lapack() { TRAJEX_CHECK(false, "not built yet"); static Lapack l; return l; }
}  // namespace trajex::py
