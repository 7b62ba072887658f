// The line of least curvature through a corridor around a path.
#pragma once

#include <cmath>
#include <optional>
#include <vector>

#include "core/path/path.h"

namespace trajex {

// The curvature of the line through the points that minimum_curvature_path
// minimises, at each point i from its neighbours i - 1 and i + 1: that of the
// circle through the three points (Menger curvature),
//   kappa_i = 2 (u x w) / (|u| |w| |u + w|),  u = P_i - P_(i-1), w = P_(i+1) - P_i,
// positive turning left.
// Closed (a lap: the last point joins the first) wraps the neighbours; open,
// each end takes the value of its neighbour. n >= 3 points, finite, no two
// consecutive ones equal (closed: nor the last and the first), else NaN or
// inf where they fail.
std::vector<double> line_curvature(const std::vector<Vec2>& points, bool closed);

// That curvature at b, from its neighbours a and c (inline: the speed
// profile computes it in its own sweep over the points).
inline double menger_curvature(const Vec2& a, const Vec2& b, const Vec2& c) {
    const double ux = b[0] - a[0], uy = b[1] - a[1], wx = c[0] - b[0], wy = c[1] - b[1];
    const double sx = c[0] - a[0], sy = c[1] - a[1];
    return 2.0 * (ux * wy - uy * wx) / std::sqrt((ux * ux + uy * uy) * (wx * wx + wy * wy) * (sx * sx + sy * sy));
}

// Moves each point along its left normal (across the chord of its neighbours,
// wrapped when closed) by an offset within
//   [-right_widths[i] + margin, left_widths[i] - margin]
// so that the line through the moved points has the least sum of squared
// line_curvature (the literature's minimum-curvature race line). Open paths
// keep their end points. The curvature is linearised around the current line
// (its exact gradient in the offsets), which makes a convex QP with a
// pentadiagonal Hessian, cyclic for a closed path (banded_qp.h); the line is
// linearised again around each accepted solution: Gauss-Newton in a trust
// region. Each QP's box is the corridor cut to +-reach around the current
// offsets (reach starts as the widest offset range, so the first step is
// free); a step is accepted when the true bending it saves is more than
// accept_ratio of what the linearisation promised, reach doubles after a
// step at its edge that kept widen_ratio of the promise, and shrinks to a
// quarter of the step after one that kept less than narrow_ratio. Stop rule,
// with settle = settle_fraction * the widest offset range: an accepted step
// that moved no point more than settle or saved less than settle_fraction of
// the bending (along straights the line drifts by tenths of a metre for
// almost nothing), a reach below settle, a QP that promises nothing, or
// max_linearisations QPs; the last accepted line is the result.
// The result has n points, the series of `path` unchanged and no caches.
//
// Refused (errors.h): fewer than 3 points, 5 when closed (TooFewPoints); a
// non-finite point (PointNotFinite); consecutive points that coincide
// (RepeatedPoint); widths without n values (ValuesCountWrong); a width or the
// margin negative or not finite (ValueNotAllowed, the first bad index); a
// width below the margin (CorridorEmpty). Absent when the QP solver does not
// finish.
inline constexpr double settle_fraction = 1e-3;
inline constexpr int max_linearisations = 30;
inline constexpr double accept_ratio = 0.1, narrow_ratio = 0.25, widen_ratio = 0.75;

// max_curvature, when given, bounds the result's curvature. The line without
// it comes first; when its |line_curvature| exceeds the bound somewhere,
// Gauss-Newton goes on from it with the linearised curvature of every point
// held within +-max_curvature in each QP, elastic (an exact l1 penalty,
// banded_rows_qp.h) so that every QP has a solution, and the trust region as
// above judges the merit instead of the bending: the bending plus
// bound_penalty * (the largest of max_curvature and that line's
// |line_curvature|) per unit of summed excess of |line_curvature| over the
// bound, over at most max_linearisations more QPs; a small step or a small
// saving stops it only once the line meets the bound. The result meets
//   |line_curvature| <= max_curvature * (1 + bound_tolerance)
// at every point where the curvature is defined: all n points of a closed
// path, those at the seam with their neighbours across it, and an open
// path's interior points (its ends repeat their neighbours). When the settled
// line does not (the corridor leaves no line that bends so little, as far as
// this local method finds), the result is absent. A bound the line without
// it meets leaves that line, bit for bit. A max_curvature that is not
// positive and finite is refused (ValueNotAllowed).
inline constexpr double bound_penalty = 1e3, bound_tolerance = 1e-6;

std::optional<Path2D> minimum_curvature_path(const Path2D& path, const std::vector<double>& left_widths,
                                             const std::vector<double>& right_widths, double margin,
                                             bool closed, std::optional<double> max_curvature = std::nullopt);

}  // namespace trajex
