#include "core/ops/speed_profile.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "core/errors.h"
#include "core/ops/minimum_curvature.h"

namespace trajex {
namespace {

using Rule = ValueNotAllowed::Rule;

void check_limit(double v, const char* name, bool may_be_infinite) {
    if (!(v > 0.0) || (!may_be_infinite && !std::isfinite(v)))
        throw ValueNotAllowed(name, v, may_be_infinite ? Rule::PositiveNotNan : Rule::PositiveFinite);
}

void check_speed(const std::optional<double>& v, const char* name) {
    if (v && (!std::isfinite(*v) || *v < 0.0)) throw ValueNotAllowed(name, *v, Rule::FiniteNotNegative);
}

void check_points(const std::vector<Vec2>& p) {
    for (size_t i = 0; i < p.size(); ++i)
        if (!std::isfinite(p[i][0]) || !std::isfinite(p[i][1])) throw PointNotFinite(i);
}

double segment(const std::vector<Vec2>& p, size_t a, size_t b) {
    const double dx = p[b][0] - p[a][0], dy = p[b][1] - p[a][1];
    return std::sqrt(dx * dx + dy * dy);
}

// The share of the longitudinal limit left at squared speed w, where
// c = |kappa| / lateral: the lateral acceleration's share of its limit is
// w * c. The ellipse of exponent 2 and the diamond of 1 need no pow. The
// passes are chains of these, one per point: no division on them, and the
// segment's 2 a_max d is multiplied in last, computed off the chain.
template <int Exponent>
double share_left(double w, double c, const SpeedLimits& l) {
    const double r = std::min(w * c, 1.0);
    if constexpr (Exponent == 2) return std::sqrt(1.0 - r * r);
    if constexpr (Exponent == 1) return 1.0 - r;
    return std::pow(std::max(1.0 - std::pow(r, l.exponent), 0.0), 1.0 / l.exponent);
}

// The two passes on squared speeds w over `steps` segments from `first`
// (wrapped), d[i] the length of the segment from point i, c as share_left
// takes it.
// The backward pass does not need the forward one's result: braking into a
// point from one the forward pass has lowered never binds (that point is then
// no slower than the one before it), so each pass can start from the limits
// and every point keep the lower of the two, the same values bit for bit as
// braking over the accelerated speeds. Two independent chains of dependent
// steps, one loop: the processor overlaps them.
template <int Exponent>
void passes(std::vector<double>& w, const std::vector<double>& c, const std::vector<double>& d, size_t first,
            size_t steps, const SpeedLimits& l) {
    const size_t n = w.size();
    const double up = 2.0 * l.acceleration, down = 2.0 * l.deceleration;
    std::vector<double> back(w);
    size_t a = first;
    size_t b = (first + steps) % n;
    for (size_t s = 0; s < steps; ++s) {
        const size_t next = a + 1 == n ? 0 : a + 1;
        // Into a point no faster than this one, its own limit holds: the
        // square root stays off the chain for whole braking zones.
        if (w[a] < w[next]) w[next] = std::min(w[next], w[a] + share_left<Exponent>(w[a], c[a], l) * (up * d[a]));
        a = next;
        const size_t prev = b == 0 ? n - 1 : b - 1;
        if (back[b] < back[prev])
            back[prev] = std::min(back[prev], back[b] + share_left<Exponent>(back[b], c[b], l) * (down * d[prev]));
        b = prev;
    }
    for (size_t i = 0; i < n; ++i) w[i] = std::min(w[i], back[i]);
}

// What the passes start from, per point i: the squared speed limit w (the
// passes need no square roots of their own), c as share_left takes it, the
// length d of the segment to the next point (wrapped), and (closed paths) the
// first point of the lowest limit. The curvature, when not given, is
// line_curvature's. Plain loops without branches, which the compiler turns
// into vector instructions: lateral / 0 is inf, so a straight's limit is top.
struct Limits {
    std::vector<double> w, c, d;
    size_t slowest = 0;
};

Limits limits_along(const std::vector<Vec2>& p, const SpeedLimits& l, bool closed, const std::vector<double>& kappa) {
    const size_t n = p.size();
    Limits out{std::vector<double>(n), std::vector<double>(n), std::vector<double>(n), 0};
    for (size_t i = 0; i + 1 < n; ++i) out.d[i] = segment(p, i, i + 1);
    out.d[n - 1] = segment(p, n - 1, 0);
    // |curvature| first, in c's room.
    std::vector<double>& a = out.c;
    if (kappa.empty()) {
        for (size_t i = 1; i + 1 < n; ++i) a[i] = std::fabs(menger_curvature(p[i - 1], p[i], p[i + 1]));
        if (closed) {
            a[0] = std::fabs(menger_curvature(p[n - 1], p[0], p[1]));
            a[n - 1] = std::fabs(menger_curvature(p[n - 2], p[n - 1], p[0]));
        } else {
            a[0] = a[1];
            a[n - 1] = a[n - 2];
        }
    } else {
        for (size_t i = 0; i < n; ++i) a[i] = std::fabs(kappa[i]);
    }
    const double top = l.max_speed * l.max_speed;
    for (size_t i = 0; i < n; ++i) {
        out.w[i] = std::min(top, l.lateral / a[i]);
        a[i] = a[i] / l.lateral;
    }
    for (size_t i = 1; i < n; ++i)
        if (out.w[i] < out.w[out.slowest]) out.slowest = i;
    return out;
}

// The refusals of speed_profile (see the header).
void check_inputs(const std::vector<Vec2>& p, const SpeedLimits& limits, bool closed,
                  std::optional<double> start_speed, std::optional<double> end_speed,
                  const std::vector<double>& kappa) {
    const size_t n = p.size();
    if (n < 3) throw TooFewPoints(n, 3);
    check_points(p);
    check_limit(limits.lateral, "max_lateral_acceleration", false);
    check_limit(limits.acceleration, "max_acceleration", false);
    check_limit(limits.deceleration, "max_deceleration", false);
    check_limit(limits.max_speed, "max_speed", true);
    if (!std::isfinite(limits.exponent) || !(limits.exponent >= 1.0))
        throw ValueNotAllowed("exponent", limits.exponent, Rule::AtLeastOne);
    check_speed(start_speed, "start_speed");
    check_speed(end_speed, "end_speed");
    if (!kappa.empty() && kappa.size() != n) throw ValuesCountWrong("curvature", kappa.size(), n);
    for (size_t i = 0; i < kappa.size(); ++i)
        if (std::isnan(kappa[i])) throw ValueNotAllowed("curvature", i, kappa[i], Rule::NotNan);
    for (size_t i = 1; i < n; ++i)
        if (p[i] == p[i - 1]) throw RepeatedPoint(i);
    if (closed && p[0] == p[n - 1]) throw RepeatedPoint(0);
}

}  // namespace

std::vector<double> speed_profile(const Path2D& path, const SpeedLimits& limits, bool closed,
                                  std::optional<double> start_speed, std::optional<double> end_speed,
                                  const std::vector<double>& kappa) {
    const std::vector<Vec2>& p = path.points;
    const size_t n = p.size();
    check_inputs(p, limits, closed, start_speed, end_speed, kappa);
    Limits lim = limits_along(p, limits, closed, kappa);
    std::vector<double>& w = lim.w;
    // Both passes run over `steps` segments from `first`, wrapped when closed.
    size_t first = 0, steps = n - 1;
    if (closed) {
        first = lim.slowest;
        steps = n;
    } else {
        if (start_speed) w[0] = std::min(w[0], *start_speed * *start_speed);
        if (end_speed) w[n - 1] = std::min(w[n - 1], *end_speed * *end_speed);
    }
    const std::vector<double>& c = lim.c;
    const std::vector<double>& d = lim.d;
    if (limits.exponent == 2.0)
        passes<2>(w, c, d, first, steps, limits);
    else if (limits.exponent == 1.0)
        passes<1>(w, c, d, first, steps, limits);
    else
        passes<0>(w, c, d, first, steps, limits);
    for (double& x : w) x = std::sqrt(x);
    return w;
}

std::vector<double> travel_times(const Path2D& path, const std::vector<double>& speeds, bool closed) {
    const std::vector<Vec2>& p = path.points;
    const size_t n = p.size();
    if (n < 2) throw TooFewPoints(n, 2);
    check_points(p);
    if (speeds.size() != n) throw ValuesCountWrong("speeds", speeds.size(), n);
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(speeds[i]) || speeds[i] < 0.0)
            throw ValueNotAllowed("speeds", i, speeds[i], Rule::FiniteNotNegative);
    std::vector<double> t(closed ? n + 1 : n);
    t[0] = 0.0;
    for (size_t i = 1; i < t.size(); ++i) {
        const size_t a = i - 1, b = i % n;
        const double d = segment(p, a, b);
        const double sum = speeds[a] + speeds[b];
        t[i] = t[i - 1] + (d == 0.0 ? 0.0 : 2.0 * d / sum);
    }
    return t;
}

}  // namespace trajex
