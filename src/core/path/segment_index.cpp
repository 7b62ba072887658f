// The segment index: what its build pass records, and which of its two forms
// a path gets (segment_tree.cpp, segment_blocks.cpp).
#include "core/path/segment_index.h"

#include <cmath>
#include <cstdint>

#include "core/path/geometry.h"
#include "core/path/path.h"
#include "core/path/segment_blocks.h"
#include "core/path/segment_tree.h"

namespace trajex {

namespace {

constexpr size_t none = SIZE_MAX;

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

SegmentIndex build(const Path2D& path) {
    SegmentIndex index{};
    const std::vector<Vec2>& p = path.points;
    find_facts(p, index);
    if (p.size() < 2) return index;
    if (p.size() - 1 <= segment_scan_max)
        build_segment_blocks(p, index);
    else
        build_segment_tree(p, index);
    return index;
}

}  // namespace

const SegmentIndex& segment_index(const Path2D& path) {
    return path.segment_index.get_or_compute([&] { return build(path); });
}

NearestSegment nearest_segment(const Path2D& path, const SegmentIndex& index, double x, double y,
                               size_t hint) {
    if (index.nodes.empty()) return scan_segment_blocks(index, x, y);
    return search_segment_tree(path, index, x, y, hint);
}

void nearest_segments(const Path2D& path, const SegmentIndex& index, const double* x, const double* y,
                      NearestSegment* out, size_t hint) {
    if (index.nodes.empty()) {
        scan_segment_blocks_group(index, x, y, out);
        return;
    }
    for (size_t q = 0; q < segment_query_group; ++q) {
        out[q] = search_segment_tree(path, index, x[q], y[q], hint);
        hint = out[q].segment;
    }
}

}  // namespace trajex
