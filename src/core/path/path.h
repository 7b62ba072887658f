// The path record: one planar path, its cached derived quantities and the
// value series attached to it.
//
//   points, x, y          the points in order; x[i] == points[i][0] and
//                         y[i] == points[i][1]. Any n, any values (NaN, inf,
//                         repeated points are stored as given).
//   path_length_per_point, orientation, unit_tangent_vector, curvature
//                         caches: empty until first read through the
//                         accessors of derived.h, then never changed. They
//                         fill through a const record, from any number of
//                         threads at once (see once.h).
//   segment_index         spatial index over the segments (segment_index.h):
//                         empty until first used, then never changed; like the
//                         caches above. Never part of the repr.
//   associated_values     series attached by add_associated_values; a
//                         series' position in the list is its handle.
//   owed                  the caches (bits of Owed) that the record counts as
//                         computed without having computed them yet: a
//                         restored record's (snapshot.h), so that restoring
//                         costs a copy of the points. Every reader that looks
//                         at a cache without computing it (the repr, the
//                         pickled state) first calls derived.h's settle_owed.
//                         Set when the record is built, then never changed.
//
// Copying a record (the copy constructor) copies everything, caches in their
// current state and what it owes included. Records built from points or
// coordinates start with no caches, no series and owe nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/numeric/once.h"
#include "core/path/segment_index.h"

namespace trajex {

using Vec2 = std::array<double, 2>;

enum Owed : uint8_t {
    owes_path_length = 1,
    owes_orientation = 2,
    owes_unit_tangent_vector = 4,
    owes_curvature = 8,
};

// Rows of two doubles one after another, at an address a double may be read
// from: readable as Vec2s. A buffer unpickled out of band may start anywhere.
inline bool packed_rows(const char* base, ptrdiff_t row_stride, ptrdiff_t column_stride) {
    return row_stride == static_cast<ptrdiff_t>(sizeof(Vec2)) && column_stride == sizeof(double) &&
           reinterpret_cast<uintptr_t>(base) % alignof(Vec2) == 0;
}

struct Path2D {
    std::vector<Vec2> points;
    std::vector<double> x;
    std::vector<double> y;
    Once<std::vector<double>> path_length_per_point;
    Once<std::vector<double>> orientation;
    Once<std::vector<Vec2>> unit_tangent_vector;
    Once<std::vector<double>> curvature;
    Once<SegmentIndex> segment_index;
    std::vector<std::vector<double>> associated_values;
    uint8_t owed = 0;

    size_t size() const { return points.size(); }

    // Takes over `points`; builds x and y from them.
    static Path2D from_points(std::vector<Vec2> points);
    // The record from_points gives for n points read from memory: point i is
    // the doubles at base + i * row_stride and base + i * row_stride +
    // column_stride (byte offsets, any alignment). Points, x and y are
    // written in one pass over the source. No Python, no locks: the caller
    // keeps the memory alive and unchanged meanwhile.
    static Path2D from_point_rows(const char* base, size_t n, ptrdiff_t row_stride,
                                  ptrdiff_t column_stride);
    // Takes over x and y; builds points. Throws CoordinateCountsDiffer when
    // their lengths differ.
    static Path2D from_coordinates(std::vector<double> x, std::vector<double> y);
};

}  // namespace trajex
