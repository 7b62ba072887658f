// LAPACK routines taken from SciPy's Cython LAPACK API at first use.
#pragma once

#include "core/numeric/lapack.h"

namespace trajex::py {

// Resolves the routines once per process. Throws trajex::InternalError (with
// the underlying Python error in its message) when SciPy cannot provide them;
// the next call tries again. Needs the interpreter lock.
const Lapack& scipy_lapack();

// The same as a pointer, for a row's context value.
inline const Lapack* lapack_routines() { return &scipy_lapack(); }

}  // namespace trajex::py
