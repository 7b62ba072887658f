#include "core/io/snapshot.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/numeric/memory.h"

namespace trajex {

namespace {

constexpr bool little = std::endian::native == std::endian::little;

// Plain shifts rather than a compiler builtin, so every compiler takes it.
constexpr uint64_t swap_bytes(uint64_t v) {
    uint64_t out = 0;
    for (int i = 0; i < 8; ++i) out = (out << 8) | ((v >> (8 * i)) & 0xff);
    return out;
}
static_assert(swap_bytes(0x0102030405060708u) == 0x0807060504030201u);

double load(const unsigned char* in) {
    uint64_t bits;
    std::memcpy(&bits, in, 8);
    if constexpr (!little) bits = swap_bytes(bits);
    return std::bit_cast<double>(bits);
}

void check_size(Bytes buffer, size_t expected, size_t n, const char* name) {
    if (buffer.size() != expected) throw BufferSizeWrong(name, buffer.size(), expected, n);
}

// `count` elements of T (doubles or pairs) read from `in`.
template <class T>
std::vector<T> decode(Bytes in, size_t count) {
    std::vector<T> v;
    reserve_large(v, count);
    v.resize(count);
    const size_t doubles = count * doubles_per<T>;
    if constexpr (little) {
        if (doubles) std::memcpy(v.data(), in.data(), doubles * 8);
    } else {
        auto* out = reinterpret_cast<unsigned char*>(v.data());
        for (size_t i = 0; i < doubles; ++i) {
            const double d = load(in.data() + 8 * i);
            std::memcpy(out + 8 * i, &d, 8);
        }
    }
    return v;
}

}  // namespace

void to_little_endian(const void* doubles, size_t count, unsigned char* out) {
    if constexpr (little) {
        if (count) std::memcpy(out, doubles, count * 8);
    } else {
        const auto* in = static_cast<const unsigned char*>(doubles);
        for (size_t i = 0; i < count * 8; i += 8) {
            uint64_t bits;
            std::memcpy(&bits, in + i, 8);
            bits = swap_bytes(bits);
            std::memcpy(out + i, &bits, 8);
        }
    }
}

Path2D path_from_buffers(const PathBuffers& buffers) {
    if (buffers.points.size() % 16 != 0)
        throw BufferSizeWrong::partial_points(buffers.points.size());
    const size_t n = buffers.points.size() / 16;
    if (buffers.path_length_per_point)
        check_size(*buffers.path_length_per_point, 8 * n, n, "path_length_per_point");
    if (buffers.orientation) check_size(*buffers.orientation, 8 * n, n, "orientation");
    if (buffers.unit_tangent_vector)
        check_size(*buffers.unit_tangent_vector, 16 * n, n, "unit_tangent_vector");
    if (buffers.curvature) check_size(*buffers.curvature, 8 * n, n, "curvature");
    for (Bytes series : buffers.associated_values)
        check_size(series, 8 * n, n, "an associated value series");

    Path2D path;
    reserve_large(path.points, n);
    reserve_large(path.x, n);
    reserve_large(path.y, n);
    for (const unsigned char* p = buffers.points.data(); p != buffers.points.data() + 16 * n;
         p += 16) {
        const double x = load(p), y = load(p + 8);
        path.points.push_back({x, y});
        path.x.push_back(x);
        path.y.push_back(y);
    }
    // The caches are computed again, never believed: a tampered value would
    // otherwise pass for the path's own, and a maths library that rounds
    // differently on the machine that wrote them would leave this record
    // unlike any made here. Owed rather than computed now, so that restoring
    // costs no more than the copy.
    path.owed = static_cast<uint8_t>((buffers.path_length_per_point ? owes_path_length : 0) |
                                     (buffers.orientation ? owes_orientation : 0) |
                                     (buffers.unit_tangent_vector ? owes_unit_tangent_vector : 0) |
                                     (buffers.curvature ? owes_curvature : 0));
    path.associated_values.reserve(buffers.associated_values.size());
    for (Bytes series : buffers.associated_values)
        path.associated_values.push_back(decode<double>(series, n));
    return path;
}

}  // namespace trajex
