// A spatial index over the segments of a path, for nearest-segment queries:
// a tree for long paths (segment_tree.h), blocks for short ones
// (segment_blocks.h).
//
// The index is a packed tree of capsules in path order. Leaves hold
// `segment_index_fanout` consecutive segments (segment i runs from point i to
// point i + 1), and every level above holds that many consecutive nodes of
// the level below, up to one root. A node covers a run of consecutive points;
// its capsule is the chord from the run's first to its last point, widened by
// a radius that holds every point of the run (and so, being convex, every
// segment between them). On a smooth path a short run hugs its chord, so the
// bound is nearly exact where a box would not be (a box of a diagonal run
// reaches far beside it); consecutive segments lie close together, so no
// sorting is needed. Building is one O(n) pass; the tree takes 48 bytes a
// node, about 16 bytes a point (no copy of the points). Four children a node
// measured fewest operations a query against two, eight and sixteen.
//
// Cost of a query: depth-first, nearest capsule first; a subtree is skipped
// when its capsule lies farther than the best foot so far. On ordinary paths
// (segments short against the extent of the path) that visits O(log n) nodes.
// Worst case O(n): when the capsules of most segments come as close to the
// query as its nearest foot, e.g. a path of long segments that all cross one
// area (a star of spokes, a scribble) or a query equidistant from many
// segments (the centre of a circle); the result is exact either way.
//
// A short path (at most segment_scan_max segments) gets blocks instead: a box
// around each run of segment_scan_block segments and a copy of the points,
// padded to whole blocks (about 20 bytes a point). A query measures the
// distance to every box at once, scans the segments of the nearest box, then
// those of every other box within reach, several segments at a time in
// vector lanes; its cost is O(n / segment_scan_block) box tests plus a few
// blocks, O(n) in the same worst cases. Whole Frenet queries near a path
// measured about twice as fast as with the tree at 512 segments (branch-free
// lanes against a pointer-chasing descent), a fifth to a third faster at
// 1,024; near 1,500 the two meet. Blocks of eight measured faster than of
// four or sixteen.
//
//   segment_index(path)   builds the index on first use and caches it in the
//                         record (see path.h); later calls return the cached
//                         one. Race-free through a const record (see once.h).
//                         Any path gives an index; it records what its build
//                         pass sees (a non-finite point, an overflowing
//                         segment, the segments of non-zero length), which
//                         callers check before they query it.
//   nearest_segment(path, index, x, y, hint)
//                         the segment of non-zero length whose clamped foot is
//                         nearest to (x, y); among equal distances the lowest
//                         segment index. A segment is of non-zero length when
//                         its squared length is not 0 in floating point.
//                         `hint`, a segment likely near (the previous query's
//                         answer, say), only speeds the search; SIZE_MAX for
//                         none. Precondition: x and y finite, index built from
//                         path, whose points are finite, whose squared segment
//                         lengths do not overflow, and which has a segment of
//                         non-zero length. Allocates nothing.
//   nearest_segments(path, index, x, y, out, hint)
//                         nearest_segment of segment_query_group queries at
//                         once: out[q] for (x[q], y[q]), the same answers.
//                         A short path's scans run side by side, one query's
//                         steps filling another's waits (whole Frenet queries
//                         on paths of 100 points measured 10 to 25 % faster
//                         in groups of two or four); on a tree each query
//                         takes the one before as its hint, the first `hint`.
//                         Same preconditions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace trajex {

struct Path2D;

constexpr size_t segment_index_fanout = 4;
// The longest path that gets blocks rather than a tree.
constexpr size_t segment_scan_max = 1024;
constexpr size_t segment_scan_block = 8;
// How many queries nearest_segments takes.
constexpr size_t segment_query_group = 4;
// Relative slack on both sides of a pruning test (a capsule, a box), far
// above the rounding of the few operations behind a distance: nothing is
// skipped for rounding alone, so a tie between segments in different nodes or
// blocks is seen.
constexpr double segment_prune_slack = 1e-12;

// Every point of the node's run lies within `radius` of the chord a -> b.
struct SegmentNode {
    double ax, ay, bx, by;
    double inv_len2;  // 1 / |b - a|^2, or 0 for a chord of no length
    double radius;
};

struct SegmentIndex {
    size_t first = SIZE_MAX;                // first segment of non-zero length; SIZE_MAX: none
    size_t last = SIZE_MAX;                 // last segment of non-zero length
    size_t nonfinite_point = SIZE_MAX;      // first point with a non-finite coordinate
    size_t overflowing_segment = SIZE_MAX;  // first segment whose squared length overflows
    // Every level's nodes, leaves first, the root last. Level k holds nodes
    // [level_start[k], level_start[k + 1]); leaf j covers segments
    // [j * fanout, (j + 1) * fanout), node j of level k + 1 covers nodes
    // [j * fanout, (j + 1) * fanout) of level k.
    std::vector<SegmentNode> nodes;
    std::vector<size_t> level_start;
    // A short path's blocks instead: block j covers segments [j * b, (j + 1)
    // * b), b = segment_scan_block. x and y: the points, padded with copies
    // of the last to whole blocks. boxes: four rows (min x, max x, min y, max
    // y) of `blocks` values each, padded to a multiple of four with empty
    // boxes (min infinite, max minus infinite); block j's box holds its
    // points.
    std::vector<double> x, y, boxes;
    size_t blocks = 0;
    double extent = 0.0;  // largest |coordinate| of the path
};

struct NearestSegment {
    size_t segment;    // start point of the segment
    double t;          // unclamped position of the foot along it (0 at its start, 1 at its end)
    double distance2;  // squared distance from the query to the clamped foot
};

const SegmentIndex& segment_index(const Path2D& path);

NearestSegment nearest_segment(const Path2D& path, const SegmentIndex& index, double x, double y,
                               size_t hint = SIZE_MAX);
void nearest_segments(const Path2D& path, const SegmentIndex& index, const double* x, const double* y,
                      NearestSegment* out, size_t hint = SIZE_MAX);

}  // namespace trajex
