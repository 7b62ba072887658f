/*
 * Computes per-point path quantities on demand: each accessor passes a lambda to the path's
 * matching cache member through get_or_compute and returns a reference to the result. Length and
 * orientation read the points directly, whereas tangent and curvature run the separate x and y
 * arrays through compute_differences.
 */
#include "core/derived.h"

#include <algorithm>
#include <cmath>

namespace trajex {

std::vector<double> compute_differences(const std::vector<double>& v) {
    const size_t m = v.size();
    std::vector<double> d(m, 0.0);
    // One value has no neighbour, and for an empty input the index m - 1 would wrap around.
    if (m < 2) return d;
    d[0] = v[1] - v[0];
    d[m - 1] = v[m - 1] - v[m - 2];
    // [0, 1, 4] gives [1, 2, 3]: the middle is (4 - 0) * 0.5.
    for (size_t i = 1; i + 1 < m; ++i) d[i] = (v[i + 1] - v[i - 1]) * 0.5;
    return d;
}

const std::vector<double>& path_length_per_point(const Path2D& path) {
    return path.path_length_per_point.get_or_compute([&] {
        const auto& p = path.points;
        std::vector<double> s(p.size(), 0.0);
        for (size_t i = 1; i < p.size(); ++i) {
            const double dx = p[i][0] - p[i - 1][0];
            const double dy = p[i][1] - p[i - 1][1];
            s[i] = std::sqrt(dy * dy + dx * dx) + s[i - 1];
        }
        return s;
    });
}

const std::vector<double>& orientation(const Path2D& path) {
    return path.orientation.get_or_compute([&] {
        const auto& p = path.points;
        const size_t n = p.size();
        std::vector<double> o(n, 0.0);
        if (n >= 2) {
            o[0] = std::atan2(p[1][1] - p[0][1], p[1][0] - p[0][0]);
            // The chord needs no halving, since atan2 gives the same angle for any positive scale.
            for (size_t i = 1; i + 1 < n; ++i)
                o[i] = std::atan2(p[i + 1][1] - p[i - 1][1], p[i + 1][0] - p[i - 1][0]);
            o[n - 1] = std::atan2(p[n - 1][1] - p[n - 2][1], p[n - 1][0] - p[n - 2][0]);
        }
        return o;
    });
}

const std::vector<Vec2>& unit_tangent_vector(const Path2D& path) {
    return path.unit_tangent_vector.get_or_compute([&] {
        const std::vector<double> dx = compute_differences(path.x);
        const std::vector<double> dy = compute_differences(path.y);
        const size_t m = std::min(dx.size(), dy.size());
        std::vector<Vec2> t(m);
        for (size_t i = 0; i < m; ++i) {
            const double h = std::sqrt(dy[i] * dy[i] + dx[i] * dx[i]);
            t[i] = {dx[i] / h, dy[i] / h};
        }
        return t;
    });
}

const std::vector<double>& curvature(const Path2D& path) {
    return path.curvature.get_or_compute([&] {
        const size_t n = path.points.size();
        std::vector<double> k(n);
        {
            const std::vector<double> dx = compute_differences(path.x);
            // Differencing twice lets points up to two places away affect a value. For (0,0),
            // (1,1), (2,4) the middle has dx 1, ddx 0, dy 2, ddy 1, so k is 1 / 5^1.5, about
            // 0.089.
            const std::vector<double> ddx = compute_differences(dx);
            const std::vector<double> dy = compute_differences(path.y);
            const std::vector<double> ddy = compute_differences(dy);
            for (size_t i = 0; i < n; ++i)
                k[i] = (ddy[i] * dx[i] - ddx[i] * dy[i]) /
                       std::pow(dy[i] * dy[i] + dx[i] * dx[i], 1.5);
        }
        return k;
    });
}

}  // namespace trajex
