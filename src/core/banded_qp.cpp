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
//   du + ds1 = -rp1,  -du + ds2 = -rp2     rp1 = u + s1 - 1, rp2 = s2 - u - 1
//   z ds + s dz = -rc                      rc = complementarity target
//
// reduce to (H + z1/s1 + z2/s2) du = -rd + (rc1 - z1 rp1)/s1 - (rc2 - z2 rp2)/s2,
// a pentadiagonal system; ds and dz follow element by element from du.
//
// Speed. The factorisation and the sweeps are serial recurrences, and long
// paths do not fit in cache, so an iteration makes five passes over as few
// arrays as it can: the slack and multiplier steps are recomputed from du
// rather than stored, the step of one iteration is applied in the pass that
// measures the next, and the recurrences carry their last two entries in
// registers. Two independent problems of the same size run as the two lanes
// of a vector of two doubles, which costs about as much as one.
namespace trajex {
namespace {

// Least fraction of the distance to the boundary that a step may cover; it
// tends to 1 as the average complementarity product does.
constexpr double kStepFraction = 0.99;
// Consecutive negligible steps after which a lane has stalled.
constexpr int kMaxStalledSteps = 20;
constexpr double kNegligibleStep = 1e-12;
// Once solved, a lane goes on until its gap is below tolerance * kPolishFactor
// and its last step moved no u by more than kSettled, for at most
// kMaxPolishIterations more iterations.
constexpr double kPolishFactor = 1e-4;
constexpr double kSettled = 1e-5;
constexpr int kMaxPolishIterations = 15;
// Least starting multiplier.
constexpr double kMultiplierFloor = 0.1;

using Pair = double __attribute__((vector_size(16)));

template <class V>
constexpr size_t kLanes = sizeof(V) / sizeof(double);

inline double get(double v, size_t) { return v; }
inline double get(Pair v, size_t k) { return v[k]; }
inline void put(double& v, size_t, double x) { v = x; }
inline void put(Pair& v, size_t k, double x) { v[k] = x; }
template <class V>
V splat(double x) {
    return V{} + x;
}
inline double vmax(double a, double b) { return a > b ? a : b; }
inline Pair vmax(Pair a, Pair b) { return a > b ? a : b; }
inline double vmin(double a, double b) { return a < b ? a : b; }
inline Pair vmin(Pair a, Pair b) { return a < b ? a : b; }
template <class V>
V vabs(V a) {
    return vmax(a, -a);
}

// Two zero entries on either side of every array, so the band recurrences
// need no tests at the ends.
constexpr size_t kPad = 2;

template <class V>
struct Work {
    size_t m = 0;
    V *h0, *h1, *h2, *g;        // scaled problems
    V *u, *s1, *s2, *z1, *z2;   // iterates
    V* rd;                      // stationarity residual
    V *q1, *q2;                 // 1 / (s z)
    V *idd, *l1, *l2;           // LDL' of H + z1/s1 + z2/s2: 1/D and the two bands of L
    V* y;                       // forward sweep
    V *da, *du;                 // predictor and corrector steps of u
    std::vector<V> buffer;

    static constexpr size_t kArrays = 18;

    explicit Work(size_t m_) : m(m_), buffer(kArrays * (m_ + 2 * kPad), V{}) {
        V* base = buffer.data();
        V** slots[] = {&h0, &h1, &h2, &g,   &u,  &s1, &s2, &z1, &z2,
                       &rd, &q1, &q2, &idd, &l1, &l2, &y,  &da, &du};
        static_assert(sizeof(slots) / sizeof(slots[0]) == kArrays);
        for (V** s : slots) {
            *s = base + kPad;
            base += m_ + 2 * kPad;
        }
    }
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
};

// Per-lane measures of an iterate.
template <class V>
struct Measures {
    V gap{}, quad{}, lin{}, pres{}, dres{}, hu_norm{};
    V move{};  // largest change of u in the step just applied
};

// The step of element j for step length `a`, sigma_mu and the predictor step
// da; the same formulas give the step lengths in `correct`.
template <class V>
struct Step {
    V ds1, ds2, dz1, dz2;
};

template <class V>
inline Step<V> corrector_step(const Work<V>& w, size_t j, V du, V sigma_mu) {
    const V u = w.u[j], s1 = w.s1[j], s2 = w.s2[j], z1 = w.z1[j], z2 = w.z2[j];
    const V rp1 = u + s1 - 1.0, rp2 = -u + s2 - 1.0;
    const V is1 = z1 * w.q1[j], is2 = z2 * w.q2[j];
    const V da = w.da[j];
    const V a1 = -rp1 - da, a2 = -rp2 + da;
    const V c1 = a1 * (-z1 - z1 * a1 * is1), c2 = a2 * (-z2 - z2 * a2 * is2);
    const V rc1 = s1 * z1 + c1 - sigma_mu, rc2 = s2 * z2 + c2 - sigma_mu;
    Step<V> st;
    st.ds1 = -rp1 - du;
    st.ds2 = -rp2 + du;
    st.dz1 = -(rc1 + z1 * st.ds1) * is1;
    st.dz2 = -(rc2 + z2 * st.ds2) * is2;
    return st;
}

// Applies the step (lengths per lane; zero on the first pass) and measures
// the new iterate. The residual of element j needs u up to j + 2, so it lags
// the update by two elements.
template <class V>
Measures<V> advance_and_measure(const Work<V>& w, V step, V sigma_mu) {
    Measures<V> r;
    const size_t m = w.m;
    bool moving = false;
    for (size_t k = 0; k < kLanes<V>; ++k) moving = moving || get(step, k) != 0.0;
    for (size_t i = 0; i < m + 2; ++i) {
        if (moving && i < m) {
            const Step<V> st = corrector_step(w, i, w.du[i], sigma_mu);
            const V change = step * w.du[i];
            r.move = vmax(r.move, vabs(change));
            w.u[i] += change;
            w.s1[i] += step * st.ds1;
            w.s2[i] += step * st.ds2;
            w.z1[i] += step * st.dz1;
            w.z2[i] += step * st.dz2;
        }
        if (i < 2) continue;
        const size_t j = i - 2;
        const V u = w.u[j], s1 = w.s1[j], s2 = w.s2[j], z1 = w.z1[j], z2 = w.z2[j];
        const V hu = w.h0[j] * u + w.h1[j] * w.u[j + 1] + w.h2[j] * w.u[j + 2] +
                     w.h1[j - 1] * w.u[j - 1] + w.h2[j - 2] * w.u[j - 2];
        const V rd = hu + w.g[j] + z1 - z2;
        w.rd[j] = rd;
        r.gap += s1 * z1 + s2 * z2;
        r.quad += u * hu;
        r.lin += w.g[j] * u;
        r.pres = vmax(r.pres, vmax(vabs(u + s1 - 1.0), vabs(-u + s2 - 1.0)));
        r.dres = vmax(r.dres, vabs(rd));
        r.hu_norm = vmax(r.hu_norm, vabs(hu));
    }
    return r;
}

// Factors H + z1/s1 + z2/s2 and runs the forward sweep of the predictor
// (target rc = s z). Returns the smallest pivot and the sum of the pivots,
// which is not finite when one of them is not.
template <class V>
std::pair<V, V> factor_and_predict(const Work<V>& w) {
    // With e_i = H(i,i+1) - H(i-1,i+1) e_(i-1) / p_(i-1), the pivots are
    //   p_i = c_i - e_(i-1)^2 / p_(i-1) - H(i-2,i)^2 / p_(i-2)
    // and L = (e_i / p_i, H(i,i+2) / p_i): one division and one product
    // between consecutive pivots. Suffix _1 is element i-1, _2 element i-2.
    V ip_1{}, ip_2{}, e_1{}, f_1{}, f_2{}, y_1{}, y_2{};
    V smallest = splat<V>(std::numeric_limits<double>::infinity()), sum{};
    for (size_t j = 0; j < w.m; ++j) {
        const V u = w.u[j], s1 = w.s1[j], s2 = w.s2[j], z1 = w.z1[j], z2 = w.z2[j];
        const V q1 = 1.0 / (s1 * z1), q2 = 1.0 / (s2 * z2);
        const V is1 = z1 * q1, is2 = z2 * q2;
        const V rp1 = u + s1 - 1.0, rp2 = -u + s2 - 1.0;
        const V rhs = -w.rd[j] + (z1 - z1 * rp1 * is1) - (z2 - z2 * rp2 * is2);
        const V f = w.h2[j];
        const V e = w.h1[j] - f_1 * e_1 * ip_1;
        const V c = (w.h0[j] + (z1 * is1 + z2 * is2)) - f_2 * f_2 * ip_2;
        const V p = c - e_1 * e_1 * ip_1;
        const V ip = 1.0 / p;
        // a = l1 and b = l2 of the element before: e_1 * ip_1, f_2 * ip_2
        const V y = (rhs - f_2 * ip_2 * y_2) - e_1 * ip_1 * y_1;
        w.q1[j] = q1;
        w.q2[j] = q2;
        w.idd[j] = ip;
        w.l1[j] = e * ip;
        w.l2[j] = f * ip;
        w.y[j] = y;
        smallest = vmin(smallest, p);
        sum += p;
        ip_2 = ip_1;
        ip_1 = ip;
        e_1 = e;
        f_2 = f_1;
        f_1 = f;
        y_2 = y_1;
        y_1 = y;
    }
    return {smallest, sum};
}

template <class V>
struct PredictorSums {
    V inverse_step{};  // 1 / largest step to the boundary
    V cross{};         // sum of s dz + z ds
    V second{};        // sum of ds dz
};

// Backward sweep of the predictor.
template <class V>
PredictorSums<V> predict_back(const Work<V>& w) {
    PredictorSums<V> r;
    V x_1{}, x_2{};  // da at j+1 and j+2
    for (size_t j = w.m; j-- > 0;) {
        const V da = (w.y[j] * w.idd[j] - w.l2[j] * x_2) - w.l1[j] * x_1;
        w.da[j] = da;
        x_2 = x_1;
        x_1 = da;
        const V u = w.u[j], s1 = w.s1[j], s2 = w.s2[j], z1 = w.z1[j], z2 = w.z2[j];
        const V q1 = w.q1[j], q2 = w.q2[j];
        const V is1 = z1 * q1, is2 = z2 * q2;
        const V ds1 = -(u + s1 - 1.0) - da, ds2 = -(-u + s2 - 1.0) + da;
        const V dz1 = -z1 - z1 * ds1 * is1, dz2 = -z2 - z2 * ds2 * is2;
        r.inverse_step = vmax(r.inverse_step, vmax(vmax(-ds1 * is1, -ds2 * is2),
                                                   vmax(-dz1 * (s1 * q1), -dz2 * (s2 * q2))));
        r.cross += s1 * dz1 + z1 * ds1 + s2 * dz2 + z2 * ds2;
        r.second += ds1 * dz1 + ds2 * dz2;
    }
    return r;
}

// Corrector: target rc = s z + ds_aff dz_aff - sigma_mu. Returns, per lane,
// 1 / largest step to the boundary.
template <class V>
V correct(const Work<V>& w, V sigma_mu) {
    const size_t m = w.m;
    V y_1{}, y_2{};
    for (size_t j = 0; j < m; ++j) {
        const V u = w.u[j], s1 = w.s1[j], s2 = w.s2[j], z1 = w.z1[j], z2 = w.z2[j];
        const V rp1 = u + s1 - 1.0, rp2 = -u + s2 - 1.0;
        const V is1 = z1 * w.q1[j], is2 = z2 * w.q2[j];
        const V da = w.da[j];
        const V a1 = -rp1 - da, a2 = -rp2 + da;
        const V c1 = a1 * (-z1 - z1 * a1 * is1), c2 = a2 * (-z2 - z2 * a2 * is2);
        const V rc1 = s1 * z1 + c1 - sigma_mu, rc2 = s2 * z2 + c2 - sigma_mu;
        const V rhs = -w.rd[j] + (rc1 - z1 * rp1) * is1 - (rc2 - z2 * rp2) * is2;
        const V y = (rhs - w.l2[j - 2] * y_2) - w.l1[j - 1] * y_1;
        w.y[j] = y;
        y_2 = y_1;
        y_1 = y;
    }
    V inverse_step{}, x_1{}, x_2{};
    for (size_t j = m; j-- > 0;) {
        const V du = (w.y[j] * w.idd[j] - w.l2[j] * x_2) - w.l1[j] * x_1;
        w.du[j] = du;
        x_2 = x_1;
        x_1 = du;
        const Step<V> st = corrector_step(w, j, du, sigma_mu);
        const V is1 = w.z1[j] * w.q1[j], is2 = w.z2[j] * w.q2[j];
        const V iz1 = w.s1[j] * w.q1[j], iz2 = w.s2[j] * w.q2[j];
        inverse_step = vmax(inverse_step, vmax(vmax(-st.ds1 * is1, -st.ds2 * is2),
                                               vmax(-st.dz1 * iz1, -st.dz2 * iz2)));
    }
    return inverse_step;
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

template <class V>
std::array<std::optional<BoxQpSolution>, kLanes<V>> solve_lanes(
    const std::array<const BoxQp*, kLanes<V>>& problems, double tolerance, int max_iterations) {
    constexpr size_t L = kLanes<V>;
    const size_t m = problems[0]->g.size();
    for (const BoxQp* p : problems)
        TRAJEX_CHECK(p->g.size() == m && p->h.diag.size() == m && p->h.off1.size() == m &&
                         p->h.off2.size() == m,
                     "banded QP: sizes differ");

    enum class State { Running, Done, Failed };
    std::array<std::optional<BoxQpSolution>, L> out;
    std::array<State, L> state;
    std::array<double, L> factor{}, g_norm{};
    std::array<int, L> solved_at, stalled{};
    solved_at.fill(-1);
    for (size_t k = 0; k < L; ++k) {
        int exponent = 0;
        double biggest = 0.0;
        state[k] = State::Running;
        if (!scale_of(*problems[k], exponent, biggest)) {
            state[k] = State::Failed;
            continue;
        }
        out[k] = BoxQpSolution{std::vector<double>(m, 0.0), 0};
        // Nothing to minimise: u = 0 is optimal.
        if (m == 0 || biggest == 0.0) state[k] = State::Done;
        else factor[k] = std::ldexp(1.0, -std::clamp(exponent, -1020, 1020));
    }
    auto running = [&] {
        return std::any_of(state.begin(), state.end(), [](State s) { return s == State::Running; });
    };
    if (!running()) return out;

    // A lane that is not run holds a zero problem, which stays harmless.
    Work<V> w(m);
    for (size_t k = 0; k < L; ++k) {
        const BoxQp& p = *problems[k];
        const double f = factor[k];
        for (size_t i = 0; i < m; ++i) {
            put(w.h0[i], k, p.h.diag[i] * f);
            put(w.h1[i], k, i + 1 < m ? p.h.off1[i] * f : 0.0);
            put(w.h2[i], k, i + 2 < m ? p.h.off2[i] * f : 0.0);
            const double g = p.g[i] * f;
            put(w.g[i], k, g);
            g_norm[k] = std::max(g_norm[k], std::fabs(g));
            // Start at the centre of the box with multipliers that balance g;
            // a small floor (the scaled g is at most about 1) saves iterations.
            put(w.z1[i], k, kMultiplierFloor + std::max(-g, 0.0));
            put(w.z2[i], k, kMultiplierFloor + std::max(g, 0.0));
        }
    }
    for (size_t i = 0; i < m; ++i) {
        w.s1[i] = splat<V>(1.0);
        w.s2[i] = splat<V>(1.0);
    }

    // A lane that stops keeps its last iterate that met the tolerance, if any.
    auto stop = [&](size_t k) {
        if (state[k] == State::Running) state[k] = solved_at[k] >= 0 ? State::Done : State::Failed;
    };
    const double polish_tolerance = tolerance * kPolishFactor;
    V step{}, sigma_mu{};
    for (int iteration = 0;; ++iteration) {
        const Measures<V> r = advance_and_measure(w, step, sigma_mu);
        std::array<double, L> gap;
        for (size_t k = 0; k < L; ++k) {
            gap[k] = get(r.gap, k);
            if (state[k] != State::Running) continue;
            const double objective = 0.5 * get(r.quad, k) + get(r.lin, k);
            const double pres = get(r.pres, k), dres = get(r.dres, k);
            if (!std::isfinite(gap[k]) || !std::isfinite(objective) || !std::isfinite(dres)) {
                stop(k);
                continue;
            }
            const double dual_scale = std::max({1.0, g_norm[k], get(r.hu_norm, k)});
            const double gap_scale = std::max(1.0, std::fabs(objective));
            if (pres <= tolerance && dres <= tolerance * dual_scale &&
                gap[k] <= tolerance * gap_scale) {
                std::vector<double>& u = out[k]->u;
                for (size_t i = 0; i < m; ++i) u[i] = std::clamp(get(w.u[i], k), -1.0, 1.0);
                out[k]->iterations = iteration;
                if (solved_at[k] < 0) solved_at[k] = iteration;
                // Along long smooth stretches the objective is so flat that the
                // points settle only far below the gap its value shows: a tiny
                // multiplier still moves them. Near the solution a full Newton
                // step is about the remaining error, so the last step tells.
                const bool settled =
                    gap[k] <= polish_tolerance * gap_scale && get(r.move, k) <= kSettled;
                if (settled || iteration - solved_at[k] >= kMaxPolishIterations)
                    state[k] = State::Done;
            }
            if (iteration == max_iterations) stop(k);
        }
        if (!running()) break;

        const auto [smallest, pivot_sum] = factor_and_predict(w);
        const PredictorSums<V> p = predict_back(w);
        sigma_mu = V{};
        for (size_t k = 0; k < L; ++k) {
            if (state[k] != State::Running) continue;
            if (!(get(smallest, k) > 0.0) || !std::isfinite(get(pivot_sum, k))) {
                stop(k);
                continue;
            }
            const double inv = get(p.inverse_step, k);
            const double a_aff = inv > 1.0 ? 1.0 / inv : 1.0;
            const double gap_aff =
                gap[k] + a_aff * get(p.cross, k) + a_aff * a_aff * get(p.second, k);
            const double ratio = std::clamp(gap_aff / gap[k], 0.0, 1.0);
            put(sigma_mu, k, ratio * ratio * ratio * (gap[k] / static_cast<double>(2 * m)));
        }
        const V inverse_step = correct(w, sigma_mu);
        step = V{};
        for (size_t k = 0; k < L; ++k) {
            if (state[k] != State::Running) continue;
            const double inv = get(inverse_step, k);
            const double eta = std::max(kStepFraction, 1.0 - gap[k] / static_cast<double>(2 * m));
            const double a = inv > eta ? eta / inv : 1.0;
            stalled[k] = a < kNegligibleStep ? stalled[k] + 1 : 0;
            if (!std::isfinite(a) || stalled[k] >= kMaxStalledSteps) {
                stop(k);
                continue;
            }
            put(step, k, a);
        }
    }
    for (size_t k = 0; k < L; ++k)
        if (state[k] != State::Done) out[k].reset();
    return out;
}

}  // namespace

std::optional<BoxQpSolution> solve_box_qp(const BoxQp& problem, double tolerance,
                                          int max_iterations) {
    return solve_lanes<double>({&problem}, tolerance, max_iterations)[0];
}

std::array<std::optional<BoxQpSolution>, 2> solve_box_qp_pair(const BoxQp& a, const BoxQp& b,
                                                              double tolerance,
                                                              int max_iterations) {
    return solve_lanes<Pair>({&a, &b}, tolerance, max_iterations);
}

}  // namespace trajex
