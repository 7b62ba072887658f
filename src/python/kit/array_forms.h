// How a method of one path is mirrored on an array of paths: named in the
// method's row (rows.h), made by the array's class (path_array_mirrors.cpp),
// which defines the forms declared here.
//
//   mirror<Form, "name", ...>(doc)   the row's mirror: its results per path
//       come back in Form, the parameters named come one per path, and doc
//       is the text after its signature line. A row without one is a method
//       of one path only (a check in the tests lists those).
//
// The forms, one per kind of result (README, "Fleets"):
//   Flat        a quantity per point: one flat array aligned with points_np
//   Numbers     a number or index per path, or none: a (k,) array, NaN or -1
//   Ragged      a count that varies per path: (values, offsets)
//   Paths<S, Plan>
//               a path per path: a Path2DArray (with a present mask when
//               the path may be absent), keeping the series when S is Kept;
//               Plan bounds each result's points beforehand, so that the
//               results are written in place
//   Batch<"rows", Each>
//               rows (m, 2) with the path of each row, (m, 2) out; Each is
//               the core's rows form of the call
//   AddSeries, SeriesOf
//               one flat series for every path, and the flat series back
#pragma once

#include "python/kit/arguments.h"

namespace trajex::py {

namespace array_forms {

struct Flat;
struct Numbers;
struct Ragged;
enum class Series { Kept, Dropped };
struct Unplanned;
template <Series Rule, class Plan = Unplanned>
struct Paths;
template <Name Rows, const auto& Each>
struct Batch;
struct AddSeries;
struct SeriesOf;

// The plans of Paths.
struct AtMostInput;         // at most the path's own points
struct RepairRooms;         // the same, a path without sharp turns as it is
struct AtMostInputAndFeet;  // the path's points and the two feet
struct ResampledRooms;      // the count from the path's length
struct ChaikinRooms;        // n * 2^k

}  // namespace array_forms

template <class Form, Name... PerPath>
struct Mirror {
    const char* doc;
};

template <class Form, Name... PerPath>
constexpr Mirror<Form, PerPath...> mirror(const char* doc) {
    return {doc};
}

// A method of one path only.
struct NoMirror {};

}  // namespace trajex::py
