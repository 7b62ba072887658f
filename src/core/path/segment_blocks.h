// The blocks of a short path's segment index (see segment_index.h).
//
//   build_segment_blocks(points, index)
//                fills index.x, index.y, index.boxes, index.blocks and
//                index.extent over the segments of at least two points.
//   scan_segment_blocks(index, x, y)
//   scan_segment_blocks_group(index, x, y, out)
//                nearest_segment and nearest_segments over the blocks, same
//                answers and preconditions.
#pragma once

#include <vector>

#include "core/path/path.h"
#include "core/path/segment_index.h"

namespace trajex {

void build_segment_blocks(const std::vector<Vec2>& points, SegmentIndex& index);
NearestSegment scan_segment_blocks(const SegmentIndex& index, double x, double y);
void scan_segment_blocks_group(const SegmentIndex& index, const double* x, const double* y, NearestSegment* out);

}  // namespace trajex
