#include "core/derived.h"

#include <algorithm>
#include <cmath>

namespace trajex {

std::vector<double> compute_differences(const std::vector<double>& v) {
    const size_t m = v.size();
    std::vector<double> d(m, 0.0);
    if (m < 2) return d;
    d[0] = v[1] - v[0];
    d[m - 1] = v[m - 1] - v[m - 2];
    for (size_t i = 1; i + 1 < m; ++i) d[i] = (v[i + 1] - v[i - 1]) * 0.5;
    return d;
}

const std::vector<double>& path_length_per_point(Path2D& path) {
    if (!path.path_length_per_point) {
        const auto& p = path.points;
        std::vector<double> s(p.size(), 0.0);
        for (size_t i = 1; i < p.size(); ++i) {
            const double dx = p[i][0] - p[i - 1][0];
            const double dy = p[i][1] - p[i - 1][1];
            s[i] = std::sqrt(dy * dy + dx * dx) + s[i - 1];
        }
        path.path_length_per_point = std::move(s);
    }
    return *path.path_length_per_point;
}

const std::vector<double>& orientation(Path2D& path) {
    if (!path.orientation) {
        const auto& p = path.points;
        const size_t n = p.size();
        std::vector<double> o(n, 0.0);
        if (n >= 2) {
            o[0] = std::atan2(p[1][1] - p[0][1], p[1][0] - p[0][0]);
            for (size_t i = 1; i + 1 < n; ++i)
                o[i] = std::atan2(p[i + 1][1] - p[i - 1][1], p[i + 1][0] - p[i - 1][0]);
            o[n - 1] = std::atan2(p[n - 1][1] - p[n - 2][1], p[n - 1][0] - p[n - 2][0]);
        }
        path.orientation = std::move(o);
    }
    return *path.orientation;
}

const std::vector<Vec2>& unit_tangent_vector(Path2D& path) {
    if (!path.unit_tangent_vector) {
        const std::vector<double> dx = compute_differences(path.x);
        const std::vector<double> dy = compute_differences(path.y);
        const size_t m = std::min(dx.size(), dy.size());
        std::vector<Vec2> t(m);
        for (size_t i = 0; i < m; ++i) {
            const double h = std::sqrt(dy[i] * dy[i] + dx[i] * dx[i]);
            t[i] = {dx[i] / h, dy[i] / h};
        }
        path.unit_tangent_vector = std::move(t);
    }
    return *path.unit_tangent_vector;
}

const std::vector<double>& curvature(Path2D& path) {
    if (!path.curvature) {
        const size_t n = path.points.size();
        std::vector<double> k(n);
        {
            const std::vector<double> dx = compute_differences(path.x);
            const std::vector<double> ddx = compute_differences(dx);
            const std::vector<double> dy = compute_differences(path.y);
            const std::vector<double> ddy = compute_differences(dy);
            for (size_t i = 0; i < n; ++i)
                k[i] = (ddy[i] * dx[i] - ddx[i] * dy[i]) /
                       std::pow(dy[i] * dy[i] + dx[i] * dx[i], 1.5);
        }
        path.curvature = std::move(k);
    }
    return *path.curvature;
}

}  // namespace trajex
