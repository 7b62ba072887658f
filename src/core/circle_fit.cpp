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

    double sum_x = 0.0, sum_y = 0.0;
    for (size_t i = 0; i < n; ++i) {
        sum_x += x[i];
        sum_y += y[i];
    }
    const double mean_x = sum_x / count;
    const double mean_y = sum_y / count;

    // Columns: Z (normalised below), X, Y.
    workspace.matrix.resize(3 * n);
    double* const mz = workspace.matrix.data();
    double* const mx = mz + n;
    double* const my = mz + 2 * n;
    double sum_z = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double cx = x[i] - mean_x;
        const double cy = y[i] - mean_y;
        const double z = cx * cx + cy * cy;
        mx[i] = cx;
        my[i] = cy;
        mz[i] = z;
        sum_z += z;
    }
    const double mean_z = sum_z / count;
    const double root = std::sqrt(mean_z);
    const double scale = root + root;
    bool finite = std::isfinite(scale);
    for (size_t i = 0; i < n; ++i) {
        mz[i] = (mz[i] - mean_z) / scale;
        finite = finite && std::isfinite(mz[i]) && std::isfinite(mx[i]) && std::isfinite(my[i]);
    }
    // dgesvd is not defined on NaN or infinite input.
    if (!finite) return std::nullopt;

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
    double sum_sq = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double dx = x[i] - circle.cx;
        const double dy = y[i] - circle.cy;
        const double residual = std::sqrt(dx * dx + dy * dy) - circle.radius;
        sum_sq += residual * residual;
    }
    circle.rmse = std::sqrt(sum_sq / count);
    return circle;
}

}  // namespace trajex
