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
    return std::hypot(p[b][0] - p[a][0], p[b][1] - p[a][1]);
}

// The longitudinal acceleration left at lateral acceleration ay.
double available(double a_max, double ay, const SpeedLimits& l) {
    const double r = std::min(std::fabs(ay) / l.lateral, 1.0);
    const double left = 1.0 - std::pow(r, l.exponent);
    return a_max * std::pow(std::max(left, 0.0), 1.0 / l.exponent);
}

}  // namespace

std::vector<double> speed_profile(const Path2D& path, const SpeedLimits& limits, bool closed,
                                  std::optional<double> start_speed, std::optional<double> end_speed,
                                  const std::vector<double>& kappa) {
    const std::vector<Vec2>& p = path.points;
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
    const std::vector<double> k = kappa.empty() ? line_curvature(p, closed) : kappa;

    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) {
        const double a = std::fabs(k[i]);
        v[i] = std::min(limits.max_speed, a > 0.0 ? std::sqrt(limits.lateral / a)
                                                  : std::numeric_limits<double>::infinity());
    }
    // Both passes run over `steps` segments from `first`, wrapped when closed.
    size_t first = 0, steps = n - 1;
    if (closed) {
        first = static_cast<size_t>(std::min_element(v.begin(), v.end()) - v.begin());
        steps = n;
    } else {
        if (start_speed) v[0] = std::min(v[0], *start_speed);
        if (end_speed) v[n - 1] = std::min(v[n - 1], *end_speed);
    }
    auto at = [&](size_t s) { return (first + s) % n; };
    for (size_t s = 0; s < steps; ++s) {
        const size_t a = at(s), b = at(s + 1);
        const double ax = available(limits.acceleration, v[a] * v[a] * k[a], limits);
        v[b] = std::min(v[b], std::sqrt(v[a] * v[a] + 2.0 * ax * segment(p, a, b)));
    }
    for (size_t s = steps; s > 0; --s) {
        const size_t a = at(s - 1), b = at(s);
        const double ax = available(limits.deceleration, v[b] * v[b] * k[b], limits);
        v[a] = std::min(v[a], std::sqrt(v[b] * v[b] + 2.0 * ax * segment(p, a, b)));
    }
    return v;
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
