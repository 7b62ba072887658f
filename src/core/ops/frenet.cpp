#include "core/ops/frenet.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <utility>

#include "core/errors.h"
#include "core/numeric/memory.h"
#include "core/path/derived.h"
#include "core/path/geometry.h"
#include "core/path/segment_index.h"

namespace trajex {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// +0 for a zero cross product, whatever the signs of its terms.
inline double signed_offset(double magnitude, double cross) {
    return cross < 0.0 ? -magnitude : magnitude;
}

inline bool zero_length(const Vec2* p, size_t i) { return Segment::of(p, i).length2() == 0.0; }

// The path's index, for a path the transform takes (see frenet.h).
const SegmentIndex& checked_index(const Path2D& path) {
    const SegmentIndex& index = segment_index(path);
    if (index.nonfinite_point != SIZE_MAX) throw PointNotFinite(index.nonfinite_point);
    if (index.overflowing_segment != SIZE_MAX) throw SegmentTooLong(index.overflowing_segment);
    if (index.first == SIZE_MAX) throw NoDistinctPoints();
    return index;
}

inline bool usable_direction(const Vec2& t) {
    return std::isfinite(t[0]) && std::isfinite(t[1]) && (t[0] != 0.0 || t[1] != 0.0);
}

// Spreads the low 16 bits of v to the even bits.
inline uint32_t spread(uint32_t v) {
    v &= 0xffffu;
    v = (v | (v << 8)) & 0x00ff00ffu;
    v = (v | (v << 4)) & 0x0f0f0f0fu;
    v = (v | (v << 2)) & 0x33333333u;
    v = (v | (v << 1)) & 0x55555555u;
    return v;
}

// The bounding box of the rows' finite points; empty (min inf, max -inf)
// when there is none.
struct Bounds {
    double min_x, min_y, max_x, max_y;
};

Bounds finite_bounds(const Vec2* points, std::span<const size_t> rows) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    Bounds b{inf, inf, -inf, -inf};
    for (const size_t r : rows) {
        const Vec2& q = points[r];
        if (!std::isfinite(q[0]) || !std::isfinite(q[1])) continue;
        b.min_x = std::min(b.min_x, q[0]);
        b.max_x = std::max(b.max_x, q[0]);
        b.min_y = std::min(b.min_y, q[1]);
        b.max_y = std::max(b.max_y, q[1]);
    }
    return b;
}

// Each row's Morton (Z-curve) key: its point's cell on a 65536 x 65536 grid
// over the bounding box, x in the even bits. Non-finite points take cell 0.
std::vector<uint32_t> morton_keys(const Vec2* points, std::span<const size_t> rows) {
    const Bounds b = finite_bounds(points, rows);
    static constexpr double cells = 65535.0;
    const double sx = b.max_x > b.min_x ? cells / (b.max_x - b.min_x) : 0.0;
    const double sy = b.max_y > b.min_y ? cells / (b.max_y - b.min_y) : 0.0;
    // An extent that overflows makes a scale of 0 and a position of inf * 0:
    // NaN goes to cell 0.
    const auto cell = [](double v) { return v > 0.0 ? static_cast<uint32_t>(std::min(v, cells)) : 0u; };
    std::vector<uint32_t> key(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const Vec2& q = points[rows[i]];
        if (!std::isfinite(q[0]) || !std::isfinite(q[1])) continue;
        key[i] = spread(cell((q[0] - b.min_x) * sx)) | spread(cell((q[1] - b.min_y) * sy)) << 1;
    }
    return key;
}

// The positions 0 .. m - 1 sorted by key, equal keys in position order: a
// radix sort, four passes of a byte.
std::vector<size_t> radix_order(const std::vector<uint32_t>& key) {
    const size_t m = key.size();
    std::vector<size_t> order(m), next(m);
    for (size_t i = 0; i < m; ++i) order[i] = i;
    for (int shift = 0; shift < 32; shift += 8) {
        size_t start[257] = {};
        for (size_t i = 0; i < m; ++i) ++start[((key[i] >> shift) & 0xff) + 1];
        for (size_t digit = 0; digit < 256; ++digit) start[digit + 1] += start[digit];
        for (const size_t i : order) next[start[(key[i] >> shift) & 0xff]++] = i;
        order.swap(next);
    }
    return order;
}

// The rows in Morton order of their points: neighbours in that order lie
// close together.
std::vector<size_t> spatial_order(const Vec2* points, std::span<const size_t> rows) {
    std::vector<size_t> order = radix_order(morton_keys(points, rows));
    for (size_t& i : order) i = rows[i];
    return order;
}

// From this many points on, the queries run in spatial order (measured: the
// sort pays from a few thousand points of path, and costs up to twice the
// search below a thousand).
constexpr size_t spatial_order_min_points = 2048;

// How many rows ahead the transforms fetch their rows' memory.
constexpr size_t rows_ahead = 8;

// What the transform of one point reads of the path.
struct FrenetPath {
    const Path2D& path;
    const SegmentIndex& index;
    const std::vector<double>& S;
    const Vec2* p;
};

// The direction at vertex v, the end (at_end) or start of segment i: its
// tangent, or where that is not usable, the segment of non-zero length that
// arrives there.
Vec2 vertex_direction(const FrenetPath& f, size_t i, bool at_end) {
    // Few queries land on a vertex: its tangent alone, not the whole cache.
    const Vec2 tangent = unit_tangent_at(f.path.x, f.path.y, at_end ? i + 1 : i);
    if (usable_direction(tangent)) return tangent;
    size_t arriving = i;
    if (!at_end && i > f.index.first) {
        arriving = i - 1;
        while (arriving > f.index.first && zero_length(f.p, arriving)) --arriving;
    }
    return {f.p[arriving + 1][0] - f.p[arriving][0], f.p[arriving + 1][1] - f.p[arriving][1]};
}

// (s, d) of the finite point (x, y) whose nearest segment is `hit`.
Vec2 frenet_of(const FrenetPath& f, double x, double y, const NearestSegment& hit) {
    const size_t i = hit.segment;
    const double t = hit.t;
    const Segment segment = Segment::of(f.p, i);
    const double len = segment.length();
    const bool before = t <= 0.0 && i == f.index.first;
    const bool beyond = t >= 1.0 && i == f.index.last;
    if (before || beyond || (t > 0.0 && t < 1.0)) {
        // Inside the segment or on its line extended past a path end.
        const double d = segment.cross(x, y) / len;
        return {f.S[i] + t * len, d == 0.0 ? 0.0 : d};
    }
    // On a vertex: the end of segment i, or (only when segments between
    // differ by less than a squared length can hold) its start.
    const bool at_end = t >= 1.0;
    const Vec2& vertex = f.p[at_end ? i + 1 : i];
    const Vec2 direction = vertex_direction(f, i, at_end);
    const double ex = x - vertex[0], ey = y - vertex[1];
    const double side = direction[0] * ey - direction[1] * ex;
    // hypot: the squared distance overflows for queries very far away.
    return {at_end ? f.S[i] + len : f.S[i], signed_offset(std::hypot(ex, ey), side)};
}

// A batch's rows lie anywhere in its arrays: each search is too long for
// the processor to reach a later row's miss on its own.
inline void prefetch_ahead(const Vec2* points, std::span<const size_t> rows, size_t k, Vec2* out) {
    if (k + rows_ahead >= rows.size()) return;
    prefetch(&points[rows[k + rows_ahead]]);
    prefetch<For::write>(&out[rows[k + rows_ahead]]);
}

}  // namespace

void frenet_coordinates(const Path2D& path, const Vec2* points, std::span<const size_t> rows, Vec2* out) {
    const FrenetPath f{path, checked_index(path), path_length_per_point(path), path.points.data()};
    // Neighbouring queries share a hint only on a long path; on a short one
    // the search is cheap and sorting the queries costs more than it saves.
    // The result does not depend on the order (nearest_segment: lowest index
    // among equals, whatever the hint).
    std::vector<size_t> sorted;
    if (path.points.size() >= spatial_order_min_points) {
        sorted = spatial_order(points, rows);
        rows = sorted;
    }
    // Finite rows wait in groups, whose searches run side by side; a row's
    // result goes out with its group's.
    constexpr size_t G = segment_query_group;
    size_t held[G], count = 0;
    double x[G], y[G];
    NearestSegment hits[G];
    size_t hint = SIZE_MAX;
    for (size_t k = 0; k < rows.size(); ++k) {
        prefetch_ahead(points, rows, k, out);
        const size_t row = rows[k];
        if (!std::isfinite(points[row][0]) || !std::isfinite(points[row][1])) {
            out[row] = {nan, nan};
            continue;
        }
        held[count] = row;
        x[count] = points[row][0];
        y[count] = points[row][1];
        if (++count < G) continue;
        nearest_segments(path, f.index, x, y, hits, hint);
        for (size_t q = 0; q < G; ++q) out[held[q]] = frenet_of(f, x[q], y[q], hits[q]);
        hint = hits[G - 1].segment;
        count = 0;
    }
    for (size_t q = 0; q < count; ++q) {
        const NearestSegment hit = nearest_segment(path, f.index, x[q], y[q], hint);
        hint = hit.segment;
        out[held[q]] = frenet_of(f, x[q], y[q], hit);
    }
}

void points_from_frenet(const Path2D& path, const Vec2* frenet, std::span<const size_t> rows, Vec2* out) {
    const SegmentIndex& index = checked_index(path);
    const std::vector<double>& S = path_length_per_point(path);
    const Vec2* p = path.points.data();
    const double* first = S.data() + index.first;
    const double* last = S.data() + index.last;
    for (const size_t row : rows) {
        const double s = frenet[row][0], d = frenet[row][1];
        if (!std::isfinite(s) || !std::isfinite(d)) {
            out[row] = {nan, nan};
            continue;
        }
        // The last segment whose start length is <= s; it has non-zero
        // length, since the next start is greater.
        const double* k = std::upper_bound(first, last + 1, s);
        const size_t i = k == first ? index.first : static_cast<size_t>(k - 1 - S.data());
        const Segment segment = Segment::of(p, i);
        const double len = segment.length();
        const double ux = segment.dx / len, uy = segment.dy / len;
        const double along = s - S[i];
        out[row] = {segment.a[0] + along * ux - d * uy, segment.a[1] + along * uy + d * ux};
    }
}

namespace {

// Every row of `in`, through the rows form f.
template <class F>
std::vector<Vec2> every_row(const Path2D& path, const std::vector<Vec2>& in, F f) {
    std::vector<size_t> rows(in.size());
    std::iota(rows.begin(), rows.end(), size_t{0});
    std::vector<Vec2> out;
    reserve_large(out, in.size());
    out.resize(in.size());
    f(path, in.data(), std::span<const size_t>(rows), out.data());
    return out;
}

}  // namespace

std::vector<Vec2> frenet_coordinates(const Path2D& path, const std::vector<Vec2>& points) {
    return every_row(path, points, [](auto&&... a) { frenet_coordinates(a...); });
}

std::vector<Vec2> points_from_frenet(const Path2D& path, const std::vector<Vec2>& frenet) {
    return every_row(path, frenet, [](auto&&... a) { points_from_frenet(a...); });
}

}  // namespace trajex
