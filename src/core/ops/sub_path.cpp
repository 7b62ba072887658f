#include "core/ops/sub_path.h"

#include "core/ops/projection.h"
#include "core/path/geometry.h"

namespace trajex {

namespace {

// An index as an iterator offset.
std::ptrdiff_t run(size_t i) { return static_cast<std::ptrdiff_t>(i); }

// Where the sub-path starts and ends, and whether each end cuts a segment
// (a point of its own) or falls on a kept point.
struct Cut {
    PathProjection start, end;
    bool start_cut, end_cut;
    size_t count;  // points of the sub-path
};

// The cut between the two projections, absent when it would run backwards.
std::optional<Cut> cut_between(const std::vector<Vec2>& pts, const PathProjection& s,
                               const PathProjection& e, double epsilon) {
    const size_t n = pts.size();
    const size_t is = s.index;
    const size_t ie = e.index;
    if (is > ie || (is == ie && s.t > e.t)) return std::nullopt;  // never reversed
    const bool start_cut = is + 1 < n && !coincide(s.point, pts[is + 1], epsilon);
    const Vec2& last_kept = ie > is ? pts[ie] : s.point;
    const bool end_cut = (!start_cut && ie == is) || !coincide(e.point, last_kept, epsilon);
    const size_t count = (start_cut ? 1 : 0) + (ie - is) + (end_cut ? 1 : 0);
    return Cut{s, e, start_cut, end_cut, count};
}

// A series cut the same way, interpolated at the cuts.
std::vector<double> cut_series(const std::vector<double>& v, const Cut& c) {
    const size_t n = v.size();
    const size_t is = c.start.index;
    const size_t ie = c.end.index;
    std::vector<double> out;
    out.reserve(c.count);
    if (c.start_cut) out.push_back((v[is + 1] - v[is]) * c.start.t + v[is]);
    out.insert(out.end(), v.begin() + run(is + 1), v.begin() + run(ie + 1));
    // At the last point there is no next value to interpolate towards.
    if (c.end_cut) out.push_back(ie + 1 < n ? (v[ie + 1] - v[ie]) * c.end.t + v[ie] : v[ie]);
    return out;
}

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
    const std::optional<Cut> c = cut_between(pts, *s, *e, epsilon);
    if (!c) return std::nullopt;

    std::vector<Vec2> points;
    points.reserve(c->count);
    if (c->start_cut) points.push_back(s->point);
    points.insert(points.end(), pts.begin() + run(s->index + 1), pts.begin() + run(e->index + 1));
    if (c->end_cut) points.push_back(e->point);

    Path2D result = Path2D::from_points(std::move(points));
    result.associated_values.reserve(path.associated_values.size());
    for (const std::vector<double>& v : path.associated_values)
        result.associated_values.push_back(cut_series(v, *c));
    return result;
}

}  // namespace trajex
