// Frenet coordinates: points as (s, d) along a path and back.
//
// Over the segments of non-zero length (segment i runs from A = P_i to
// B = P_(i+1), S is path_length_per_point):
//
//   frenet_coordinates(path, points)
//       one (s, d) per point. The foot is the nearest of the clamped feet
//       A + clamp(t, 0, 1) (B - A), t = ((q - A).(B - A)) / |B - A|^2; among
//       equal distances the lowest segment wins (segment_index.h). Then
//       s = S_i + t |B - A| and |d| = |q - foot|, d > 0 left of the direction
//       of travel:
//         foot inside a segment    sign of cross(B - A, q - A);
//         foot on a vertex         sign of cross(T, q - foot), T the vertex's
//                                  unit_tangent_vector, or the direction of
//                                  the segment arriving there where T is not
//                                  finite or is zero;
//         before the first / beyond the last segment (t < 0 on the first,
//         t > 1 on the last): that segment's line extended, s < 0 or
//         s > length, d the signed offset from the line.
//       A zero cross product gives +0. A point with a non-finite coordinate
//       gives (NaN, NaN).
//   points_from_frenet(path, frenet)
//       the inverse: for each (s, d), the segment of non-zero length holding s
//       (the last whose S_i <= s; the first or last one extended outside
//       [0, length]), its point at s plus d times its left unit normal. A
//       non-finite s or d gives (NaN, NaN).
//
// Both return one row per input row (an empty input gives an empty result)
// and fill the path's caches of path length and segment index. The path
// must have finite points (else PointNotFinite, the first such point), squared
// segment lengths that do not overflow (else SegmentTooLong, the first such
// segment) and a segment of non-zero length (else NoDistinctPoints), checked
// in that order; see errors.h. Each row costs O(log n) on ordinary paths
// (the index's worst case is O(n)). On a long path frenet_coordinates visits
// the points in Z-curve order (a radix sort, O(m) time and 20 bytes a point),
// each search starting from the previous answer, so that neighbouring points
// share the tree's nodes in cache; the searches allocate nothing.
// These rules differ from path_length_from_point (projection.h) on purpose:
// every point gets a result and a side.
//
// The rows forms serve a batch over many paths, whose rows for this path are
// scattered through it: for each r in `rows`, the transform of points[r]
// (frenet[r]) is written to out[r]; nothing else is read or written. The
// vector forms are the rows forms over every row.
#pragma once

#include <span>
#include <vector>

#include "core/path/path.h"

namespace trajex {

std::vector<Vec2> frenet_coordinates(const Path2D& path, const std::vector<Vec2>& points);
std::vector<Vec2> points_from_frenet(const Path2D& path, const std::vector<Vec2>& frenet);
void frenet_coordinates(const Path2D& path, const Vec2* points, std::span<const size_t> rows, Vec2* out);
void points_from_frenet(const Path2D& path, const Vec2* frenet, std::span<const size_t> rows, Vec2* out);

}  // namespace trajex
