// A spatial index over the segments of a path, for nearest-segment queries.
//
// The index is a packed bounding-box tree in path order. Leaves hold
// `segment_index_fanout` consecutive segments (segment i runs from point i to
// point i + 1), and every level above holds the boxes of that many consecutive
// nodes of the level below, up to one root. Consecutive segments of a path lie
// close together, so the boxes are tight without any sorting, building is one
// O(n) pass, and it takes about 4.6 bytes per point (no copy of the points).
//
// Cost of a query: depth-first, nearest box first, a subtree is skipped when
// its box lies farther than the best foot so far. On ordinary paths (segments
// short against the extent of the path) that visits O(log n) nodes. Worst
// case O(n): when the boxes of most segments come as close to the query as its
// nearest foot, e.g. a path of long segments that all cross one area (a star
// of spokes, a scribble) or a query equidistant from many segments (the centre
// of a circle); the result is exact either way.
//
//   segment_index(path)   builds the index on first use and caches it in the
//                         record (see path.h); later calls return the cached
//                         one. Race-free through a const record (see once.h).
//                         Throws PointNotFinite for a non-finite coordinate,
//                         SegmentTooLong for a segment whose squared length
//                         overflows, NoDistinctPoints when no segment has
//                         non-zero length (see errors.h).
//   nearest_segment(path, index, x, y)
//                         the segment of non-zero length whose clamped foot is
//                         nearest to (x, y); among equal distances the lowest
//                         segment index. A segment is of non-zero length when
//                         its squared length is not 0 in floating point.
//                         Precondition: x and y finite, index built from path.
//                         Allocates nothing.
#pragma once

#include <cstddef>
#include <vector>

namespace trajex {

struct Path2D;

constexpr size_t segment_index_fanout = 8;

struct SegmentBox {
    double min_x, min_y, max_x, max_y;
};

struct SegmentIndex {
    size_t first;  // first segment of non-zero length
    size_t last;   // last segment of non-zero length
    // Every level's boxes, leaves first, the root last. Level k holds boxes
    // [level_start[k], level_start[k + 1]); leaf j covers segments
    // [j * fanout, (j + 1) * fanout), node j of level k + 1 covers nodes
    // [j * fanout, (j + 1) * fanout) of level k.
    std::vector<SegmentBox> boxes;
    std::vector<size_t> level_start;
};

struct NearestSegment {
    size_t segment;    // start point of the segment
    double t;          // unclamped position of the foot along it (0 at its start, 1 at its end)
    double distance2;  // squared distance from the query to the clamped foot
};

const SegmentIndex& segment_index(const Path2D& path);

NearestSegment nearest_segment(const Path2D& path, const SegmentIndex& index, double x, double y);

}  // namespace trajex
