#include "core/segment_index.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "core/errors.h"
#include "core/geometry.h"
#include "core/path.h"

namespace trajex {

namespace {

constexpr size_t B = segment_index_fanout;
constexpr size_t none = SIZE_MAX;
static_assert(B >= 2 && std::has_single_bit(B), "the fanout is a power of two");
// Levels of a tree over 2^64 segments, with room to spare.
constexpr size_t max_levels = 64 / (std::bit_width(B) - 1) + 2;

// Relative slack on both sides of a pruning test, far above the rounding of
// the few operations behind a distance: a capsule is never skipped for
// rounding alone, so a tie between segments in different nodes is seen.
constexpr double slack = 1e-12;

SegmentNode chord(const Vec2& a, const Vec2& b) {
    const double dx = b[0] - a[0], dy = b[1] - a[1];
    const double len2 = dx * dx + dy * dy;
    return {a[0], a[1], b[0], b[1], len2 > 0.0 ? 1.0 / len2 : 0.0, 0.0};
}

// Distance from (x, y) to the node's chord.
inline double chord_distance(const SegmentNode& c, double x, double y) {
    const double dx = c.bx - c.ax, dy = c.by - c.ay;
    const double t = std::clamp(((x - c.ax) * dx + (y - c.ay) * dy) * c.inv_len2, 0.0, 1.0);
    const double ex = x - (c.ax + t * dx), ey = y - (c.ay + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

// The radius with its slack: relative to the radius and to the coordinates,
// whose rounding the distances above carry.
void widen(SegmentNode& c) {
    const double scale = std::max({std::fabs(c.ax), std::fabs(c.ay), std::fabs(c.bx), std::fabs(c.by)});
    c.radius += slack * (c.radius + scale);
}

// The first non-finite point, the first segment whose squared length
// overflows, and the first and last segment of non-zero length.
void find_facts(const std::vector<Vec2>& p, SegmentIndex& index) {
    const size_t n = p.size();
    for (size_t i = 0; i < n && index.nonfinite_point == none; ++i)
        if (!std::isfinite(p[i][0]) || !std::isfinite(p[i][1])) index.nonfinite_point = i;
    for (size_t i = 0; i + 1 < n; ++i) {
        const double len2 = Segment::of(p.data(), i).length2();
        if (!std::isfinite(len2) && index.overflowing_segment == none) index.overflowing_segment = i;
        if (len2 == 0.0) continue;
        if (index.first == none) index.first = i;
        index.last = i;
    }
}

// NOLINTNEXTLINE(readability-function-size): older than the 40-line limit
SegmentIndex build(const Path2D& path) {
    SegmentIndex index{};
    const std::vector<Vec2>& p = path.points;
    find_facts(p, index);
    if (p.size() < 2) return index;
    const size_t segments = p.size() - 1;

    size_t count = (segments + B - 1) / B;
    index.nodes.reserve(count + count / (B - 1) + 2);
    index.level_start.push_back(0);
    for (size_t leaf = 0; leaf < count; ++leaf) {
        const size_t begin = leaf * B, end = std::min(begin + B, segments);
        SegmentNode c = chord(p[begin], p[end]);
        for (size_t i = begin + 1; i < end; ++i)
            c.radius = std::max(c.radius, chord_distance(c, p[i][0], p[i][1]));
        widen(c);
        index.nodes.push_back(c);
    }
    while (count > 1) {
        const size_t below = index.level_start.back();
        index.level_start.push_back(index.nodes.size());
        const size_t parents = (count + B - 1) / B;
        for (size_t j = 0; j < parents; ++j) {
            const size_t begin = below + j * B, end = below + std::min((j + 1) * B, count);
            const SegmentNode& head = index.nodes[begin];
            const SegmentNode& tail = index.nodes[end - 1];
            SegmentNode c = chord({head.ax, head.ay}, {tail.bx, tail.by});
            // A child's capsule lies within its radius of its own chord, whose
            // ends lie within their distance of this chord (capsules are convex).
            for (size_t k = begin; k < end; ++k) {
                const SegmentNode& child = index.nodes[k];
                const double ends = std::max(chord_distance(c, child.ax, child.ay),
                                             chord_distance(c, child.bx, child.by));
                c.radius = std::max(c.radius, child.radius + ends);
            }
            widen(c);
            index.nodes.push_back(c);
        }
        count = parents;
    }
    index.level_start.push_back(index.nodes.size());
    TRAJEX_CHECK(index.level_start.size() <= max_levels + 1, "segment index deeper than its stack");
    return index;
}

struct Pending {
    size_t level;
    size_t node;
    double distance;  // lower bound: from the query to the node's capsule
};

}  // namespace

const SegmentIndex& segment_index(const Path2D& path) {
    return path.segment_index.get_or_compute([&] { return build(path); });
}

// NOLINTNEXTLINE(readability-function-size): older than the 40-line limit
NearestSegment nearest_segment(const Path2D& path, const SegmentIndex& index, double x, double y,
                               size_t hint) {
    const Vec2* p = path.points.data();
    const size_t segments = path.size() - 1;
    const SegmentNode* nodes = index.nodes.data();
    const size_t* level_start = index.level_start.data();
    const size_t levels = index.level_start.size() - 1;

    // Starts as a placeholder that any candidate replaces, even one at an
    // infinite distance (far queries overflow).
    NearestSegment best{std::numeric_limits<size_t>::max(), 0.0,
                        std::numeric_limits<double>::infinity()};
    double reach = std::numeric_limits<double>::infinity();  // prune beyond this distance

    const auto consider = [&](size_t i) {
        const Segment segment = Segment::of(p, i);
        const double len2 = segment.length2();
        if (len2 == 0.0) return;
        const double t = segment.foot(x, y, len2);
        // A clamped foot is the end point itself, so that both segments
        // meeting at a vertex see the same distance to it.
        const Vec2 f = segment.clamped(t);
        const double ex = x - f[0], ey = y - f[1];
        const double d2 = ex * ex + ey * ey;
        if (d2 < best.distance2) {
            reach = std::sqrt(d2) * (1.0 + slack);
            best = {i, t, d2};
        } else if (d2 == best.distance2 && i < best.segment) {
            best = {i, t, d2};
        }
    };
    // A good first guess makes the bound tight from the start.
    if (hint < segments) consider(hint);

    // Depth first, nearest child on top: each level adds at most B entries.
    Pending stack[max_levels * B];
    size_t top = 0;
    stack[top++] = {levels - 1, 0, 0.0};
    while (top > 0) {
        const Pending e = stack[--top];
        // Equal distances are still searched: a lower segment index may win.
        if (e.distance > reach) continue;
        if (e.level == 0) {
            const size_t end = std::min((e.node + 1) * B, segments);
            for (size_t i = e.node * B; i < end; ++i) consider(i);
            continue;
        }
        const size_t level = e.level - 1;
        const size_t begin = e.node * B;
        const size_t end = std::min(begin + B, level_start[level + 1] - level_start[level]);
        // Children sorted by decreasing distance, so the nearest is popped first.
        Pending children[B];
        size_t k = 0;
        for (size_t c = begin; c < end; ++c) {
            const SegmentNode& node = nodes[level_start[level] + c];
            const double d = std::max(chord_distance(node, x, y) - node.radius, 0.0);
            if (d > reach) continue;
            size_t j = k++;
            for (; j > 0 && children[j - 1].distance < d; --j) children[j] = children[j - 1];
            children[j] = {level, c, d};
        }
        for (size_t j = 0; j < k; ++j) stack[top++] = children[j];
    }
    TRAJEX_CHECK(best.segment < segments, "nearest segment search found no segment");
    return best;
}

}  // namespace trajex
