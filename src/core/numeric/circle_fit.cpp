#include "core/numeric/circle_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/errors.h"
#include "core/numeric/blocks.h"
#include "core/numeric/simd.h"

// The passes over the points run about a fifth faster with AVX2 vectors
// (TRAJEX_WIDE_VECTORS); the results do not depend on the choice.
namespace trajex {
namespace {

// Householder reflector taking [alpha; c] to [beta; 0], where sigma = c'c > 0.
// With v = [u; c], v'v = -2 beta u, so any column [w; d] maps to
// [w; d] - f [u; c] with f = (u w + c'd) * g. Choosing beta against the sign
// of alpha keeps u = alpha - beta free of cancellation.
struct Reflector {
    double beta, u, g;
};

// A function, not a constructor: Clang 22 leaves out the constructor of a
// class with internal linkage that only target_clones functions call, and
// the module then fails to load.
Reflector reflector(double alpha, double sigma) {
    const double norm = std::sqrt(alpha * alpha + sigma);
    const double beta = alpha >= 0.0 ? -norm : norm;
    const double u = alpha - beta;
    return {beta, u, -1.0 / (beta * u)};
}

// Folds a block of rows (columns c0, c1, c2; a multiple of four rows, zero
// rows allowed) into the upper triangle r (column-major 3 x 3) with three
// Householder reflections of the stacked matrix [r; block]. Afterwards r' r
// has grown by the block's Gram matrix without that ever being formed.
// Overwrites c1.
// NOLINTNEXTLINE(readability-function-size): the three passes share one clone target
TRAJEX_WIDE_VECTORS void fold_block(double (&r)[9], const double* __restrict c0,
                                    double* __restrict c1, const double* __restrict c2,
                                    size_t rows) {
    // Column 0: its squared norm below the diagonal and its products with
    // columns 1 and 2.
    Quad s00 = {}, s01 = {}, s02 = {};
    for (size_t i = 0; i < rows; i += 4) {
        const Quad a = load(c0 + i), b = load(c1 + i), c = load(c2 + i);
        s00 += a * a;
        s01 += a * b;
        s02 += a * c;
    }
    // A column of zeros below the diagonal needs no reflection; factors of 0
    // leave the other columns as they are.
    double f01 = 0.0, f02 = 0.0;
    if (const double sigma = lane_sum(s00); sigma != 0.0) {
        const Reflector h = reflector(r[0], sigma);
        f01 = (h.u * r[3] + lane_sum(s01)) * h.g;
        f02 = (h.u * r[6] + lane_sum(s02)) * h.g;
        r[0] = h.beta;
        r[3] -= f01 * h.u;
        r[6] -= f02 * h.u;
    }
    // Columns 1 and 2 after the first reflection; column 1 is kept, column 2
    // is recomputed in the last step.
    Quad s11 = {}, s12 = {};
    for (size_t i = 0; i < rows; i += 4) {
        const Quad a = load(c0 + i);
        const Quad b = load(c1 + i) - f01 * a, c = load(c2 + i) - f02 * a;
        store(c1 + i, b);
        s11 += b * b;
        s12 += b * c;
    }
    double f12 = 0.0;
    if (const double sigma = lane_sum(s11); sigma != 0.0) {
        const Reflector h = reflector(r[4], sigma);
        f12 = (h.u * r[7] + lane_sum(s12)) * h.g;
        r[4] = h.beta;
        r[7] -= f12 * h.u;
    }
    // Column 2 after both reflections has nothing to its right: only its
    // norm matters.
    Quad s22 = {};
    for (size_t i = 0; i < rows; i += 4) {
        const Quad c = (load(c2 + i) - f02 * load(c0 + i)) - f12 * load(c1 + i);
        s22 += c * c;
    }
    r[8] = std::sqrt(r[8] * r[8] + lane_sum(s22));
}

// The points centred on their mean, and the mean of Z = X^2 + Y^2 over the
// centred points (recomputed where needed rather than stored).
struct Centred {
    std::span<const double> x, y;
    double mean_x = 0.0, mean_y = 0.0, mean_z = 0.0;
};

TRAJEX_WIDE_VECTORS Centred centre(std::span<const double> x, std::span<const double> y) {
    Centred p{x, y};
    const size_t n = x.size();
    const double count = static_cast<double>(n);
    p.mean_x = four_lane_sum(n, [&](size_t i) { return x[i]; }) / count;
    p.mean_y = four_lane_sum(n, [&](size_t i) { return y[i]; }) / count;
    p.mean_z = four_lane_sum(n, [&](size_t i) {
                   const double cx = x[i] - p.mean_x;
                   const double cy = y[i] - p.mean_y;
                   return cx * cx + cy * cy;
               }) / count;
    return p;
}

// The rows ((Z_i - mean_z) / scale, X_i, Y_i) reduced to the upper triangular
// R of M = QR (column-major 3 x 3), one block at a time: with Q orthonormal,
// R has the right singular vectors and singular values of M, so dgesvd only
// sees 3 x 3. The reduction runs on the rows (Z_i - mean_z, X_i, Y_i), each
// column multiplied by a power of two that brings it near unit size (exact,
// and the sums of squares neither overflow nor underflow); such column
// scales commute with the triangular factor and are undone on R.
TRAJEX_WIDE_VECTORS void triangular_factor(const Centred& p, double scale, double (&r)[9]) {
    const size_t n = p.x.size();
    const double unit = std::ldexp(1.0, -std::ilogb(std::sqrt(p.mean_z)));
    alignas(64) double c0[fit_block], c1[fit_block], c2[fit_block];
    const auto put_row = [&](size_t at, size_t i) {
        const double cx = p.x[at + i] - p.mean_x;
        const double cy = p.y[at + i] - p.mean_y;
        c0[i] = (cx * cx + cy * cy - p.mean_z) * unit * unit;
        c1[i] = cx * unit;
        c2[i] = cy * unit;
    };
    size_t at = 0;
    for (; n - at >= fit_block; at += fit_block) {
        for (size_t i = 0; i < fit_block; ++i) put_row(at, i);
        fold_block(r, c0, c1, c2, fit_block);
    }
    if (at < n) {
        const size_t rows = n - at, padded = (rows + 3) / 4 * 4;
        for (size_t i = 0; i < rows; ++i) put_row(at, i);
        // Zero rows leave R as it is.
        for (size_t i = rows; i < padded; ++i) c0[i] = c1[i] = c2[i] = 0.0;
        fold_block(r, c0, c1, c2, padded);
    }
    const double z_back = 1.0 / (scale * unit * unit), xy_back = 1.0 / unit;
    r[0] *= z_back;
    for (const int k : {3, 4, 6, 7, 8}) r[k] *= xy_back;
}

// The right singular vector of R's smallest singular value (its sign is
// free), through dgesvd's workspace query and then the decomposition; absent
// when dgesvd reports failure. Overwrites r.
std::optional<std::array<double, 3>> smallest_singular_vector(double (&r)[9], const Lapack& lapack,
                                                              CircleFitWorkspace& workspace) {
    char jobu = 'N', jobvt = 'A';
    int m = 3, cols = 3, lda = 3, ldu = 1, ldvt = 3, info = 0;
    double s[3], u[1], vt[9];
    double optimal = 0.0;
    int lwork = -1;
    lapack.dgesvd(&jobu, &jobvt, &m, &cols, r, &lda, s, u, &ldu, vt, &ldvt, &optimal, &lwork,
                  &info);
    if (info != 0) return std::nullopt;
    lwork = std::max(1, static_cast<int>(optimal));
    if (workspace.work.size() < static_cast<size_t>(lwork)) workspace.work.resize(lwork);
    lapack.dgesvd(&jobu, &jobvt, &m, &cols, r, &lda, s, u, &ldu, vt, &ldvt,
                  workspace.work.data(), &lwork, &info);
    if (info != 0) return std::nullopt;
    // Third row of the column-major V^T.
    return std::array<double, 3>{vt[2], vt[5], vt[8]};
}

// The circle A(X^2 + Y^2) + BX + CY + D = 0 of (alpha, beta, gamma) in the
// centred coordinates, and its rmse over the points.
TRAJEX_WIDE_VECTORS Circle circle_of(const Centred& p, double scale, const std::array<double, 3>& v) {
    const double a = v[0] / scale;
    const double b = v[1];
    const double c = v[2];
    const double d = -p.mean_z * a;
    Circle circle;
    circle.cx = p.mean_x + (-0.5 * b) / a;
    circle.cy = p.mean_y + (-0.5 * c) / a;
    circle.radius = std::sqrt((-4.0 * a) * d + (c * c + b * b)) * 0.5 / std::fabs(a);
    const double sum = four_lane_sum(p.x.size(), [&](size_t i) {
        const double dx = p.x[i] - circle.cx;
        const double dy = p.y[i] - circle.cy;
        const double e = std::sqrt(dx * dx + dy * dy) - circle.radius;
        return e * e;
    });
    circle.rmse = std::sqrt(sum / static_cast<double>(p.x.size()));
    return circle;
}

}  // namespace

std::optional<Circle> taubin_circle_fit(std::span<const double> x, std::span<const double> y,
                                        const Lapack& lapack, CircleFitWorkspace& workspace) {
    if (x.empty() || y.empty()) return std::nullopt;
    TRAJEX_CHECK(lapack.dgesvd != nullptr, "circle fit called without dgesvd");
    TRAJEX_CHECK(x.size() == y.size(), "circle fit needs as many x as y coordinates");
    TRAJEX_CHECK(x.size() <= static_cast<size_t>(std::numeric_limits<int>::max()),
                 "circle fit run too long for LAPACK");
    const Centred points = centre(x, y);
    // Every entry of the matrix is finite exactly when mean_z is finite and
    // positive: a NaN or infinite coordinate, or an overflowing square, makes
    // mean_z NaN or +inf, all points coincident make it 0 (and the normalised
    // column 0/0), and otherwise each |Z_i - mean_z| / scale is bounded by
    // n * root / 2.
    if (!(std::isfinite(points.mean_z) && points.mean_z > 0.0)) return std::nullopt;
    const double root = std::sqrt(points.mean_z);
    const double scale = root + root;
    double r[9] = {};
    triangular_factor(points, scale, r);
    // dgesvd is not defined on NaN or infinite input.
    if (!std::all_of(r, r + 9, [](double v) { return std::isfinite(v); })) return std::nullopt;
    const auto v = smallest_singular_vector(r, lapack, workspace);
    if (!v) return std::nullopt;
    return circle_of(points, scale, *v);
}

}  // namespace trajex
