// Taubin algebraic circle fit.
//
// Fits the circle A(X^2 + Y^2) + BX + CY + D = 0 to points centred on their
// mean, under Taubin's constraint, through the right singular vector of the
// smallest singular value of the n x 3 matrix with rows
// ((Z_i - mean Z) / (2 sqrt(mean Z)), X_i, Y_i), Z_i = X_i^2 + Y_i^2.
// The matrix is never stored: one pass reduces it to its 3 x 3 triangular
// factor R by Householder reflections, and LAPACK dgesvd (workspace query,
// then the decomposition) runs on R, which has the same right singular vectors.
//
// Result: centre, radius (never negative) and rmse, the root mean square of
// the distances of the input points from the circle.
// No result: empty input, a non-finite entry in the matrix (NaN or infinite
// coordinates, or all points coincident), or dgesvd reporting failure.
// Collinear points are a result: radius +inf, centre +-inf or NaN, rmse NaN.
// x and y must have equal lengths.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "core/numeric/lapack.h"

namespace trajex {

struct Circle {
    double cx, cy, radius, rmse;
};

// Working storage for many fits in a row, so that a sequence of fits
// allocates at most once.
struct CircleFitWorkspace {
    std::vector<double> work;  // dgesvd workspace
};

std::optional<Circle> taubin_circle_fit(std::span<const double> x, std::span<const double> y,
                                        const Lapack& lapack, CircleFitWorkspace& workspace);

}  // namespace trajex
