// Circle segments and the circle-fit curvature, with the reference LAPACK:
// adjoining segments that cover the range exactly, one curvature per point,
// refusals only for a range that does not fit the path.
#include <cmath>

#include "checks.h"
#include "core/ops/circle_segments.h"

extern "C" void dgesvd_(char* jobu, char* jobvt, int* m, int* n, double* a, int* lda, double* s,
                        double* u, int* ldu, double* vt, int* ldvt, double* work, int* lwork,
                        int* info);

using namespace trajex;
using namespace trajex::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Lapack lapack{dgesvd_};
    Input in(data, size);
    const Path2D path = in.path(160);
    const size_t n = path.size();
    const double max_rmse = in.number();
    // Ranges up to a few past the end, so that the refusals are reached too.
    const size_t start = in.below(n + 3), end = in.below(n + 3);
    const Path2D before(path);

    std::vector<CircleSegment> segments;
    if (refusal_only([&] { segments = find_circle_segments(path, start, end, max_rmse, lapack); })) {
        expect(end < start || end > n, "refused only for a range outside the path");
    } else {
        expect(start <= end && end <= n, "a range outside the path is accepted");
        expect(!segments.empty() && segments.front().start == start && segments.back().end == end,
               "the segments cover the range");
        for (size_t i = 0; i < segments.size(); ++i) {
            const CircleSegment& s = segments[i];
            expect(i == 0 || s.start == segments[i - 1].end, "segments adjoin");
            expect(s.end > s.start || (start == end && segments.size() == 1), "no empty segment");
            if (s.end - s.start <= 2) expect(s.curvature == 0.0, "one or two points: curvature 0");
            expect(!std::isnan(s.curvature), "an accepted fit has a curvature");
        }
    }

    std::vector<double> curvature;
    expect(!refusal_only([&] { curvature = compute_circle_fit_curvature(path, max_rmse, lapack); }),
           "the curvature is refused");
    expect(curvature.size() == n, "one curvature per point");
    expect(same_record(path, before), "the source is unchanged");
    return 0;
}
