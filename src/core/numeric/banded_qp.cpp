#include "core/numeric/banded_qp.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>
#include <utility>

#include "core/errors.h"
#include "core/numeric/simd.h"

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
// Speed. The factorisation and the sweeps are serial recurrences: they carry
// their last two entries in registers, and the element-wise work of an
// iteration rides along in five passes (measure and factor, two sweeps for
// each of the predictor and the corrector; the step itself is applied in the
// next measuring pass). Two independent problems of the same size run as the
// two lanes of a vector of two doubles, which costs about as much as one.
namespace trajex {
namespace {

// Least fraction of the distance to the boundary that a step may cover; it
// tends to 1 as the average complementarity product does.
constexpr double step_fraction = 0.99;
// Consecutive negligible steps after which a lane has stalled.
constexpr int max_stalled_steps = 20;
constexpr double negligible_step = 1e-12;
// Once solved, a lane goes on until its gap is below tolerance * polish_factor
// and its last step moved no u by more than settled_move, for at most
// max_polish_iterations more iterations.
constexpr double polish_factor = 1e-4;
constexpr double settled_move = 1e-5;
constexpr int max_polish_iterations = 15;
// Largest workspace of two lanes that keeps the slack and multiplier steps.
constexpr size_t keep_steps_bytes = size_t{16} << 20;
// Least starting multiplier.
constexpr double multiplier_floor = 0.1;
// Breakdown handling. Near the tolerance, rounding in the Newton step can
// trap the fast iteration in a cycle: its steps go all but the whole way to
// the boundary (the fraction tends to 1 with the gap), one complementarity
// product collapses, the next step restores it, and the gap stays put. A lane
// whose worst residual (relative to the tolerance) has not halved within
// stall_window iterations turns careful: steps of at most careful_fraction of
// the way to the boundary, centred at least by careful_sigma. A careful lane
// that stalls again, or any lane that breaks down or reaches the iteration
// limit, keeps its best iterate within acceptable_ratio times the tolerance, if it
// has one.
constexpr int stall_window = 20;
constexpr double careful_fraction = 0.9;
constexpr double careful_sigma = 0.1;
constexpr double acceptable_ratio = 1e3;

// Two zero entries on either side of every array, so the band recurrences
// need no tests at the ends.
constexpr size_t pad = 2;

// Largest workspace a thread keeps from one solve to the next. A fleet's
// thousands of solves would otherwise each allocate and zero one afresh, and
// where the allocator hands large blocks straight back to the system (as in
// Dask's worker processes, which set MALLOC_TRIM_THRESHOLD_) every solve would
// pay for its page faults again.
constexpr size_t kept_work_bytes = size_t{8} << 20;

// The calling thread's kept workspace, and whether a solve is using it.
template <class V>
struct KeptWork {
    std::vector<V> buffer;
    bool busy = false;
};
template <class V>
KeptWork<V>& kept_work() {
    thread_local KeptWork<V> kept;
    return kept;
}

template <class V>
struct Work {
    size_t m = 0;
    V *h0, *h1, *h2, *g;        // scaled problems
    V *u, *s1, *s2, *z1, *z2;   // iterates
    V* rd;                      // stationarity residual
    V *q1, *q2;                 // 1 / (s z)
    V *idd, *l1, *l2;           // LDL' of H + z1/s1 + z2/s2: 1/D and the two bands of L
    V *da, *du;                 // predictor and corrector du (forward sweeps first)
    // Kept steps only: predictor ds * dz, corrector ds and dz.
    V *c1 = nullptr, *c2 = nullptr, *ds1 = nullptr, *ds2 = nullptr, *dz1 = nullptr,
      *dz2 = nullptr;
    std::vector<V> own;      // when the thread's kept workspace is too small or in use
    KeptWork<V>* kept = nullptr;

    static constexpr size_t arrays = 17, step_arrays = 6;

    Work(size_t m_, bool keep_steps) : m(m_) {
        const size_t count = (arrays + (keep_steps ? step_arrays : 0)) * (m_ + 2 * pad);
        KeptWork<V>& k = kept_work<V>();
        std::vector<V>& buffer = !k.busy && count * sizeof(V) <= kept_work_bytes ? k.buffer : own;
        buffer.assign(count, V{});  // zeros: the pads, and a clean start
        if (&buffer == &k.buffer) {
            kept = &k;
            k.busy = true;
        }
        V* base = buffer.data();
        auto carve = [&](V*& slot) {
            slot = base + pad;
            base += m_ + 2 * pad;
        };
        V** slots[] = {&h0, &h1, &h2, &g,   &u,  &s1, &s2, &z1, &z2,
                       &rd, &q1, &q2, &idd, &l1, &l2, &da, &du};
        static_assert(sizeof(slots) / sizeof(slots[0]) == arrays);
        for (V** slot : slots) carve(*slot);
        if (keep_steps)
            for (V** slot : {&c1, &c2, &ds1, &ds2, &dz1, &dz2}) carve(*slot);
    }
    ~Work() {
        if (kept) kept->busy = false;
    }
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
};

// Predictor product ds * dz of element j, from da.
template <class V>
inline std::pair<V, V> predictor_products(const Work<V>& w, std::ptrdiff_t j) {
    const V u = w.u[j], s1 = w.s1[j], s2 = w.s2[j], z1 = w.z1[j], z2 = w.z2[j];
    const V is1 = z1 * w.q1[j], is2 = z2 * w.q2[j];
    const V ds1 = -(u + s1 - 1.0) - w.da[j], ds2 = -(-u + s2 - 1.0) + w.da[j];
    return {ds1 * (-z1 - z1 * ds1 * is1), ds2 * (-z2 - z2 * ds2 * is2)};
}

template <class V>
struct Step {
    V ds1, ds2, dz1, dz2;
};

// Corrector slack and multiplier steps of element j, from du.
template <class V>
inline Step<V> corrector_step(const Work<V>& w, std::ptrdiff_t j, V du, V c1, V c2, V sigma_mu) {
    const V u = w.u[j], s1 = w.s1[j], s2 = w.s2[j], z1 = w.z1[j], z2 = w.z2[j];
    const V is1 = z1 * w.q1[j], is2 = z2 * w.q2[j];
    const V rc1 = s1 * z1 + c1 - sigma_mu, rc2 = s2 * z2 + c2 - sigma_mu;
    Step<V> st;
    st.ds1 = -(u + s1 - 1.0) - du;
    st.ds2 = -(-u + s2 - 1.0) + du;
    st.dz1 = -(rc1 + z1 * st.ds1) * is1;
    st.dz2 = -(rc2 + z2 * st.ds2) * is2;
    return st;
}

// Per-lane measures of an iterate.
template <class V>
struct Measures {
    V gap{}, quad{}, lin{}, pres{}, dres{}, hu_norm{};
    V move{};  // largest change of u in the step just applied
};

// Applies the step to element i.
template <class V, bool Keep>
inline void apply_step(const Work<V>& w, std::ptrdiff_t i, V step, V sigma_mu, Measures<V>& r) {
    Step<V> st;
    if constexpr (Keep) {
        st = {w.ds1[i], w.ds2[i], w.dz1[i], w.dz2[i]};
    } else {
        const auto [c1, c2] = predictor_products(w, i);
        st = corrector_step(w, i, w.du[i], c1, c2, sigma_mu);
    }
    const V change = step * w.du[i];
    r.move = vmax(r.move, vabs(change));
    w.u[i] += change;
    w.s1[i] += step * st.ds1;
    w.s2[i] += step * st.ds2;
    w.z1[i] += step * st.dz1;
    w.z2[i] += step * st.dz2;
}

// The residual of element j and its share of the measures.
template <class V>
inline void measure_element(const Work<V>& w, std::ptrdiff_t j, Measures<V>& r) {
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

// Applies the step (lengths per lane; zero on the first pass) and measures
// the new iterate. The residual of element j needs u up to j + 2, so it lags
// the update by two elements. Without kept steps, the slack and multiplier
// steps are recomputed from du, da and sigma_mu. A cyclic problem's first
// residuals need the last u, so there every u moves first; the pads of u then
// hold the u of the other end, and those of h1 and h2 the corners.
template <class V, bool Keep, bool Cyclic = false>
Measures<V> advance_and_measure(const Work<V>& w, V step, V sigma_mu) {
    Measures<V> r;
    const auto m = static_cast<std::ptrdiff_t>(w.m);
    bool moving = false;
    for (size_t k = 0; k < lane_count<V>; ++k) moving = moving || lane(step, k) != 0.0;
    if constexpr (Cyclic) {
        if (moving)
            for (std::ptrdiff_t i = 0; i < m; ++i) apply_step<V, Keep>(w, i, step, sigma_mu, r);
        w.u[-2] = w.u[m - 2];
        w.u[-1] = w.u[m - 1];
        w.u[m] = w.u[0];
        w.u[m + 1] = w.u[1];
        for (std::ptrdiff_t j = 0; j < m; ++j) measure_element(w, j, r);
    } else {
        for (std::ptrdiff_t i = 0; i < m + 2; ++i) {
            if (moving && i < m) apply_step<V, Keep>(w, i, step, sigma_mu, r);
            if (i >= 2) measure_element(w, i - 2, r);
        }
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
    const auto m = static_cast<std::ptrdiff_t>(w.m);
    for (std::ptrdiff_t j = 0; j < m; ++j) {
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
        w.da[j] = y;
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

// Backward sweep of the predictor; with Swept, da is solved already (a
// cyclic problem's, corrected for its corners) and only the steps follow.
template <class V, bool Keep, bool Swept = false>
PredictorSums<V> predict_back(const Work<V>& w) {
    PredictorSums<V> r;
    V x_1{}, x_2{};  // da at j+1 and j+2
    for (auto j = static_cast<std::ptrdiff_t>(w.m) - 1; j >= 0; --j) {
        V da;
        if constexpr (Swept) {
            da = w.da[j];
        } else {
            da = (w.da[j] * w.idd[j] - w.l2[j] * x_2) - w.l1[j] * x_1;
            w.da[j] = da;
        }
        x_2 = x_1;
        x_1 = da;
        const V u = w.u[j], s1 = w.s1[j], s2 = w.s2[j], z1 = w.z1[j], z2 = w.z2[j];
        const V q1 = w.q1[j], q2 = w.q2[j];
        const V is1 = z1 * q1, is2 = z2 * q2;
        const V ds1 = -(u + s1 - 1.0) - da, ds2 = -(-u + s2 - 1.0) + da;
        const V dz1 = -z1 - z1 * ds1 * is1, dz2 = -z2 - z2 * ds2 * is2;
        r.inverse_step = vmax(r.inverse_step, vmax(vmax(-ds1 * is1, -ds2 * is2),
                                                   vmax(-dz1 * (s1 * q1), -dz2 * (s2 * q2))));
        const V c1 = ds1 * dz1, c2 = ds2 * dz2;
        if constexpr (Keep) {
            w.c1[j] = c1;
            w.c2[j] = c2;
        }
        r.cross += s1 * dz1 + z1 * ds1 + s2 * dz2 + z2 * ds2;
        r.second += c1 + c2;
    }
    return r;
}

// The corrector's predictor products ds * dz of element j.
template <class V, bool Keep>
inline std::pair<V, V> corrector_products(const Work<V>& w, std::ptrdiff_t j) {
    if constexpr (Keep) return std::pair<V, V>{w.c1[j], w.c2[j]};
    else return predictor_products(w, j);
}

// Forward sweep of the corrector, into du.
template <class V, bool Keep>
void correct_forward(const Work<V>& w, V sigma_mu) {
    const auto m = static_cast<std::ptrdiff_t>(w.m);
    V y_1{}, y_2{};
    for (std::ptrdiff_t j = 0; j < m; ++j) {
        const V u = w.u[j], s1 = w.s1[j], s2 = w.s2[j], z1 = w.z1[j], z2 = w.z2[j];
        const V rp1 = u + s1 - 1.0, rp2 = -u + s2 - 1.0;
        const V is1 = z1 * w.q1[j], is2 = z2 * w.q2[j];
        const auto [c1, c2] = corrector_products<V, Keep>(w, j);
        const V rc1 = s1 * z1 + c1 - sigma_mu, rc2 = s2 * z2 + c2 - sigma_mu;
        const V rhs = -w.rd[j] + (rc1 - z1 * rp1) * is1 - (rc2 - z2 * rp2) * is2;
        const V y = (rhs - w.l2[j - 2] * y_2) - w.l1[j - 1] * y_1;
        w.du[j] = y;
        y_2 = y_1;
        y_1 = y;
    }
}

// Corrector: target rc = s z + ds_aff dz_aff - sigma_mu. Returns, per lane,
// 1 / largest step to the boundary. `finish` (cyclic problems only) solves
// the forward-swept du completely before the steps are taken from it.
template <class V, bool Keep, class Finish = std::nullptr_t>
V correct(const Work<V>& w, V sigma_mu, Finish finish = nullptr) {
    constexpr bool swept = !std::is_same_v<Finish, std::nullptr_t>;
    const auto m = static_cast<std::ptrdiff_t>(w.m);
    correct_forward<V, Keep>(w, sigma_mu);
    if constexpr (swept) finish(w.du);
    V inverse_step{}, x_1{}, x_2{};
    for (std::ptrdiff_t j = m - 1; j >= 0; --j) {
        V du;
        if constexpr (swept) {
            du = w.du[j];
        } else {
            du = (w.du[j] * w.idd[j] - w.l2[j] * x_2) - w.l1[j] * x_1;
            w.du[j] = du;
        }
        x_2 = x_1;
        x_1 = du;
        const auto [c1, c2] = corrector_products<V, Keep>(w, j);
        const Step<V> st = corrector_step(w, j, du, c1, c2, sigma_mu);
        if constexpr (Keep) {
            w.ds1[j] = st.ds1;
            w.ds2[j] = st.ds2;
            w.dz1[j] = st.dz1;
            w.dz2[j] = st.dz2;
        }
        const V q1 = w.q1[j], q2 = w.q2[j];
        const V is1 = w.z1[j] * q1, is2 = w.z2[j] * q2;
        const V iz1 = w.s1[j] * q1, iz2 = w.s2[j] * q2;
        inverse_step = vmax(inverse_step, vmax(vmax(-st.ds1 * is1, -st.ds2 * is2),
                                               vmax(-st.dz1 * iz1, -st.dz2 * iz2)));
    }
    return inverse_step;
}

// The corners of a cyclic problem (one lane), folded into every solve with
// the factored open band by the Sherman-Morrison-Woodbury formula (see the
// header): Z = B^-1 P and the LU factors of the 4 x 4 matrix I + S P'Z are
// renewed after each factorisation.
class CornerCorrection {
public:
    explicit CornerCorrection(size_t m) : m_(m), z_(4 * m) {
        const auto n = static_cast<std::ptrdiff_t>(m);
        at_ = {0, 1, n - 2, n - 1};
    }

    // After factor_and_predict: the corners come from the scaled h1 and h2.
    void renew(const Work<double>& w) {
        const auto n = static_cast<std::ptrdiff_t>(m_);
        const double a = w.h1[n - 1], b0 = w.h2[n - 2], b1 = w.h2[n - 1];
        s_ = {};
        s_[0][2] = s_[2][0] = b0;
        s_[0][3] = s_[3][0] = a;
        s_[1][3] = s_[3][1] = b1;
        for (size_t c = 0; c < 4; ++c) {
            double* z = column(c);
            std::fill(z, z + m_, 0.0);
            z[at_[c]] = 1.0;
            forward(w, z, at_[c]);
            back(w, z);
        }
        // lu = I + S W, W(r, c) = Z_c at unknown r.
        for (size_t r = 0; r < 4; ++r)
            for (size_t c = 0; c < 4; ++c) {
                double v = r == c ? 1.0 : 0.0;
                for (size_t k = 0; k < 4; ++k) v += s_[r][k] * column(c)[at_[k]];
                lu_[r][c] = v;
            }
        for (size_t k = 0; k < 4; ++k) {
            size_t best = k;
            for (size_t r = k + 1; r < 4; ++r)
                if (std::fabs(lu_[r][k]) > std::fabs(lu_[best][k])) best = r;
            std::swap(lu_[k], lu_[best]);
            pivot_[k] = best;
            for (size_t r = k + 1; r < 4; ++r) {
                lu_[r][k] /= lu_[k][k];
                for (size_t c = k + 1; c < 4; ++c) lu_[r][c] -= lu_[r][k] * lu_[k][c];
            }
        }
    }

    // y holds B^-1 r forward-swept only: completes the band solve, then
    // corrects for the corners.
    void solve(const Work<double>& w, double* y) const {
        back(w, y);
        std::array<double, 4> t{};
        for (size_t r = 0; r < 4; ++r)
            for (size_t k = 0; k < 4; ++k) t[r] += s_[r][k] * y[at_[k]];
        for (size_t k = 0; k < 4; ++k) std::swap(t[k], t[pivot_[k]]);
        for (size_t r = 1; r < 4; ++r)
            for (size_t k = 0; k < r; ++k) t[r] -= lu_[r][k] * t[k];
        for (size_t r = 4; r-- > 0;) {
            for (size_t k = r + 1; k < 4; ++k) t[r] -= lu_[r][k] * t[k];
            t[r] /= lu_[r][r];
        }
        for (size_t c = 0; c < 4; ++c) {
            const double* z = column(c);
            for (size_t j = 0; j < m_; ++j) y[j] -= z[j] * t[c];
        }
    }

private:
    double* column(size_t c) { return z_.data() + c * m_; }
    const double* column(size_t c) const { return z_.data() + c * m_; }

    // The sweeps of the band's LDL' factors, as in the iteration; the forward
    // one starts at the first nonzero entry.
    void forward(const Work<double>& w, double* y, std::ptrdiff_t from) const {
        const auto n = static_cast<std::ptrdiff_t>(m_);
        for (std::ptrdiff_t j = std::max<std::ptrdiff_t>(from, 1); j < n; ++j)
            y[j] = (y[j] - (j >= 2 ? w.l2[j - 2] * y[j - 2] : 0.0)) - w.l1[j - 1] * y[j - 1];
    }
    void back(const Work<double>& w, double* y) const {
        double x_1 = 0.0, x_2 = 0.0;
        for (auto j = static_cast<std::ptrdiff_t>(m_) - 1; j >= 0; --j) {
            const double x = (y[j] * w.idd[j] - w.l2[j] * x_2) - w.l1[j] * x_1;
            y[j] = x;
            x_2 = x_1;
            x_1 = x;
        }
    }

    size_t m_;
    std::vector<double> z_;
    std::array<std::ptrdiff_t, 4> at_{};
    std::array<std::array<double, 4>, 4> s_{}, lu_{};
    std::array<size_t, 4> pivot_{};
};

// Scale exponent that brings the largest coefficient to about 1; false for a
// non-finite coefficient. `biggest` is 0 for an all-zero problem.
bool scale_of(const BoxQp& p, int& exponent, double& biggest) {
    const size_t m = p.g.size();
    biggest = 0.0;
    for (size_t i = 0; i < m; ++i) {
        const double band = std::fabs(p.h.diag[i]) +
                            (p.cyclic || i + 1 < m ? std::fabs(p.h.off1[i]) : 0.0) +
                            (p.cyclic || i + 2 < m ? std::fabs(p.h.off2[i]) : 0.0);
        if (!std::isfinite(band) || !std::isfinite(p.g[i])) return false;
        biggest = std::max({biggest, band, std::fabs(p.g[i])});
    }
    std::frexp(biggest, &exponent);
    return true;
}

// The interior-point iteration for lane_count<V> problems side by side, in the
// named steps of one iteration: measure (apply the last step, residuals and
// convergence), predict (factor, affine step, centring), correct, and choose
// the step length. Each lane stops on its own; the others carry on.
template <class V>
class LaneSolver {
public:
    static constexpr size_t lanes = lane_count<V>;
    using Results = std::array<std::optional<BoxQpSolution>, lanes>;

    LaneSolver(const std::array<const BoxQp*, lanes>& problems, double tolerance, int max_iterations)
        : problems_(problems), m_(problems[0]->g.size()), tolerance_(tolerance),
          max_iterations_(max_iterations) {
        for (const BoxQp* p : problems)
            TRAJEX_CHECK(p->g.size() == m_ && p->h.diag.size() == m_ &&
                             p->h.off1.size() == m_ && p->h.off2.size() == m_,
                         "banded QP: sizes differ");
        for (const BoxQp* p : problems)
            TRAJEX_CHECK(!p->cyclic || (lanes == 1 && m_ >= 5),
                         "banded QP: a cyclic problem is solved alone, with m >= 5");
    }

    Results solve() {
        scale();
        if (running()) {
            // Keeping the steps saves arithmetic; recomputing them saves memory
            // traffic, which wins once two lanes no longer fit in cache.
            const size_t bytes = (Work<V>::arrays + Work<V>::step_arrays) * m_ * sizeof(V);
            if (problems_[0]->cyclic) {
                if constexpr (lanes == 1) iterate<true, true>();
            } else if (lanes == 1 || bytes <= keep_steps_bytes)
                iterate<true>();
            else
                iterate<false>();
        }
        for (size_t k = 0; k < lanes; ++k)
            if (state_[k] != State::Done) out_[k].reset();
        return std::move(out_);
    }

private:
    enum class State { Running, Done, Failed };

    bool running() const {
        return std::any_of(state_.begin(), state_.end(), [](State s) { return s == State::Running; });
    }

    // A lane that stops keeps its last iterate that met the tolerance, or
    // failing that its best acceptable one: the one it holds now, when that
    // is `usable` (measured and finite) and the best so far. This and the
    // other rare paths of a lane stay out of line, so that converge() stays
    // small enough to inline into the iteration.
    [[gnu::noinline]] void stop(const Work<V>& w, size_t k, bool usable) {
        if (state_[k] != State::Running) return;
        if (solved_at_[k] < 0 && usable) keep_if_best(w, k);
        state_[k] = solved_at_[k] >= 0 || acceptable_[k] <= acceptable_ratio ? State::Done : State::Failed;
    }

    [[gnu::noinline]] void keep_if_best(const Work<V>& w, size_t k) {
        if (worst_[k] < acceptable_[k] && worst_[k] <= acceptable_ratio) {
            record(w, k);
            acceptable_[k] = worst_[k];
        }
    }

    // Scaling: a power of two per lane that brings the largest coefficient to
    // about 1. A lane with a non-finite coefficient fails; one with nothing to
    // minimise is done at once with u = 0.
    void scale() {
        for (size_t k = 0; k < lanes; ++k) {
            int exponent = 0;
            double biggest = 0.0;
            if (!scale_of(*problems_[k], exponent, biggest)) {
                state_[k] = State::Failed;
                continue;
            }
            out_[k] = BoxQpSolution{std::vector<double>(m_, 0.0)};
            if (m_ == 0 || biggest == 0.0)
                state_[k] = State::Done;
            else
                factor_[k] = std::ldexp(1.0, -std::clamp(exponent, -1020, 1020));
        }
    }

    // Starting point: the scaled problems, u at the centre of the box, and
    // multipliers that balance g; a small floor (the scaled g is at most about
    // 1) saves iterations. A lane that is not run holds a zero problem, which
    // stays harmless.
    void start(Work<V>& w) {
        for (size_t k = 0; k < lanes; ++k) {
            const BoxQp& p = *problems_[k];
            const double f = factor_[k];
            for (size_t i = 0; i < m_; ++i) {
                set_lane(w.h0[i], k, p.h.diag[i] * f);
                set_lane(w.h1[i], k, p.cyclic || i + 1 < m_ ? p.h.off1[i] * f : 0.0);
                set_lane(w.h2[i], k, p.cyclic || i + 2 < m_ ? p.h.off2[i] * f : 0.0);
                const double g = p.g[i] * f;
                set_lane(w.g[i], k, g);
                g_norm_[k] = std::max(g_norm_[k], std::fabs(g));
                set_lane(w.z1[i], k, multiplier_floor + std::max(-g, 0.0));
                set_lane(w.z2[i], k, multiplier_floor + std::max(g, 0.0));
            }
        }
        for (size_t i = 0; i < m_; ++i) {
            w.s1[i] = splat<V>(1.0);
            w.s2[i] = splat<V>(1.0);
        }
        if (problems_[0]->cyclic) {
            // The corners, where the residuals read them (advance_and_measure).
            const auto m = static_cast<std::ptrdiff_t>(m_);
            w.h1[-1] = w.h1[m - 1];
            w.h2[-2] = w.h2[m - 2];
            w.h2[-1] = w.h2[m - 1];
        }
    }

    template <bool Keep, bool Cyclic = false>
    void iterate() {
        Work<V> w(m_, Keep);
        start(w);
        V step{}, sigma_mu{};
        if constexpr (Cyclic) {
            CornerCorrection corners(m_);
            auto finish = [&](double* y) { corners.solve(w, y); };
            for (int iteration = 0;; ++iteration) {
                converge(w, advance_and_measure<V, Keep, true>(w, step, sigma_mu), iteration);
                if (!running()) return;
                sigma_mu = predict<Keep>(w, [&] {
                    corners.renew(w);
                    corners.solve(w, w.da);
                });
                step = step_length(w, correct<V, Keep>(w, sigma_mu, finish));
            }
        } else {
            for (int iteration = 0;; ++iteration) {
                converge(w, advance_and_measure<V, Keep>(w, step, sigma_mu), iteration);
                if (!running()) return;
                sigma_mu = predict<Keep>(w);
                step = step_length(w, correct<V, Keep>(w, sigma_mu));
            }
        }
    }

    // Residuals and convergence of each running lane at this iterate. A
    // solved lane records its clipped u and goes on polishing: along long
    // smooth stretches the objective is so flat that the points settle only
    // far below the gap its value shows, and near the solution a full Newton
    // step is about the remaining error, so the last step tells.
    void converge(const Work<V>& w, const Measures<V>& r, int iteration) {
        for (size_t k = 0; k < lanes; ++k) {
            gap_[k] = lane(r.gap, k);
            if (state_[k] != State::Running) continue;
            const double objective = 0.5 * lane(r.quad, k) + lane(r.lin, k);
            const double pres = lane(r.pres, k), dres = lane(r.dres, k);
            if (!std::isfinite(gap_[k]) || !std::isfinite(objective) || !std::isfinite(dres)) {
                stop(w, k, false);
                continue;
            }
            const double dual_scale = std::max({1.0, g_norm_[k], lane(r.hu_norm, k)});
            const double gap_scale = std::max(1.0, std::fabs(objective));
            if (pres <= tolerance_ && dres <= tolerance_ * dual_scale &&
                gap_[k] <= tolerance_ * gap_scale) {
                record(w, k);
                if (solved_at_[k] < 0) solved_at_[k] = iteration;
                const bool settled = gap_[k] <= tolerance_ * polish_factor * gap_scale &&
                                     lane(r.move, k) <= settled_move;
                if (settled || iteration - solved_at_[k] >= max_polish_iterations)
                    state_[k] = State::Done;
            } else if (solved_at_[k] < 0) {
                // The worst residual in units of its tolerance.
                watch_progress(w, k, std::max({pres, dres / dual_scale, gap_[k] / gap_scale}) / tolerance_,
                               iteration);
            }
            if (iteration == max_iterations_) stop(w, k, true);
        }
    }

    void record(const Work<V>& w, size_t k) {
        std::vector<double>& u = out_[k]->u;
        for (size_t i = 0; i < m_; ++i) u[i] = std::clamp(lane(w.u[i], k), -1.0, 1.0);
    }

    // Stall detection of an unsolved lane: the fast iteration that stalls
    // turns careful; a careful one that stalls stops. Only a careful lane
    // keeps copies of its best iterate, so healthy solves pay nothing; a
    // fast lane that stops offers the iterate it holds.
    [[gnu::noinline]] void watch_progress(const Work<V>& w, size_t k, double worst, int iteration) {
        worst_[k] = worst;
        if (careful_[k]) keep_if_best(w, k);
        if (worst < 0.5 * progress_[k]) {
            progress_[k] = worst;
            progress_at_[k] = iteration;
        } else if (iteration - progress_at_[k] >= stall_window) {
            if (careful_[k]) {
                stop(w, k, true);
            } else {
                careful_[k] = true;
                keep_if_best(w, k);
                progress_[k] = worst;
                progress_at_[k] = iteration;
            }
        }
    }

    // Predictor: factors, takes the affine step, and returns the centring
    // target sigma * mu of each running lane (Mehrotra's sigma = (gap after
    // the affine step / gap)^3). A lane whose factorisation is not definite
    // stops.
    // A cyclic problem passes `finish`, which solves the forward-swept da
    // completely once the band is factored.
    template <bool Keep, class Finish = std::nullptr_t>
    V predict(const Work<V>& w, Finish finish = nullptr) {
        const auto [smallest, pivot_sum] = factor_and_predict(w);
        constexpr bool swept = !std::is_same_v<Finish, std::nullptr_t>;
        if constexpr (swept) finish();
        const PredictorSums<V> p = predict_back<V, Keep, swept>(w);
        V sigma_mu{};
        for (size_t k = 0; k < lanes; ++k) {
            if (state_[k] != State::Running) continue;
            if (!(lane(smallest, k) > 0.0) || !std::isfinite(lane(pivot_sum, k))) {
                stop(w, k, true);
                continue;
            }
            const double inv = lane(p.inverse_step, k);
            const double a_aff = inv > 1.0 ? 1.0 / inv : 1.0;
            const double gap_aff =
                gap_[k] + a_aff * lane(p.cross, k) + a_aff * a_aff * lane(p.second, k);
            const double ratio = std::clamp(gap_aff / gap_[k], 0.0, 1.0);
            double sigma = ratio * ratio * ratio;
            if (careful_[k]) sigma = std::max(sigma, careful_sigma);
            set_lane(sigma_mu, k, sigma * (gap_[k] / static_cast<double>(2 * m_)));
        }
        return sigma_mu;
    }

    // Step length: the fraction eta of the way to the boundary (eta tends to
    // 1 with the gap), capped at a full step; zero for lanes that stopped. A
    // lane whose steps stay negligible has stalled and stops.
    V step_length(const Work<V>& w, V inverse_step) {
        V step{};
        for (size_t k = 0; k < lanes; ++k) {
            if (state_[k] != State::Running) continue;
            const double inv = lane(inverse_step, k);
            const double eta = careful_[k] ? careful_fraction
                                           : std::max(step_fraction, 1.0 - gap_[k] / static_cast<double>(2 * m_));
            const double a = inv > eta ? eta / inv : 1.0;
            stalled_[k] = a < negligible_step ? stalled_[k] + 1 : 0;
            if (!std::isfinite(a) || stalled_[k] >= max_stalled_steps) {
                stop(w, k, true);
                continue;
            }
            set_lane(step, k, a);
        }
        return step;
    }

    std::array<const BoxQp*, lanes> problems_;
    size_t m_;
    double tolerance_;
    int max_iterations_;
    Results out_;
    std::array<State, lanes> state_ = make_filled(State::Running);
    std::array<double, lanes> factor_{}, g_norm_{}, gap_{};
    std::array<int, lanes> solved_at_ = make_filled(-1), stalled_{};
    // Worst residual ratio of the current iterate, of the kept acceptable one,
    // and the last one that counted as progress, with its iteration.
    std::array<double, lanes> worst_ = make_filled(std::numeric_limits<double>::infinity()),
                          acceptable_ = make_filled(std::numeric_limits<double>::infinity()),
                          progress_ = make_filled(std::numeric_limits<double>::infinity());
    std::array<int, lanes> progress_at_{};
    std::array<bool, lanes> careful_{};

    template <class T>
    static constexpr std::array<T, lanes> make_filled(T value) {
        std::array<T, lanes> a{};
        a.fill(value);
        return a;
    }
};

}  // namespace

std::optional<BoxQpSolution> solve_box_qp(const BoxQp& problem, double tolerance,
                                          int max_iterations) {
    return LaneSolver<double>({&problem}, tolerance, max_iterations).solve()[0];
}

std::array<std::optional<BoxQpSolution>, 2> solve_box_qp_pair(const BoxQp& a, const BoxQp& b,
                                                              double tolerance,
                                                              int max_iterations) {
    return LaneSolver<Pair>({&a, &b}, tolerance, max_iterations).solve();
}

}  // namespace trajex
