#include "core/numeric/spline.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/errors.h"

namespace trajex {

namespace {

// Value on the segment that starts at key i, where i is the largest index
// with keys[i].t <= t. Both evaluation paths go through here, so they share
// every rounding step.
inline bool segment_value(const SplineKey* k, size_t count, size_t i, double t,
                          InterpolationMethod kind, double& out) {
    if (i + 1 >= count) return false;
    const SplineKey& a = k[i];
    const SplineKey& b = k[i + 1];
    const double u = (t - a.t) / (b.t - a.t);
    if (kind == InterpolationMethod::Linear) {
        out = u * b.v + (1 - u) * a.v;
        return true;
    }
    if (i == 0 || i + 2 >= count) return false;
    const SplineKey& x = k[i - 1];
    const SplineKey& y = k[i + 2];
    const double m0 = ((b.v - x.v) / (b.t - x.t)) * (b.t - a.t);
    const double m1 = (b.t - a.t) * ((y.v - a.v) / (y.t - a.t));
    const double u2 = u * u;
    const double u3 = u * u2;
    const double two_u3 = u2 * (2 * u);
    const double three_u2 = u * (3 * u);
    const double two_u2 = u * (2 * u);
    const double h00 = (two_u3 - three_u2) + 1;
    const double h10 = (u3 - two_u2) + u;
    const double h01 = three_u2 - two_u3;
    const double h11 = u3 - u2;
    out = ((m0 * h10 + a.v * h00) + b.v * h01) + m1 * h11;
    return true;
}

// Number of keys in [0, end) with key.t <= t: one past the segment index.
inline size_t keys_at_or_below(const SplineKey* k, size_t end, double t) {
    return static_cast<size_t>(
        std::upper_bound(k, k + end, t, [](double v, const SplineKey& key) { return v < key.t; }) - k);
}

// The three guard keys in stable-sorted order.
std::array<SplineKey, 3> sorted_guards(std::span<const double> keys, std::span<const double> values) {
    const double last = keys.back();
    std::array<SplineKey, 3> guards = {SplineKey{-1.0, values.front()},
                                       SplineKey{last + 0.01, values.back()},
                                       SplineKey{last + 0.02, values.back()}};
    for (const SplineKey& g : guards) TRAJEX_CHECK(!std::isnan(g.t), "NaN spline key");
    for (size_t i = 1; i < 3; ++i)
        for (size_t j = i; j > 0 && guards[j].t < guards[j - 1].t; --j) std::swap(guards[j], guards[j - 1]);
    return guards;
}

// Writes the m input keys (pair_at(j), parameter t_at(j), ascending) with
// the guards merged in: each guard goes after the input keys <= its
// parameter; the input between two guards is copied as one run.
template <class PairAt, class TAt>
void merge(const std::array<SplineKey, 3>& guards, size_t m, PairAt pair_at, TAt t_at,
           SplineKey* out) {
    size_t j = 0;
    size_t w = 0;
    for (const SplineKey& g : guards) {
        size_t lo = j;
        size_t hi = m;
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (t_at(mid) <= g.t) lo = mid + 1; else hi = mid;
        }
        for (; j < lo; ++j) out[w++] = pair_at(j);
        out[w++] = g;
    }
    for (; j < m; ++j) out[w++] = pair_at(j);
}

bool ascending(std::span<const double> keys, size_t m) {
    for (size_t j = 1; j < m; ++j)
        if (!(keys[j - 1] <= keys[j])) return false;
    return true;
}

}  // namespace

Spline make_spline(std::span<const double> keys, std::span<const double> values,
                   InterpolationMethod kind) {
    TRAJEX_CHECK(!keys.empty() && !values.empty(), "make_spline needs keys and values");
    const size_t m = std::min(keys.size(), values.size());

    // The guards behave as if appended after the input and stable-sorted with
    // it, so the result is a stable merge of the sorted input with the
    // stably sorted guards (input first on equal parameters).
    const std::array<SplineKey, 3> guards = sorted_guards(keys, values);

    Spline spline;
    spline.kind = kind;
    spline.keys.resize(m + 3);
    SplineKey* out = spline.keys.data();

    const auto fill = [&](auto pair_at, auto t_at) { merge(guards, m, pair_at, t_at, out); };
    if (ascending(keys, m)) {
        // Path lengths ascend: read them in place.
        fill([&](size_t j) { return SplineKey{keys[j], values[j]}; }, [&](size_t j) { return keys[j]; });
    } else {
        std::vector<SplineKey> sorted_pairs(m);
        for (size_t j = 0; j < m; ++j) {
            TRAJEX_CHECK(!std::isnan(keys[j]), "NaN spline key");
            sorted_pairs[j] = {keys[j], values[j]};
        }
        std::stable_sort(sorted_pairs.begin(), sorted_pairs.end(),
                         [](const SplineKey& a, const SplineKey& b) { return a.t < b.t; });
        fill([&](size_t j) { return sorted_pairs[j]; }, [&](size_t j) { return sorted_pairs[j].t; });
    }
    return spline;
}

void evaluate_all(const Spline& spline, std::span<const double> positions, std::span<double> out,
                  double absent) {
    TRAJEX_CHECK(out.size() == positions.size(), "evaluate_all needs one output per position");
    const size_t count = spline.keys.size();
    const SplineKey* k = spline.keys.data();
    const InterpolationMethod kind = spline.kind;
    if (count < 2) {
        for (size_t p = 0; p < positions.size(); ++p) {
            TRAJEX_CHECK(!std::isnan(positions[p]), "NaN spline position");
            out[p] = absent;
        }
        return;
    }
    // Same segment as the binary search, for any starting i: if k[i].t <= t,
    // every key before i is <= t too (keys ascend), so stepping forward while
    // the next key is <= t ends at the largest such index. Otherwise every key
    // from i on is > t and the answer lies below i. Ascending positions only
    // ever step forward: O(keys + positions) in all.
    size_t i = 0;
    for (size_t p = 0; p < positions.size(); ++p) {
        const double t = positions[p];
        TRAJEX_CHECK(!std::isnan(t), "NaN spline position");
        if (k[i].t <= t) {
            while (i + 1 < count && k[i + 1].t <= t) ++i;
        } else {
            const size_t above = keys_at_or_below(k, i, t);
            if (above == 0) {
                out[p] = absent;  // below the first key
                continue;
            }
            i = above - 1;
        }
        double value;
        out[p] = segment_value(k, count, i, t, kind, value) ? value : absent;
    }
}

}  // namespace trajex
