// A record as little-endian float64 buffers and back: the form in which a
// path leaves the process (pickling) and comes back bit for bit, on this
// machine or on another.
//
//   doubles_per<T>
//                 the doubles in one element of T (a double or a pair): the
//                 unit the buffers are counted in.
//   to_little_endian(doubles, count, out)
//                 writes `count` doubles as 8 * count bytes, least significant
//                 byte first whatever the machine's own order.
//   PathBuffers   views of one record's buffers in that form: the points as
//                 [x, y] pairs, each cache (absent: not computed; the tangent
//                 as pairs, the others one double per point) and each series.
//   path_from_buffers(buffers)
//                 the record the buffers describe: points, x and y from the
//                 point buffer in one pass, the series in order (so handles
//                 keep their meaning). Every 8 bytes of those are a double:
//                 NaN payloads and signed zeros come back as given. A cache
//                 present in the buffers is only checked for size and then
//                 owed (path.h): computed again from the points when first
//                 looked at, so the record holds what its points give,
//                 whatever the buffers claim.
//                 Throws BufferSizeWrong unless the point buffer holds whole
//                 pairs and every other buffer one element per point; all
//                 sizes are checked before anything is allocated.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/errors.h"
#include "core/path/path.h"

namespace trajex {

template <class T>
constexpr size_t doubles_per = sizeof(T) / sizeof(double);

void to_little_endian(const void* doubles, size_t count, unsigned char* out);

using Bytes = std::span<const unsigned char>;

struct PathBuffers {
    Bytes points;
    std::optional<Bytes> path_length_per_point;
    std::optional<Bytes> orientation;
    std::optional<Bytes> unit_tangent_vector;
    std::optional<Bytes> curvature;
    std::vector<Bytes> associated_values;
};

Path2D path_from_buffers(const PathBuffers& buffers);

}  // namespace trajex
