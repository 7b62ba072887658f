#include "core/ops/projection.h"

#include <cmath>

#include "core/path/derived.h"
#include "core/path/geometry.h"

namespace trajex {

std::optional<PathProjection> nearest_projection(const Path2D& path, Vec2 p, double epsilon) {
    const size_t n = path.size();
    if (n == 0) return std::nullopt;
    const Vec2* pts = path.points.data();
    if (coincide(p, pts[0], epsilon)) return PathProjection{0, pts[0], 0.0};
    if (coincide(p, pts[n - 1], epsilon)) return PathProjection{n - 1, pts[n - 1], 0.0};

    std::optional<PathProjection> best;
    double best_distance = 0.0;
    for (size_t i = 0; i + 1 < n; ++i) {
        const Segment segment = Segment::of(pts, i);
        const double t = segment.foot(p);
        // The foot at the segment's end belongs to the next segment; NaN and
        // infinite t (zero-length segments, NaN input) fail the test.
        if (!(t >= 0.0 && t < 1.0)) continue;
        const Vec2 q = segment.at(t);
        const double ex = q[0] - p[0];
        const double ey = q[1] - p[1];
        const double distance = std::sqrt(ey * ey + ex * ex);
        // Strictly smaller: among equal distances the lowest segment wins.
        if (!best || distance < best_distance) {
            best = PathProjection{i, q, t};
            best_distance = distance;
        }
    }
    return best;
}

std::optional<double> path_length_from_point(const Path2D& path, Vec2 p, double epsilon) {
    const std::optional<PathProjection> proj = nearest_projection(path, p, epsilon);
    if (!proj) return std::nullopt;
    const std::vector<double>& s = path_length_per_point(path);
    const size_t i = proj->index;
    if (i == path.size() - 1) return s[i];
    // Measured from the query point itself, so the first-point shortcut gives
    // the signed position of its foot on the first segment's line.
    const Segment segment = Segment::of(path.points.data(), i);
    return s[i] + segment.length() * segment.foot(p);
}

}  // namespace trajex
