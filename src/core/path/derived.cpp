#include "core/path/derived.h"

#include <algorithm>
#include <cmath>

#include "core/numeric/blocks.h"
#include "core/numeric/memory.h"
#include "core/numeric/simd.h"

namespace trajex {

namespace {

// Results are built in blocks through a small buffer: nothing is zero-filled
// before it is written, the arithmetic of a block runs over many lanes, and
// only what must be sequential (the running sum) is. Every value is computed
// by the same operations in the same order as the formulas in derived.h
// state, so the results are bit for bit those of the straightforward loops.

// Coordinates every S doubles: a column (S = 1) or one half of interleaved
// points (S = 2).
template <ptrdiff_t S>
struct Strided {
    const double* p;
    double operator[](size_t i) const { return p[static_cast<ptrdiff_t>(i) * S]; }
};

// The central difference of v (m elements) at i < m: one-sided at the ends,
// 0 for fewer than two elements.
template <ptrdiff_t S>
double strided_difference(Strided<S> v, size_t m, size_t i) {
    if (m < 2) return 0.0;
    if (i == 0) return v[1] - v[0];
    if (i == m - 1) return v[m - 1] - v[m - 2];
    return (v[i + 1] - v[i - 1]) * 0.5;
}

// The difference of those differences at i < m.
template <ptrdiff_t S>
double strided_second_difference(Strided<S> v, size_t m, size_t i) {
    if (m < 2) return 0.0;
    if (i == 0) return strided_difference(v, m, 1) - strided_difference(v, m, 0);
    if (i == m - 1) return strided_difference(v, m, m - 1) - strided_difference(v, m, m - 2);
    return (strided_difference(v, m, i + 1) - strided_difference(v, m, i - 1)) * 0.5;
}

}  // namespace

std::vector<double> compute_path_length_per_point(const std::vector<double>& xs,
                                                  const std::vector<double>& ys, size_t n) {
    std::vector<double> s;
    reserve_large(s, n);
    if (n == 0) return s;
    s.push_back(0.0);
    double sum = 0.0;
    double buf[buffer_block];
    for (size_t start = 1; start < n; start += buffer_block) {
        const size_t count = std::min(buffer_block, n - start);
        const double* x = xs.data() + start - 1;
        const double* y = ys.data() + start - 1;
        // Square roots of a few steps over many lanes, then their running sum
        // in order: small enough runs that the two overlap in the processor.
        constexpr size_t run_steps = 16;
        size_t i = 0;
        for (; i + run_steps <= count; i += run_steps) {
            double h[run_steps];
            for (size_t l = 0; l < run_steps; ++l) {
                const double dx = x[i + l + 1] - x[i + l];
                const double dy = y[i + l + 1] - y[i + l];
                h[l] = std::sqrt(dy * dy + dx * dx);
            }
            for (size_t l = 0; l < run_steps; ++l) buf[i + l] = sum = h[l] + sum;
        }
        for (; i < count; ++i) {
            const double dx = x[i + 1] - x[i];
            const double dy = y[i + 1] - y[i];
            buf[i] = sum = std::sqrt(dy * dy + dx * dx) + sum;
        }
        s.insert(s.end(), buf, buf + count);
    }
    return s;
}

namespace {

// The lengths of the m steps from p[0] to p[m], into h: many lanes at once.
TRAJEX_WIDE_VECTORS void step_lengths(const Vec2* p, size_t m, double* h) {
    for (size_t j = 0; j < m; ++j) {
        const double dx = p[j + 1][0] - p[j][0];
        const double dy = p[j + 1][1] - p[j][1];
        h[j] = std::sqrt(dy * dy + dx * dx);
    }
}

// The running sum of one path's steps, in order.
double path_length(const Vec2* p, size_t n) {
    double sum = 0.0;
    double h[buffer_block];
    for (size_t start = 1; start < n; start += buffer_block) {
        const size_t count = std::min(buffer_block, n - start);
        step_lengths(p + start - 1, count, h);
        for (size_t j = 0; j < count; ++j) sum = h[j] + sum;
    }
    return sum;
}

}  // namespace

void compute_lengths(const Vec2* points, std::span<const int64_t> offsets, double* out) {
    // A running sum waits on the previous addition at every step; the sums of
    // a few short paths, interleaved, wait on one another's only.
    constexpr size_t interleaved_paths = 4;
    const size_t k = offsets.empty() ? 0 : offsets.size() - 1;
    const auto points_of = [&](size_t i) { return static_cast<size_t>(offsets[i + 1] - offsets[i]); };
    double h[interleaved_paths][buffer_block];
    size_t i = 0;
    while (i < k) {
        size_t steps[interleaved_paths];
        size_t g = 0;
        for (; g < interleaved_paths && i + g < k; ++g) {
            const size_t n = points_of(i + g);
            if (n > buffer_block) break;
            steps[g] = n ? n - 1 : 0;
        }
        if (g < interleaved_paths) {
            out[i] = path_length(points + offsets[i], points_of(i));
            ++i;
            continue;
        }
        size_t common = buffer_block;
        for (size_t l = 0; l < interleaved_paths; ++l) {
            step_lengths(points + offsets[i + l], steps[l], h[l]);
            common = std::min(common, steps[l]);
        }
        double sum[interleaved_paths] = {};
        for (size_t j = 0; j < common; ++j)
            for (size_t l = 0; l < interleaved_paths; ++l) sum[l] = h[l][j] + sum[l];
        for (size_t l = 0; l < interleaved_paths; ++l) {
            for (size_t j = common; j < steps[l]; ++j) sum[l] = h[l][j] + sum[l];
            out[i + l] = sum[l];
        }
        i += interleaved_paths;
    }
}

std::vector<double> compute_orientation(const std::vector<Vec2>& p) {
    const size_t n = p.size();
    std::vector<double> o;
    reserve_large(o, n);
    if (n == 1) o.push_back(0.0);
    if (n < 2) return o;
    o.push_back(std::atan2(p[1][1] - p[0][1], p[1][0] - p[0][0]));
    double buf[buffer_block];
    for (size_t start = 1; start + 1 < n; start += buffer_block) {
        const size_t count = std::min(buffer_block, n - 1 - start);
        const Vec2* a = p.data() + start - 1;
        const Vec2* c = a + 2;
        for (size_t i = 0; i < count; ++i) buf[i] = std::atan2(c[i][1] - a[i][1], c[i][0] - a[i][0]);
        o.insert(o.end(), buf, buf + count);
    }
    o.push_back(std::atan2(p[n - 1][1] - p[n - 2][1], p[n - 1][0] - p[n - 2][0]));
    return o;
}

Vec2 unit_tangent_at(const std::vector<double>& x, const std::vector<double>& y, size_t i) {
    const size_t mx = x.size(), my = y.size();
    const double dx = strided_difference(Strided<1>{x.data()}, mx, i);
    const double dy = strided_difference(Strided<1>{y.data()}, my, i);
    const double h = std::sqrt(dy * dy + dx * dx);
    return {dx / h, dy / h};
}

std::vector<Vec2> compute_unit_tangent_vector(const std::vector<double>& x,
                                              const std::vector<double>& y) {
    const size_t mx = x.size(), my = y.size(), m = std::min(mx, my);
    std::vector<Vec2> t;
    reserve_large(t, m);
    auto at = [&](size_t i) { return unit_tangent_at(x, y, i); };
    if (m < 3) {
        for (size_t i = 0; i < m; ++i) t.push_back(at(i));
        return t;
    }
    t.push_back(at(0));
    // Inside, both differences are central.
    Vec2 buf[buffer_block];
    for (size_t start = 1; start + 1 < m; start += buffer_block) {
        const size_t count = std::min(buffer_block, m - 1 - start);
        const double* xa = x.data() + start - 1;
        const double* xc = xa + 2;
        const double* ya = y.data() + start - 1;
        const double* yc = ya + 2;
        for (size_t i = 0; i < count; ++i) {
            const double dx = (xc[i] - xa[i]) * 0.5;
            const double dy = (yc[i] - ya[i]) * 0.5;
            const double h = std::sqrt(dy * dy + dx * dx);
            buf[i] = {dx / h, dy / h};
        }
        t.insert(t.end(), buf, buf + count);
    }
    t.push_back(at(m - 1));
    return t;
}

namespace {

// n curvature values of x (mx values) and y (my), handed to emit(values,
// count) in order, a block at a time.
template <ptrdiff_t S, class Emit>
void curvature_blocks(Strided<S> x, size_t mx, Strided<S> y, size_t my, size_t n, Emit&& emit) {
    const size_t m = std::min(mx, my);
    auto at = [&](size_t i) {
        const double dx = strided_difference(x, mx, i), dy = strided_difference(y, my, i);
        const double ddx = strided_second_difference(x, mx, i);
        const double ddy = strided_second_difference(y, my, i);
        return (ddy * dx - ddx * dy) / std::pow(dy * dy + dx * dx, 1.5);
    };
    // Inside [2, m - 2) every difference involved is central.
    const size_t inner_end = m >= 4 ? m - 2 : 0;
    size_t i = 0;
    for (; i < n && i < 2; ++i) {
        const double k = at(i);
        emit(&k, 1);
    }
    double num[buffer_block], den[buffer_block];
    while (i < inner_end && i < n) {
        const size_t count = std::min({buffer_block, inner_end - i, n - i});
        // Based two points back (i >= 2): an unsigned j - 2 off the point
        // itself would wrap the pointer, which is undefined.
        const Strided<S> xb{x.p + static_cast<ptrdiff_t>(i - 2) * S};
        const Strided<S> yb{y.p + static_cast<ptrdiff_t>(i - 2) * S};
        // The differences and the numerator over many lanes; pow one by one.
        for (size_t j = 0; j < count; ++j) {
            const double dx = (xb[j + 3] - xb[j + 1]) * 0.5;
            const double dy = (yb[j + 3] - yb[j + 1]) * 0.5;
            const double ddx = ((xb[j + 4] - xb[j + 2]) * 0.5 - (xb[j + 2] - xb[j]) * 0.5) * 0.5;
            const double ddy = ((yb[j + 4] - yb[j + 2]) * 0.5 - (yb[j + 2] - yb[j]) * 0.5) * 0.5;
            num[j] = ddy * dx - ddx * dy;
            den[j] = dy * dy + dx * dx;
        }
        for (size_t j = 0; j < count; ++j) num[j] /= std::pow(den[j], 1.5);
        emit(num, count);
        i += count;
    }
    for (; i < n; ++i) {
        const double k = at(i);
        emit(&k, 1);
    }
}

}  // namespace

std::vector<double> compute_curvature(const std::vector<double>& x, const std::vector<double>& y,
                                      size_t n) {
    std::vector<double> k;
    reserve_large(k, n);
    curvature_blocks(Strided<1>{x.data()}, x.size(), Strided<1>{y.data()}, y.size(), n,
                     [&](const double* v, size_t count) { k.insert(k.end(), v, v + count); });
    return k;
}

void compute_curvature(const Vec2* points, size_t n, double* out) {
    const double* first = n ? points[0].data() : nullptr;
    curvature_blocks(Strided<2>{first}, n, Strided<2>{first ? first + 1 : nullptr}, n, n,
                     [&](const double* v, size_t count) {
                         std::copy(v, v + count, out);
                         out += count;
                     });
}

const std::vector<double>& path_length_per_point(const Path2D& path) {
    return path.path_length_per_point.get_or_compute(
        [&] { return compute_path_length_per_point(path.x, path.y, path.points.size()); });
}

const std::vector<double>& orientation(const Path2D& path) {
    return path.orientation.get_or_compute([&] { return compute_orientation(path.points); });
}

const std::vector<Vec2>& unit_tangent_vector(const Path2D& path) {
    return path.unit_tangent_vector.get_or_compute(
        [&] { return compute_unit_tangent_vector(path.x, path.y); });
}

const std::vector<double>& curvature(const Path2D& path) {
    return path.curvature.get_or_compute(
        [&] { return compute_curvature(path.x, path.y, path.points.size()); });
}

void settle_owed(const Path2D& path) {
    if (path.owed & owes_path_length) (void)path_length_per_point(path);
    if (path.owed & owes_orientation) (void)orientation(path);
    if (path.owed & owes_unit_tangent_vector) (void)unit_tangent_vector(path);
    if (path.owed & owes_curvature) (void)curvature(path);
}

}  // namespace trajex
