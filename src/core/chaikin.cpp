#include "core/chaikin.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

namespace trajex {
namespace {

// Bytes the result needs per point: the points and the x and y copies.
constexpr size_t kBytesPerPoint = sizeof(Vec2) + 2 * sizeof(double);

// Upper bound for one allocation: physical memory where it can be asked for.
// A larger request cannot succeed without swapping the machine to death, and
// with overcommit the allocator may hand it out only to fail on first touch.
size_t memory_bound() {
    size_t bound = std::numeric_limits<size_t>::max();
#if defined(_SC_PHYS_PAGES) && defined(_SC_PAGE_SIZE)
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && page_size > 0 &&
        static_cast<unsigned long>(pages) <= bound / static_cast<unsigned long>(page_size))
        bound = static_cast<size_t>(pages) * static_cast<size_t>(page_size);
#endif
    return bound;
}

// n * 2^k, or throws std::bad_alloc when it overflows or cannot fit.
size_t checked_count(size_t n, uint64_t k) {
    const std::vector<Vec2> probe;
    const size_t max_points =
        std::min<size_t>(probe.max_size(), memory_bound() / kBytesPerPoint);
    if (k >= std::numeric_limits<size_t>::digits || n > (max_points >> k)) throw std::bad_alloc();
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
