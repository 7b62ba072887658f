#include "core/path/segment_index.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/errors.h"
#include "core/path/geometry.h"
#include "core/path/path.h"
#include "core/numeric/simd.h"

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

// ------------------------------------------------------- short paths

constexpr size_t K = segment_scan_block;
constexpr size_t max_blocks = (segment_scan_max + K - 1) / K;
// A set of blocks is a 64-bit word per 64 blocks.
constexpr size_t word_blocks = 64;

#if TRAJEX_VECTOR_EXTENSIONS
// Four lanes for the scan: one AVX2 register in the wide clone, two SSE2 or
// NEON ones elsewhere, same bits. Only always-inlined functions take or
// return them (see Scan), so GCC's warning about their ABI does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
using Wide = double __attribute__((vector_size(4 * sizeof(double))));
#define TRAJEX_LANES_INLINE [[gnu::always_inline]] inline
using trajex::lane;
using trajex::vmax;
using trajex::vmin;
using trajex::pick;
TRAJEX_LANES_INLINE double lane(Wide v, size_t k) { return v[k]; }
TRAJEX_LANES_INLINE Wide vmax(Wide a, Wide b) { return a > b ? a : b; }
TRAJEX_LANES_INLINE Wide vmin(Wide a, Wide b) { return a < b ? a : b; }
using WideMask = decltype(Wide{} < Wide{});
TRAJEX_LANES_INLINE Wide pick(WideMask m, Wide a, Wide b) { return m ? a : b; }
#else
using Wide = Pair;
#define TRAJEX_LANES_INLINE inline
#endif
using Lane = Wide;
constexpr size_t W = kLanes<Lane>;
static_assert(K % W == 0, "a block is whole steps of lanes");

TRAJEX_LANES_INLINE Lane all(double x) { return Lane{} + x; }

TRAJEX_LANES_INLINE Lane load_lanes(const double* p) {
    Lane v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

TRAJEX_LANES_INLINE double lowest(Lane v) {
    double m = lane(v, 0);
    for (size_t k = 1; k < W; ++k) m = vmin(m, lane(v, k));
    return m;
}

// The points as two columns padded with copies of the last to whole blocks
// (the padding's segments have no length), and each block's box; the rows
// are padded to whole lanes with empty boxes, infinitely far from anything.
void build_blocks(const std::vector<Vec2>& p, SegmentIndex& index) {
    const size_t segments = p.size() - 1;
    const size_t blocks = (segments + K - 1) / K, row = (blocks + W - 1) / W * W;
    index.blocks = blocks;
    index.x.resize(blocks * K + 1);
    index.y.resize(blocks * K + 1);
    // One running maximum per coordinate: a single one would chain every
    // point's comparisons. The padding repeats the last point.
    double extent_x = 0.0, extent_y = 0.0;
    for (size_t i = 0; i <= segments; ++i) {
        index.x[i] = p[i][0];
        index.y[i] = p[i][1];
        extent_x = std::max(extent_x, std::fabs(p[i][0]));
        extent_y = std::max(extent_y, std::fabs(p[i][1]));
    }
    std::fill(index.x.begin() + static_cast<ptrdiff_t>(segments) + 1, index.x.end(), p[segments][0]);
    std::fill(index.y.begin() + static_cast<ptrdiff_t>(segments) + 1, index.y.end(), p[segments][1]);
    index.extent = std::max(extent_x, extent_y);
    constexpr double inf = std::numeric_limits<double>::infinity();
    index.boxes.resize(4 * row);
    double* box = index.boxes.data();
    for (size_t j = 0; j < row; ++j) {
        box[j] = box[2 * row + j] = inf;
        box[row + j] = box[3 * row + j] = -inf;
    }
    for (size_t j = 0; j < blocks; ++j) {
        const double* x = index.x.data() + j * K;
        const double* y = index.y.data() + j * K;
        double min_x = x[0], max_x = x[0], min_y = y[0], max_y = y[0];
        for (size_t i = 1; i <= K; ++i) {
            min_x = std::min(min_x, x[i]);
            max_x = std::max(max_x, x[i]);
            min_y = std::min(min_y, y[i]);
            max_y = std::max(max_y, y[i]);
        }
        box[j] = min_x;
        box[row + j] = max_x;
        box[2 * row + j] = min_y;
        box[3 * row + j] = max_y;
    }
}

// Squared distance from (x, y) to each block's box, 0 inside; returns the
// least.
TRAJEX_LANES_INLINE double box_distances(const SegmentIndex& index, double x, double y, double* near2) {
    const size_t row = index.boxes.size() / 4;
    const double* box = index.boxes.data();
    const Lane qx = all(x), qy = all(y), zero = all(0.0);
    Lane least = all(std::numeric_limits<double>::infinity());
    for (size_t j = 0; j < row; j += W) {
        const Lane gx = vmax(vmax(load_lanes(box + j) - qx, qx - load_lanes(box + row + j)), zero);
        const Lane gy = vmax(vmax(load_lanes(box + 2 * row + j) - qy, qy - load_lanes(box + 3 * row + j)), zero);
        const Lane g2 = gx * gx + gy * gy;
        std::memcpy(near2 + j, &g2, sizeof g2);
        least = vmin(least, g2);
    }
    return lowest(least);
}

// The boxes j < count (at most a word's) whose distance is at most `limit`
// (false for NaN), as bits; no branch on the values.
TRAJEX_LANES_INLINE uint64_t within(const double* near2, size_t count, double limit) {
    uint64_t bits = 0;
    for (size_t j = 0; j < count; ++j) bits |= static_cast<uint64_t>(near2[j] <= limit) << j;
    return bits;
}

// The nearest segment each lane has seen, the lowest index among equals
// whatever the order; d2 infinite and index past the last segment until the
// lane's first segment of non-zero length.
struct Lanes {
    Lane d2, index, t;
};

// Segments i to i + W - 1, one a lane: consider()'s arithmetic, operation for
// operation.
TRAJEX_LANES_INLINE void scan_lanes(const double* x, const double* y, Lane qx, Lane qy, Lane i, Lanes& best) {
    const Lane ax = load_lanes(x), ay = load_lanes(y), bx = load_lanes(x + 1), by = load_lanes(y + 1);
    const Lane dx = bx - ax, dy = by - ay;
    const Lane len2 = dx * dx + dy * dy;
    const Lane t = ((qx - ax) * dx + (qy - ay) * dy) / len2;
    const auto beyond = t >= all(1.0), inside = t > all(0.0);
    const Lane ex = qx - pick(beyond, bx, pick(inside, ax + dx * t, ax));
    const Lane ey = qy - pick(beyond, by, pick(inside, ay + dy * t, ay));
    const Lane d2 = ex * ex + ey * ey;
    const auto take = ((d2 < best.d2) | ((d2 == best.d2) & (i < best.index))) & (len2 != all(0.0));
    best.d2 = pick(take, d2, best.d2);
    best.index = pick(take, i, best.index);
    best.t = pick(take, t, best.t);
}

// A query in lanes and the nearest segment each lane has seen. The scan itself
// handles lanes only through references: a call that passes a 32-byte vector
// by value is an error for Clang in the default clone, even inlined.
struct Scan {
    Lane qx, qy, order;
    Lanes best;
};

TRAJEX_LANES_INLINE void start(Scan& s, double x, double y, size_t blocks) {
    static constexpr double first_lanes[4] = {0.0, 1.0, 2.0, 3.0};
    static_assert(W <= 4);
    s.qx = all(x);
    s.qy = all(y);
    s.order = load_lanes(first_lanes);
    const double past = static_cast<double>(blocks * K);
    s.best = {all(std::numeric_limits<double>::infinity()), all(past), all(0.0)};
}

// Block j's segments; returns the least distance seen so far. Only the last
// step of each scan_lanes waits on the one before.
TRAJEX_LANES_INLINE double scan_block(const double* px, const double* py, size_t j, Scan& s) {
    for (size_t i = j * K; i < j * K + K; i += W)
        scan_lanes(px + i, py + i, s.qx, s.qy, s.order + static_cast<double>(i), s.best);
    return lowest(s.best.d2);
}

// Which of two sets of lanes to take, lane by lane, by their own rule.
template <class L>
TRAJEX_LANES_INLINE auto nearer(const L& a, const L& b) {
    return (b.d2 < a.d2) | ((b.d2 == a.d2) & (b.index < a.index));
}

// Lanes 2h and 2h + 1.
TRAJEX_LANES_INLINE Pair half(const Lane& v, size_t h) {
    return load_pair(reinterpret_cast<const double*>(&v) + 2 * h);
}

// The nearest of the lanes by their own rule, without branches on their
// values: the upper two lanes against the lower two, then lane 1 against 0.
TRAJEX_LANES_INLINE NearestSegment merged(const Lanes& a) {
    struct Two {
        Pair d2, index, t;
    } p{half(a.d2, 0), half(a.index, 0), half(a.t, 0)};
    static_assert(W == 2 || W == 4);
    if constexpr (W == 4) {
        const Two hi{half(a.d2, 1), half(a.index, 1), half(a.t, 1)};
        const auto up = nearer(p, hi);
        p = {pick(up, hi.d2, p.d2), pick(up, hi.index, p.index), pick(up, hi.t, p.t)};
    }
    const auto bit = [](bool b) { return static_cast<size_t>(b); };
    const size_t k = bit(lane(p.d2, 1) < lane(p.d2, 0)) |
                     (bit(lane(p.d2, 1) == lane(p.d2, 0)) & bit(lane(p.index, 1) < lane(p.index, 0)));
    // Through a signed integer: the index is small, and the unsigned
    // conversion would test for values past 2^63.
    const auto segment = static_cast<int64_t>(lane(p.index, k));
    return {static_cast<size_t>(segment), lane(p.t, k), lane(p.d2, k)};
}

// The first block whose box lies at `nearest`, the least distance (a real
// block: the padding boxes, infinitely far, come after every block).
TRAJEX_LANES_INLINE size_t first_at(const double* near2, size_t row, double nearest) {
    for (size_t base = 0; base < row; base += word_blocks) {
        const uint64_t at = within(near2 + base, std::min(word_blocks, row - base), nearest);
        if (at != 0) return base + static_cast<size_t>(std::countr_zero(at));
    }
    return 0;
}

// The scans of N queries on a short path, side by side: each query's steps
// are one dependent chain (boxes, first block, reach, further blocks), and
// another query's steps fill its waits. Each scan: the nearest box's block
// first, then the other blocks whose box lies within reach of the best foot
// so far, in order. The reach has the tree's slack: (sqrt(d2) (1 + slack) +
// slack scale)^2 is at most d2 (1 + 4 slack) + 2 slack scale^2, plus the
// smallest normal number, far above what squares rounded to subnormal
// numbers lose; so a box is never skipped for rounding alone. Inlined into
// the clones below, so that all of it is in the wide clone; it throws
// nothing (Clang leaves the constructor of an exception thrown from a clone
// undefined), and its callers check the answers.
template <size_t N>
TRAJEX_LANES_INLINE void scan_each(const SegmentIndex& index, const double* qx, const double* qy,
                                   NearestSegment* out) {
    const size_t blocks = index.blocks, row = index.boxes.size() / 4;
    const double* px = index.x.data();
    const double* py = index.y.data();
    alignas(32) double near2[N][max_blocks + W];
    double margin[N], nearest_box[N], reach2[N];
    size_t first[N];
    Scan s[N];
    for (size_t q = 0; q < N; ++q) {
        const double scale = std::max({index.extent, std::fabs(qx[q]), std::fabs(qy[q])});
        margin[q] = 2.0 * slack * scale * scale + std::numeric_limits<double>::min();
        nearest_box[q] = box_distances(index, qx[q], qy[q], near2[q]);
    }
    const auto reach = [&margin](size_t q, double nearest) { return nearest * (1.0 + 4.0 * slack) + margin[q]; };
    for (size_t q = 0; q < N; ++q) first[q] = first_at(near2[q], row, nearest_box[q]);
    for (size_t q = 0; q < N; ++q) {
        start(s[q], qx[q], qy[q], blocks);
        reach2[q] = reach(q, scan_block(px, py, first[q], s[q]));
    }
    // The reach only shrinks: a block is checked again before its scan.
    for (size_t q = 0; q < N; ++q) {
        for (size_t base = 0; base < blocks; base += word_blocks) {
            uint64_t rest = within(near2[q] + base, std::min(word_blocks, blocks - base), reach2[q]);
            if (first[q] - base < word_blocks) rest &= ~(uint64_t{1} << (first[q] - base));
            while (rest != 0) {
                const size_t j = base + static_cast<size_t>(std::countr_zero(rest));
                rest &= rest - 1;
                if (near2[q][j] <= reach2[q]) reach2[q] = reach(q, scan_block(px, py, j, s[q]));
            }
        }
        out[q] = merged(s[q].best);
    }
}

TRAJEX_WIDE_VECTORS NearestSegment scan(const SegmentIndex& index, double x, double y) {
    NearestSegment best;
    scan_each<1>(index, &x, &y, &best);
    return best;
}

TRAJEX_WIDE_VECTORS void scan_group(const SegmentIndex& index, const double* x, const double* y,
                                    NearestSegment* out) {
    scan_each<segment_query_group>(index, x, y, out);
}

SegmentIndex build(const Path2D& path) {
    SegmentIndex index{};
    const std::vector<Vec2>& p = path.points;
    find_facts(p, index);
    if (p.size() < 2) return index;
    const size_t segments = p.size() - 1;
    if (segments <= segment_scan_max) {
        build_blocks(p, index);
        return index;
    }

    size_t count = (segments + B - 1) / B;
    index.nodes.reserve(count + count / (B - 1) + 2);
    index.level_start.push_back(0);
    for (size_t leaf = 0; leaf < count; ++leaf)
        index.nodes.push_back(leaf_node(p, leaf * B, std::min(leaf * B + B, segments)));
    while (count > 1) {
        const size_t below = index.level_start.back();
        index.level_start.push_back(index.nodes.size());
        const size_t parents = (count + B - 1) / B;
        for (size_t j = 0; j < parents; ++j) {
            const SegmentNode c =
                parent_node(index.nodes, below + j * B, below + std::min((j + 1) * B, count));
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
            const size_t end = std::min((e.node + 1) * B, segments_);
            for (size_t i = e.node * B; i < end; ++i) consider(i);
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
        const size_t begin = e.node * B;
        const size_t end = std::min(begin + B, level_start[level + 1] - level_start[level]);
        Pending children[B];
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
    // Depth first: each level adds at most B entries.
    Pending stack_[max_levels * B];
    size_t top_ = 0;
};

}  // namespace

const SegmentIndex& segment_index(const Path2D& path) {
    return path.segment_index.get_or_compute([&] { return build(path); });
}

namespace {

// The scans throw nothing (see scan_each): their answers are checked here.
void check_scanned(const SegmentIndex& index, const NearestSegment& best) {
    TRAJEX_CHECK(best.segment < index.blocks * K, "nearest segment scan found no segment");
}

// Apart, so that a short path's query does not set up the tree search's
// stack frame.
[[gnu::noinline]] NearestSegment search_tree(const Path2D& path, const SegmentIndex& index, double x, double y,
                                             size_t hint) {
    return Search(path, index, x, y).run(hint);
}

}  // namespace

NearestSegment nearest_segment(const Path2D& path, const SegmentIndex& index, double x, double y,
                               size_t hint) {
    if (index.nodes.empty()) {
        const NearestSegment best = scan(index, x, y);
        check_scanned(index, best);
        return best;
    }
    return search_tree(path, index, x, y, hint);
}

void nearest_segments(const Path2D& path, const SegmentIndex& index, const double* x, const double* y,
                      NearestSegment* out, size_t hint) {
    if (index.nodes.empty()) {
        scan_group(index, x, y, out);
        for (size_t q = 0; q < segment_query_group; ++q) check_scanned(index, out[q]);
        return;
    }
    for (size_t q = 0; q < segment_query_group; ++q) {
        out[q] = search_tree(path, index, x[q], y[q], hint);
        hint = out[q].segment;
    }
}

}  // namespace trajex
