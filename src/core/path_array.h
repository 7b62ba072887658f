// Many paths held together: the record behind the Python path array.
//
//   PathArray     one path record per path, in order. Every record is a
//                 whole Path2D (caches and series included), so whatever an
//                 operation gives on a lone path it gives here, bit for bit.
//                 All paths carry the same number of value series, so that a
//                 handle means the same series in each.
//   check_offsets(offsets, points)
//                 offsets of a ragged layout: offsets[0] == 0, never
//                 decreasing, the last equal to `points`. Throws BadOffset
//                 for the first offset that breaks a rule; a layout that
//                 passes never reads past `points`.
//   check_series_counts(paths)
//                 throws SeriesCountsDiffer unless every path carries as many
//                 series as the first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/errors.h"
#include "core/path.h"

namespace trajex {

struct PathArray {
    std::vector<Path2D> paths;

    size_t size() const { return paths.size(); }
    size_t total_points() const;
    // The (k + 1) offsets of the points of all paths laid end to end.
    std::vector<int64_t> offsets() const;
};

// Offset number `position` breaks a rule of the ragged layout.
struct BadOffset : Refusal {
    enum class Rule { Empty, FirstNotZero, Decreasing, BeyondPoints, LastNotPointCount };
    BadOffset(Rule rule, size_t position, int64_t value, size_t points)
        : rule(rule), position(position), value(value), points(points) {}
    const char* what() const noexcept override { return "offsets do not fit the points"; }
    Rule rule;
    size_t position;
    int64_t value;
    size_t points;
};

// Path `path` carries `count` series where path 0 carries `expected`.
struct SeriesCountsDiffer : Refusal {
    SeriesCountsDiffer(size_t path, size_t count, size_t expected)
        : path(path), count(count), expected(expected) {}
    const char* what() const noexcept override { return "paths carry different series counts"; }
    size_t path, count, expected;
};

void check_offsets(std::span<const int64_t> offsets, size_t points);

void check_series_counts(const std::vector<Path2D>& paths);

}  // namespace trajex
