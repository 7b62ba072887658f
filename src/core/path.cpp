/*
 * Builds a path's pair and column layouts from whichever one the caller hands over; that one is
 * moved in, the other filled element by element.
 */
#include "core/path.h"

#include "core/errors.h"
#include "core/memory.h"

namespace trajex {

Path2D Path2D::from_points(std::vector<Vec2> points) {
    Path2D path;
    const size_t n = points.size();
    reserve_large(path.x, n);
    reserve_large(path.y, n);
    for (const Vec2& p : points) {
        path.x.push_back(p[0]);
        path.y.push_back(p[1]);
    }
    // Moved last, because the loop above still reads it.
    path.points = std::move(points);
    return path;
}

Path2D Path2D::from_coordinates(std::vector<double> x, std::vector<double> y) {
    // Equal lengths keep y[i] in range below, where i runs to x's length.
    if (x.size() != y.size()) throw CoordinateCountsDiffer(x.size(), y.size());
    Path2D path;
    const size_t m = x.size();
    reserve_large(path.points, m);
    for (size_t i = 0; i < m; ++i) path.points.push_back({x[i], y[i]});
    path.x = std::move(x);
    path.y = std::move(y);
    return path;
}

}  // namespace trajex
