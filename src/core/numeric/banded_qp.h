// Box-constrained convex quadratic program with a pentadiagonal Hessian.
//
//   minimise 1/2 u'Hu + g'u   subject to   -1 <= u_i <= 1,  i = 0 .. m-1
//
// Solved by a primal-dual interior-point method with Mehrotra's
// predictor-corrector steps. Each iteration factors one pentadiagonal
// symmetric positive definite matrix, H plus a positive diagonal, by an LDL'
// decomposition in O(m) and solves with it twice, so a solve costs O(m) per
// iteration. The workspace (about 23 m doubles per problem) is allocated once
// per solve; the iterations allocate nothing.
//
// H is symmetric positive semidefinite (definite in practice: the positive
// barrier diagonal keeps every factorisation definite anyway), given by its
// upper band; `diag`, `off1` and `off2` have m entries each:
//   diag[i] = H(i, i),  off1[i] = H(i, i+1) for i+1 < m,  off2[i] = H(i, i+2)
//   for i+2 < m; the entries past the end of a band are ignored.
// g has m entries. Sizes that disagree are a bug (InternalError).
//
// Cyclic problems (BoxQp::cyclic, for closed paths): H also couples the ends,
// its bands wrap around, and the entries past the end are the corners:
//   off1[m-1] = H(m-1, 0),  off2[m-2] = H(m-2, 0),  off2[m-1] = H(m-1, 1).
// Each iteration factors the open band B (H without its corners, plus the
// barrier diagonal) as above and corrects every solve with it by the
// Sherman-Morrison-Woodbury formula: the corners are P S P' with P the
// columns of the four end unknowns 0, 1, m-2, m-1, so
//   (B + P S P')^-1 r = B^-1 r - Z (I + S P'Z)^-1 S P' B^-1 r,  Z = B^-1 P,
// four more band solves and a 4 x 4 system per iteration: still O(m). A cyclic
// problem needs m >= 5 (InternalError otherwise) and is solved alone
// (solve_box_qp_pair refuses it with InternalError).
//
// Solved means: bound residuals <= tolerance, stationarity residual <=
// tolerance * max(1, |g|, |Hu|) and complementarity gap <= tolerance *
// max(1, |objective|), all on the problem scaled by a power of two so that its
// largest coefficient is about 1. Along long smooth stretches the objective is
// so flat that u settles only far below the gap its value shows, so once
// solved the iterations go on, at most 15 more, until the gap is below
// tolerance * 1e-4 and the last step moved no u_i by more than 1e-5. The
// returned u is the last iterate that met the tolerance, clipped into [-1, 1].
// An iteration whose residuals stop shrinking short of the tolerance goes on
// with shorter, better centred steps. When the iterates still do not meet the
// tolerance within max_iterations, or break down numerically (a factorisation
// that is not definite, non-finite iterates, no progress), the result is an
// iterate within 1e3 times the tolerance: the best of the careful steps, or
// else the one the iteration stopped at. There is none when no such iterate
// was kept, or when H or g hold a non-finite value.
// m = 0 is solved at once with an empty u.
#pragma once

#include <array>
#include <optional>
#include <vector>

namespace trajex {

struct PentaDiagonal {
    std::vector<double> diag;
    std::vector<double> off1;
    std::vector<double> off2;
};

struct BoxQp {
    PentaDiagonal h;
    std::vector<double> g;
    bool cyclic = false;
};

struct BoxQpSolution {
    std::vector<double> u;
};

std::optional<BoxQpSolution> solve_box_qp(const BoxQp& problem, double tolerance = 1e-9,
                                          int max_iterations = 1000);

// Two independent problems with the same m, solved side by side: their
// factorisations interleave, so the pair costs little more than one problem.
// Each result is what solve_box_qp gives for that problem alone.
std::array<std::optional<BoxQpSolution>, 2> solve_box_qp_pair(const BoxQp& a, const BoxQp& b,
                                                              double tolerance = 1e-9,
                                                              int max_iterations = 1000);

}  // namespace trajex
