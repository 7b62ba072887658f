// Placing points on a path: the derived quantities, projection, path length
// from a point, sub-paths and Frenet coordinates both ways. Sizes as
// documented, feet on their segments, series cut to the sub-path's length.
#include <cmath>

#include "checks.h"
#include "core/ops/frenet.h"
#include "core/ops/projection.h"
#include "core/ops/sub_path.h"
#include "core/path/derived.h"

using namespace trajex;
using namespace trajex::fuzz;

namespace {

// A tag byte divisible by 4 gives no point and leaves the coordinate bytes unread. An exhausted
// input reads 0, so it lands here too.
std::optional<Vec2> maybe_point(Input& in) {
    if (in.byte() % 4 == 0) return std::nullopt;
    const double x = in.number();
    return Vec2{x, in.number()};
}

// These calls run outside refusal_only, so anything they throw escapes to libFuzzer and is
// reported.
void derived(const Path2D& path) {
    const size_t n = path.size();
    expect(path_length_per_point(path).size() == n, "path length per point size");
    expect(orientation(path).size() == n, "orientation size");
    expect(unit_tangent_vector(path).size() == n, "tangent size");
    expect(curvature(path).size() == n, "curvature size");
    if (n) expect(path_length_per_point(path)[0] == 0.0, "the path length starts at 0");
}

void projection(Input& in, const Path2D& path) {
    const double x = in.number();
    const Vec2 q{x, in.number()};
    const double epsilon = in.number();
    std::optional<PathProjection> p;
    // NaN or infinite points and epsilons count as valid input here: even a typed refusal fails.
    expect(!refusal_only([&] { p = nearest_projection(path, q, epsilon); }), "projection throws");
    if (p) {
        expect(p->index < path.size(), "the segment is on the path");
        // A NaN t fails both comparisons, so it cannot slip through.
        expect(p->t >= 0.0 && p->t < 1.0, "t in [0, 1)");
    }
    std::optional<double> s;
    expect(!refusal_only([&] { s = path_length_from_point(path, q, epsilon); }), "path length throws");
    // Both calls got the same q and epsilon, so they must agree on whether a foot exists.
    expect(s.has_value() == p.has_value(), "path length exactly where a projection is");
}

void cut(Input& in, const Path2D& path) {
    const auto start = maybe_point(in), end = maybe_point(in);
    const double epsilon = in.number();
    std::optional<Path2D> out;
    expect(!refusal_only([&] { out = sub_path(path, start, end, epsilon); }), "sub-path throws");
    if (!out) return;
    check_record(*out);
    expect(out->associated_values.size() == path.associated_values.size(), "every series carried");
    // At most the two feet and the points between them.
    expect(out->size() <= path.size() + 1, "sub-path size");
}

void frenet(Input& in, const Path2D& path) {
    std::vector<Vec2> rows(in.below(8));
    for (Vec2& r : rows) {
        const double a = in.number();
        r = {a, in.number()};
    }
    std::vector<Vec2> sd, back;
    // Unlike in projection and cut, a typed refusal is acceptable here; sd is then unfilled, so
    // the inverse is not tried.
    if (refusal_only([&] { sd = frenet_coordinates(path, rows); })) return;
    expect(sd.size() == rows.size(), "one (s, d) per point");
    // Coordinates the forward call produced must be accepted back. Only the count is compared, not
    // the values.
    expect(!refusal_only([&] { back = points_from_frenet(path, sd); }), "the inverse throws");
    expect(back.size() == rows.size(), "one point per (s, d)");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    Path2D path = in.path(200);
    in.series(path, in.byte() % 3);
    // Copied after the series are attached and before the first call, so it holds everything the
    // calls must preserve.
    const Path2D before(path);
    derived(path);
    projection(in, path);
    cut(in, path);
    frenet(in, path);
    check_record(path);
    // same_record would also compare caches, and fails when only one side has published one; calls
    // may fill them on path, so only points and series are compared.
    expect(same_points(path, before) && same_series(path, before), "the source is unchanged");
    return 0;
}
