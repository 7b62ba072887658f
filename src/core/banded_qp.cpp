#include "core/banded_qp.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "core/errors.h"

// Unknowns u, slacks s1 = 1 - u and s2 = 1 + u, multipliers z1 (upper bound)
// and z2 (lower bound). Newton's equations
//
//   H du + dz1 - dz2 = -rd                 rd = H u + g + z1 - z2
//   du + ds1 = -rp1,  -du + ds2 = -rp2     rp = bound residuals
//   z ds + s dz = -rc                      rc = complementarity target
//
// reduce to (H + z1/s1 + z2/s2) du = -rd + (rc1 - z1 rp1)/s1 - (rc2 - z2 rp2)/s2,
// a pentadiagonal system.
//
// The factorisation and the sweeps are serial recurrences whose speed is set
// by the latency of each step, not by the arithmetic. So the element-wise work
// stays out of them, the recurrences carry their last two steps in registers,
// and L independent problems ("lanes") can run side by side, interleaved
// element by element, so that their recurrences overlap.
namespace trajex {
namespace {

// Fraction of the distance to the boundary that a step may cover.
constexpr double kStepFraction = 0.99;
// Consecutive negligible steps after which a lane has stalled.
constexpr int kMaxStalledSteps = 20;
constexpr double kNegligibleStep = 1e-12;
// Once solved, a lane goes on towards tolerance * kPolishFactor, for at most
// kMaxPolishIterations more iterations.
constexpr double kPolishFactor = 1e-4;
constexpr int kMaxPolishIterations = 15;

// Two zero entries (of all lanes) on either side of every array, so the band
// recurrences need no tests at the ends.
constexpr size_t kPad = 2;

template <size_t L>
struct Work {
    size_t m = 0;
    double *h0, *h1, *h2, *g;        // scaled problems
    double *u, *s1, *s2, *z1, *z2;   // iterates
    double *rd, *rp1, *rp2;          // residuals
    double *is1, *is2, *iz1, *iz2;   // reciprocals of s and z
    double *dd, *idd, *l1, *l2;      // LDL' of H + z1/s1 + z2/s2, and 1/dd
    double *y;                       // forward sweep
    double *du, *ds1, *ds2, *dz1, *dz2;
    double *c1, *c2;                 // predictor products ds * dz
    std::vector<double> buffer;

    static constexpr size_t kVectors = 28;

    explicit Work(size_t m_) : m(m_), buffer(kVectors * (m_ + 2 * kPad) * L, 0.0) {
        double* base = buffer.data();
        double** slots[] = {&h0,  &h1,  &h2,  &g,   &u,   &s1,  &s2,  &z1,  &z2,  &rd,
                            &rp1, &rp2, &is1, &is2, &iz1, &iz2, &dd,  &idd, &l1,  &l2,
                            &y,   &du,  &ds1, &ds2, &dz1, &dz2, &c1,  &c2};
        static_assert(sizeof(slots) / sizeof(slots[0]) == kVectors);
        for (double** s : slots) {
            *s = base + kPad * L;
            base += (m_ + 2 * kPad) * L;
        }
    }
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
};

template <size_t L>
using Lanes = std::array<double, L>;

struct Residuals {
    double gap = 0.0, objective = 0.0, pres = 0.0, dres = 0.0, hu_norm = 0.0;
};

template <size_t L>
std::array<Residuals, L> residuals(const Work<L>& w) {
    std::array<Residuals, L> r{};
    Lanes<L> quad{}, lin{};
    for (size_t i = 0; i < w.m * L; i += L) {
        for (size_t k = 0; k < L; ++k) {
            const size_t j = i + k;
            const double hu = w.h0[j] * w.u[j] + w.h1[j] * w.u[j + L] + w.h2[j] * w.u[j + 2 * L] +
                              w.h1[j - L] * w.u[j - L] + w.h2[j - 2 * L] * w.u[j - 2 * L];
            w.rd[j] = hu + w.g[j] + w.z1[j] - w.z2[j];
            w.rp1[j] = w.u[j] + w.s1[j] - 1.0;
            w.rp2[j] = -w.u[j] + w.s2[j] - 1.0;
            r[k].gap += w.s1[j] * w.z1[j] + w.s2[j] * w.z2[j];
            quad[k] += w.u[j] * hu;
            lin[k] += w.g[j] * w.u[j];
            r[k].pres = std::max({r[k].pres, std::fabs(w.rp1[j]), std::fabs(w.rp2[j])});
            r[k].dres = std::max(r[k].dres, std::fabs(w.rd[j]));
            r[k].hu_norm = std::max(r[k].hu_norm, std::fabs(hu));
        }
    }
    for (size_t k = 0; k < L; ++k) r[k].objective = 0.5 * quad[k] + lin[k];
    return r;
}

// Element-wise part of the factorisation and of the predictor's right-hand
// side (target rc = s z): one division gives both 1/s and 1/z.
void prepare(size_t n, const double* __restrict s1, const double* __restrict s2,
             const double* __restrict z1, const double* __restrict z2,
             const double* __restrict h0, const double* __restrict rd,
             const double* __restrict rp1, const double* __restrict rp2, double* __restrict is1,
             double* __restrict is2, double* __restrict iz1, double* __restrict iz2,
             double* __restrict dd, double* __restrict y) {
    for (size_t j = 0; j < n; ++j) {
        const double q1 = 1.0 / (s1[j] * z1[j]), q2 = 1.0 / (s2[j] * z2[j]);
        const double a1 = z1[j] * q1, a2 = z2[j] * q2;
        is1[j] = a1;
        is2[j] = a2;
        iz1[j] = s1[j] * q1;
        iz2[j] = s2[j] * q2;
        dd[j] = h0[j] + (z1[j] * a1 + z2[j] * a2);
        y[j] = -rd[j] + (z1[j] - z1[j] * rp1[j] * a1) - (z2[j] - z2[j] * rp2[j] * a2);
    }
}

// Factors H + z1/s1 + z2/s2 and runs the forward sweep of the predictor.
// A lane is false when one of its pivots is not a positive finite number.
template <size_t L>
std::array<bool, L> factor_and_predict(const Work<L>& w) {
    const size_t n = w.m * L;
    prepare(n, w.s1, w.s2, w.z1, w.z2, w.h0, w.rd, w.rp1, w.rp2, w.is1, w.is2, w.iz1, w.iz2,
            w.dd, w.y);
    // Suffix _1 is element i-1, _2 element i-2; a = l1, b = l2.
    Lanes<L> d_1{}, d_2{}, a_1{}, b_1{}, b_2{}, y_1{}, y_2{};
    std::array<bool, L> ok;
    ok.fill(true);
    for (size_t i = 0; i < n; i += L) {
        for (size_t k = 0; k < L; ++k) {
            const size_t j = i + k;
            const double p = w.dd[j] - a_1[k] * a_1[k] * d_1[k] - b_2[k] * b_2[k] * d_2[k];
            ok[k] = ok[k] && p > 0.0 && p <= std::numeric_limits<double>::max();
            const double ip = 1.0 / p;
            const double a = (w.h1[j] - b_1[k] * d_1[k] * a_1[k]) * ip;
            const double b = w.h2[j] * ip;
            const double yj = w.y[j] - (a_1[k] * y_1[k] + b_2[k] * y_2[k]);
            w.dd[j] = p;
            w.idd[j] = ip;
            w.l1[j] = a;
            w.l2[j] = b;
            w.y[j] = yj;
            d_2[k] = d_1[k];
            d_1[k] = p;
            a_1[k] = a;
            b_2[k] = b_1[k];
            b_1[k] = b;
            y_2[k] = y_1[k];
            y_1[k] = yj;
        }
    }
    return ok;
}

struct PredictorSums {
    double inverse_step = 0.0;  // 1 / largest step to the boundary
    double cross = 0.0;         // sum of s dz + z ds
    double second = 0.0;        // sum of ds dz
};

// Backward sweep of the predictor; keeps ds * dz for the corrector.
template <size_t L>
std::array<PredictorSums, L> predict_back(const Work<L>& w) {
    std::array<PredictorSums, L> r{};
    Lanes<L> x_1{}, x_2{};  // du at i+1 and i+2
    for (size_t i = w.m * L; i > 0;) {
        i -= L;
        for (size_t k = 0; k < L; ++k) {
            const size_t j = i + k;
            const double du = w.y[j] * w.idd[j] - (w.l1[j] * x_1[k] + w.l2[j] * x_2[k]);
            x_2[k] = x_1[k];
            x_1[k] = du;
            const double ds1 = -w.rp1[j] - du, ds2 = -w.rp2[j] + du;
            const double dz1 = -w.z1[j] - w.z1[j] * ds1 * w.is1[j];
            const double dz2 = -w.z2[j] - w.z2[j] * ds2 * w.is2[j];
            r[k].inverse_step = std::max({r[k].inverse_step, -ds1 * w.is1[j], -ds2 * w.is2[j],
                                          -dz1 * w.iz1[j], -dz2 * w.iz2[j]});
            const double c1 = ds1 * dz1, c2 = ds2 * dz2;
            w.c1[j] = c1;
            w.c2[j] = c2;
            r[k].cross += w.s1[j] * dz1 + w.z1[j] * ds1 + w.s2[j] * dz2 + w.z2[j] * ds2;
            r[k].second += c1 + c2;
        }
    }
    return r;
}

// Corrector: target rc = s z + ds_aff dz_aff - sigma_mu. Returns, per lane,
// 1 / largest step to the boundary.
template <size_t L>
Lanes<L> correct(const Work<L>& w, const Lanes<L>& sigma_mu) {
    const size_t n = w.m * L;
    for (size_t i = 0; i < n; i += L) {
        for (size_t k = 0; k < L; ++k) {
            const size_t j = i + k;
            const double rc1 = w.s1[j] * w.z1[j] + w.c1[j] - sigma_mu[k];
            const double rc2 = w.s2[j] * w.z2[j] + w.c2[j] - sigma_mu[k];
            w.y[j] = -w.rd[j] + (rc1 - w.z1[j] * w.rp1[j]) * w.is1[j] -
                     (rc2 - w.z2[j] * w.rp2[j]) * w.is2[j];
        }
    }
    Lanes<L> y_1{}, y_2{};
    for (size_t i = 0; i < n; i += L) {
        for (size_t k = 0; k < L; ++k) {
            const size_t j = i + k;
            const double yj = w.y[j] - (w.l1[j - L] * y_1[k] + w.l2[j - 2 * L] * y_2[k]);
            w.y[j] = yj;
            y_2[k] = y_1[k];
            y_1[k] = yj;
        }
    }
    Lanes<L> inverse_step{}, x_1{}, x_2{};
    for (size_t i = n; i > 0;) {
        i -= L;
        for (size_t k = 0; k < L; ++k) {
            const size_t j = i + k;
            const double du = w.y[j] * w.idd[j] - (w.l1[j] * x_1[k] + w.l2[j] * x_2[k]);
            x_2[k] = x_1[k];
            x_1[k] = du;
            const double ds1 = -w.rp1[j] - du, ds2 = -w.rp2[j] + du;
            const double rc1 = w.s1[j] * w.z1[j] + w.c1[j] - sigma_mu[k];
            const double rc2 = w.s2[j] * w.z2[j] + w.c2[j] - sigma_mu[k];
            const double dz1 = -(rc1 + w.z1[j] * ds1) * w.is1[j];
            const double dz2 = -(rc2 + w.z2[j] * ds2) * w.is2[j];
            w.du[j] = du;
            w.ds1[j] = ds1;
            w.ds2[j] = ds2;
            w.dz1[j] = dz1;
            w.dz2[j] = dz2;
            inverse_step[k] = std::max({inverse_step[k], -ds1 * w.is1[j], -ds2 * w.is2[j],
                                        -dz1 * w.iz1[j], -dz2 * w.iz2[j]});
        }
    }
    return inverse_step;
}

template <size_t L>
void update(const Work<L>& w, const Lanes<L>& step) {
    for (size_t i = 0; i < w.m * L; i += L) {
        for (size_t k = 0; k < L; ++k) {
            const size_t j = i + k;
            w.u[j] += step[k] * w.du[j];
            w.s1[j] += step[k] * w.ds1[j];
            w.s2[j] += step[k] * w.ds2[j];
            w.z1[j] += step[k] * w.dz1[j];
            w.z2[j] += step[k] * w.dz2[j];
        }
    }
}

// Scale exponent that brings the largest coefficient to about 1; false for a
// non-finite coefficient. `biggest` is 0 for an all-zero problem.
bool scale_of(const BoxQp& p, int& exponent, double& biggest) {
    const size_t m = p.g.size();
    biggest = 0.0;
    for (size_t i = 0; i < m; ++i) {
        const double band = std::fabs(p.h.diag[i]) +
                            (i + 1 < m ? std::fabs(p.h.off1[i]) : 0.0) +
                            (i + 2 < m ? std::fabs(p.h.off2[i]) : 0.0);
        if (!std::isfinite(band) || !std::isfinite(p.g[i])) return false;
        biggest = std::max({biggest, band, std::fabs(p.g[i])});
    }
    std::frexp(biggest, &exponent);
    return true;
}

template <size_t L>
std::array<std::optional<BoxQpSolution>, L> solve_lanes(const std::array<const BoxQp*, L>& problems,
                                                        double tolerance, int max_iterations) {
    const size_t m = problems[0]->g.size();
    for (const BoxQp* p : problems)
        TRAJEX_CHECK(p->g.size() == m && p->h.diag.size() == m && p->h.off1.size() == m &&
                         p->h.off2.size() == m,
                     "banded QP: sizes differ");

    enum class State { Running, Done, Failed };
    std::array<std::optional<BoxQpSolution>, L> out;
    std::array<State, L> state;
    std::array<int, L> exponent{}, solved_at, stalled{};
    std::array<double, L> g_norm{};
    solved_at.fill(-1);
    for (size_t k = 0; k < L; ++k) {
        double biggest = 0.0;
        state[k] = State::Running;
        if (!scale_of(*problems[k], exponent[k], biggest)) {
            state[k] = State::Failed;
        } else if (m == 0 || biggest == 0.0) {
            // Nothing to minimise: u = 0 is optimal.
            out[k] = BoxQpSolution{std::vector<double>(m, 0.0), 0};
            state[k] = State::Done;
        } else {
            out[k] = BoxQpSolution{std::vector<double>(m, 0.0), 0};
        }
    }
    auto running = [&] {
        return std::any_of(state.begin(), state.end(), [](State s) { return s == State::Running; });
    };
    if (!running()) return out;

    Work<L> w(m);
    for (size_t k = 0; k < L; ++k) {
        const BoxQp& p = *problems[k];
        const int e = state[k] == State::Running ? -exponent[k] : 0;
        for (size_t i = 0; i < m; ++i) {
            const size_t j = i * L + k;
            w.h0[j] = std::ldexp(p.h.diag[i], e);
            w.h1[j] = i + 1 < m ? std::ldexp(p.h.off1[i], e) : 0.0;
            w.h2[j] = i + 2 < m ? std::ldexp(p.h.off2[i], e) : 0.0;
            w.g[j] = std::ldexp(p.g[i], e);
            if (!std::isfinite(w.h0[j]) || !std::isfinite(w.g[j])) {
                w.h0[j] = w.h1[j] = w.h2[j] = w.g[j] = 0.0;  // a lane that is not run
            }
            g_norm[k] = std::max(g_norm[k], std::fabs(w.g[j]));
            // Start at the centre of the box with multipliers that balance g.
            w.s1[j] = 1.0;
            w.s2[j] = 1.0;
            w.z1[j] = 1.0 + std::max(-w.g[j], 0.0);
            w.z2[j] = 1.0 + std::max(w.g[j], 0.0);
        }
    }

    // A lane that stops keeps its last iterate that met the tolerance, if any.
    auto stop = [&](size_t k) {
        if (state[k] != State::Running) return;
        state[k] = solved_at[k] >= 0 ? State::Done : State::Failed;
    };
    const double polish_tolerance = tolerance * kPolishFactor;
    for (int iteration = 0; running(); ++iteration) {
        const std::array<Residuals, L> r = residuals(w);
        for (size_t k = 0; k < L; ++k) {
            if (state[k] != State::Running) continue;
            if (!std::isfinite(r[k].gap) || !std::isfinite(r[k].objective) ||
                !std::isfinite(r[k].dres)) {
                stop(k);
                continue;
            }
            const double dual_scale = std::max({1.0, g_norm[k], r[k].hu_norm});
            const double gap_scale = std::max(1.0, std::fabs(r[k].objective));
            if (r[k].pres <= tolerance && r[k].dres <= tolerance * dual_scale &&
                r[k].gap <= tolerance * gap_scale) {
                std::vector<double>& u = out[k]->u;
                for (size_t i = 0; i < m; ++i) u[i] = std::clamp(w.u[i * L + k], -1.0, 1.0);
                out[k]->iterations = iteration;
                if (solved_at[k] < 0) solved_at[k] = iteration;
                // Along long smooth stretches the objective is so flat that the
                // points settle only far below the gap its value shows; the
                // residuals are at rounding level by now, so only the gap counts.
                if (r[k].gap <= polish_tolerance * gap_scale ||
                    iteration - solved_at[k] >= kMaxPolishIterations)
                    state[k] = State::Done;
            }
            if (iteration == max_iterations) stop(k);
        }
        if (!running()) break;

        const std::array<bool, L> ok = factor_and_predict(w);
        const std::array<PredictorSums, L> p = predict_back(w);
        Lanes<L> sigma_mu{};
        for (size_t k = 0; k < L; ++k) {
            if (state[k] != State::Running) continue;
            if (!ok[k]) {
                stop(k);
                continue;
            }
            const double a_aff = p[k].inverse_step > 1.0 ? 1.0 / p[k].inverse_step : 1.0;
            const double gap_aff = r[k].gap + a_aff * p[k].cross + a_aff * a_aff * p[k].second;
            const double ratio = std::clamp(gap_aff / r[k].gap, 0.0, 1.0);
            sigma_mu[k] = ratio * ratio * ratio * (r[k].gap / static_cast<double>(2 * m));
        }
        const Lanes<L> inverse_step = correct(w, sigma_mu);
        Lanes<L> step{};
        for (size_t k = 0; k < L; ++k) {
            if (state[k] != State::Running) continue;
            const double a = inverse_step[k] > kStepFraction ? kStepFraction / inverse_step[k] : 1.0;
            stalled[k] = a < kNegligibleStep ? stalled[k] + 1 : 0;
            if (!std::isfinite(a) || stalled[k] >= kMaxStalledSteps) {
                stop(k);
                continue;
            }
            step[k] = a;
        }
        update(w, step);
    }
    for (size_t k = 0; k < L; ++k)
        if (state[k] != State::Done) out[k].reset();
    return out;
}

}  // namespace

std::optional<BoxQpSolution> solve_box_qp(const BoxQp& problem, double tolerance,
                                          int max_iterations) {
    return solve_lanes<1>({&problem}, tolerance, max_iterations)[0];
}

std::array<std::optional<BoxQpSolution>, 2> solve_box_qp_pair(const BoxQp& a, const BoxQp& b,
                                                              double tolerance,
                                                              int max_iterations) {
    return solve_lanes<2>({&a, &b}, tolerance, max_iterations);
}

}  // namespace trajex
