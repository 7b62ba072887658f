#include "core/circle_fit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/errors.h"

// The passes over the points run about a fifth faster with AVX2 vectors; the
// results do not depend on the choice (same lanes, same order of operations,
// no contraction into fused multiply-adds).
#if defined(__x86_64__) && defined(__ELF__) && (defined(__GNUC__) || defined(__clang__))
#define TRAJEX_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define TRAJEX_WIDE_VECTORS
#endif

namespace trajex {
namespace {

// Rows are folded into the triangular factor this many at a time; a multiple
// of the four summation lanes.
constexpr size_t kBlock = 128;

// Sums run in four interleaved lanes so consecutive additions do not wait on
// each other; the lanes are added up at the end, always in the same order.
inline double lanes_total(const double (&s)[4]) { return (s[0] + s[1]) + (s[2] + s[3]); }

// Four lanes as two pairs, for the block loops below: pairs map onto SSE2
// registers, so the compiler keeps the lanes in registers (a four-wide
// vector type would be emulated through memory without AVX).
typedef double Pair __attribute__((vector_size(2 * sizeof(double))));

struct Lanes {
    Pair lo, hi;
};

inline Lanes load(const double* p) {
    Lanes v;
    std::memcpy(&v.lo, p, sizeof v.lo);
    std::memcpy(&v.hi, p + 2, sizeof v.hi);
    return v;
}

inline void store(double* p, const Lanes& v) {
    std::memcpy(p, &v.lo, sizeof v.lo);
    std::memcpy(p + 2, &v.hi, sizeof v.hi);
}

inline Lanes operator*(const Lanes& a, const Lanes& b) { return {a.lo * b.lo, a.hi * b.hi}; }
inline Lanes operator*(double f, const Lanes& a) { return {f * a.lo, f * a.hi}; }
inline Lanes operator-(const Lanes& a, const Lanes& b) { return {a.lo - b.lo, a.hi - b.hi}; }
inline Lanes& operator+=(Lanes& a, const Lanes& b) {
    a.lo += b.lo;
    a.hi += b.hi;
    return a;
}

inline double lanes_total(const Lanes& s) { return (s.lo[0] + s.lo[1]) + (s.hi[0] + s.hi[1]); }

// Householder reflector taking [alpha; c] to [beta; 0], where sigma = c'c > 0.
// With v = [u; c], v'v = -2 beta u, so any column [w; d] maps to
// [w; d] - f [u; c] with f = (u w + c'd) * g. Choosing beta against the sign
// of alpha keeps u = alpha - beta free of cancellation.
struct Reflector {
    double beta, u, g;
    Reflector(double alpha, double sigma) {
        const double norm = std::sqrt(alpha * alpha + sigma);
        beta = alpha >= 0.0 ? -norm : norm;
        u = alpha - beta;
        g = -1.0 / (beta * u);
    }
};

// Folds a block of rows (columns c0, c1, c2; a multiple of four rows, zero
// rows allowed) into the upper triangle r (column-major 3 x 3) with three
// Householder reflections of the stacked matrix [r; block]. Afterwards r' r
// has grown by the block's Gram matrix without that ever being formed.
// Overwrites c1.
TRAJEX_WIDE_VECTORS void fold_block(double (&r)[9], const double* __restrict c0,
                                    double* __restrict c1, const double* __restrict c2,
                                    size_t rows) {
    // Column 0: its squared norm below the diagonal and its products with
    // columns 1 and 2.
    Lanes s00 = {}, s01 = {}, s02 = {};
    for (size_t i = 0; i < rows; i += 4) {
        const Lanes a = load(c0 + i), b = load(c1 + i), c = load(c2 + i);
        s00 += a * a;
        s01 += a * b;
        s02 += a * c;
    }
    // A column of zeros below the diagonal needs no reflection; factors of 0
    // leave the other columns as they are.
    double f01 = 0.0, f02 = 0.0;
    if (const double sigma = lanes_total(s00); sigma != 0.0) {
        const Reflector h(r[0], sigma);
        f01 = (h.u * r[3] + lanes_total(s01)) * h.g;
        f02 = (h.u * r[6] + lanes_total(s02)) * h.g;
        r[0] = h.beta;
        r[3] -= f01 * h.u;
        r[6] -= f02 * h.u;
    }
    // Columns 1 and 2 after the first reflection; column 1 is kept, column 2
    // is recomputed in the last step.
    Lanes s11 = {}, s12 = {};
    for (size_t i = 0; i < rows; i += 4) {
        const Lanes a = load(c0 + i);
        const Lanes b = load(c1 + i) - f01 * a, c = load(c2 + i) - f02 * a;
        store(c1 + i, b);
        s11 += b * b;
        s12 += b * c;
    }
    double f12 = 0.0;
    if (const double sigma = lanes_total(s11); sigma != 0.0) {
        const Reflector h(r[4], sigma);
        f12 = (h.u * r[7] + lanes_total(s12)) * h.g;
        r[4] = h.beta;
        r[7] -= f12 * h.u;
    }
    // Column 2 after both reflections has nothing to its right: only its
    // norm matters.
    Lanes s22 = {};
    for (size_t i = 0; i < rows; i += 4) {
        const Lanes c = (load(c2 + i) - f02 * load(c0 + i)) - f12 * load(c1 + i);
        s22 += c * c;
    }
    r[8] = std::sqrt(r[8] * r[8] + lanes_total(s22));
}

}  // namespace

std::optional<Circle> taubin_circle_fit(std::span<const double> x, std::span<const double> y,
                                        const Lapack& lapack) {
    CircleFitWorkspace workspace;
    return taubin_circle_fit(x, y, lapack, workspace);
}

TRAJEX_WIDE_VECTORS
std::optional<Circle> taubin_circle_fit(std::span<const double> x, std::span<const double> y,
                                        const Lapack& lapack, CircleFitWorkspace& workspace) {
    if (x.empty() || y.empty()) return std::nullopt;
    TRAJEX_CHECK(lapack.dgesvd != nullptr, "circle fit called without dgesvd");
    TRAJEX_CHECK(x.size() == y.size(), "circle fit needs as many x as y coordinates");
    TRAJEX_CHECK(x.size() <= static_cast<size_t>(std::numeric_limits<int>::max()),
                 "circle fit run too long for LAPACK");
    const size_t n = x.size();
    const double count = static_cast<double>(n);
    const size_t n4 = n - n % 4;

    double sx[4] = {}, sy[4] = {};
    for (size_t i = 0; i < n4; i += 4)
        for (size_t k = 0; k < 4; ++k) {
            sx[k] += x[i + k];
            sy[k] += y[i + k];
        }
    for (size_t i = n4; i < n; ++i) {
        sx[0] += x[i];
        sy[0] += y[i];
    }
    const double mean_x = lanes_total(sx) / count;
    const double mean_y = lanes_total(sy) / count;

    // Z of the centred points; recomputed below rather than stored.
    const auto z_at = [&](size_t i) {
        const double cx = x[i] - mean_x;
        const double cy = y[i] - mean_y;
        return cx * cx + cy * cy;
    };
    double sz[4] = {};
    for (size_t i = 0; i < n4; i += 4)
        for (size_t k = 0; k < 4; ++k) sz[k] += z_at(i + k);
    for (size_t i = n4; i < n; ++i) sz[0] += z_at(i);
    const double mean_z = lanes_total(sz) / count;
    const double root = std::sqrt(mean_z);
    const double scale = root + root;
    // Every entry of the matrix is finite exactly when mean_z is finite and
    // positive: a NaN or infinite coordinate, or an overflowing square, makes
    // mean_z NaN or +inf, all points coincident make it 0 (and the normalised
    // column 0/0), and otherwise each |Z_i - mean_z| / scale is bounded by
    // n * root / 2.
    if (!(std::isfinite(mean_z) && mean_z > 0.0)) return std::nullopt;

    // The rows ((Z_i - mean_z) / scale, X_i, Y_i) are reduced to the upper
    // triangular R of M = QR, one block at a time: with Q orthonormal, R has
    // the right singular vectors and singular values of M, so dgesvd only
    // sees 3 x 3. The reduction runs on the rows (Z_i - mean_z, X_i, Y_i),
    // each column multiplied by a power of two that brings it near unit size
    // (exact, and the sums of squares neither overflow nor underflow); such
    // column scales commute with the triangular factor and are undone on R.
    const double unit = std::ldexp(1.0, -std::ilogb(root));
    double r[9] = {};
    alignas(64) double c0[kBlock], c1[kBlock], c2[kBlock];
    const auto put_row = [&](size_t at, size_t i) {
        const double cx = x[at + i] - mean_x;
        const double cy = y[at + i] - mean_y;
        c0[i] = (cx * cx + cy * cy - mean_z) * unit * unit;
        c1[i] = cx * unit;
        c2[i] = cy * unit;
    };
    size_t at = 0;
    for (; n - at >= kBlock; at += kBlock) {
        for (size_t i = 0; i < kBlock; ++i) put_row(at, i);
        fold_block(r, c0, c1, c2, kBlock);
    }
    if (at < n) {
        const size_t rows = n - at, padded = (rows + 3) / 4 * 4;
        for (size_t i = 0; i < rows; ++i) put_row(at, i);
        // Zero rows leave R as it is.
        for (size_t i = rows; i < padded; ++i) c0[i] = c1[i] = c2[i] = 0.0;
        fold_block(r, c0, c1, c2, padded);
    }
    const double z_back = 1.0 / (scale * unit * unit), xy_back = 1.0 / unit;
    r[0] *= z_back;
    r[3] *= xy_back;
    r[4] *= xy_back;
    r[6] *= xy_back;
    r[7] *= xy_back;
    r[8] *= xy_back;
    // dgesvd is not defined on NaN or infinite input.
    if (!std::all_of(r, r + 9, [](double v) { return std::isfinite(v); })) return std::nullopt;

    char jobu = 'N', jobvt = 'A';
    int m = 3, cols = 3, lda = 3, ldu = 1, ldvt = 3, info = 0;
    double s[3], u[1], vt[9];
    double optimal = 0.0;
    int lwork = -1;
    lapack.dgesvd(&jobu, &jobvt, &m, &cols, r, &lda, s, u, &ldu, vt, &ldvt, &optimal, &lwork,
                  &info);
    if (info != 0) return std::nullopt;
    lwork = std::max(1, static_cast<int>(optimal));
    if (workspace.work.size() < static_cast<size_t>(lwork)) workspace.work.resize(lwork);
    lapack.dgesvd(&jobu, &jobvt, &m, &cols, r, &lda, s, u, &ldu, vt, &ldvt,
                  workspace.work.data(), &lwork, &info);
    if (info != 0) return std::nullopt;

    // Third row of the column-major 3 x 3 V^T: the smallest singular value's
    // vector (its sign is free and cancels out below).
    const double alpha = vt[2], beta = vt[5], gamma = vt[8];
    const double a = alpha / scale;
    const double b = beta;
    const double c = gamma;
    const double d = -mean_z * a;

    Circle circle;
    circle.cx = mean_x + (-0.5 * b) / a;
    circle.cy = mean_y + (-0.5 * c) / a;
    circle.radius = std::sqrt((-4.0 * a) * d + (c * c + b * b)) * 0.5 / std::fabs(a);
    double sq[4] = {};
    const auto residual = [&](size_t i) {
        const double dx = x[i] - circle.cx;
        const double dy = y[i] - circle.cy;
        const double d = std::sqrt(dx * dx + dy * dy) - circle.radius;
        return d * d;
    };
    for (size_t i = 0; i < n4; i += 4)
        for (size_t k = 0; k < 4; ++k) sq[k] += residual(i + k);
    for (size_t i = n4; i < n; ++i) sq[0] += residual(i);
    circle.rmse = std::sqrt(lanes_total(sq) / count);
    return circle;
}

}  // namespace trajex
