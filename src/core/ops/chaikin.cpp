#include "core/ops/chaikin.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>
#include <vector>

#include "core/numeric/memory.h"

namespace trajex {
namespace {

// Bytes the result needs per point: the points and the x and y copies.
constexpr size_t bytes_per_point = sizeof(Vec2) + 2 * sizeof(double);

// n * 2^k, or throws std::bad_alloc when it overflows or cannot fit.
size_t checked_count(size_t n, uint64_t k) {
    const std::vector<Vec2> probe;
    if (k >= std::numeric_limits<size_t>::digits || n > (probe.max_size() >> k)) throw std::bad_alloc();
    check_fits(n << k, bytes_per_point);
    return n << k;
}

}  // namespace

Path2D smoothed_path_chaikin(const Path2D& path, uint64_t num_iterations) {
    const size_t n = path.size();
    if (n < 2) return path;
    const size_t total = checked_count(n, num_iterations);

    // One buffer of the final size. Each round writes the new list from the
    // back: the pair from segment j lands at 2j+1 and 2j+2, never below j+1,
    // so no point is overwritten before it is read.
    std::vector<Vec2> w(total);
    std::copy(path.points.begin(), path.points.end(), w.begin());
    const Vec2 last = path.points[n - 1];
    for (size_t m = n; m < total; m *= 2) {
        w[2 * m - 1] = last;
        for (size_t j = m - 1; j-- > 0;) {
            const Vec2 a = w[j];
            const Vec2 b = w[j + 1];
            w[2 * j + 1] = {a[0] * 0.75 + b[0] * 0.25, a[1] * 0.75 + b[1] * 0.25};
            w[2 * j + 2] = {a[0] * 0.25 + b[0] * 0.75, a[1] * 0.25 + b[1] * 0.75};
        }
    }
    return Path2D::from_points(std::move(w));
}

}  // namespace trajex
