#include "core/segment_index.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/errors.h"
#include "core/path.h"

namespace trajex {

namespace {

constexpr size_t B = segment_index_fanout;
// Levels above the leaves of a tree over 2^64 segments, plus the leaves.
constexpr size_t max_levels = 64 / 3 + 2;

SegmentBox empty_box() {
    constexpr double inf = std::numeric_limits<double>::infinity();
    return {inf, inf, -inf, -inf};
}

void extend(SegmentBox& box, const Vec2& p) {
    box.min_x = std::min(box.min_x, p[0]);
    box.min_y = std::min(box.min_y, p[1]);
    box.max_x = std::max(box.max_x, p[0]);
    box.max_y = std::max(box.max_y, p[1]);
}

void extend(SegmentBox& box, const SegmentBox& other) {
    box.min_x = std::min(box.min_x, other.min_x);
    box.min_y = std::min(box.min_y, other.min_y);
    box.max_x = std::max(box.max_x, other.max_x);
    box.max_y = std::max(box.max_y, other.max_y);
}

// Checks the points and finds the first and last segment of non-zero length.
void check_points(const std::vector<Vec2>& p, SegmentIndex& index) {
    const size_t n = p.size();
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(p[i][0]) || !std::isfinite(p[i][1]))
            throw PointNotFinite(i);
    bool any = false;
    for (size_t i = 0; i + 1 < n; ++i) {
        const double dx = p[i + 1][0] - p[i][0];
        const double dy = p[i + 1][1] - p[i][1];
        const double len2 = dx * dx + dy * dy;
        if (!std::isfinite(len2))
            throw SegmentTooLong(i);
        if (len2 == 0.0) continue;
        if (!any) index.first = i;
        index.last = i;
        any = true;
    }
    if (!any) throw NoDistinctPoints();
}

SegmentIndex build(const Path2D& path) {
    SegmentIndex index{};
    const std::vector<Vec2>& p = path.points;
    check_points(p, index);
    const size_t segments = p.size() - 1;

    size_t count = (segments + B - 1) / B;
    index.boxes.reserve(count + count / (B - 1) + 2);
    index.level_start.push_back(0);
    for (size_t leaf = 0; leaf < count; ++leaf) {
        SegmentBox box = empty_box();
        const size_t end = std::min((leaf + 1) * B, segments);
        for (size_t i = leaf * B; i <= end; ++i) extend(box, p[i]);
        index.boxes.push_back(box);
    }
    while (count > 1) {
        const size_t below = index.level_start.back();
        index.level_start.push_back(index.boxes.size());
        const size_t parents = (count + B - 1) / B;
        for (size_t j = 0; j < parents; ++j) {
            SegmentBox box = empty_box();
            const size_t end = std::min((j + 1) * B, count);
            for (size_t c = j * B; c < end; ++c) extend(box, index.boxes[below + c]);
            index.boxes.push_back(box);
        }
        count = parents;
    }
    index.level_start.push_back(index.boxes.size());
    TRAJEX_CHECK(index.level_start.size() <= max_levels + 1, "segment index deeper than its stack");
    return index;
}

inline double box_distance2(const SegmentBox& b, double x, double y) {
    const double ex = std::max(std::max(b.min_x - x, x - b.max_x), 0.0);
    const double ey = std::max(std::max(b.min_y - y, y - b.max_y), 0.0);
    return ex * ex + ey * ey;
}

struct Pending {
    size_t level;
    size_t node;
    double distance2;  // from the query to the node's box
};

}  // namespace

const SegmentIndex& segment_index(const Path2D& path) {
    return path.segment_index.get_or_compute([&] { return build(path); });
}

// NOLINTNEXTLINE(readability-function-size): older than the 40-line limit
NearestSegment nearest_segment(const Path2D& path, const SegmentIndex& index, double x, double y) {
    const Vec2* p = path.points.data();
    const size_t segments = path.size() - 1;
    const SegmentBox* boxes = index.boxes.data();
    const size_t* level_start = index.level_start.data();
    const size_t levels = index.level_start.size() - 1;

    // Starts as a placeholder that any candidate replaces, even one at an
    // infinite distance (far queries overflow).
    NearestSegment best{std::numeric_limits<size_t>::max(), 0.0,
                        std::numeric_limits<double>::infinity()};

    // Depth first, nearest child on top: each level adds at most B entries.
    Pending stack[max_levels * B];
    size_t top = 0;
    stack[top++] = {levels - 1, 0, 0.0};
    while (top > 0) {
        const Pending e = stack[--top];
        // Equal distances are still searched: a lower segment index may win.
        if (e.distance2 > best.distance2) continue;
        if (e.level == 0) {
            const size_t end = std::min((e.node + 1) * B, segments);
            for (size_t i = e.node * B; i < end; ++i) {
                const double ax = p[i][0], ay = p[i][1];
                const double dx = p[i + 1][0] - ax;
                const double dy = p[i + 1][1] - ay;
                const double len2 = dx * dx + dy * dy;
                if (len2 == 0.0) continue;
                const double t = ((x - ax) * dx + (y - ay) * dy) / len2;
                // A clamped foot is the end point itself, so that both
                // segments meeting at a vertex see the same distance to it.
                double fx = ax, fy = ay;
                if (t >= 1.0) {
                    fx = p[i + 1][0];
                    fy = p[i + 1][1];
                } else if (t > 0.0) {
                    fx = ax + t * dx;
                    fy = ay + t * dy;
                }
                const double ex = x - fx, ey = y - fy;
                const double d2 = ex * ex + ey * ey;
                if (d2 < best.distance2 || (d2 == best.distance2 && i < best.segment))
                    best = {i, t, d2};
            }
            continue;
        }
        const size_t level = e.level - 1;
        const size_t begin = e.node * B;
        const size_t end = std::min(begin + B, level_start[level + 1] - level_start[level]);
        // Children sorted by decreasing distance, so the nearest is popped first.
        Pending children[B];
        size_t k = 0;
        for (size_t c = begin; c < end; ++c) {
            const double d2 = box_distance2(boxes[level_start[level] + c], x, y);
            if (d2 > best.distance2) continue;
            size_t j = k++;
            for (; j > 0 && children[j - 1].distance2 < d2; --j) children[j] = children[j - 1];
            children[j] = {level, c, d2};
        }
        for (size_t j = 0; j < k; ++j) stack[top++] = children[j];
    }
    TRAJEX_CHECK(best.segment < segments, "nearest segment search found no segment");
    return best;
}

}  // namespace trajex
