#include "core/ops/elastic_band.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/errors.h"
#include "core/numeric/banded_qp.h"
#include "core/path/derived.h"

// With the end points fixed, only the m = n - 2 interior points are unknown.
// Writing each as its source position plus a scaled offset turns the sum of
// squared second differences into a convex QP over the box [-1, 1]^m:
//
//   second differences of the new points = r + B * offsets
//
// where r holds the second differences of the source points and B is the
// m x m tridiagonal matrix (1, -2, 1). Its Hessian is built from B'B, the
// pentadiagonal matrix with rows (1, -4, 6, -4, 1) (5 in the corners).
namespace trajex {
namespace {

// B * r for one coordinate axis, r_k = c_k - 2 c_(k+1) + c_(k+2): the
// gradient of the objective in the offsets of that axis, unscaled.
std::vector<double> bend_gradient(const std::vector<Vec2>& p, size_t m, int axis) {
    std::vector<double> r(m), out(m);
    for (size_t k = 0; k < m; ++k) r[k] = p[k][axis] - 2.0 * p[k + 1][axis] + p[k + 2][axis];
    for (size_t j = 0; j < m; ++j) {
        double v = -2.0 * r[j];
        if (j >= 1) v += r[j - 1];
        if (j + 1 < m) v += r[j + 1];
        out[j] = v;
    }
    return out;
}

double btb_diagonal(size_t j, size_t m) {
    if (m == 1) return 4.0;
    return (j == 0 || j + 1 == m) ? 5.0 : 6.0;
}

double max_abs(const std::vector<double>& v) {
    double r = 0.0;
    for (double e : v) r = std::max(r, std::fabs(e));
    return r;
}

// Offsets u_j in [-1, 1] of one axis: x_(j+1) = X_(j+1) + d * u_j, d > 0.
// The objective is divided by 2 * d * scale so that no coefficient exceeds
// about 6 whatever the magnitudes of d and of the path's bends.
BoxQp square_problem(const std::vector<Vec2>& p, size_t m, double d, int axis) {
    std::vector<double> g = bend_gradient(p, m, axis);
    const double scale = std::max(d, max_abs(g));
    const double w = d / scale;
    BoxQp q{{std::vector<double>(m), std::vector<double>(m, -4.0 * w), std::vector<double>(m, w)},
            std::move(g)};
    for (size_t j = 0; j < m; ++j) {
        q.h.diag[j] = w * btb_diagonal(j, m);
        q.g[j] /= scale;
    }
    return q;
}

// Offsets t_j in [-1, 1] along each interior point's normal: the point moves
// to P + t * reach, reach = (sin(theta) * d, cos(theta) * (-d)). The normals
// are scaled to unit length (d's sign flips them), the objective as for the
// square problem, by 2 * |d| * scale.
struct OrthogonalProblem {
    BoxQp qp;
    std::vector<Vec2> reach;
};

OrthogonalProblem orthogonal_problem(const std::vector<Vec2>& p, const std::vector<double>& theta,
                                     size_t m, double d) {
    std::vector<Vec2> reach(m), normal(m);
    const double sign = d > 0.0 ? 1.0 : -1.0;
    for (size_t j = 0; j < m; ++j) {
        const double s = std::sin(theta[j + 1]);
        const double c = std::cos(theta[j + 1]);
        reach[j] = {s * d, c * (-d)};
        normal[j] = {s * sign, -c * sign};
    }
    const auto along = [&](size_t i, size_t j) {
        return normal[i][0] * normal[j][0] + normal[i][1] * normal[j][1];
    };
    const std::vector<double> gx = bend_gradient(p, m, 0);
    const std::vector<double> gy = bend_gradient(p, m, 1);
    const double ad = std::fabs(d);
    const double scale = std::max({ad, max_abs(gx), max_abs(gy)});
    const double w = ad / scale;
    BoxQp q{{std::vector<double>(m), std::vector<double>(m, 0.0), std::vector<double>(m, 0.0)},
            std::vector<double>(m)};
    for (size_t j = 0; j < m; ++j) {
        q.h.diag[j] = w * btb_diagonal(j, m) * along(j, j);
        if (j + 1 < m) q.h.off1[j] = -4.0 * w * along(j, j + 1);
        if (j + 2 < m) q.h.off2[j] = w * along(j, j + 2);
        q.g[j] = (normal[j][0] * gx[j] + normal[j][1] * gy[j]) / scale;
    }
    return {std::move(q), std::move(reach)};
}

// The x and y problems of square bounds are independent: solved side by side.
std::optional<Path2D> smooth_in_squares(const std::vector<Vec2>& p, size_t m, double d) {
    const auto [ux, uy] = solve_box_qp_pair(square_problem(p, m, d, 0), square_problem(p, m, d, 1));
    if (!ux || !uy) return std::nullopt;
    std::vector<Vec2> out(p);
    for (size_t j = 0; j < m; ++j) {
        out[j + 1][0] = p[j + 1][0] + d * ux->u[j];
        out[j + 1][1] = p[j + 1][1] + d * uy->u[j];
    }
    return Path2D::from_points(std::move(out));
}

std::optional<Path2D> smooth_across(const std::vector<Vec2>& p, const std::vector<double>& theta,
                                    size_t m, double d) {
    const OrthogonalProblem problem = orthogonal_problem(p, theta, m, d);
    const auto t = solve_box_qp(problem.qp);
    if (!t) return std::nullopt;
    std::vector<Vec2> out(p);
    for (size_t j = 0; j < m; ++j) {
        out[j + 1][0] = p[j + 1][0] + problem.reach[j][0] * t->u[j];
        out[j + 1][1] = p[j + 1][1] + problem.reach[j][1] * t->u[j];
    }
    return Path2D::from_points(std::move(out));
}

bool all_finite(const std::vector<Vec2>& p) {
    for (const Vec2& q : p)
        if (!std::isfinite(q[0]) || !std::isfinite(q[1])) return false;
    return true;
}

}  // namespace

std::optional<Path2D> smoothed_path_elastic_band(const Path2D& path, double max_deviation,
                                                 ElasticBandMethod method) {
    const std::vector<double>& theta = orientation(path);
    const std::vector<Vec2>& p = path.points;
    const size_t n = p.size();
    const double d = max_deviation;
    // Nothing to smooth: the end points never move.
    if (n < 2) return Path2D::from_points(p);

    if (!std::isfinite(d) || !all_finite(p)) return std::nullopt;
    const bool square = method == ElasticBandMethod::SquareBounds;
    TRAJEX_CHECK(square || method == ElasticBandMethod::OrthogonalBounds,
                 "unknown elastic band method");
    // Every square of a negative half-width is empty.
    if (square && d < 0.0 && n >= 3) return std::nullopt;
    if (n == 2 || d == 0.0) return Path2D::from_points(p);
    return square ? smooth_in_squares(p, n - 2, d) : smooth_across(p, theta, n - 2, d);
}

}  // namespace trajex
