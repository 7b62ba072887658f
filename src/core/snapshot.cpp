/*
 * Converts doubles to and from little-endian bytes and rebuilds a path record from its separate
 * sequences. Both conversions are a plain copy on a little-endian machine and otherwise share one
 * byte reversal, which is its own inverse. Assembly checks the series before it moves the points,
 * then publishes the caches that are present and hands over the series last.
 */
#include "core/snapshot.h"

#include <bit>
#include <cstring>

#include "core/errors.h"

namespace trajex {

namespace {

// The buffers must not overlap: swapping in place would overwrite byte 0 before it is read for
// byte 7.
void copy_swapping_bytes(const unsigned char* in, size_t count, unsigned char* out) {
    for (size_t i = 0; i < count; ++i, in += 8, out += 8)
        for (int b = 0; b < 8; ++b) out[b] = in[7 - b];
}

template <class T>
void publish_checked(const Once<std::vector<T>>& cell, std::optional<std::vector<T>>& values,
                     size_t n, const char* message) {
    if (!values) return;
    TRAJEX_CHECK(values->size() == n, message);
    cell.publish(std::move(*values));
}

}  // namespace

void to_little_endian(const void* doubles, size_t count, unsigned char* out) {
    if constexpr (std::endian::native == std::endian::little) {
        // An empty vector may give a null pointer, which memcpy does not accept even for zero
        // bytes.
        if (count) std::memcpy(out, doubles, count * 8);
    } else {
        copy_swapping_bytes(static_cast<const unsigned char*>(doubles), count, out);
    }
}

void from_little_endian(const unsigned char* in, size_t count, void* doubles) {
    if constexpr (std::endian::native == std::endian::little) {
        if (count) std::memcpy(doubles, in, count * 8);
    } else {
        copy_swapping_bytes(in, count, static_cast<unsigned char*>(doubles));
    }
}

Path2D assemble(PathParts parts) {
    // Read before the points are moved out below.
    const size_t n = parts.points.size();
    for (const auto& series : parts.associated_values)
        TRAJEX_CHECK(series.size() == n, "assemble: a series without one value per point");
    Path2D path = Path2D::from_points(std::move(parts.points));
    publish_checked(path.path_length_per_point, parts.path_length_per_point, n,
                    "assemble: path_length_per_point without one value per point");
    publish_checked(path.orientation, parts.orientation, n,
                    "assemble: orientation without one value per point");
    publish_checked(path.unit_tangent_vector, parts.unit_tangent_vector, n,
                    "assemble: unit_tangent_vector without one pair per point");
    publish_checked(path.curvature, parts.curvature, n,
                    "assemble: curvature without one value per point");
    path.associated_values = std::move(parts.associated_values);
    return path;
}

}  // namespace trajex
