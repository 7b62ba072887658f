// The box QP of banded_qp.h with tridiagonal rows bounded softly:
//
//   minimise 1/2 u'Hu + g'u + penalty * sum t_i
//   subject to -1 <= u_i <= 1,  lo_i - t_i <= (G u)_i <= hi_i + t_i,  t_i >= 0
//
// G is m x m tridiagonal: row i holds G(i, i-1) = before[i], G(i, i) =
// centre[i] and G(i, i+1) = after[i]. In a cyclic problem (BoxQp::cyclic) the
// rows wrap as the Hessian does: before[0] is G(0, m-1) and after[m-1] is
// G(m-1, 0); otherwise those two are ignored. The elastic t keeps every
// problem feasible; with a penalty above the rows' multipliers t is zero
// whenever the rows can be met (an exact l1 penalty), and otherwise it is the
// least summed violation the box allows. lo <= hi; sizes that disagree, a
// penalty that is not positive, or a cyclic problem with m < 5 are a bug
// (InternalError).
//
// Primal-dual interior point with Mehrotra's predictor-corrector steps, as in
// banded_qp.h. t and its multipliers eliminate to a diagonal W, so each
// iteration factors one pentadiagonal matrix H + D + G'WG (D the box barrier)
// by an LDL' decomposition, its cyclic corners folded in by the
// Sherman-Morrison-Woodbury formula: O(m) per iteration.
// Solved means: every primal residual <= tolerance, the stationarity residual
// of u <= tolerance * max(1, |g|, |Hu|) and that of t <= tolerance * max(1,
// penalty), and the complementarity gap <= tolerance * max(1, |objective|),
// all on the objective scaled by a power of two so that the largest
// coefficient of H and g is about 1. The result is the first iterate that is
// solved, u clipped into [-1, 1]. When none is within max_iterations, or the
// iteration breaks down (a factorisation that is not definite, a step of
// length zero), it is the iterate the iteration stopped at if that is within
// 1e3 times the tolerance, else none; none too for non-finite iterates or a
// non-finite value in H, g or the rows.
#pragma once

#include <optional>
#include <vector>

#include "core/numeric/banded_qp.h"

namespace trajex {

struct BandRows {
    std::vector<double> before;
    std::vector<double> centre;
    std::vector<double> after;
    std::vector<double> lo;
    std::vector<double> hi;
};

struct RowQp {
    BoxQp box;
    BandRows rows;
    double penalty = 1.0;
};

std::optional<BoxQpSolution> solve_row_qp(const RowQp& problem, double tolerance = 1e-9,
                                          int max_iterations = 200);

}  // namespace trajex
