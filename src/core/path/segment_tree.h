// The capsule tree of a long path's segment index (see segment_index.h).
//
//   build_segment_tree(points, index)
//                fills index.nodes and index.level_start over the segments
//                of at least two points.
//   search_segment_tree(path, index, x, y, hint)
//                nearest_segment over the tree, same answer and
//                preconditions.
#pragma once

#include <cstddef>
#include <vector>

#include "core/path/path.h"
#include "core/path/segment_index.h"

namespace trajex {

void build_segment_tree(const std::vector<Vec2>& points, SegmentIndex& index);
NearestSegment search_segment_tree(const Path2D& path, const SegmentIndex& index, double x, double y, size_t hint);

}  // namespace trajex
