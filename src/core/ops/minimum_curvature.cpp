#include "core/ops/minimum_curvature.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "core/errors.h"
#include "core/numeric/banded_qp.h"
#include "core/numeric/banded_rows_qp.h"

// Points P_i = R_i + a_i N_i with R the path, N its left normals and the
// offsets a unknown. The three-point curvature is the signed Menger
// curvature kappa = 2 (u x w) / (|u| |w| |u + w|), u = P_i - P_(i-1),
// w = P_(i+1) - P_i. Linearised around the current offsets a^k (its exact
// gradient, a Gauss-Newton step),
//   kappa_i ~ kappa0_i + km_i a_(i-1) + kc_i a_i + kp_i a_(i+1),
// so the sum of squares is 1/2 a'Ha + g'a (up to a constant and a factor 2)
// with H = K'K pentadiagonal (cyclic when closed) and g = K'kappa0. With
// a_i = c_i + w_i u_i (c the centre of the offset range, w its half width)
// the QP is over the box [-1, 1]^m of banded_qp.h. An open path's end points
// never move: their offsets are 0 and not unknown. Holding the segment
// lengths instead would make moving inwards on a circle look like less
// curvature: the points get closer, which only the exact gradient sees.
//
// A curvature bound adds the linearised rows -bound <= kappa_i <= bound to
// each QP, elastic (banded_rows_qp.h) so that every QP has a solution, and
// the trust region then judges the merit: bending plus penalty times the
// summed excess of |kappa| over the bound, true against linearised.
namespace trajex {
namespace {

using Rows = std::vector<double>;

double dot(const Vec2& a, const Vec2& b) { return a[0] * b[0] + a[1] * b[1]; }

// Wrapped neighbour indices; an open path's ends are never asked for.
size_t before(size_t i, size_t n) { return i == 0 ? n - 1 : i - 1; }
size_t after(size_t i, size_t n) { return i + 1 == n ? 0 : i + 1; }

// The curvature at the middle of three points and its gradient in each.
struct Bend {
    double kappa;
    Vec2 da, db, dc;
};

Bend bend(const Vec2& a, const Vec2& b, const Vec2& c) {
    const Vec2 u{b[0] - a[0], b[1] - a[1]}, w{c[0] - b[0], c[1] - b[1]}, s{c[0] - a[0], c[1] - a[1]};
    const double uu = dot(u, u), ww = dot(w, w), ss = dot(s, s);
    const double d = std::sqrt(uu * ww * ss);
    const double kappa = menger_curvature(a, b, c);
    // d kappa / du and / dw: 2/d dC - kappa d(ln d).
    const Vec2 du{2.0 / d * w[1] - kappa * (u[0] / uu + s[0] / ss), 2.0 / d * -w[0] - kappa * (u[1] / uu + s[1] / ss)};
    const Vec2 dw{2.0 / d * -u[1] - kappa * (w[0] / ww + s[0] / ss), 2.0 / d * u[0] - kappa * (w[1] / ww + s[1] / ss)};
    return {kappa, {-du[0], -du[1]}, {du[0] - dw[0], du[1] - dw[1]}, dw};
}

void check_widths(const std::vector<double>& widths, const char* name, size_t n, double margin) {
    if (widths.size() != n) throw ValuesCountWrong(name, widths.size(), n);
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(widths[i]) || widths[i] < 0.0)
            throw ValueNotAllowed(name, i, widths[i], ValueNotAllowed::Rule::FiniteNotNegative);
    for (size_t i = 0; i < n; ++i)
        if (widths[i] < margin) throw CorridorEmpty(name, i, widths[i], margin);
}

void check_points(const std::vector<Vec2>& p, bool closed) {
    const size_t n = p.size();
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(p[i][0]) || !std::isfinite(p[i][1])) throw PointNotFinite(i);
    for (size_t i = 1; i < n; ++i)
        if (p[i] == p[i - 1]) throw RepeatedPoint(i);
    if (closed && p[0] == p[n - 1]) throw RepeatedPoint(0);
}

// Left unit normals across each point's chord (one-sided at an open path's ends).
std::vector<Vec2> normals(const std::vector<Vec2>& p, bool closed) {
    const size_t n = p.size();
    std::vector<Vec2> out(n);
    for (size_t i = 0; i < n; ++i) {
        const Vec2& a = closed || i > 0 ? p[before(i, n)] : p[i];
        const Vec2& b = closed || i + 1 < n ? p[after(i, n)] : p[i];
        const double dx = b[0] - a[0], dy = b[1] - a[1];
        const double l = std::hypot(dx, dy);
        out[i] = {-dy / l, dx / l};
    }
    return out;
}

// The excess of a curvature over the bound.
double excess(double kappa, double bound) { return std::max(0.0, std::fabs(kappa) - bound); }

// The bound and the merit's weight of its excess, in bending per unit of curvature.
struct Bound {
    double limit;
    double penalty;
};

// The curvature rows of one linearisation: kappa ~ k0 + K a over all points;
// an open path's end rows stay zero.
struct Linearisation {
    Rows km, kc, kp, k0;

    // The linearised sum of squares at offsets a.
    double model(const Rows& a, bool closed) const {
        const size_t n = a.size();
        double sum = 0.0;
        for (size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i) {
            const double k = k0[i] + km[i] * a[before(i, n)] + kc[i] * a[i] + kp[i] * a[after(i, n)];
            sum += k * k;
        }
        return sum;
    }

    // The linearised summed excess over the bound at offsets a.
    double overshoot(const Rows& a, bool closed, double bound) const {
        const size_t n = a.size();
        double sum = 0.0;
        for (size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i)
            sum += excess(k0[i] + km[i] * a[before(i, n)] + kc[i] * a[i] + kp[i] * a[after(i, n)], bound);
        return sum;
    }
};

// The sum of squared curvatures of the line q.
double bending(const std::vector<Vec2>& q, bool closed) {
    const size_t n = q.size();
    double sum = 0.0;
    for (size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i) {
        const double k = menger_curvature(q[before(i, n)], q[i], q[after(i, n)]);
        sum += k * k;
    }
    return sum;
}

// The summed excess of the line q's curvatures over the bound.
double overshoot(const std::vector<Vec2>& q, bool closed, double bound) {
    const size_t n = q.size();
    double sum = 0.0;
    for (size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i)
        sum += excess(menger_curvature(q[before(i, n)], q[i], q[after(i, n)]), bound);
    return sum;
}

// Whether the line q meets the bound, as the header states.
bool meets(const std::vector<Vec2>& q, bool closed, double bound) {
    const size_t n = q.size();
    const double allowed = bound * (1.0 + bound_tolerance);
    for (size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i)
        if (!(std::fabs(menger_curvature(q[before(i, n)], q[i], q[after(i, n)])) <= allowed)) return false;
    return true;
}

Linearisation linearise(const std::vector<Vec2>& q, const Rows& offset, const std::vector<Vec2>& nrm,
                        bool closed) {
    const size_t n = q.size();
    Rows km(n, 0.0), kc(n, 0.0), kp(n, 0.0), k0(n, 0.0);
    for (size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i) {
        const size_t a = before(i, n), c = after(i, n);
        const Bend e = bend(q[a], q[i], q[c]);
        km[i] = dot(e.da, nrm[a]);
        kc[i] = dot(e.db, nrm[i]);
        kp[i] = dot(e.dc, nrm[c]);
        k0[i] = e.kappa - km[i] * offset[a] - kc[i] * offset[i] - kp[i] * offset[c];
    }
    if (!closed) {
        // The fixed ends are no unknowns: their columns go.
        km[1] = 0.0;
        kp[n - 2] = 0.0;
    }
    return {std::move(km), std::move(kc), std::move(kp), std::move(k0)};
}

// The box QP of a linearisation over the offset ranges centre +- half, in
// the unknowns' indices (point j for closed paths, point j + 1 for open ones).
BoxQp box_problem(const Linearisation& lin, const Rows& centre, const Rows& half, bool closed) {
    const Rows &km = lin.km, &kc = lin.kc, &kp = lin.kp, &k0 = lin.k0;
    const size_t n = km.size();
    auto wrap = [n](std::ptrdiff_t i) { return static_cast<size_t>((i + static_cast<std::ptrdiff_t>(n)) % static_cast<std::ptrdiff_t>(n)); };
    // H(j, j), H(j, j+1), H(j, j+2) and g(j) over points, wrapped.
    Rows h0(n), h1(n), h2(n), g(n);
    for (size_t j = 0; j < n; ++j) {
        const size_t jm = before(j, n), jp = after(j, n);
        h0[j] = kp[jm] * kp[jm] + kc[j] * kc[j] + km[jp] * km[jp];
        h1[j] = kc[j] * kp[j] + km[jp] * kc[jp];
        h2[j] = km[jp] * kp[jp];
        g[j] = kp[jm] * k0[jm] + kc[j] * k0[j] + km[jp] * k0[jp];
    }
    if (!closed) {
        // No coupling across the seam of an open path.
        h1[n - 1] = h2[n - 1] = h2[n - 2] = 0.0;
    }
    const size_t first = closed ? 0 : 1, m = closed ? n : n - 2;
    BoxQp qp{{Rows(m), Rows(m), Rows(m)}, Rows(m), closed};
    for (size_t k = 0; k < m; ++k) {
        const size_t j = first + k;
        const auto s = static_cast<std::ptrdiff_t>(j);
        const size_t j1 = wrap(s + 1), j2 = wrap(s + 2), jm1 = wrap(s - 1), jm2 = wrap(s - 2);
        const double hc = h0[j] * centre[j] + h1[j] * centre[j1] + h2[j] * centre[j2] +
                          h1[jm1] * centre[jm1] + h2[jm2] * centre[jm2];
        qp.h.diag[k] = half[j] * half[j] * h0[j];
        qp.h.off1[k] = half[j] * half[j1] * h1[j];
        qp.h.off2[k] = half[j] * half[j2] * h2[j];
        qp.g[k] = half[j] * (hc + g[j]);
    }
    return qp;
}

// The linearised curvature rows of the unknowns within -bound .. bound, in
// the box QP's unknowns u (a = centre + half u).
BandRows bound_rows(const Linearisation& lin, const Rows& centre, const Rows& half, bool closed, double bound) {
    const size_t n = lin.km.size(), first = closed ? 0 : 1, m = closed ? n : n - 2;
    BandRows rows{Rows(m), Rows(m), Rows(m), Rows(m), Rows(m)};
    for (size_t k = 0; k < m; ++k) {
        const size_t j = first + k, jm = before(j, n), jp = after(j, n);
        rows.before[k] = lin.km[j] * half[jm];
        rows.centre[k] = lin.kc[j] * half[j];
        rows.after[k] = lin.kp[j] * half[jp];
        const double at_centre = lin.k0[j] + lin.km[j] * centre[jm] + lin.kc[j] * centre[j] + lin.kp[j] * centre[jp];
        rows.lo[k] = -bound - at_centre;
        rows.hi[k] = bound - at_centre;
    }
    return rows;
}

// Offsets and line of a trust-region step.
struct Region {
    const std::vector<Vec2>& ref;
    const std::vector<Vec2>& nrm;
    const Rows& lo;
    const Rows& hi;
    bool closed;
    std::optional<Bound> bound;
};

// Solves the QP of `lin` over the corridor cut to +-reach around `offset`
// into `next` and its line `trial`; the largest move, or absent when the QP
// fails.
std::optional<double> step_within(const Region& r, const Linearisation& lin, const Rows& offset, double reach,
                                  Rows& next, std::vector<Vec2>& trial) {
    const size_t n = r.ref.size(), first = r.closed ? 0 : 1;
    Rows centre(n), half(n);
    for (size_t i = 0; i < n; ++i) {
        const double a = std::max(r.lo[i], offset[i] - reach), b = std::min(r.hi[i], offset[i] + reach);
        centre[i] = 0.5 * (a + b);
        half[i] = 0.5 * (b - a);
    }
    // The QP's objective is half the bending, so half the merit's penalty.
    const auto u = r.bound ? solve_row_qp({box_problem(lin, centre, half, r.closed),
                                           bound_rows(lin, centre, half, r.closed, r.bound->limit),
                                           0.5 * r.bound->penalty})
                           : solve_box_qp(box_problem(lin, centre, half, r.closed));
    if (!u) return std::nullopt;
    double moved = 0.0;
    for (size_t k = 0; k < u->u.size(); ++k) {
        const size_t j = first + k;
        next[j] = centre[j] + half[j] * u->u[k];
        moved = std::max(moved, std::fabs(next[j] - offset[j]));
        trial[j] = {r.ref[j][0] + next[j] * r.nrm[j][0], r.ref[j][1] + next[j] * r.nrm[j][1]};
    }
    return moved;
}

// A line and its offsets.
struct Line {
    std::vector<Vec2> points;
    Rows offset;
};

// The line of least bending through offsets within [lo, hi] from `line`, as
// the header describes: Gauss-Newton in a trust region on the bending, or on
// the merit under a bound. Absent when a QP fails.
std::optional<Line> least_bending_line(const Region& r, Line start) {
    const size_t n = r.ref.size();
    double widest = 0.0;
    for (size_t i = 0; i < n; ++i) widest = std::max(widest, r.hi[i] - r.lo[i]);
    const double settled = settle_fraction * widest;
    auto merit = [&r](const std::vector<Vec2>& q) {
        return r.bound ? bending(q, r.closed) + r.bound->penalty * overshoot(q, r.closed, r.bound->limit)
                       : bending(q, r.closed);
    };
    auto model = [&r](const Linearisation& lin, const Rows& a) {
        return r.bound ? lin.model(a, r.closed) + r.bound->penalty * lin.overshoot(a, r.closed, r.bound->limit)
                       : lin.model(a, r.closed);
    };
    std::vector<Vec2> line = std::move(start.points), trial(line);
    Rows offset = std::move(start.offset), next(offset);
    double reach = widest, bent = merit(line);
    for (int round = 0; round < max_linearisations && reach > settled; ++round) {
        const Linearisation lin = linearise(line, offset, r.nrm, r.closed);
        const std::optional<double> moved = step_within(r, lin, offset, reach, next, trial);
        if (!moved) return std::nullopt;
        const double promised = bent - model(lin, next);
        if (!(promised > 0.0)) break;  // nothing left to gain: a stationary line
        const double trial_bent = merit(trial);
        const double ratio = (bent - trial_bent) / promised;
        if (ratio > accept_ratio) {
            offset.swap(next);
            line.swap(trial);
            const bool flat = bent - trial_bent <= settle_fraction * bent;
            bent = trial_bent;
            // A line that settles just outside the bound goes on while its merit falls.
            if ((*moved <= settled || flat) && (!r.bound || meets(line, r.closed, r.bound->limit))) break;
            if (ratio > widen_ratio && *moved > 0.5 * reach) reach *= 2.0;
        }
        if (ratio < narrow_ratio) reach = 0.25 * std::max(*moved, settled);
    }
    return Line{std::move(line), std::move(offset)};
}

}  // namespace

std::vector<double> line_curvature(const std::vector<Vec2>& points, bool closed) {
    const size_t n = points.size();
    if (n < 3) return std::vector<double>(n, std::nan(""));
    std::vector<double> out(n);
    for (size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i)
        out[i] = menger_curvature(points[before(i, n)], points[i], points[after(i, n)]);
    if (!closed) {
        out[0] = out[1];
        out[n - 1] = out[n - 2];
    }
    return out;
}

std::optional<Path2D> minimum_curvature_path(const Path2D& path, const std::vector<double>& left_widths,
                                             const std::vector<double>& right_widths, double margin,
                                             bool closed, std::optional<double> max_curvature) {
    const std::vector<Vec2>& ref = path.points;
    const size_t n = ref.size();
    const size_t needed = closed ? 5 : 3;
    if (n < needed) throw TooFewPoints(n, needed);
    check_points(ref, closed);
    if (!std::isfinite(margin) || margin < 0.0)
        throw ValueNotAllowed("margin", margin, ValueNotAllowed::Rule::FiniteNotNegative);
    if (max_curvature && !(std::isfinite(*max_curvature) && *max_curvature > 0.0))
        throw ValueNotAllowed("max_curvature", *max_curvature, ValueNotAllowed::Rule::PositiveFinite);
    check_widths(left_widths, "left_widths", n, margin);
    check_widths(right_widths, "right_widths", n, margin);

    Rows lo(n), hi(n);
    for (size_t i = 0; i < n; ++i) {
        lo[i] = -right_widths[i] + margin;
        hi[i] = left_widths[i] - margin;
    }
    if (!closed) lo[0] = hi[0] = lo[n - 1] = hi[n - 1] = 0.0;
    const std::vector<Vec2> nrm = normals(ref, closed);
    std::optional<Line> line = least_bending_line({ref, nrm, lo, hi, closed, std::nullopt}, {ref, Rows(n, 0.0)});
    if (!line) return std::nullopt;
    if (max_curvature && !meets(line->points, closed, *max_curvature)) {
        // The bounded line goes on from the free one, which is near.
        double sharpest = *max_curvature;
        for (const double k : line_curvature(line->points, closed)) sharpest = std::max(sharpest, std::fabs(k));
        const Region bounded{ref, nrm, lo, hi, closed, Bound{*max_curvature, bound_penalty * sharpest}};
        line = least_bending_line(bounded, std::move(*line));
        if (!line || !meets(line->points, closed, *max_curvature)) return std::nullopt;
    }
    Path2D out = Path2D::from_points(std::move(line->points));
    out.associated_values = path.associated_values;
    return out;
}

}  // namespace trajex
