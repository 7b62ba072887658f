// How fast a vehicle can drive along a path, and when it passes each point.
#pragma once

#include <optional>
#include <vector>

#include "core/path/path.h"

namespace trajex {

struct SpeedLimits {
    double lateral;       // largest lateral acceleration, > 0
    double acceleration;  // largest longitudinal acceleration, > 0
    double deceleration;  // largest braking deceleration, > 0 (a magnitude)
    double max_speed;     // > 0, may be infinite
    double exponent;      // of the friction ellipse, >= 1 (2: an ellipse)
};

// The fastest speed at each point that respects the limits: at most
// max_speed and sqrt(lateral / |kappa_i|) at point i, and between points
// constant acceleration whose longitudinal part, at the lateral acceleration
// ay = v^2 kappa of the point it leaves, stays within the friction ellipse
//   a_avail = a_max * (1 - (|ay| / lateral)^exponent)^(1 / exponent)
// (a_max the acceleration forwards, the deceleration backwards). A forward
// pass accelerates from each point to the next, a backward pass brakes into
// each point from the next; each point keeps the lower speed.
// Open paths start at start_speed and end at end_speed when given (each
// capped by its point's limit; a free start takes the limit). A closed path
// (the last point joins the first) starts both passes at the point of the
// lowest limit, which no neighbour can lower: the lap's start speed is
// consistent after one lap, so no iteration is needed.
// kappa: n values, or empty for line_curvature of the points.
// Refused (errors.h): fewer than 3 points (TooFewPoints); a non-finite point
// (PointNotFinite); consecutive points that coincide (RepeatedPoint); a limit
// not positive (ValueNotAllowed, max_speed may be inf, the others must be
// finite), an exponent below 1, a start or end speed negative or not finite;
// kappa without n values (ValuesCountWrong) or with a NaN (ValueNotAllowed).
std::vector<double> speed_profile(const Path2D& path, const SpeedLimits& limits, bool closed,
                                  std::optional<double> start_speed, std::optional<double> end_speed,
                                  const std::vector<double>& kappa);

// The time at each point driving the path at the given speeds, constant
// acceleration between points: t_0 = 0, t_(i+1) = t_i + 2 d_i / (v_i + v_(i+1)),
// d_i the segment length. n values for an open path, n + 1 for a closed one:
// the last is the lap time, back at the first point. A segment driven at
// speed 0 at both ends takes forever (inf).
// Refused: speeds without n values (ValuesCountWrong), negative or not finite
// (ValueNotAllowed); a non-finite point (PointNotFinite); fewer than 2
// points (TooFewPoints).
std::vector<double> travel_times(const Path2D& path, const std::vector<double>& speeds, bool closed);

}  // namespace trajex
