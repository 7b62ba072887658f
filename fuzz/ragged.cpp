// The ragged layout: fuzzed offsets over fuzzed coordinate rows (interleaved,
// column-major, padded or reversed rows, the buffer exactly as large as the
// rows reach). The layout is accepted exactly when its offsets hold, and then
// the store holds the rows' points under those offsets. Then per-path work
// over the store the way the array runs it (records loaded into per-thread
// scratch on core's runner): 1 and 2 workers give the same results, and a
// failing path is reported by the lowest index whatever the worker count.
//
// Input: a path count, a layout byte, a point count, the offsets (mostly
// valid steps, sometimes any value), a failing size, then the coordinates.
#include <algorithm>
#include <memory>

#include "checks.h"
#include "core/fleet/parallel.h"
#include "core/fleet/path_array.h"
#include "core/ops/chaikin.h"
#include "core/path/derived.h"

using namespace trajex;
using namespace trajex::fuzz;

namespace {

// What the per-path work gives for one path: total length, the orientation,
// the curvature and a Chaikin round's points, all bit for bit comparable.
struct Result {
    std::vector<double> values;
};

struct PathBroke : Refusal {};

std::vector<Result> run(const PathArray& store, size_t workers, size_t failing_size, size_t& failed_at) {
    std::vector<size_t> sizes(store.size());
    // Work counted in a unit so large that every path is a chunk of its own:
    // with 2 workers the helper thread really takes paths.
    for (size_t i = 0; i < store.size(); ++i) sizes[i] = (store.points_of(i) + 1) << 16;
    std::vector<Path2D> scratch(workers);
    std::vector<Result> results(store.size());
    failed_at = SIZE_MAX;
    try {
        run_per_path(sizes, workers, [&](size_t i, size_t w) {
            Path2D& path = scratch[w];
            store.load(i, path, true);
            check_record(path);
            if (path.size() == failing_size) throw PathBroke();
            auto& v = results[i].values;
            v = path_length_per_point(path);
            const auto& o = orientation(path);
            v.insert(v.end(), o.begin(), o.end());
            const auto& c = curvature(path);
            v.insert(v.end(), c.begin(), c.end());
            const Path2D smooth = smoothed_path_chaikin(path, 1);
            expect(smooth.size() == (path.size() < 2 ? path.size() : 2 * path.size()), "n * 2 points");
            v.insert(v.end(), smooth.x.begin(), smooth.x.end());
            check_record(path);
        }, [] { return false; });
    } catch (const PathFailed& e) {
        failed_at = e.index;
        try {
            std::rethrow_exception(e.error);
        } catch (const PathBroke&) {
        }
    }
    return results;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const size_t k = in.byte() % 17;
    const uint8_t layout = in.byte();
    const size_t n = in.byte() % 65;

    std::vector<int64_t> offsets;
    const size_t count = (layout & 0xf0) == 0xf0 ? in.byte() % 3 : k + 1;  // sometimes too few
    int64_t prev = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = in.byte();
        const auto end = static_cast<int64_t>(n);
        int64_t v = i == 0 ? 0 : std::min<int64_t>(std::clamp<int64_t>(prev, 0, end) + b % 9, end);
        if (b >= 250) v = static_cast<int16_t>(in.u16());
        if (b == 255) v = static_cast<int64_t>(in.u64());
        if (i + 1 == count && b < 200) v = static_cast<int64_t>(n);  // mostly the exact end
        offsets.push_back(v);
        prev = v;
    }
    const size_t failing_size = in.byte() < 32 ? in.byte() % 8 : SIZE_MAX;

    // Rows: interleaved, column-major, padded rows or reversed rows.
    ptrdiff_t row = 16, column = 8;
    size_t bytes = 16 * n;
    ptrdiff_t start = 0;
    switch (layout & 3) {
        case 1: row = 8, column = static_cast<ptrdiff_t>(8 * n); break;
        case 2: row = 24, bytes = n ? 24 * n - 8 : 0; break;
        case 3: row = -16, start = n ? static_cast<ptrdiff_t>(16 * (n - 1)) : 0; break;
    }
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[bytes]);
    for (size_t j = 0; j < n; ++j)
        for (int c = 0; c < 2; ++c) {
            const double d = in.number();
            std::memcpy(buffer.get() + start + static_cast<ptrdiff_t>(j) * row + c * column, &d, 8);
        }
    const char* base = reinterpret_cast<const char*>(buffer.get()) + start;

    bool valid = !offsets.empty() && offsets[0] == 0 && offsets.back() == static_cast<int64_t>(n);
    for (size_t i = 1; i < offsets.size(); ++i)
        if (offsets[i] < offsets[i - 1] || offsets[i] > static_cast<int64_t>(n)) valid = false;

    std::optional<PathArray> store;
    try {
        store = from_rows(base, n, row, column, offsets);
    } catch (const BadOffset& e) {
        expect(!valid, "valid offsets are refused");
        expect(e.points == n && (offsets.empty() || e.position < offsets.size()), "the refusal names an offset");
        return 0;
    }
    expect(valid, "offsets that break a rule are accepted");
    expect(!refusal_only([&] { check_offsets(store->offsets, store->points.size()); }), "the store's offsets hold");
    expect(same_bits(store->offsets, offsets), "the store keeps the offsets");
    expect(store->points.size() == n, "every row is a point");
    for (size_t j = 0; j < n; ++j)
        for (int c = 0; c < 2; ++c) {
            double d;
            std::memcpy(&d, base + static_cast<ptrdiff_t>(j) * row + c * column, 8);
            expect(bit_equal(store->points[j][c], d), "the points are the rows'");
        }

    // A record and back: the same store.
    PathArray again;
    for (size_t i = 0; i < store->size(); ++i) again.append(store->record(i));
    expect(same_bits(again.offsets, store->offsets) && same_bits(again.points, store->points),
           "records append back to the same store");

    size_t failed1 = 0, failed2 = 0;
    const auto one = run(*store, 1, failing_size, failed1);
    const auto two = run(*store, 2, failing_size, failed2);
    expect(failed1 == failed2, "the failing path does not depend on the worker count");
    size_t lowest = SIZE_MAX;
    for (size_t i = 0; i < store->size() && lowest == SIZE_MAX; ++i)
        if (store->points_of(i) == failing_size) lowest = i;
    expect(failed1 == lowest, "the failure reported is the lowest failing path");
    for (size_t i = 0; i < store->size() && i < lowest; ++i)
        expect(same_bits(one[i].values, two[i].values), "1 and 2 workers give the same results");
    return 0;
}
