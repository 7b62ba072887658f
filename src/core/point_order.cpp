/*
 * Marks interior points where the path turns by at least sus_angle radians, and repairs a copy by
 * dropping them until none is left. One pass judges all turns on the same points, then removes the
 * marked indices from the points, x, y and every series alike, so that an index still means the
 * same point in each.
 */
#include "core/point_order.h"

#include <cmath>

namespace trajex {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

void detect_into(const std::vector<Vec2>& points, double sus_angle, std::vector<size_t>& out) {
    out.clear();
    const size_t n = points.size();
    if (n < 3) return;
    for (size_t j = 1; j + 1 < n; ++j) {
        const Vec2& p = points[j - 1];
        const Vec2& q = points[j];
        const Vec2& r = points[j + 1];
        const double a1 = std::atan2(q[1] - p[1], q[0] - p[0]);
        const double a2 = std::atan2(r[1] - q[1], r[0] - q[0]);
        const double d = std::fabs(a2 - a1);
        // Headings of 170 and -170 degrees differ by 340, but the turn is the short way round, 20.
        const double turn = d <= kPi ? d : std::fabs(kTwoPi - d);
        if (turn >= sus_angle) out.push_back(j);
    }
}

// Removes the entries at `drop` (ascending, each < v.size()) in one sweep,
// keeping the order of the rest.
template <class T>
void remove_sorted(std::vector<T>& v, const std::vector<size_t>& drop) {
    size_t write = drop.front();
    size_t next = 0;
    for (size_t read = drop.front(); read < v.size(); ++read) {
        if (next < drop.size() && drop[next] == read) {
            ++next;
            continue;
        }
        v[write++] = v[read];
    }
    v.resize(write);
}

}  // namespace

std::vector<size_t> detect_corrupted_point_order(const Path2D& path, double sus_angle) {
    std::vector<size_t> out;
    detect_into(path.points, sus_angle, out);
    return out;
}

Path2D repair_corrupted_point_order(const Path2D& path, double sus_angle) {
    Path2D repaired;
    repaired.points = path.points;
    repaired.x = path.x;
    repaired.y = path.y;
    repaired.associated_values = path.associated_values;
    std::vector<size_t> drop;
    detect_into(repaired.points, sus_angle, drop);
    // Dropping points joins new neighbours, which can form new sharp turns, hence the repeated
    // detection. It ends because each pass removes at least one point and the two end points are
    // never marked.
    while (!drop.empty()) {
        remove_sorted(repaired.points, drop);
        remove_sorted(repaired.x, drop);
        remove_sorted(repaired.y, drop);
        for (auto& series : repaired.associated_values) remove_sorted(series, drop);
        detect_into(repaired.points, sus_angle, drop);
    }
    return repaired;
}

}  // namespace trajex
