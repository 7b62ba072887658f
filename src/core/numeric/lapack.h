// LAPACK routines the core uses, handed in by the caller (the binding takes
// them from SciPy at first use, so nothing is linked at build time).
#pragma once

namespace trajex {

struct Lapack {
    // Fortran dgesvd: every argument by pointer, 32-bit integers.
    using dgesvd_fn = void (*)(char* jobu, char* jobvt, int* m, int* n, double* a, int* lda,
                               double* s, double* u, int* ldu, double* vt, int* ldvt,
                               double* work, int* lwork, int* info);
    dgesvd_fn dgesvd = nullptr;
};

}  // namespace trajex
