#include "core/path.h"

#include <algorithm>

namespace trajex {

Path2D Path2D::from_points(std::vector<Vec2> points) {
    Path2D path;
    const size_t n = points.size();
    path.x.resize(n);
    path.y.resize(n);
    for (size_t i = 0; i < n; ++i) {
        path.x[i] = points[i][0];
        path.y[i] = points[i][1];
    }
    path.points = std::move(points);
    return path;
}

Path2D Path2D::from_coordinates(std::vector<double> x, std::vector<double> y) {
    Path2D path;
    const size_t m = std::min(x.size(), y.size());
    path.points.resize(m);
    for (size_t i = 0; i < m; ++i) path.points[i] = {x[i], y[i]};
    path.x = std::move(x);
    path.y = std::move(y);
    return path;
}

}  // namespace trajex
