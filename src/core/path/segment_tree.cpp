// The capsule tree of a long path's segment index (see segment_index.h).
#include "core/path/segment_tree.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "core/errors.h"
#include "core/path/geometry.h"
#include "core/path/path.h"

namespace trajex {

namespace {

constexpr size_t fanout = segment_index_fanout;
constexpr double slack = segment_prune_slack;
static_assert(fanout >= 2 && std::has_single_bit(fanout), "the fanout is a power of two");
// Levels of a tree over 2^64 segments, with room to spare.
constexpr size_t max_levels = 64 / (std::bit_width(fanout) - 1) + 2;

// Squared distance from (x, y) to the foot at t clamped to the segment. A
// clamped foot is the end point itself, so that both segments meeting at a
// vertex see the same distance to it.
inline double clamped_distance2(const Segment& segment, double t, double x, double y) {
    const Vec2 f = segment.clamped(t);
    const double ex = x - f[0], ey = y - f[1];
    return ex * ex + ey * ey;
}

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

// The leaf over segments [begin, end): the chord of their points.
SegmentNode leaf_node(const std::vector<Vec2>& p, size_t begin, size_t end) {
    SegmentNode c = chord(p[begin], p[end]);
    for (size_t i = begin + 1; i < end; ++i)
        c.radius = std::max(c.radius, chord_distance(c, p[i][0], p[i][1]));
    widen(c);
    return c;
}

// The parent of nodes [begin, end): a child's capsule lies within its radius
// of its own chord, whose ends lie within their distance of this chord
// (capsules are convex).
SegmentNode parent_node(const std::vector<SegmentNode>& nodes, size_t begin, size_t end) {
    const SegmentNode& head = nodes[begin];
    const SegmentNode& tail = nodes[end - 1];
    SegmentNode c = chord({head.ax, head.ay}, {tail.bx, tail.by});
    for (size_t k = begin; k < end; ++k) {
        const SegmentNode& child = nodes[k];
        const double ends = std::max(chord_distance(c, child.ax, child.ay),
                                     chord_distance(c, child.bx, child.by));
        c.radius = std::max(c.radius, child.radius + ends);
    }
    widen(c);
    return c;
}

struct Pending {
    size_t level;
    size_t node;
    double distance;  // lower bound: from the query to the node's capsule
};

// One nearest-segment query, in its named steps: consider a segment, push a
// node's children nearest on top, and the depth-first loop over both.
class Search {
public:
    Search(const Path2D& path, const SegmentIndex& index, double x, double y)
        : p_(path.points.data()), segments_(path.size() - 1), index_(index), x_(x), y_(y) {}

    NearestSegment run(size_t hint) {
        // A good first guess makes the bound tight from the start.
        if (hint < segments_) consider(hint);
        push({index_.level_start.size() - 2, 0, 0.0});
        while (top_ > 0) {
            const Pending e = stack_[--top_];
            // Equal distances are still searched: a lower segment index may win.
            if (e.distance > reach_) continue;
            if (e.level > 0) {
                push_children(e);
                continue;
            }
            const size_t end = std::min((e.node + 1) * fanout, segments_);
            for (size_t i = e.node * fanout; i < end; ++i) consider(i);
        }
        TRAJEX_CHECK(best_.segment < segments_, "nearest segment search found no segment");
        return best_;
    }

private:
    void consider(size_t i) {
        const Segment segment = Segment::of(p_, i);
        const double len2 = segment.length2();
        if (len2 == 0.0) return;
        const double t = segment.foot(x_, y_, len2);
        const double d2 = clamped_distance2(segment, t, x_, y_);
        if (d2 < best_.distance2) {
            reach_ = std::sqrt(d2) * (1.0 + slack);
            best_ = {i, t, d2};
        } else if (d2 == best_.distance2 && i < best_.segment) {
            best_ = {i, t, d2};
        }
    }

    // The children of e within reach, sorted so that the nearest is popped
    // first.
    void push_children(const Pending& e) {
        const size_t* level_start = index_.level_start.data();
        const size_t level = e.level - 1;
        const size_t begin = e.node * fanout;
        const size_t end = std::min(begin + fanout, level_start[level + 1] - level_start[level]);
        Pending children[fanout];
        size_t k = 0;
        for (size_t c = begin; c < end; ++c) {
            const SegmentNode& node = index_.nodes[level_start[level] + c];
            const double d = std::max(chord_distance(node, x_, y_) - node.radius, 0.0);
            if (d > reach_) continue;
            size_t j = k++;
            for (; j > 0 && children[j - 1].distance < d; --j) children[j] = children[j - 1];
            children[j] = {level, c, d};
        }
        for (size_t j = 0; j < k; ++j) push(children[j]);
    }

    void push(const Pending& e) { stack_[top_++] = e; }

    const Vec2* p_;
    size_t segments_;
    const SegmentIndex& index_;
    double x_, y_;
    // Starts as a placeholder that any candidate replaces, even one at an
    // infinite distance (far queries overflow).
    NearestSegment best_{std::numeric_limits<size_t>::max(), 0.0,
                         std::numeric_limits<double>::infinity()};
    double reach_ = std::numeric_limits<double>::infinity();  // prune beyond this distance
    // Depth first: each level adds at most fanout entries.
    Pending stack_[max_levels * fanout];
    size_t top_ = 0;
};

}  // namespace

void build_segment_tree(const std::vector<Vec2>& p, SegmentIndex& index) {
    const size_t segments = p.size() - 1;
    size_t count = (segments + fanout - 1) / fanout;
    index.nodes.reserve(count + count / (fanout - 1) + 2);
    index.level_start.push_back(0);
    for (size_t leaf = 0; leaf < count; ++leaf)
        index.nodes.push_back(leaf_node(p, leaf * fanout, std::min(leaf * fanout + fanout, segments)));
    while (count > 1) {
        const size_t below = index.level_start.back();
        index.level_start.push_back(index.nodes.size());
        const size_t parents = (count + fanout - 1) / fanout;
        for (size_t j = 0; j < parents; ++j) {
            const SegmentNode c =
                parent_node(index.nodes, below + j * fanout, below + std::min((j + 1) * fanout, count));
            index.nodes.push_back(c);
        }
        count = parents;
    }
    index.level_start.push_back(index.nodes.size());
    TRAJEX_CHECK(index.level_start.size() <= max_levels + 1, "segment index deeper than its stack");
}

// Never inlined, so that a short path's query does not set up the search's
// stack frame.
[[gnu::noinline]] NearestSegment search_segment_tree(const Path2D& path, const SegmentIndex& index, double x,
                                                     double y, size_t hint) {
    return Search(path, index, x, y).run(hint);
}

}  // namespace trajex
