#include "core/ops/circle_segments.h"

#include <span>
#include <string>

#include "core/errors.h"
#include "core/numeric/circle_fit.h"

namespace trajex {
namespace {

struct Decomposition {
    std::span<const double> x, y;
    double max_rmse;
    const Lapack& lapack;
    CircleFitWorkspace workspace;
    std::vector<CircleSegment> out;

    // Curvature of an accepted fit of [start, end), or nothing when rejected.
    std::optional<double> accepted(size_t start, size_t end) {
        const size_t len = end - start;
        const auto circle =
            taubin_circle_fit(x.subspan(start, len), y.subspan(start, len), lapack, workspace);
        // False for a NaN on either side.
        if (circle && max_rmse >= circle->rmse) return 1.0 / circle->radius;
        return std::nullopt;
    }

    // Appends the segments of [start, end) to `out`.
    void run(size_t start, size_t end) {
        if (end - start <= 2) {
            out.push_back({start, end, 0.0});
            return;
        }
        if (const auto k = accepted(start, end)) {
            out.push_back({start, end, *k});
            return;
        }
        const size_t mid = start + (end - start) / 2;
        run(start, mid);
        const size_t last_left = out.size() - 1;
        run(mid, end);
        // The two segments that meet at mid, tried as one.
        const size_t merged_start = out[last_left].start;
        const size_t merged_end = out[last_left + 1].end;
        // Both halves whole: the merge is the fit just rejected, and fits are
        // deterministic.
        if (merged_start == start && merged_end == end) return;
        if (const auto k = accepted(merged_start, merged_end)) {
            out[last_left] = {merged_start, merged_end, *k};
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(last_left + 1));
        }
    }
};

}  // namespace

std::vector<CircleSegment> find_circle_segments(const Path2D& path, size_t start, size_t end,
                                                double max_rmse, const Lapack& lapack) {
    const size_t n = path.size();
    if (end < start) throw EndBeforeStart(start, end);
    if (end > n) throw EndPastPath(end, n);
    // x and y hold at least n values (see path.h).
    Decomposition d{std::span<const double>(path.x.data(), n),
                    std::span<const double>(path.y.data(), n), max_rmse, lapack, {}, {}};
    d.run(start, end);
    return std::move(d.out);
}

std::vector<double> compute_circle_fit_curvature(const Path2D& path, double max_rmse,
                                                 const Lapack& lapack) {
    const auto segments = find_circle_segments(path, 0, path.size(), max_rmse, lapack);
    std::vector<double> curvature;
    curvature.reserve(path.size());
    for (const auto& seg : segments) curvature.insert(curvature.end(), seg.end - seg.start, seg.curvature);
    return curvature;
}

}  // namespace trajex
