// Restoring a record from state buffers: its points and series equal what
// the buffers claim, bit for bit, and each cache the buffers hold is what the
// points give, whatever bytes the buffers put there (a tampered cache is
// never believed); or it is refused whole with the sizes that do not fit.
//
// Input: a flag byte (bits 0-3: which caches are present), a series count
// (0-7), then for each present buffer a 16-bit byte length, then the bytes
// that the buffers take one after another (short when the input runs out).
#include <optional>

#include "checks.h"
#include "core/derived.h"
#include "core/snapshot.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const uint8_t flags = in.byte();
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
