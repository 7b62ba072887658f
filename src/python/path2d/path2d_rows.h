// The rows of Path2D: one per method, property and the constructor (see
// rows.h for what a row holds and how a class is generated from rows), each
// method's with its mirror on the array of paths, if it has one.
#pragma once

#include <span>

#include "core/ops/chaikin.h"
#include "core/ops/circle_segments.h"
#include "core/ops/elastic_band.h"
#include "core/ops/frenet.h"
#include "core/ops/minimum_curvature.h"
#include "core/ops/point_order.h"
#include "core/ops/projection.h"
#include "core/ops/resample.h"
#include "core/ops/speed_profile.h"
#include "core/ops/sub_path.h"
#include "core/path/associated.h"
#include "core/path/derived.h"
#include "python/interop/scipy_lapack.h"
#include "python/kit/rows.h"

namespace trajex::py::path2d {

using namespace array_forms;  // the forms of the rows' mirrors

// Describes the Python class Path2D as compile-time rows. A method row ties a Python name to its
// parameters, an estimate of the work, the call into the core, the form of the result, the
// docstring and, where one is given, the form of the call over an array of paths. The estimate and
// the call read the converted arguments from the same pack, by parameter name through at<>, so a
// name has to be spelled alike wherever a row uses it. Rows keep no state: results and caches
// belong to the path, and the cached properties are estimated by whether their cell is already
// filled. The lists methods and properties gather the rows.
inline constexpr char class_name[] = "Path2D";

// The circle fits' LAPACK routines, found under the lock before the fits run.
inline constexpr auto lapack_context = context<"lapack", lapack_routines>();

// ---------------------------------------------------------------- methods
//
// The rows share the names of the core operations, so the calls name the
// core's namespace.

inline constexpr auto compute_circle_fit_curvature = method(
    "compute_circle_fit_curvature", Borrow::Shared,
    params(param<"max_rmse", double>(defaults::max_rmse), lapack_context),
    work_per_point(work::solve),
    [](const Path2D& p, auto& v) {
        // The value under "lapack" is dereferenced with no test here, so the row counts on the
        // context having been found before the call starts.
        return trajex::compute_circle_fit_curvature(p, at<"max_rmse">(v), *at<"lapack">(v));
    },
    ResultForm::List,
    "compute_circle_fit_curvature(max_rmse=0.15)\n"
    "\n"
    "Computes the curvature by decomposing the path into arc segments.\n"
    "\n"
    ":param max_rmse: The maximum RMSE (root mean squared error) that is not exceeded when\n"
    "                    fitting the arc segments\n"
    "\n"
    ":type max_rmse: float\n"
    "\n"
    ":returns: The curvature of the path\n"
    ":rtype: list[float]",
    mirror<Flat>(
        "Path2D.compute_circle_fit_curvature of every path, one flat array.\n"));

// The estimate is built from a weight per point and does not look at start and end, so a short
// range of a long path counts like the whole path. The mirror names start and end as the arguments
// that can differ from path to path; max_rmse is not named there, so one value serves them all.
inline constexpr auto find_circle_segments = method(
    "find_circle_segments", Borrow::Shared,
    params(param<"start", uint64_t>(), param<"end", uint64_t>(),
           param<"max_rmse", double>(defaults::max_rmse), lapack_context),
    work_per_point(work::solve),
    [](const Path2D& p, auto& v) {
        // start and end go to the core as they came, unsigned and 64 bits wide. This row compares
        // them neither with each other nor with the path's size.
        return trajex::find_circle_segments(p, at<"start">(v), at<"end">(v), at<"max_rmse">(v),
                                    *at<"lapack">(v));
    },
    ResultForm::List,
    "find_circle_segments(start, end, max_rmse=0.15)\n"
    "\n"
    "Decomposes the path into its circle segments, such that the maximum\n"
    "RMSE (root mean squared error) is not exceeded.\n"
    "\n"
    ":param start: Index of point to start from\n"
    ":param end: Index of point to stop with\n"
    ":param max_rmse: Maximum RMSE\n"
    "\n"
    ":type start: int\n"
    ":type end: int\n"
    ":type max_rmse: float\n"
    "\n"
    ":returns: The list of arc segments\n"
    ":rtype: list[tuple[int, int, float]]",
    mirror<Ragged, "start", "end">(
        "Path2D.find_circle_segments of every path; start and end are one int for\n"
        "all paths or one per path. Returns (segments, offsets): an (m, 3) float\n"
        "array of start, end and curvature, and the (k + 1,) offsets of each path's rows.\n"));

// Takes the length of the whole path from the last of the cumulative lengths: lengths of 0, 3 and
// 7 give 7. The first call on a path also fills its cache of lengths, although the path is const.
// The length property and the estimate of resampled_path share this function, so either one can be
// the call that pays for the pass.
inline constexpr auto total_length = [](const Path2D& p) {
    const auto& s = path_length_per_point(p);
    // A path without points has no last entry, and back() on an empty vector is undefined, so its
    // length is given as 0.
    return s.empty() ? 0.0 : s.back();
};

// This row has an estimate of its own because the size of the result depends on the arguments and
// not on the path alone: two points can be resampled to a million. A plain weight per point would
// rate that call as next to nothing.
inline constexpr auto resampled_path = method(
    "resampled_path", Borrow::Shared,
    params(param<"resampling_method", ResamplingMethod>(),
           param<"resampling_type", InterpolationMethod>(defaults::interpolation),
           param<"epsilon", double>(defaults::epsilon)),
    [](const Path2D& p, auto& v) {
        // the points read and the points made; a spacing's count needs the
        // path's length, which the call reads anyway, and only a path whose
        // own points stay below the threshold can hide a long result
        const ResamplingMethod& m = at<"resampling_method">(v);
        // Saturating arithmetic stops at the largest value instead of wrapping round. A wrapped
        // product would make a huge job look like a small one.
        const size_t in = saturating_mul(p.size(), work::point);
        // This is the size of the result when the caller gave a count. For a spacing it is
        // replaced below.
        uint64_t out = m.number_points;
        if (m.tag == ResamplingMethod::Tag::BySamplingDistance) {
            // The points read already reach the threshold, so the size of the result could no
            // longer change the decision. Returning here also leaves total_length uncalled, whose
            // first read is itself a pass over all these points.
            if (in >= unlock_threshold) return in;
            // A path of 10 points and length 1000 with a spacing of 0.01 makes about 100,000
            // points, which the 10 points read would never show. Where no count can be given,
            // value_or(0) leaves just the points read in the estimate.
            out = resampled_count(p.size(), total_length(p), m, at<"epsilon">(v)).value_or(0);
        }
        // Both sides carry the same weight, so 10 points read and 1,000 made count as the work of
        // 1,010 points. The sum saturates too, since the second product may already sit at the
        // limit.
        return saturating_add(in, saturating_mul(out, work::point));
    },
    [](const Path2D& p, auto& v) {
        // The same epsilon goes to the count in the estimate and to the call, so the estimate is
        // taken with the tolerance the result is made with.
        return trajex::resampled_path(p, at<"resampling_method">(v), at<"resampling_type">(v),
                              at<"epsilon">(v));
    },
    ResultForm::List,
    "resampled_path(resampling_method, resampling_type=InterpolationMethod.Linear, epsilon=0.01)\n"
    "\n"
    "Resamples the path equidistantly using the given interpolation method.\n"
    "\n"
    ":param number_points: Number of points of the resampled path\n"
    ":param resampling_type: Method of interpolation\n"
    ":param epsilon: The distance within two points are considered equal\n"
    "\n"
    ":type number_points: int\n"
    ":type resampling_type: ResamplingType\n"
    ":type epsilon: float\n"
    "\n"
    ":returns: Resampled path\n"
    ":rtype: Path2D",
    mirror<Paths<Series::Kept, ResampledRooms>>(
        "Path2D.resampled_path of every path, as a Path2DArray.\n"));

// Weighted as a solve and not as a scan, because a QP is solved for the path. The mirror is
// declared with Series::Dropped while the other mirrors that make paths declare Series::Kept, so
// this choice has to stay in step with what the core call does with associated series.
inline constexpr auto smoothed_path_elastic_band = method(
    "smoothed_path_elastic_band", Borrow::Shared,
    params(param<"max_deviation", double>(),
           param<"elastic_band_type", ElasticBandMethod>(defaults::elastic_band)),
    work_per_point(work::solve),
    [](const Path2D& p, auto& v) {
        return trajex::smoothed_path_elastic_band(p, at<"max_deviation">(v), at<"elastic_band_type">(v));
    },
    ResultForm::List,
    "smoothed_path_elastic_band(max_deviation, elastic_band_type=ElasticBandMethod.OrthogonalBounds)\n"
    "\n"
    "Smoothes the path using an algorithm from Autoware [1]. A QP has to be solved for that.\n"
    "The QP is solved by the library's own banded primal-dual interior-point solver [2].\n"
    "\n"
    "[1] https://autowarefoundation.github.io/autoware.universe/main/planning/path_smoother/docs/eb/\n"
    "[2] https://doi.org/10.1137/0802028\n"
    "\n"
    ":param max_deviation: Maximum deviation from the original path\n"
    ":param elastic_band_type: Type of constraining the deviation to the original path\n"
    "\n"
    ":type max_deviation: float\n"
    ":type elastic_band_type: ElasticBandType\n"
    "\n"
    ":returns: The smoothed path\n"
    ":rtype: Path2D",
    mirror<Paths<Series::Dropped, AtMostInput>>(
        "Path2D.smoothed_path_elastic_band of every path. Returns (paths, solved):\n"
        "a path without a solution is empty and False in the boolean array.\n"));

// The estimate grows exponentially with num_iterations: 100 points and 10 rounds count as 100 *
// 1024 = 102,400 points. The shift has to saturate, because num_iterations is the caller's number
// and a plain shift of a 64-bit value by 64 or more is undefined in C++.
inline constexpr auto smoothed_path_chaikin = method(
    "smoothed_path_chaikin", Borrow::Shared,
    params(param<"num_iterations", uint64_t>()),
    [](const Path2D& p, auto& v) {
        // each round doubles the points
        return saturating_mul(saturating_shift(p.size(), at<"num_iterations">(v)), work::point);
    },
    [](const Path2D& p, auto& v) { return trajex::smoothed_path_chaikin(p, at<"num_iterations">(v)); },
    ResultForm::List,
    "smoothed_path_chaikin(num_iterations)\n"
    "\n"
    "Smoothes the path using the Chaikin's path smoothing algorithm.\n"
    "\n"
    ":param num_iterations: Number of iterations used for Chaikin's path smoothing algorithm.\n"
    "\n"
    ":type num_iterations: int\n"
    "\n"
    ":returns: The smoothed path\n"
    ":rtype: Path2D",
    mirror<Paths<Series::Kept, ChaikinRooms>>(
        "Path2D.smoothed_path_chaikin of every path, as a Path2DArray.\n"));

// A point to place on the path.
inline constexpr auto point_and_epsilon =
    params(param<"point", Vec2>(), param<"epsilon", double>(defaults::epsilon));

// Runs the projection search and keeps just the index of what it finds. The parameters come from
// point_and_epsilon, which path_length_from_point uses as well, so both calls take the same
// arguments with the same default tolerance.
inline constexpr auto index_from_point = method(
    "index_from_point", Borrow::Shared,
    point_and_epsilon,
    work_per_point(work::scan),
    [](const Path2D& p, auto& v) -> std::optional<uint64_t> {
        const auto projection = trajex::nearest_projection(p, at<"point">(v), at<"epsilon">(v));
        // An empty projection means that the point has no place on the path, and the caller gets
        // None. The lambda spells out its return type because nullopt and a plain index are of
        // different types, from which no common type could be deduced.
        if (!projection) return std::nullopt;
        return projection->index;
    },
    ResultForm::List,
    "index_from_point(point, epsilon=0.01)\n"
    "\n"
    "Returns the index of the nearest point on the path in front of the given point.\n"
    "If the point outside the path, None is returned\n"
    "\n"
    ":param point: Point of interest\n"
    ":param epsilon: The distance within two points are considered equal\n"
    "\n"
    ":type point: list[float]\n"
    ":type epsilon: float\n"
    "\n"
    ":returns: The index of the nearest point\n"
    ":rtype: Option[int]",
    mirror<Numbers, "point">(
        "Path2D.index_from_point with one point per path (k, 2); -1 where None.\n"));

// Unlike index_from_point, it hands on the core's result without unpacking it. The two mirrors
// mark a missing result differently because of the type of their numbers: a length is a float and
// can be NaN, while an index is an integer and needs -1, which no real index takes.
inline constexpr auto path_length_from_point = method(
    "path_length_from_point", Borrow::Shared,
    point_and_epsilon,
    work_per_point(work::scan),
    [](const Path2D& p, auto& v) {
        return trajex::path_length_from_point(p, at<"point">(v), at<"epsilon">(v));
    },
    ResultForm::List,
    "path_length_from_point(point, epsilon=0.01)\n"
    "\n"
    "Returns the path length from the first point to the given point.\n"
    "If the point outside the path, None is returned\n"
    "\n"
    ":param point: Point of interest\n"
    ":param epsilon: The distance within two points are considered equal\n"
    "\n"
    ":type point: list[float]\n"
    ":type epsilon: float\n"
    "\n"
    ":returns: The path length\n"
    ":rtype: Option[int]",
    mirror<Numbers, "point">(
        "Path2D.path_length_from_point with one point per path (k, 2); NaN where None.\n"));

// A batch of rows against the path: the work of its index and of the rows.
template <Name Rows>
inline constexpr auto path_and_rows = [](const Path2D& p, auto& v) {
    // The sizes are added and not multiplied, because a row does not scan the whole path again:
    // 1,000 points and 500 rows count as 1,500 and not as 500,000. Both arrays are in memory, so
    // their sum cannot overflow; the product with the weight saturates. Rows is the parameter's
    // name, which lets one lambda serve "points" and "frenet".
    return saturating_mul(p.size() + at<Rows>(v).size(), work::point);
};

// The rows forms of the two Frenet calls, which the array runs per path on
// that path's rows of one batch.
inline constexpr auto frenet_rows = [](const Path2D& p, const Vec2* in, std::span<const size_t> rows,
                                       Vec2* out) { trajex::frenet_coordinates(p, in, rows, out); };
// Like frenet_rows, this is a named constant so that it can be given to Batch as a template
// argument. The pointer in carries no length, so the indices in rows have to be valid for the
// batch it points to.
inline constexpr auto from_frenet_rows = [](const Path2D& p, const Vec2* in, std::span<const size_t> rows,
                                            Vec2* out) { trajex::points_from_frenet(p, in, rows, out); };

// On a path from (0, 0) to (10, 0), the point (3, 2) gives (3, 2): three along and two to the
// left. The point (-1, -1) gives (-1, -1), since the first segment is extended backwards and the
// right side is negative. Batch takes the name of the row argument and the rows form together, so
// "points" there has to match the parameter's name.
inline constexpr auto frenet_coordinates_np = method(
    "frenet_coordinates_np", Borrow::Shared,
    params(param<"points", std::vector<Vec2>>()),
    path_and_rows<"points">,
    [](const Path2D& p, auto& v) { return trajex::frenet_coordinates(p, at<"points">(v)); },
    ResultForm::Array,
    "frenet_coordinates_np(points)\n"
    "\n"
    "Returns the Frenet coordinates (s, d) of the given points: s is the path length\n"
    "to the nearest point on the path, d the signed distance to it, positive on the left.\n"
    "Before the start and beyond the end, the first and last segments are extended.\n"
    "These rules differ on purpose from path_length_from_point: every point gets a\n"
    "result, with a side. A point with a non-finite coordinate gets a row of NaN.\n"
    "The path needs two distinct points and finite coordinates (ValueError).\n"
    "\n"
    ":param points: Points of interest, an (m, 2) array or a list of points\n"
    "\n"
    ":type points: numpy.ndarray\n"
    "\n"
    ":returns: The (s, d) of each point, an (m, 2) array\n"
    ":rtype: numpy.ndarray",
    mirror<Batch<"points", frenet_rows>>(
        "Path2D.frenet_coordinates_np of each (m, 2) row on the path path_index names.\n"));

// Goes the opposite way to frenet_coordinates_np and is built from the same parts. On a path from
// (0, 0) to (10, 0), the row (12, -1) gives the point (12, -1): two past the end on the extended
// last segment and one to the right. The name "frenet" stands in the parameter, the estimate, the
// call and the mirror, and has to change in all four at once.
inline constexpr auto points_from_frenet_np = method(
    "points_from_frenet_np", Borrow::Shared,
    params(param<"frenet", std::vector<Vec2>>()),
    path_and_rows<"frenet">,
    [](const Path2D& p, auto& v) { return trajex::points_from_frenet(p, at<"frenet">(v)); },
    ResultForm::Array,
    "points_from_frenet_np(frenet)\n"
    "\n"
    "Returns the points at the given Frenet coordinates (s, d): the point at path length s,\n"
    "moved by d along the path's left normal. Before the start and beyond the end,\n"
    "the first and last segments are extended. A row with a non-finite value gives\n"
    "a row of NaN. The inverse of frenet_coordinates_np, whose rules differ on purpose\n"
    "from path_length_from_point. The path needs two distinct points and finite\n"
    "coordinates (ValueError).\n"
    "\n"
    ":param frenet: Frenet coordinates, an (m, 2) array or a list of (s, d) pairs\n"
    "\n"
    ":type frenet: numpy.ndarray\n"
    "\n"
    ":returns: The points, an (m, 2) array\n"
    ":rtype: numpy.ndarray",
    mirror<Batch<"frenet", from_frenet_rows>>(
        "Path2D.points_from_frenet_np of each (m, 2) row on the path path_index names.\n"));

// Both ends are points and not indices, and each is optional by itself: with end alone, the result
// runs from the path's first point up to it. An end may lie between two points of the path, which
// is why an evenly spaced path can give a sub-path that is not. The call makes a new path, so a
// shared borrow is enough.
inline constexpr auto sub_path = method(
    "sub_path", Borrow::Shared,
    params(param<"start", std::optional<Vec2>>(std::nullopt),
           param<"end", std::optional<Vec2>>(std::nullopt),
           param<"epsilon", double>(defaults::epsilon)),
    work_per_point(work::point),
    [](const Path2D& p, auto& v) {
        return trajex::sub_path(p, at<"start">(v), at<"end">(v), at<"epsilon">(v));
    },
    ResultForm::List,
    "sub_path(start=None, end=None, epsilon=0.01)\n"
    "\n"
    "Returns the sub path from start to end.\n"
    "If start is None, the path begins at the beginning.\n"
    "The same holds for end.\n"
    "The new path is not necessarily equidistant.\n"
    "\n"
    ":param start: Beginning of the sub path\n"
    ":param end: End of the sub path\n"
    ":param epsilon: The distance within two points are considered equal\n"
    "\n"
    ":type start: list[float]\n"
    ":type end: list[float]\n"
    ":type epsilon: float\n"
    "\n"
    ":returns: The sub path\n"
    ":rtype: Path2D",
    mirror<Paths<Series::Kept, AtMostInputAndFeet>, "start", "end">(
        "Path2D.sub_path of every path, start and end None or one point per path.\n"
        "Returns (paths, present): an absent sub-path is empty and False.\n"));

// Detection and repair share this parameter, so with the default they judge a turn by the same
// angle. A separate default in either row could let one report a turn that the other leaves alone.
inline constexpr auto by_sus_angle = params(param<"sus_angle", double>(defaults::sus_angle));

// The number of indices differs from path to path, so the mirror puts them end to end and marks
// the borders with offsets. Three paths with 2, 0 and 1 suspicious points give the offsets 0, 2,
// 2, 3; the indices of path i lie from offsets[i] up to, but not including, offsets[i + 1].
inline constexpr auto detect_corrupted_point_order = method(
    "detect_corrupted_point_order", Borrow::Shared,
    by_sus_angle,
    work_per_point(work::point),
    [](const Path2D& p, auto& v) { return trajex::detect_corrupted_point_order(p, at<"sus_angle">(v)); },
    ResultForm::List,
    "detect_corrupted_point_order(sus_angle=2.8)\n"
    "\n"
    "Returns the list of all indices where the path turns sharper than sus_angle.\n"
    "\n"
    ":param sus_angle: Every turn sharper than this angle is suspicious.\n"
    "\n"
    ":type sus_angle: float\n"
    "\n"
    ":returns: Indices of suspicious points\n"
    ":rtype: list[int]",
    mirror<Ragged>(
        "Path2D.detect_corrupted_point_order of every path, as (indices, offsets).\n"));

// Takes the path as const under a shared borrow and returns the repaired points as a new path, so
// the caller's path stays as it was. Points are removed, so an index into the old path need not
// fit the new one.
inline constexpr auto repair_corrupted_point_order = method(
    "repair_corrupted_point_order", Borrow::Shared,
    by_sus_angle,
    work_per_point(work::point),
    [](const Path2D& p, auto& v) { return trajex::repair_corrupted_point_order(p, at<"sus_angle">(v)); },
    ResultForm::List,
    "repair_corrupted_point_order(sus_angle=2.8)\n"
    "\n"
    "Repairs corrupted point order by removing points that progress in the wrong direction.\n"
    "\n"
    ":param sus_angle: Every turn sharper than this angle is suspicious.\n"
    "\n"
    ":type sus_angle: float\n"
    "\n"
    ":returns: Repaired path\n"
    ":rtype: Path2D",
    mirror<Paths<Series::Kept, RepairRooms>>(
        "Path2D.repair_corrupted_point_order of every path, as a Path2DArray.\n"));

// Changes the path in place, so it needs Borrow::Exclusive and its lambda takes a non-const
// reference; the other methods here read under a shared borrow. The values are moved out of the
// argument pack to spare a copy, so nothing may read them from the pack after the call. The handle
// returned is what associated_values and associated_value_np take.
inline constexpr auto add_associated_values = method(
    "add_associated_values", Borrow::Exclusive,
    params(param<"values", std::vector<double>>()),
    no_work,
    [](Path2D& p, auto& v) { return trajex::add_associated_values(p, std::move(at<"values">(v))); },
    ResultForm::List,
    "add_associated_values(values)\n"
    "\n"
    "Adds an associated value.\n"
    "\n"
    ":param values: The values that should be added as associated to the path\n"
    "\n"
    ":type values: list[float]\n"
    "\n"
    ":returns: The handle for accessing the associated values again\n"
    ":rtype: int",
    mirror<AddSeries>(
        "Adds one series: a flat value per point. Returns its handle, the same in every path.\n"));

// The series of a handle, as a list or as an array: the same call.
inline constexpr auto by_handle = params(param<"handle", uint64_t>());
inline constexpr auto find_series = [](const Path2D& p, auto& v) {
    // The handle is not tested here. What an unknown one gives is decided by
    // find_associated_values, and so is the same for the list and the array.
    return trajex::find_associated_values(p, at<"handle">(v));
};

// This row has no mirror. The array of paths answers with one flat array, and that form hangs on
// associated_value_np.
inline constexpr auto associated_values = method(
    "associated_values", Borrow::Shared, by_handle, no_work, find_series, ResultForm::List,
    "associated_values(handle)\n"
    "\n"
    "Returns the respective associated values.\n"
    "\n"
    ":param handle: The handle of the associated values\n"
    "\n"
    ":type handle: int\n"
    "\n"
    ":returns: The associated values\n"
    ":rtype: list[float]");

// In the mirror a path without the series still takes up its place, so the result stays aligned
// with the points. Two paths of 2 and 3 points, with the series 1, 2 on the first alone, give 1,
// 2, NaN, NaN, NaN.
inline constexpr auto associated_value_np = method(
    "associated_value_np", Borrow::Shared, by_handle, no_work, find_series, ResultForm::Array,
    "associated_values_np(handle)\n"
    "\n"
    "Returns the respective associated values.\n"
    "\n"
    ":param handle: The handle of the associated values\n"
    "\n"
    ":type handle: int\n"
    "\n"
    ":returns: The associated values\n"
    ":rtype: numpy.ndarray",
    mirror<SeriesOf>(
        "The series of every path as one flat array, NaN on the points of a path that\n"
        "carries no series, or None for an unknown handle.\n"));

// With a left width of 3, a right width of 2 and a margin of 1, a point may move 2 to the left and
// 1 to the right. A width equal to the margin leaves no room on that side, but is still accepted.
// The mirror names the two widths as the per-point arrays; margin, closed and max_curvature are
// not named there and hold for all paths.
inline constexpr auto minimum_curvature_path = method(
    "minimum_curvature_path", Borrow::Shared,
    params(param<"left_widths", std::vector<double>>(), param<"right_widths", std::vector<double>>(),
           param<"margin", double>(), param<"closed", bool>(false),
           param<"max_curvature", std::optional<double>>(std::nullopt)),
    work_per_point(work::solve),
    [](const Path2D& p, auto& v) {
        // Both widths are vectors of double, so swapping them would compile and quietly turn the
        // corridor over. Left comes first, as in the Python signature.
        return trajex::minimum_curvature_path(p, at<"left_widths">(v), at<"right_widths">(v), at<"margin">(v),
                                              at<"closed">(v), at<"max_curvature">(v));
    },
    ResultForm::List,
    "minimum_curvature_path(left_widths, right_widths, margin, closed=False, max_curvature=None)\n"
    "\n"
    "Returns the line of least curvature through the corridor around the path (a race line).\n"
    "Each point moves along its left normal, at most left_widths[i] - margin to the left\n"
    "and right_widths[i] - margin to the right, so that the sum of the squared curvatures\n"
    "of the new points is least. The curvature is linearised around the line and the QP\n"
    "solved again until the line settles, by the library's banded interior-point solver.\n"
    "An open path keeps its end points; a closed one is a lap whose last point joins the\n"
    "first. The associated values are kept. Widths that are negative or below the margin\n"
    "raise ValueError naming the first such point. With max_curvature, the curvature of\n"
    "the line is also held within +-max_curvature at every point (closed: across the seam\n"
    "too; open: the interior points), to a relative 1e-6; None when the corridor leaves no\n"
    "such line.\n"
    "\n"
    ":param left_widths: Width of the corridor left of each point, in path units\n"
    ":param right_widths: Width of the corridor right of each point\n"
    ":param margin: Distance the line keeps from both edges (half the vehicle width and more)\n"
    ":param closed: Whether the path is a lap\n"
    ":param max_curvature: Largest absolute curvature of the line, in 1 / path units, or None\n"
    "\n"
    ":type left_widths: numpy.ndarray\n"
    ":type right_widths: numpy.ndarray\n"
    ":type margin: float\n"
    ":type closed: bool\n"
    ":type max_curvature: float\n"
    "\n"
    ":returns: The path of least curvature, with as many points\n"
    ":rtype: Path2D",
    mirror<Paths<Series::Kept, AtMostInput>, "left_widths", "right_widths">(
        "Path2D.minimum_curvature_path of every path; left_widths and right_widths hold\n"
        "one value per point, aligned with points_np. Returns (paths, solved): a path\n"
        "without a solution is empty and False in the boolean array.\n"));

// A curvature of 0.02 and a lateral limit of 8 hold the speed to sqrt(8 / 0.02) = 20. With
// exponent 2, a point that uses 0.6 of the lateral limit has 0.8 of the longitudinal one left, as
// 0.36 + 0.64 = 1. The work is passes over the points and no solve, hence the lighter weight.
inline constexpr auto speed_profile_np = method(
    "speed_profile_np", Borrow::Shared,
    params(param<"max_lateral_acceleration", double>(), param<"max_acceleration", double>(),
           param<"max_deceleration", double>(), param<"max_speed", double>(), param<"closed", bool>(false),
           param<"start_speed", std::optional<double>>(std::nullopt),
           param<"end_speed", std::optional<double>>(std::nullopt),
           param<"curvature", std::optional<std::vector<double>>>(std::nullopt),
           param<"exponent", double>(2.0)),
    work_per_point(work::point),
    [](const Path2D& p, auto& v) {
        // The struct is filled by position, and its fields given here are all doubles, so two
        // swapped ones would compile without a warning. The exponent comes last here as it does in
        // the signature, but the arguments between max_speed and exponent do not belong to the
        // limits and go to the call by themselves.
        const SpeedLimits limits{at<"max_lateral_acceleration">(v), at<"max_acceleration">(v),
                                 at<"max_deceleration">(v), at<"max_speed">(v), at<"exponent">(v)};
        const auto& kappa = at<"curvature">(v);
        // An empty vector tells the core that no curvature was given, so an empty list and None
        // reach it alike. The two arms of the conditional share one type, a vector by value, so a
        // curvature that was given is copied here.
        return trajex::speed_profile(p, limits, at<"closed">(v), at<"start_speed">(v), at<"end_speed">(v),
                                     kappa ? *kappa : std::vector<double>{});
    },
    ResultForm::Array,
    "speed_profile_np(max_lateral_acceleration, max_acceleration, max_deceleration, max_speed, closed=False, "
    "start_speed=None, end_speed=None, curvature=None, exponent=2.0)\n"
    "\n"
    "Returns the highest speed at each point that keeps within the limits: the lateral\n"
    "acceleration v^2 * abs(curvature) and the longitudinal one share a friction ellipse of the\n"
    "given exponent, found by a forward (accelerating) and a backward (braking) pass.\n"
    "A closed path is a lap whose last point joins the first; an open one starts at\n"
    "start_speed and ends at end_speed when given. Without curvature, the curvature of the\n"
    "three-point rule that minimum_curvature_path minimises is used.\n"
    "\n"
    ":param max_lateral_acceleration: Largest lateral acceleration\n"
    ":param max_acceleration: Largest longitudinal acceleration\n"
    ":param max_deceleration: Largest braking deceleration, a positive number\n"
    ":param max_speed: Top speed (may be inf)\n"
    ":param closed: Whether the path is a lap\n"
    ":param start_speed: Speed at the first point of an open path\n"
    ":param end_speed: Speed at the last point of an open path\n"
    ":param curvature: Curvature at each point, instead of the path's own\n"
    ":param exponent: Exponent of the friction ellipse (2: an ellipse)\n"
    "\n"
    ":type max_lateral_acceleration: float\n"
    ":type max_acceleration: float\n"
    ":type max_deceleration: float\n"
    ":type max_speed: float\n"
    ":type closed: bool\n"
    ":type start_speed: float\n"
    ":type end_speed: float\n"
    ":type curvature: numpy.ndarray\n"
    ":type exponent: float\n"
    "\n"
    ":returns: The speed at each point\n"
    ":rtype: numpy.ndarray",
    mirror<Flat, "curvature">(
        "Path2D.speed_profile_np of every path, one flat array; curvature, if given,\n"
        "holds one value per point, aligned with points_np.\n"));

// Constant acceleration makes the time of a segment its length divided by the mean of its two
// speeds: 10 units from speed 4 to speed 6 take 10 / 5 = 2. A closed path of n points gives n + 1
// times, so the mirror is Ragged and brings offsets, where speed_profile_np with its one value per
// point can be Flat.
inline constexpr auto travel_times_np = method(
    "travel_times_np", Borrow::Shared,
    params(param<"speeds", std::vector<double>>(), param<"closed", bool>(false)),
    work_per_point(work::point),
    [](const Path2D& p, auto& v) { return trajex::travel_times(p, at<"speeds">(v), at<"closed">(v)); },
    ResultForm::Array,
    "travel_times_np(speeds, closed=False)\n"
    "\n"
    "Returns the time at which each point is passed driving the path at the given speeds,\n"
    "with constant acceleration between points, starting at 0. A closed path gets one\n"
    "more value: the lap time, back at the first point.\n"
    "\n"
    ":param speeds: Speed at each point\n"
    ":param closed: Whether the path is a lap\n"
    "\n"
    ":type speeds: numpy.ndarray\n"
    ":type closed: bool\n"
    "\n"
    ":returns: The time at each point (and the lap time when closed)\n"
    ":rtype: numpy.ndarray",
    mirror<Ragged, "speeds">(
        "Path2D.travel_times_np of every path; speeds hold one value per point, aligned\n"
        "with points_np. Returns (times, offsets): the times of every path end to end,\n"
        "a closed path's ending with its lap time, and the (k + 1,) offsets of each path's.\n"));

using Methods = RowList<compute_circle_fit_curvature, find_circle_segments, resampled_path, smoothed_path_elastic_band, smoothed_path_chaikin, index_from_point, path_length_from_point, frenet_coordinates_np, points_from_frenet_np, sub_path, detect_corrupted_point_order, repair_corrupted_point_order, add_associated_values, associated_values, associated_value_np, minimum_curvature_path, speed_profile_np, travel_times_np>;
// A row belongs to the class by being listed in Methods; defining it above is not enough. The rows
// are template arguments of the list's type, so each has to be a constant expression.
inline constexpr Methods methods{};

// ---------------------------------------------------------------- properties

// The first read of a cached quantity computes it: a pass over the points.
template <auto Cell>
inline constexpr auto first_read = [](const Path2D& p) -> size_t {
    // Cell is a pointer to a member, and get() on that member gives null until the value has been
    // computed. The test just looks and computes nothing. A path of 1,000 points counts as 1,000
    // points of work on the first read and as 0 later, when the value only has to be handed over.
    return (p.*Cell).get() ? 0 : saturating_mul(p.size(), work::point);
};

// The return type is written out because a lambda without one returns by value, which would copy
// the whole vector at each read. With const auto& the result is made straight from the path's own
// data. The same holds for the x and y getters below.
inline constexpr auto points = property(
    "points", [](const Path2D& p) -> const auto& { return p.points; }, no_work, ResultForm::List);
// Among the properties, PointArray is the form for the quantities with two components, the points
// and the unit tangents. Those with one number per point use Array.
inline constexpr auto points_np = property(
    "points_np", [](const Path2D& p) -> const auto& { return p.points; }, no_work, ResultForm::PointArray);
// Read from a member of its own and not gathered from points. The path holds its coordinates both
// ways, so code that changes one has to keep the other in agreement.
inline constexpr auto x = property(
    "x", [](const Path2D& p) -> const auto& { return p.x; }, no_work, ResultForm::List);
inline constexpr auto x_np = property(
    "x_np", [](const Path2D& p) -> const auto& { return p.x; }, no_work, ResultForm::Array);
inline constexpr auto y = property(
    "y", [](const Path2D& p) -> const auto& { return p.y; }, no_work, ResultForm::List);
inline constexpr auto y_np = property(
    "y_np", [](const Path2D& p) -> const auto& { return p.y; }, no_work, ResultForm::Array);
// The getter is the core function, and first_read gets the cell of the same name. The two have to
// mean the same quantity, or the first read would be estimated by the state of a different cache.
inline constexpr auto lengths = property(
    "path_length_per_point", path_length_per_point, first_read<&Path2D::path_length_per_point>, ResultForm::List);
inline constexpr auto lengths_np = property(
    "path_length_per_point_np", path_length_per_point, first_read<&Path2D::path_length_per_point>,
    ResultForm::Array);
// Estimated by the cell of the cumulative lengths, since total_length reads those. Once
// path_length_per_point has been read, length costs nothing, and the other way round.
inline constexpr auto length = property(
    "length", total_length, first_read<&Path2D::path_length_per_point>, ResultForm::List);
// The variable is not called orientation because that name in this namespace would hide the core
// function that serves as the getter. lengths, tangents and curvatures avoid their property's name
// for the same reason.
inline constexpr auto orientations = property(
    "orientation", orientation, first_read<&Path2D::orientation>, ResultForm::List);
inline constexpr auto orientations_np = property(
    "orientation_np", orientation, first_read<&Path2D::orientation>, ResultForm::Array);
inline constexpr auto tangents = property(
    "unit_tangent_vector", unit_tangent_vector, first_read<&Path2D::unit_tangent_vector>, ResultForm::List);
inline constexpr auto tangents_np = property(
    "unit_tangent_vector_np", unit_tangent_vector, first_read<&Path2D::unit_tangent_vector>,
    ResultForm::PointArray);
// A property can hold this curvature because it depends on the path alone. The result of
// compute_circle_fit_curvature also depends on max_rmse, so that one has to be a method.
inline constexpr auto curvatures = property(
    "curvature", curvature, first_read<&Path2D::curvature>, ResultForm::List);
inline constexpr auto curvatures_np = property(
    "curvature_np", curvature, first_read<&Path2D::curvature>, ResultForm::Array);

using Properties = RowList<points, points_np, x, x_np, y, y_np, lengths, lengths_np, length,
                           orientations, orientations_np, tangents, tangents_np, curvatures,
                           curvatures_np>;
// Each quantity held per point is listed twice, as a list and as its _np array. length is a single
// number and has no such twin.
inline constexpr Properties properties{};

// ---------------------------------------------------------------- constructor

inline constexpr auto constructor = function(
    "Path2D",
    params(param<"points", std::optional<PathFromPoints>>(std::nullopt),
           param<"x", std::optional<std::vector<double>>>(std::nullopt),
           param<"y", std::optional<std::vector<double>>>(std::nullopt)),
    [](auto& v) -> PyObject* {
        // These are references into the argument pack, so the moves below take the converted data
        // out of it without a copy.
        auto& points = at<"points">(v);
        auto& x = at<"x">(v);
        auto& y = at<"y">(v);
        // The tests ask whether an argument was given, not whether it holds anything, so an empty
        // list of points still counts as points.
        if (points && !x && !y) return to_python(std::move(points->path));
        // Both vectors are handed over to from_coordinates. Their sizes are not compared here.
        if (!points && x && y) return to_python(Path2D::from_coordinates(std::move(*x), std::move(*y)));
        // Of the eight ways to give or leave out the three arguments, six end here, among them no
        // argument at all, x without y, and points together with x. Returning null with an error
        // set is how a C function raises in Python.
        PyErr_SetString(PyExc_TypeError, "Create path either from points or coordinates");
        return nullptr;
    },
    "Path2D(points=None, x=None, y=None)\n"
    "\n"
    "Class storing a 2D path.\n"
    "\n"
    ":param points: List of points\n"
    ":param x: List of x coordinates\n"
    ":param y: List of y coordinates\n"
    "\n"
    ":type points: list[list[float]]\n"
    ":type x: list[float]\n"
    ":type y: list[float]");

}  // namespace trajex::py::path2d
