// Resampling: the documented point count, every series carried at that
// length, refusals only for the documented reasons, the source unchanged.
#include <cmath>

#include "checks.h"
#include "core/ops/resample.h"
#include "core/path/derived.h"

using namespace trajex;
using namespace trajex::fuzz;

namespace {

// Outputs larger than this are skipped: they are valid, only slow.
constexpr double kMaxPoints = 1 << 15;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    Path2D path = in.path(200);
    in.series(path, in.byte() % 3);
    const bool by_distance = in.byte() & 1;
    const ResamplingMethod method =
        by_distance ? ResamplingMethod::by_sampling_distance(in.number(), in.byte() & 1)
                    : ResamplingMethod::by_number_points(in.below(4096));
    const auto kind = (in.byte() & 1) ? InterpolationMethod::Linear : InterpolationMethod::Cubic;
    const double epsilon = in.number();

    const double d = method.sampling_distance;
    // Written as a negation so that a NaN distance counts as bad: d > 0 is false for it.
    const bool bad_distance = by_distance && !(d > 0 && std::isfinite(d));
    double length = 0.0;
    if (path.size() >= 2) {
        length = path_length_per_point(path).back();
        // A bad distance is not skipped here, so its refusal still gets exercised. Past this line
        // a good distance gives a quotient of at most 32768, which keeps the cast to size_t below
        // in range.
        if (by_distance && !bad_distance && std::isfinite(length) && length / d > kMaxPoints) return 0;
    }
    const Path2D before(path);

    std::optional<Path2D> out;
    const bool refused = refusal_only([&] { out = resampled_path(path, method, kind, epsilon); });
    // Checked before the branch on refused, so a refusal must leave the source untouched too.
    expect(same_record(path, before), "the source is unchanged");
    if (refused) {
        // A path of fewer than two points must never be refused, even with a bad distance.
        expect(path.size() >= 2 && (bad_distance || !std::isfinite(length)),
               "refused only for a bad distance or a length that is not finite");
        return 0;
    }
    check_record(*out);
    expect(out->associated_values.size() == path.associated_values.size(), "every series carried");
    if (path.size() < 2) {
        expect(same_points(*out, path) && same_series(*out, path), "short paths come back whole");
        return 0;
    }
    expect(!bad_distance && std::isfinite(length), "a refusal was due");
    size_t expected = method.number_points;
    if (by_distance) {
        // With length 10 and d 3, k is 3: samples at 0, 3, 6 and 9 make 4 points. The remainder of
        // 1 adds the end as a fifth, unless drop_last is set or epsilon is at least 1.
        const double k = std::floor(length / d);
        expected = static_cast<size_t>(k) + 1;
        if (!method.drop_last && std::fabs(d * k - length) > epsilon) ++expected;
    }
    expect(out->size() == expected, "documented point count");
    return 0;
}
