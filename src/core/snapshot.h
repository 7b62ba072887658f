// A record taken apart into its stored sequences and put together again: the
// form in which a path leaves the process (pickling) and comes back bit for
// bit, on this machine or another.
//
//   to_little_endian(doubles, count, out)
//                 writes `count` doubles as 8 * count bytes, least significant
//                 byte first whatever the machine's own order.
//   from_little_endian(in, count, doubles)
//                 the inverse. Every 8 bytes are a double, so it cannot fail;
//                 NaN payloads and signed zeros come back as they were.
//   PathParts     one record's points, its caches (absent: not computed) and
//                 its series.
//   assemble(parts)
//                 the record the parts describe: x and y rebuilt from the
//                 points, the caches published as computed, the series taken
//                 over in order (so handles keep their meaning).
//                 Precondition (InternalError otherwise): every cache and
//                 every series has one element per point. Callers check the
//                 sizes of what they were given before they allocate the
//                 parts; this check only guards against a bug.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "core/path.h"

namespace trajex {

void to_little_endian(const void* doubles, size_t count, unsigned char* out);
void from_little_endian(const unsigned char* in, size_t count, void* doubles);

struct PathParts {
    std::vector<Vec2> points;
    std::optional<std::vector<double>> path_length_per_point;
    std::optional<std::vector<double>> orientation;
    std::optional<std::vector<Vec2>> unit_tangent_vector;
    std::optional<std::vector<double>> curvature;
    std::vector<std::vector<double>> associated_values;
};

Path2D assemble(PathParts parts);

}  // namespace trajex
