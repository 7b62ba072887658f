// Restoring a record from state buffers: its points and series equal what
// the buffers claim, bit for bit, and each cache the buffers hold is what the
// points give, whatever bytes the buffers put there (a tampered cache is
// never believed); or it is refused whole with the sizes that do not fit.
//
// Input: a flag byte (bits 0-3: which caches are present), a series count
// (0-7), then for each present buffer a 16-bit byte length, then the bytes
// that the buffers take one after another (short when the input runs out).
// With bit 4 of the flags the state is instead a real path's (its points,
// its computed caches and its series, as pickling writes them) with the
// caches' bytes tampered with: bits flipped, values replaced by NaN, zero or
// the value of another point, or a whole cache swapped for another's.
#include <optional>

#include "checks.h"
#include "core/io/snapshot.h"
#include "core/path/derived.h"

using namespace trajex;
using namespace trajex::fuzz;

namespace {

// Writes `count` doubles back as state bytes.
std::vector<unsigned char> encode(const void* doubles, size_t count) {
    std::vector<unsigned char> out(count * 8);
    to_little_endian(doubles, count, out.data());
    return out;
}

template <class T>
bool encodes_to(const std::vector<T>& v, Bytes bytes) {
    const auto out = encode(v.data(), v.size() * sizeof(T) / sizeof(double));
    return out.size() == bytes.size() &&
           (out.empty() || std::memcmp(out.data(), bytes.data(), out.size()) == 0);
}

// A cache present in the state holds what a fresh record of the same points
// computes; an absent one stays not computed.
template <class T, class Compute>
bool cell_matches(const Once<std::vector<T>>& cell, const std::optional<Bytes>& in, Compute&& compute) {
    if (!in) return cell.get() == nullptr;
    return cell.get() && same_bits(*cell.get(), compute());
}

// The state of a path built from the input, its caches computed and then
// tampered with: the restored record must hold the path's own points and
// series and, once settled, the caches its points give.
void tampered_path(Input& in, uint8_t flags) {
    Path2D source = in.path(48);
    in.series(source, in.byte() % 3);
    std::vector<std::vector<unsigned char>> bytes;
    bytes.push_back(encode(source.points.data(), 2 * source.size()));
    const bool present[] = {(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0};
    if (present[0]) bytes.push_back(encode(path_length_per_point(source).data(), source.size()));
    if (present[1]) bytes.push_back(encode(orientation(source).data(), source.size()));
    if (present[2]) bytes.push_back(encode(unit_tangent_vector(source).data(), 2 * source.size()));
    if (present[3]) bytes.push_back(encode(curvature(source).data(), source.size()));
    const size_t caches = bytes.size() - 1;
    for (size_t c = 1; c <= caches; ++c) {
        std::vector<unsigned char>& b = bytes[c];
        for (uint8_t how = in.byte(); how != 0 && !b.empty(); how = in.byte()) {
            const size_t at = 8 * (in.u16() % (b.size() / 8));
            double d;
            std::memcpy(&d, b.data() + at, 8);
            switch (how % 4) {
                case 0: b[at + in.byte() % 8] ^= static_cast<unsigned char>(1u << (in.byte() % 8)); break;
                case 1: d = std::numeric_limits<double>::quiet_NaN(); break;
                case 2: d = how & 4 ? -0.0 : 0.0; break;
                case 3: std::memcpy(&d, b.data() + 8 * (in.u16() % (b.size() / 8)), 8); break;
            }
            if (how % 4 != 0) std::memcpy(b.data() + at, &d, 8);
        }
        // A cache swapped for another of the same size.
        const uint8_t swap = in.byte();
        if (swap >= 200 && caches > 1) std::swap(b, bytes[1 + swap % caches]);
    }
    PathBuffers state;
    state.points = bytes[0];
    std::optional<Bytes>* cells[] = {&state.path_length_per_point, &state.orientation,
                                     &state.unit_tangent_vector, &state.curvature};
    for (size_t c = 0, next = 1; c < 4; ++c)
        if (present[c]) *cells[c] = Bytes(bytes[next++]);
    std::vector<std::vector<unsigned char>> series;
    for (const auto& v : source.associated_values) series.push_back(encode(v.data(), v.size()));
    for (const auto& v : series) state.associated_values.push_back(v);

    // A swap between caches of different sizes is the one thing refused.
    const size_t n = source.size(), per_point[] = {8, 8, 16, 8};
    bool fits = true;
    for (size_t c = 0; c < 4; ++c)
        if (*cells[c] && (*cells[c])->size() != per_point[c] * n) fits = false;
    std::optional<Path2D> path;
    const bool refused = refusal_only([&] { path = path_from_buffers(state); });
    expect(refused == !fits, "refused exactly when a cache's size does not fit");
    if (refused) return;
    expect(same_points(*path, source) && same_series(*path, source), "points and series come back");
    settle_owed(*path);
    expect(same_record(*path, source), "the caches are what the points give, whatever the state held");
    expect(cell_matches(path->path_length_per_point, state.path_length_per_point,
                        [&] { return path_length_per_point(source); }) &&
               cell_matches(path->orientation, state.orientation, [&] { return orientation(source); }) &&
               cell_matches(path->unit_tangent_vector, state.unit_tangent_vector,
                            [&] { return unit_tangent_vector(source); }) &&
               cell_matches(path->curvature, state.curvature, [&] { return curvature(source); }),
           "exactly the caches present are computed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const uint8_t flags = in.byte();
    if (flags & 16) {
        tampered_path(in, flags);
        return 0;
    }
    const size_t series = in.byte() % 8;
    const size_t buffers = 1 + 4 + series;
    std::vector<size_t> lengths(buffers);
    for (size_t b = 0; b < buffers; ++b)
        lengths[b] = (b >= 1 && b <= 4 && !(flags >> (b - 1) & 1)) ? 0 : in.u16();
    // The rest of the input, cut into the buffers.
    const unsigned char* rest = data + in.used();
    size_t left = size - in.used();
    std::vector<Bytes> views;
    for (size_t b = 0; b < buffers; ++b) {
        const size_t take = std::min(lengths[b], left);
        views.emplace_back(rest, take);
        rest += take;
        left -= take;
    }

    PathBuffers state;
    state.points = views[0];
    std::optional<Bytes>* caches[] = {&state.path_length_per_point, &state.orientation,
                                      &state.unit_tangent_vector, &state.curvature};
    for (size_t c = 0; c < 4; ++c)
        if (flags >> c & 1) *caches[c] = views[1 + c];
    for (size_t s = 0; s < series; ++s) state.associated_values.push_back(views[5 + s]);

    // Whether the sizes fit, worked out here on its own.
    const size_t n = state.points.size() / 16;
    const size_t per_point[] = {8, 8, 16, 8};
    bool fits = state.points.size() % 16 == 0;
    for (size_t c = 0; c < 4; ++c)
        if (*caches[c] && (*caches[c])->size() != per_point[c] * n) fits = false;
    for (Bytes s : state.associated_values)
        if (s.size() != 8 * n) fits = false;

    std::optional<Path2D> path;
    try {
        path = path_from_buffers(state);
    } catch (const BufferSizeWrong& e) {
        expect(!fits, "a state whose sizes fit is refused");
        expect(e.points == n, "the refusal names the point count");
        expect(e.partial_pair() ? e.bytes == state.points.size() && e.bytes % 16 != 0
                                : e.bytes != e.expected,
               "the refusal names a size that does not fit");
        return 0;
    }
    expect(fits, "a state whose sizes do not fit is restored");
    expect(refusal_only([&] { check_record(*path); }) == false, "record check throws");
    expect(path->size() == n, "point count");
    expect(encodes_to(path->points, state.points), "points come back bit for bit");
    // The caches present are owed, then computed on the first look.
    const int owed = (state.path_length_per_point ? owes_path_length : 0) |
                     (state.orientation ? owes_orientation : 0) |
                     (state.unit_tangent_vector ? owes_unit_tangent_vector : 0) |
                     (state.curvature ? owes_curvature : 0);
    expect(path->owed == owed, "the caches present are owed");
    expect(!path->path_length_per_point.get() && !path->orientation.get() && !path->unit_tangent_vector.get() &&
               !path->curvature.get(),
           "no cache is computed while restoring");
    settle_owed(*path);
    const Path2D fresh = Path2D::from_points(path->points);
    expect(cell_matches(path->path_length_per_point, state.path_length_per_point,
                        [&] { return path_length_per_point(fresh); }),
           "path length cache");
    expect(cell_matches(path->orientation, state.orientation, [&] { return orientation(fresh); }),
           "orientation cache");
    expect(cell_matches(path->unit_tangent_vector, state.unit_tangent_vector,
                        [&] { return unit_tangent_vector(fresh); }),
           "tangent cache");
    expect(cell_matches(path->curvature, state.curvature, [&] { return curvature(fresh); }), "curvature cache");
    expect(path->associated_values.size() == series, "series count");
    for (size_t s = 0; s < series; ++s)
        expect(encodes_to(path->associated_values[s], state.associated_values[s]), "series bits");
    // The copy that pickling and copy.copy make keeps it all.
    expect(same_record(Path2D(*path), *path), "a copy equals its source");
    return 0;
}
