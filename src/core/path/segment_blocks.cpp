// The blocks of a short path's segment index (see segment_index.h).
#include "core/path/segment_blocks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/errors.h"
#include "core/numeric/simd.h"

namespace trajex {

namespace {

constexpr size_t block_segments = segment_scan_block;
constexpr double slack = segment_prune_slack;
constexpr size_t max_blocks = (segment_scan_max + block_segments - 1) / block_segments;
// A set of blocks is a 64-bit word per 64 blocks.
constexpr size_t word_blocks = 64;

#if TRAJEX_VECTOR_EXTENSIONS
// Wide's functions are always inlined into the clones below (see simd.h).
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
using Lane = Wide;
constexpr size_t width = lane_count<Lane>;
static_assert(block_segments % width == 0, "a block is whole steps of lanes");

TRAJEX_LANES_INLINE Lane all(double x) { return Lane{} + x; }

TRAJEX_LANES_INLINE Lane load_lanes(const double* p) {
    Lane v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

TRAJEX_LANES_INLINE double lowest(Lane v) {
    double m = lane(v, 0);
    for (size_t k = 1; k < width; ++k) m = vmin(m, lane(v, k));
    return m;
}

// The points as two columns padded with copies of the last to whole blocks
// (the padding's segments have no length), and the largest |coordinate|.
void pad_columns(const std::vector<Vec2>& p, size_t blocks, SegmentIndex& index) {
    const size_t segments = p.size() - 1;
    index.x.resize(blocks * block_segments + 1);
    index.y.resize(blocks * block_segments + 1);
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
}

// Each block's box over the padded columns; the rows are padded to whole
// lanes with empty boxes, infinitely far from anything.
void fill_boxes(size_t blocks, SegmentIndex& index) {
    const size_t row = (blocks + width - 1) / width * width;
    constexpr double inf = std::numeric_limits<double>::infinity();
    index.boxes.resize(4 * row);
    double* box = index.boxes.data();
    for (size_t j = 0; j < row; ++j) {
        box[j] = box[2 * row + j] = inf;
        box[row + j] = box[3 * row + j] = -inf;
    }
    for (size_t j = 0; j < blocks; ++j) {
        const double* x = index.x.data() + j * block_segments;
        const double* y = index.y.data() + j * block_segments;
        double min_x = x[0], max_x = x[0], min_y = y[0], max_y = y[0];
        for (size_t i = 1; i <= block_segments; ++i) {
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

}  // namespace

void build_segment_blocks(const std::vector<Vec2>& p, SegmentIndex& index) {
    const size_t blocks = (p.size() - 1 + block_segments - 1) / block_segments;
    index.blocks = blocks;
    pad_columns(p, blocks, index);
    fill_boxes(blocks, index);
}

namespace {

// Squared distance from (x, y) to each block's box, 0 inside; returns the
// least.
TRAJEX_LANES_INLINE double box_distances(const SegmentIndex& index, double x, double y, double* near2) {
    const size_t row = index.boxes.size() / 4;
    const double* box = index.boxes.data();
    const Lane qx = all(x), qy = all(y), zero = all(0.0);
    Lane least = all(std::numeric_limits<double>::infinity());
    for (size_t j = 0; j < row; j += width) {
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

// Segments i to i + width - 1, one a lane: consider()'s arithmetic, operation for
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
    static_assert(width <= 4);
    s.qx = all(x);
    s.qy = all(y);
    s.order = load_lanes(first_lanes);
    const double past = static_cast<double>(blocks * block_segments);
    s.best = {all(std::numeric_limits<double>::infinity()), all(past), all(0.0)};
}

// Block j's segments; returns the least distance seen so far. Only the last
// step of each scan_lanes waits on the one before.
TRAJEX_LANES_INLINE double scan_block(const double* px, const double* py, size_t j, Scan& s) {
    for (size_t i = j * block_segments; i < j * block_segments + block_segments; i += width)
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
    static_assert(width == 2 || width == 4);
    if constexpr (width == 4) {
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
    alignas(32) double near2[N][max_blocks + width];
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

// The scans throw nothing (see scan_each): their answers are checked apart.
void check_scanned(const SegmentIndex& index, const NearestSegment& best) {
    TRAJEX_CHECK(best.segment < index.blocks * block_segments, "nearest segment scan found no segment");
}

}  // namespace

NearestSegment scan_segment_blocks(const SegmentIndex& index, double x, double y) {
    const NearestSegment best = scan(index, x, y);
    check_scanned(index, best);
    return best;
}

void scan_segment_blocks_group(const SegmentIndex& index, const double* x, const double* y,
                               NearestSegment* out) {
    scan_group(index, x, y, out);
    for (size_t q = 0; q < segment_query_group; ++q) check_scanned(index, out[q]);
}

}  // namespace trajex
