// Both smoothings: Chaikin's n * 2^k points between the unchanged ends, the
// elastic band's n points within the bounds or no result; the source
// unchanged apart from its orientation cache.
#include <cmath>

#include "checks.h"
#include "core/ops/chaikin.h"
#include "core/ops/elastic_band.h"

using namespace trajex;
using namespace trajex::fuzz;

namespace {

void chaikin(Input& in, const Path2D& path) {
    const uint64_t rounds = in.byte() % 16;
    const size_t n = path.size();
    if (n >= 2 && (n << rounds) > (size_t{1} << 15)) return;  // valid, only slow
    std::optional<Path2D> out;
    expect(!refusal_only([&] { out = smoothed_path_chaikin(path, rounds); }),
           "a feasible Chaikin smoothing is refused");
    check_record(*out);
    if (n < 2) {
        expect(same_points(*out, path) && same_series(*out, path), "short paths come back whole");
        return;
    }
    expect(out->size() == (n << rounds), "n * 2^k points");
    expect(out->associated_values.empty(), "series are dropped");
    expect(bit_equal(out->x.front(), path.x.front()) && bit_equal(out->y.front(), path.y.front()) &&
               bit_equal(out->x.back(), path.x.back()) && bit_equal(out->y.back(), path.y.back()),
           "the end points stay");
}

void elastic_band(Input& in, const Path2D& path) {
    const double d = in.number();
    const auto method = (in.byte() & 1) ? ElasticBandMethod::SquareBounds : ElasticBandMethod::OrthogonalBounds;
    std::optional<std::optional<Path2D>> out;
    expect(!refusal_only([&] { out = smoothed_path_elastic_band(path, d, method); }),
           "the elastic band throws");
    const std::optional<Path2D>& result = *out;
    if (!result) return;
    check_record(*result);
    const size_t n = path.size();
    expect(result->size() == n, "n points");
    expect(result->associated_values.empty() || n < 2, "series are dropped");
    if (n == 0) return;
    expect(bit_equal(result->x.front(), path.x.front()) && bit_equal(result->y.front(), path.y.front()) &&
               bit_equal(result->x.back(), path.x.back()) && bit_equal(result->y.back(), path.y.back()),
           "the end points stay");
    if (n == 2 || d == 0) expect(same_points(*result, path), "nothing to smooth: the source points");
    if (!std::isfinite(d)) return;
    // Every interior point within |d| of its source per coordinate (the
    // orthogonal segment lies inside that square too), up to the solver's
    // tolerance.
    for (size_t i = 1; i + 1 < n; ++i) {
        const double scale = std::fabs(d) + std::fabs(path.x[i]) + std::fabs(path.y[i]);
        const double slack = std::fabs(d) + 1e-6 * scale;
        expect(std::fabs(result->x[i] - path.x[i]) <= slack && std::fabs(result->y[i] - path.y[i]) <= slack,
               "an interior point leaves its bounds");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const bool band = in.byte() & 1;
    // The band's solver is heavy: few points keep an execution short.
    Path2D path = in.path(band ? 40 : 200);
    in.series(path, in.byte() % 2);
    const Path2D before(path);
    if (band)
        elastic_band(in, path);
    else
        chaikin(in, path);
    expect(same_points(path, before) && same_series(path, before), "the source is unchanged");
    check_record(path);
    return 0;
}
