#include "core/path/path.h"

#include <algorithm>
#include <cstring>

#include "core/errors.h"
#include "core/numeric/blocks.h"
#include "core/numeric/memory.h"
#include "core/numeric/simd.h"

namespace trajex {

namespace {

// The other layout is built in blocks through a small buffer (blocks.h): no
// capacity check per element, and a loop that vectorises (wide where the
// processor allows; copies give the same bits either way).

TRAJEX_WIDE_VECTORS void split_columns(const Vec2* __restrict p, size_t n, double* __restrict x,
                                       double* __restrict y) {
    for (size_t i = 0; i < n; ++i) {
        x[i] = p[i][0];
        y[i] = p[i][1];
    }
}

TRAJEX_WIDE_VECTORS void join_columns(const double* __restrict x, const double* __restrict y,
                                      size_t n, Vec2* __restrict p) {
    for (size_t i = 0; i < n; ++i) p[i] = {x[i], y[i]};
}

// Appends the columns of the n pairs at p to x and y.
void append_columns(const Vec2* p, size_t n, std::vector<double>& x, std::vector<double>& y) {
    double bx[buffer_block], by[buffer_block];
    for (size_t start = 0; start < n; start += buffer_block) {
        const size_t count = std::min(buffer_block, n - start);
        split_columns(p + start, count, bx, by);
        x.insert(x.end(), bx, bx + count);
        y.insert(y.end(), by, by + count);
    }
}

}  // namespace

Path2D Path2D::from_points(std::vector<Vec2> points) {
    Path2D path;
    const size_t n = points.size();
    reserve_large(path.x, n);
    reserve_large(path.y, n);
    append_columns(points.data(), n, path.x, path.y);
    path.points = std::move(points);
    return path;
}

namespace {

// Rows of two doubles one after another. A small source stays in cache: one
// block copy makes the points, then the columns are split. A large one is
// copied and split block by block, each block read from memory once.
void append_packed_rows(const Vec2* first, size_t n, Path2D& path) {
    if (n <= 16 * buffer_block) {
        path.points.assign(first, first + n);
        append_columns(first, n, path.x, path.y);
        return;
    }
    double bx[buffer_block], by[buffer_block];
    for (size_t start = 0; start < n; start += buffer_block) {
        const size_t count = std::min(buffer_block, n - start);
        path.points.insert(path.points.end(), first + start, first + start + count);
        split_columns(first + start, count, bx, by);
        path.x.insert(path.x.end(), bx, bx + count);
        path.y.insert(path.y.end(), by, by + count);
    }
}

void append_strided_rows(const char* base, size_t n, ptrdiff_t row_stride,
                         ptrdiff_t column_stride, Path2D& path) {
    Vec2 bp[buffer_block];
    double bx[buffer_block], by[buffer_block];
    for (size_t start = 0; start < n; start += buffer_block) {
        const size_t count = std::min(buffer_block, n - start);
        const char* row = base + static_cast<ptrdiff_t>(start) * row_stride;
        for (size_t i = 0; i < count; ++i, row += row_stride) {
            double x, y;
            std::memcpy(&x, row, sizeof x);
            std::memcpy(&y, row + column_stride, sizeof y);
            bp[i] = {x, y};
            bx[i] = x;
            by[i] = y;
        }
        path.points.insert(path.points.end(), bp, bp + count);
        path.x.insert(path.x.end(), bx, bx + count);
        path.y.insert(path.y.end(), by, by + count);
    }
}

}  // namespace

Path2D Path2D::from_point_rows(const char* base, size_t n, ptrdiff_t row_stride,
                               ptrdiff_t column_stride) {
    Path2D path;
    reserve_large(path.points, n);
    reserve_large(path.x, n);
    reserve_large(path.y, n);
    if (packed_rows(base, row_stride, column_stride))
        append_packed_rows(reinterpret_cast<const Vec2*>(base), n, path);
    else
        append_strided_rows(base, n, row_stride, column_stride, path);
    return path;
}

Path2D Path2D::from_coordinates(std::vector<double> x, std::vector<double> y) {
    if (x.size() != y.size()) throw CoordinateCountsDiffer(x.size(), y.size());
    Path2D path;
    const size_t m = x.size();
    reserve_large(path.points, m);
    Vec2 buf[buffer_block];
    for (size_t start = 0; start < m; start += buffer_block) {
        const size_t count = std::min(buffer_block, m - start);
        join_columns(x.data() + start, y.data() + start, count, buf);
        path.points.insert(path.points.end(), buf, buf + count);
    }
    path.x = std::move(x);
    path.y = std::move(y);
    return path;
}

}  // namespace trajex
