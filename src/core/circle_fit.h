// Taubin algebraic circle fit.
#pragma once

#include <optional>
#include <span>

#include "core/lapack.h"

namespace trajex {

struct Circle {
    double cx, cy, radius, rmse;
};

// Fits one circle to the points (x[i], y[i]) (equal lengths). No result for
// empty input, non-finite data or a failed decomposition.
std::optional<Circle> taubin_circle_fit(std::span<const double> x, std::span<const double> y,
                                        const Lapack& lapack);

}  // namespace trajex
