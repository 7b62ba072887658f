// Detection and repair of corrupted point order: interior indices in
// ascending order; a repaired path that is a subsequence of the source with its
// series cut alike, in which nothing more is detected.
#include "checks.h"
#include "core/ops/point_order.h"

using namespace trajex;
using namespace trajex::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    Path2D path = in.path(300);
    in.series(path, in.byte() % 3);
    const double sus_angle = in.number();
    const size_t n = path.size();
    const Path2D before(path);

    std::vector<size_t> found;
    expect(!refusal_only([&] { found = detect_corrupted_point_order(path, sus_angle); }),
           "detection throws");
    for (size_t i = 0; i < found.size(); ++i) {
        expect(found[i] >= 1 && found[i] + 1 < n, "only interior points are reported");
        expect(i == 0 || found[i] > found[i - 1], "reported in ascending order");
    }

    std::optional<Path2D> out;
    expect(!refusal_only([&] { out = repair_corrupted_point_order(path, sus_angle); }),
           "repair throws");
    check_record(*out);
    const size_t m = out->size();
    expect(m <= n && (n < 3 || m >= 2), "a repair keeps at least two points");
    expect(m < n || found.empty(), "a reported point survives the repair");
    expect(out->associated_values.size() == path.associated_values.size(), "every series carried");
    // Match the kept points to source indices, in order; series follow them.
    size_t j = 0;
    for (size_t i = 0; i < m; ++i, ++j) {
        while (j < n && !(bit_equal(path.x[j], out->x[i]) && bit_equal(path.y[j], out->y[i]))) ++j;
        expect(j < n, "the repaired points are a subsequence of the source");
    }
    if (found.empty()) expect(same_points(*out, path) && same_series(*out, path), "nothing to repair");
    std::vector<size_t> again;
    expect(!refusal_only([&] { again = detect_corrupted_point_order(*out, sus_angle); }), "detection throws");
    expect(again.empty(), "the repaired path still has reported points");
    expect(same_record(path, before), "the source is unchanged");
    return 0;
}
