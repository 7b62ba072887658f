#include "core/sub_path.h"

#include "core/geometry.h"
#include "core/projection.h"

namespace trajex {

namespace {

// An index as an iterator offset.
std::ptrdiff_t run(size_t i) { return static_cast<std::ptrdiff_t>(i); }

}  // namespace

std::optional<Path2D> sub_path(const Path2D& path, std::optional<Vec2> start,
                               std::optional<Vec2> end, double epsilon) {
    const size_t n = path.size();
    if (n == 0) return std::nullopt;
    const std::vector<Vec2>& pts = path.points;

    // Absent ends are the path's own ends, taken as they are: projecting the
    // last point of a closed path would land on the first one.
    const std::optional<PathProjection> s =
        start ? nearest_projection(path, *start, epsilon) : PathProjection{0, pts[0], 0.0};
    if (!s) return std::nullopt;
    const std::optional<PathProjection> e =
        end ? nearest_projection(path, *end, epsilon) : PathProjection{n - 1, pts[n - 1], 0.0};
    if (!e) return std::nullopt;
    const size_t is = s->index;
    const size_t ie = e->index;
    if (is > ie || (is == ie && s->t > e->t)) return std::nullopt;  // never reversed

    const bool start_cut = is + 1 < n && !coincide(s->point, pts[is + 1], epsilon);
    const Vec2& last_kept = ie > is ? pts[ie] : s->point;
    const bool end_cut = (!start_cut && ie == is) || !coincide(e->point, last_kept, epsilon);
    const size_t count = (start_cut ? 1 : 0) + (ie - is) + (end_cut ? 1 : 0);

    std::vector<Vec2> points;
    points.reserve(count);
    if (start_cut) points.push_back(s->point);
    points.insert(points.end(), pts.begin() + run(is + 1), pts.begin() + run(ie + 1));
    if (end_cut) points.push_back(e->point);

    Path2D result = Path2D::from_points(std::move(points));
    result.associated_values.reserve(path.associated_values.size());
    for (const std::vector<double>& v : path.associated_values) {
        std::vector<double>& out = result.associated_values.emplace_back();
        out.reserve(count);
        if (start_cut) out.push_back((v[is + 1] - v[is]) * s->t + v[is]);
        out.insert(out.end(), v.begin() + run(is + 1), v.begin() + run(ie + 1));
        // At the last point there is no next value to interpolate towards.
        if (end_cut) out.push_back(ie + 1 < n ? (v[ie + 1] - v[ie]) * e->t + v[ie] : v[ie]);
    }
    return result;
}

}  // namespace trajex
