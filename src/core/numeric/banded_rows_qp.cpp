/*
 * Solves the softly bounded row QP by an interior-point loop over scaled working arrays. The entry
 * point checks sizes, copies the problem into a scaled form whose indices wrap, and hands it to a
 * solver that alternates measuring and stepping. The steps share member state, so the order is
 * fixed: measuring leaves the residuals and the gap, factoring leaves the barrier weights and the
 * matrix factors, and two Newton solves then read all of them. Open and cyclic problems run
 * through the same loops; they differ in the zeroed ends and in the corner correction of the
 * linear solver.
 */
#include "core/numeric/banded_rows_qp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/errors.h"

// Five slack and multiplier pairs per index i, each with s z driven to mu:
//   s0 = 1 - u,  s1 = 1 + u,  s2 = hi + t - r,  s3 = r - lo + t,  s4 = t,
// r = G u, multipliers z0 .. z4. Stationarity:
//   rd_u = H u + g + z0 - z1 + G'(z2 - z3)      rd_t = penalty - z2 - z3 - z4
// With d_k = z_k / s_k and e_k = (z_k rp_k - rc_k) / s_k (rp_k the primal
// residual of s_k, none for s4 = t), the t equation gives
//   dt = (b_t + (d2 - d3) G du) / (d2 + d3 + d4),  b_t = e2 + e3 + e4 - rd_t,
// and the u equation is then pentadiagonal:
//   (H + d0 + d1 + G'WG) du = -rd_u - e0 + e1 - G'(e2 - e3 + (d3 - d2) b_t / (d2 + d3 + d4))
// with W = (4 d2 d3 + (d2 + d3) d4) / (d2 + d3 + d4) > 0.
namespace trajex {
namespace {

// Pair 4 is t itself, at once variable and slack, so it has no primal residual; loops over the
// other four test k + 1 < pairs.
constexpr size_t pairs = 5;
constexpr double step_fraction = 0.99;
// In units of the tolerance, like the value it is compared with in solve.
constexpr double acceptable_ratio = 1e3;
// Keeps z0 and z1 strictly positive at the start, even where g is zero.
constexpr double multiplier_floor = 0.1;

using Vec = std::vector<double>;

// LDL' of a symmetric pentadiagonal matrix given by its upper band (the
// layout of PentaDiagonal), the corners of a cyclic one folded into each
// solve by the Sherman-Morrison-Woodbury formula, as banded_qp.h describes.
class Penta {
public:
    // A cyclic matrix needs m >= 5, which solve_row_qp checks; m - 2 would wrap around below 2.
    Penta(size_t m, bool cyclic) : m_(m), cyclic_(cyclic), ip_(m), l1_(m), l2_(m) {
        if (cyclic) {
            z_.assign(4 * m, 0.0);
            at_ = {0, 1, m - 2, m - 1};
        }
    }

    // False when the band is not definite.
    bool factor(const Vec& a0, const Vec& a1, const Vec& a2) {
        // ip_ holds the reciprocal pivots, so dividing by it multiplies by the pivot. With
        // diagonal 4, 5 and off-diagonal 2: the first pivot is 4, l1 = 2 * 0.25 = 0.5, and the
        // second pivot is 5 - 0.25 / 0.25 = 4.
        for (size_t i = 0; i < m_; ++i) {
            double p = a0[i];
            if (i >= 1) p -= l1_[i - 1] * l1_[i - 1] / ip_[i - 1];
            if (i >= 2) p -= l2_[i - 2] * l2_[i - 2] / ip_[i - 2];
            // Written as a negation so that a NaN pivot fails too.
            if (!(p > 0.0) || !std::isfinite(p)) return false;
            ip_[i] = 1.0 / p;
            // The entries past the end are left out here: in a cyclic matrix they are corners, not
            // part of the band.
            const double e = i + 1 < m_ ? a1[i] - (i >= 1 ? l2_[i - 1] * l1_[i - 1] / ip_[i - 1] : 0.0) : 0.0;
            l1_[i] = e * ip_[i];
            l2_[i] = i + 2 < m_ ? a2[i] * ip_[i] : 0.0;
        }
        if (!cyclic_) return true;
        const size_t m = m_;
        // Rows and columns of S follow at_, the unknowns 0, 1, m-2, m-1. With m = 6, a2[4] couples
        // unknowns 4 and 0 and so lands in s_[0][2].
        s_ = {};
        s_[0][2] = s_[2][0] = a2[m - 2];
        s_[0][3] = s_[3][0] = a1[m - 1];
        s_[1][3] = s_[3][1] = a2[m - 1];
        // Column c becomes B^-1 times a unit vector; this needs the band factors finished above.
        for (size_t c = 0; c < 4; ++c) {
            double* z = column(c);
            std::fill(z, z + m, 0.0);
            z[at_[c]] = 1.0;
            band_solve(z);
        }
        // k_ = I + S P'Z, which reads all four columns and so waits for the loop before it.
        for (size_t r = 0; r < 4; ++r)
            for (size_t c = 0; c < 4; ++c) {
                double v = r == c ? 1.0 : 0.0;
                for (size_t k = 0; k < 4; ++k) v += s_[r][k] * column(c)[at_[k]];
                k_[r][c] = v;
            }
        return true;
    }

    // Replaces the right-hand side y by the solution.
    void solve(Vec& y) const {
        band_solve(y.data());
        if (!cyclic_) return;
        // A fresh copy per call, since the elimination destroys it and one factorisation serves
        // several solves. The fifth column is the right-hand side S P'y, taken before y is
        // corrected.
        std::array<std::array<double, 5>, 4> a{};
        for (size_t r = 0; r < 4; ++r) {
            for (size_t c = 0; c < 4; ++c) a[r][c] = k_[r][c];
            for (size_t k = 0; k < 4; ++k) a[r][4] += s_[r][k] * y[at_[k]];
        }
        // Gaussian elimination with partial pivoting of the 4 x 4 system.
        for (size_t k = 0; k < 4; ++k) {
            size_t best = k;
            for (size_t r = k + 1; r < 4; ++r)
                if (std::fabs(a[r][k]) > std::fabs(a[best][k])) best = r;
            std::swap(a[k], a[best]);
            for (size_t r = k + 1; r < 4; ++r) {
                const double f = a[r][k] / a[k][k];
                for (size_t c = k; c < 5; ++c) a[r][c] -= f * a[k][c];
            }
        }
        std::array<double, 4> x{};
        // The test precedes the decrement, so the unsigned r runs 3, 2, 1, 0 and stops.
        for (size_t r = 4; r-- > 0;) {
            double v = a[r][4];
            for (size_t c = r + 1; c < 4; ++c) v -= a[r][c] * x[c];
            x[r] = v / a[r][r];
        }
        for (size_t c = 0; c < 4; ++c) {
            const double* z = column(c);
            for (size_t j = 0; j < m_; ++j) y[j] -= z[j] * x[c];
        }
    }

private:
    double* column(size_t c) { return z_.data() + c * m_; }
    const double* column(size_t c) const { return z_.data() + c * m_; }

    // Forward substitution with L, then the pivots and L' in one backward sweep. For the matrix 4,
    // 2; 2, 5 and y = (8, 12): forward gives (8, 8), backward y1 = 8 * 0.25 = 2 and y0 = 8 * 0.25
    // - 0.5 * 2 = 1.
    void band_solve(double* y) const {
        for (size_t i = 0; i < m_; ++i) {
            if (i >= 1) y[i] -= l1_[i - 1] * y[i - 1];
            if (i >= 2) y[i] -= l2_[i - 2] * y[i - 2];
        }
        for (size_t i = m_; i-- > 0;) {
            y[i] *= ip_[i];
            if (i + 1 < m_) y[i] -= l1_[i] * y[i + 1];
            if (i + 2 < m_) y[i] -= l2_[i] * y[i + 2];
        }
    }

    size_t m_;
    bool cyclic_;
    Vec ip_, l1_, l2_, z_;
    std::array<size_t, 4> at_{};
    std::array<std::array<double, 4>, 4> s_{}, k_{};
};

// The scaled problem with the bands and rows past an open problem's ends
// zeroed, so that every product may wrap.
struct Scaled {
    size_t m;
    Vec h0, h1, h2, g, a, b, c, lo, hi;
    double penalty;

    // Wrapping is harmless in an open problem because the coefficients met there are zero.
    size_t prev(size_t i) const { return i == 0 ? m - 1 : i - 1; }
    size_t next(size_t i) const { return i + 1 == m ? 0 : i + 1; }

    // Only the upper band is stored, so the entries left of the diagonal are read by symmetry from
    // the rows jm and jmm.
    double hess(const Vec& u, size_t j) const {
        const size_t jm = prev(j), jp = next(j), jmm = prev(jm), jpp = next(jp);
        return h0[j] * u[j] + h1[j] * u[jp] + h2[j] * u[jpp] + h1[jm] * u[jm] + h2[jmm] * u[jmm];
    }
    double row(const Vec& u, size_t i) const { return a[i] * u[prev(i)] + b[i] * u[i] + c[i] * u[next(i)]; }
    // (G'v)_j.
    double column(const Vec& v, size_t j) const {
        // Column j of G is met by three rows: j-1 through its c, j through its b and j+1 through
        // its a.
        const size_t jm = prev(j), jp = next(j);
        return c[jm] * v[jm] + b[j] * v[j] + a[jp] * v[jp];
    }
};

std::optional<Scaled> scaled(const RowQp& p) {
    const size_t m = p.box.g.size();
    const bool cyclic = p.box.cyclic;
    Scaled s{m, p.box.h.diag, p.box.h.off1, p.box.h.off2, p.box.g, p.rows.before, p.rows.centre,
             p.rows.after, p.rows.lo, p.rows.hi, p.penalty};
    // Done before the finiteness test, so a non-finite value in an ignored entry does not reject
    // the problem. Needs m > 0.
    if (!cyclic) {
        for (size_t i = 0; i < m; ++i) {
            if (i + 1 >= m) s.h1[i] = 0.0;
            if (i + 2 >= m) s.h2[i] = 0.0;
        }
        s.a[0] = 0.0;
        s.c[m - 1] = 0.0;
    }
    double biggest = 0.0;
    for (size_t i = 0; i < m; ++i) {
        const double band = std::fabs(s.h0[i]) + std::fabs(s.h1[i]) + std::fabs(s.h2[i]);
        const double rows = std::fabs(s.a[i]) + std::fabs(s.b[i]) + std::fabs(s.c[i]) + std::fabs(s.lo[i]) +
                            std::fabs(s.hi[i]);
        if (!std::isfinite(band) || !std::isfinite(s.g[i]) || !std::isfinite(rows)) return std::nullopt;
        // The rows do not count, as they constrain u and are not scaled with the objective.
        biggest = std::max({biggest, band, std::fabs(s.g[i])});
    }
    if (biggest > 0.0) {
        int exponent = 0;
        // biggest = 12 is 0.75 * 2^4, so f = 1/16 and the largest becomes 0.75. The clamp keeps f
        // finite and nonzero.
        std::frexp(biggest, &exponent);
        const double f = std::ldexp(1.0, -std::clamp(exponent, -1020, 1020));
        for (Vec* v : {&s.h0, &s.h1, &s.h2, &s.g})
            for (double& x : *v) x *= f;
        // The penalty belongs to the objective; leaving it unscaled would shift the balance
        // between t and u.
        s.penalty *= f;
    }
    return s;
}

// Largest step in (0, 1] that keeps v + step dv >= 0, for positive v.
double boundary_step(const Vec& v, const Vec& dv, double step) {
    // Only falling entries limit the step: v = 1, dv = -4 gives 0.25. The step passed in is the
    // cap, which may exceed 1, and passing a result on chains several vectors.
    for (size_t i = 0; i < v.size(); ++i)
        if (dv[i] < 0.0) step = std::min(step, -v[i] / dv[i]);
    return step;
}

class RowSolver {
public:
    // Sizes all the work arrays once; the zeros in u_ are also the starting point that start
    // relies on.
    explicit RowSolver(Scaled p, bool cyclic) : p_(std::move(p)), m_(p_.m), band_(m_, cyclic) {
        for (Vec* v : {&u_, &du_, &r_, &rd_u_, &rd_t_, &gdu_, &m0_, &m1_, &m2_, &w_, &dd_, &bt_, &rhs_, &v_})
            v->assign(m_, 0.0);
        for (size_t k = 0; k < pairs; ++k)
            for (Vec* v : {&s_[k], &z_[k], &ds_[k], &dz_[k], &rc_[k], &rp_[k], &d_[k]}) v->assign(m_, 0.0);
    }

    std::optional<BoxQpSolution> solve(double tolerance, int max_iterations) {
        start();
        double worst = 0.0;
        for (int iteration = 0;; ++iteration) {
            // Measured before the stopping tests, so worst describes the current u_ at each exit.
            // A step that returns false has not yet moved u_.
            worst = measure() / tolerance;
            if (!std::isfinite(worst)) return std::nullopt;
            if (worst <= 1.0 || iteration == max_iterations || !step()) break;
        }
        if (!(worst <= acceptable_ratio)) return std::nullopt;
        BoxQpSolution out{Vec(m_)};
        // A solved iterate may still overshoot the box by about the tolerance.
        for (size_t i = 0; i < m_; ++i) out.u[i] = std::clamp(u_[i], -1.0, 1.0);
        return out;
    }

private:
    // At u = 0 and t = 1 both dual residuals start at zero up to rounding: g = 2 gives z0 = 0.1,
    // z1 = 2.1, and z2 = z3 cancel in the u equation. Slacks are at least 1, so hi = -3 gives s2 =
    // 1 with a primal residual of 3 for the steps to remove.
    void start() {
        for (size_t i = 0; i < m_; ++i) {
            s_[0][i] = s_[1][i] = 1.0;
            s_[2][i] = std::max(p_.hi[i] + 1.0, 1.0);
            s_[3][i] = std::max(1.0 - p_.lo[i], 1.0);
            s_[4][i] = 1.0;
            z_[0][i] = multiplier_floor + std::max(-p_.g[i], 0.0);
            z_[1][i] = multiplier_floor + std::max(p_.g[i], 0.0);
            // Taking at most a third each leaves z4 at least a third of the penalty, hence
            // positive.
            z_[2][i] = z_[3][i] = std::min(p_.penalty / 3.0, 1.0);
            z_[4][i] = p_.penalty - z_[2][i] - z_[3][i];
        }
    }

    // Residuals; the worst of them relative to its scale.
    double measure() {
        const Vec& t = s_[4];
        double quad = 0.0, lin = 0.0, hu_norm = 0.0, g_norm = 0.0, pres = 0.0, dres_u = 0.0, dres_t = 0.0;
        gap_ = 0.0;
        // r_ and v_ are completed first because the products below read neighbouring entries.
        for (size_t i = 0; i < m_; ++i) r_[i] = p_.row(u_, i);
        for (size_t i = 0; i < m_; ++i) v_[i] = z_[2][i] - z_[3][i];
        for (size_t i = 0; i < m_; ++i) {
            const double hu = p_.hess(u_, i);
            rd_u_[i] = hu + p_.g[i] + z_[0][i] - z_[1][i] + p_.column(v_, i);
            rd_t_[i] = p_.penalty - z_[2][i] - z_[3][i] - z_[4][i];
            rp_[0][i] = u_[i] + s_[0][i] - 1.0;
            rp_[1][i] = -u_[i] + s_[1][i] - 1.0;
            rp_[2][i] = s_[2][i] - t[i] + r_[i] - p_.hi[i];
            rp_[3][i] = s_[3][i] - r_[i] - t[i] + p_.lo[i];
            for (size_t k = 0; k < pairs; ++k) gap_ += s_[k][i] * z_[k][i];
            for (size_t k = 0; k + 1 < pairs; ++k) pres = std::max(pres, std::fabs(rp_[k][i]));
            quad += u_[i] * hu;
            lin += p_.g[i] * u_[i] + p_.penalty * t[i];
            hu_norm = std::max(hu_norm, std::fabs(hu));
            g_norm = std::max(g_norm, std::fabs(p_.g[i]));
            dres_u = std::max(dres_u, std::fabs(rd_u_[i]));
            dres_t = std::max(dres_t, std::fabs(rd_t_[i]));
        }
        const double objective = 0.5 * quad + lin;
        return std::max({pres, dres_u / std::max({1.0, g_norm, hu_norm}), dres_t / std::max(1.0, p_.penalty),
                         gap_ / std::max(1.0, std::fabs(objective))});
    }

    // Factors H + d0 + d1 + G'WG; false when it is not definite.
    bool factor() {
        for (size_t k = 0; k < pairs; ++k)
            for (size_t i = 0; i < m_; ++i) d_[k][i] = z_[k][i] / s_[k][i];
        // dd_ is the coefficient of dt in the t equation and w_ the diagonal W; with d2 = d3 = d4
        // = 1 they are 3 and 6 / 3 = 2.
        for (size_t i = 0; i < m_; ++i) {
            dd_[i] = d_[2][i] + d_[3][i] + d_[4][i];
            w_[i] = (4.0 * d_[2][i] * d_[3][i] + (d_[2][i] + d_[3][i]) * d_[4][i]) / dd_[i];
        }
        const Vec &a = p_.a, &b = p_.b, &c = p_.c;
        // Adds G'WG entry by entry: rows j-1, j and j+1 meet on the diagonal, rows j and j+1 in
        // entry (j, j+1), row j+1 alone in (j, j+2). The wrapped indices put cyclic corners where
        // Penta expects them.
        for (size_t j = 0; j < m_; ++j) {
            const size_t jm = p_.prev(j), jp = p_.next(j);
            m0_[j] = p_.h0[j] + d_[0][j] + d_[1][j] + w_[jm] * c[jm] * c[jm] + w_[j] * b[j] * b[j] +
                     w_[jp] * a[jp] * a[jp];
            m1_[j] = p_.h1[j] + w_[j] * b[j] * c[j] + w_[jp] * a[jp] * b[jp];
            m2_[j] = p_.h2[j] + w_[jp] * a[jp] * c[jp];
        }
        return band_.factor(m0_, m1_, m2_);
    }

    // One predictor-corrector step; false on a breakdown.
    bool step() {
        if (!factor()) return false;
        // Predictor: rc = s z.
        for (size_t k = 0; k < pairs; ++k)
            for (size_t i = 0; i < m_; ++i) rc_[k][i] = s_[k][i] * z_[k][i];
        newton();
        const double a_aff = longest_step(1.0);
        double gap_aff = 0.0;
        for (size_t k = 0; k < pairs; ++k)
            for (size_t i = 0; i < m_; ++i)
                gap_aff += (s_[k][i] + a_aff * ds_[k][i]) * (z_[k][i] + a_aff * dz_[k][i]);
        // The share of the gap that a pure predictor step would leave. Its cube sets the centring:
        // a share of 0.1 gives 0.001 of mu, while a blocked predictor stays near mu.
        const double ratio = std::clamp(gap_aff / gap_, 0.0, 1.0);
        const double mu = gap_ / static_cast<double>(pairs * m_);
        const double sigma_mu = ratio * ratio * ratio * mu;

        // Corrector: rc = s z + ds_aff dz_aff - sigma mu.
        for (size_t k = 0; k < pairs; ++k)
            for (size_t i = 0; i < m_; ++i) rc_[k][i] = s_[k][i] * z_[k][i] + ds_[k][i] * dz_[k][i] - sigma_mu;
        // Overwrites the predictor's directions, which rc_ has already absorbed, and reuses the
        // same factors.
        newton();
        // Stops short of the boundary so that s and z stay positive, closer as mu falls: mu =
        // 0.001 gives 0.999. The cap 1 / eta lets an unblocked direction still take the full step
        // of 1.
        const double eta = std::max(step_fraction, 1.0 - mu);
        const double alpha = std::min(1.0, eta * longest_step(1.0 / eta));
        if (!(alpha > 0.0)) return false;
        for (size_t i = 0; i < m_; ++i) u_[i] += alpha * du_[i];
        for (size_t k = 0; k < pairs; ++k)
            for (size_t i = 0; i < m_; ++i) {
                s_[k][i] += alpha * ds_[k][i];
                z_[k][i] += alpha * dz_[k][i];
            }
        return true;
    }

    // The Newton step for the complementarity targets rc, with the factored matrix.
    void newton() {
        std::array<Vec, pairs>& e = dz_;  // scratch until the dz are known
        // The right-hand parts e_k of the derivation; pair 4 has no primal residual to add.
        for (size_t k = 0; k < pairs; ++k)
            for (size_t i = 0; i < m_; ++i)
                e[k][i] = (k + 1 < pairs ? z_[k][i] * rp_[k][i] - rc_[k][i] : -rc_[k][i]) / s_[k][i];
        for (size_t i = 0; i < m_; ++i) {
            bt_[i] = e[2][i] + e[3][i] + e[4][i] - rd_t_[i];
            v_[i] = e[2][i] - e[3][i] + (d_[3][i] - d_[2][i]) * bt_[i] / dd_[i];
        }
        for (size_t j = 0; j < m_; ++j) rhs_[j] = -rd_u_[j] - e[0][j] + e[1][j] - p_.column(v_, j);
        // Copied because the band solver works in place.
        du_ = rhs_;
        band_.solve(du_);
        for (size_t i = 0; i < m_; ++i) gdu_[i] = p_.row(du_, i);
        Vec& dt = ds_[4];
        // Each ds follows from its linearised constraint, so a full step would clear the primal
        // residuals. dt comes first, as ds2 and ds3 use it.
        for (size_t i = 0; i < m_; ++i) {
            dt[i] = (bt_[i] + (d_[2][i] - d_[3][i]) * gdu_[i]) / dd_[i];
            ds_[0][i] = -rp_[0][i] - du_[i];
            ds_[1][i] = -rp_[1][i] + du_[i];
            ds_[2][i] = -rp_[2][i] + dt[i] - gdu_[i];
            ds_[3][i] = -rp_[3][i] + gdu_[i] + dt[i];
        }
        // Solves s dz + z ds = -rc for dz. This overwrites e, which is no longer needed.
        for (size_t k = 0; k < pairs; ++k)
            for (size_t i = 0; i < m_; ++i) dz_[k][i] = (-rc_[k][i] - z_[k][i] * ds_[k][i]) / s_[k][i];
    }

    double longest_step(double cap) const {
        double a = cap;
        for (size_t k = 0; k < pairs; ++k) a = boundary_step(z_[k], dz_[k], boundary_step(s_[k], ds_[k], a));
        return a;
    }

    // Declaration order matters: m_ is initialised from p_, and band_ from m_.
    Scaled p_;
    size_t m_;
    Penta band_;
    Vec u_, du_, r_, rd_u_, rd_t_, gdu_, m0_, m1_, m2_, w_, dd_, bt_, rhs_, v_;
    // Indexed by pair, then by i; s_[4] is t and ds_[4] its step.
    std::array<Vec, pairs> s_, z_, ds_, dz_, rc_, rp_, d_;
    // Sum of s z over all pairs, set by measure and read by step.
    double gap_ = 0.0;
};

}  // namespace

std::optional<BoxQpSolution> solve_row_qp(const RowQp& problem, double tolerance, int max_iterations) {
    const size_t m = problem.box.g.size();
    const BandRows& rows = problem.rows;
    TRAJEX_CHECK(problem.box.h.diag.size() == m && problem.box.h.off1.size() == m &&
                     problem.box.h.off2.size() == m && rows.before.size() == m && rows.centre.size() == m &&
                     rows.after.size() == m && rows.lo.size() == m && rows.hi.size() == m,
                 "banded row QP: sizes differ");
    // Also rejects a NaN penalty.
    TRAJEX_CHECK(problem.penalty > 0.0, "banded row QP: the penalty is not positive");
    // With m = 4 the entries (0, 2) and (2, 0) would be stored both as band and as corner.
    TRAJEX_CHECK(!problem.box.cyclic || m >= 5, "banded row QP: a cyclic problem needs m >= 5");
    // Must precede scaled, which touches the first and last row.
    if (m == 0) return BoxQpSolution{};
    std::optional<Scaled> p = scaled(problem);
    if (!p) return std::nullopt;
    return RowSolver(std::move(*p), problem.box.cyclic).solve(tolerance, max_iterations);
}

}  // namespace trajex
