#include "core/circle_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/errors.h"

namespace trajex {

std::optional<Circle> taubin_circle_fit(std::span<const double> x, std::span<const double> y,
                                        const Lapack& lapack) {
    CircleFitWorkspace workspace;
    return taubin_circle_fit(x, y, lapack, workspace);
}

std::optional<Circle> taubin_circle_fit(std::span<const double> x, std::span<const double> y,
                                        const Lapack& lapack, CircleFitWorkspace& workspace) {
    if (x.empty() || y.empty()) return std::nullopt;
    TRAJEX_CHECK(lapack.dgesvd != nullptr, "circle fit called without dgesvd");
    TRAJEX_CHECK(x.size() == y.size(), "circle fit needs as many x as y coordinates");
    TRAJEX_CHECK(x.size() <= static_cast<size_t>(std::numeric_limits<int>::max()),
                 "circle fit run too long for LAPACK");
    const size_t n = x.size();
    const double count = static_cast<double>(n);
    // Sums run in four interleaved lanes so consecutive additions do not wait
    // on each other; the lanes are added up at the end.
    const size_t n4 = n - n % 4;

    double sx[4] = {}, sy[4] = {};
    for (size_t i = 0; i < n4; i += 4)
        for (size_t k = 0; k < 4; ++k) {
            sx[k] += x[i + k];
            sy[k] += y[i + k];
        }
    for (size_t i = n4; i < n; ++i) {
        sx[0] += x[i];
        sy[0] += y[i];
    }
    const double mean_x = ((sx[0] + sx[1]) + (sx[2] + sx[3])) / count;
    const double mean_y = ((sy[0] + sy[1]) + (sy[2] + sy[3])) / count;

    // Columns: Z (normalised below), X, Y.
    workspace.matrix.resize(3 * n);
    double* const mz = workspace.matrix.data();
    double* const mx = mz + n;
    double* const my = mz + 2 * n;
    for (size_t i = 0; i < n; ++i) {
        const double cx = x[i] - mean_x;
        const double cy = y[i] - mean_y;
        mx[i] = cx;
        my[i] = cy;
        mz[i] = cx * cx + cy * cy;
    }
    double sz[4] = {};
    for (size_t i = 0; i < n4; i += 4)
        for (size_t k = 0; k < 4; ++k) sz[k] += mz[i + k];
    for (size_t i = n4; i < n; ++i) sz[0] += mz[i];
    const double mean_z = ((sz[0] + sz[1]) + (sz[2] + sz[3])) / count;
    const double root = std::sqrt(mean_z);
    const double scale = root + root;
    // dgesvd is not defined on NaN or infinite input. Every entry of the
    // matrix is finite exactly when mean_z is finite and positive: a NaN or
    // infinite coordinate, or an overflowing square, makes mean_z NaN or +inf,
    // all points coincident make it 0 (and the normalised column 0/0), and
    // otherwise each |Z_i - mean_z| / scale is bounded by n * root / 2.
    if (!(std::isfinite(mean_z) && mean_z > 0.0)) return std::nullopt;
    for (size_t i = 0; i < n; ++i) mz[i] = (mz[i] - mean_z) / scale;

    char jobu = 'N', jobvt = 'A';
    int m = static_cast<int>(n), cols = 3, lda = m, ldu = 1, ldvt = 3, info = 0;
    double s[3], u[1], vt[9];
    double optimal = 0.0;
    int lwork = -1;
    lapack.dgesvd(&jobu, &jobvt, &m, &cols, mz, &lda, s, u, &ldu, vt, &ldvt, &optimal, &lwork,
                  &info);
    if (info != 0) return std::nullopt;
    lwork = std::max(1, static_cast<int>(optimal));
    if (workspace.work.size() < static_cast<size_t>(lwork)) workspace.work.resize(lwork);
    lapack.dgesvd(&jobu, &jobvt, &m, &cols, mz, &lda, s, u, &ldu, vt, &ldvt,
                  workspace.work.data(), &lwork, &info);
    if (info != 0) return std::nullopt;

    // Third row of the column-major 3 x 3 V^T: the smallest singular value's vector.
    const double alpha = vt[2], beta = vt[5], gamma = vt[8];
    const double a = alpha / scale;
    const double b = beta;
    const double c = gamma;
    const double d = -mean_z * a;

    Circle circle;
    circle.cx = mean_x + (-0.5 * b) / a;
    circle.cy = mean_y + (-0.5 * c) / a;
    circle.radius = std::sqrt((-4.0 * a) * d + (c * c + b * b)) * 0.5 / std::fabs(a);
    double sq[4] = {};
    const auto residual = [&](size_t i) {
        const double dx = x[i] - circle.cx;
        const double dy = y[i] - circle.cy;
        const double d = std::sqrt(dx * dx + dy * dy) - circle.radius;
        return d * d;
    };
    for (size_t i = 0; i < n4; i += 4)
        for (size_t k = 0; k < 4; ++k) sq[k] += residual(i + k);
    for (size_t i = n4; i < n; ++i) sq[0] += residual(i);
    const double sum_sq = (sq[0] + sq[1]) + (sq[2] + sq[3]);
    circle.rmse = std::sqrt(sum_sq / count);
    return circle;
}

}  // namespace trajex
