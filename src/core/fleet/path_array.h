// Many paths held together: the record behind the Python path array.
//
//   PathArray     the points of every path laid end to end, the k + 1
//                 offsets where each path starts (path i holds points
//                 offsets[i] .. offsets[i + 1]), and the value series, each
//                 one value per point in the same layout; a series' position
//                 is its handle in every path. A path may carry none of
//                 the series (as a short path's Chaikin result keeps them
//                 and a longer one's drops them): `bare` then holds one
//                 flag per path, and a bare path's slices of the series
//                 hold NaN. Nothing is cached: one
//                 allocation per buffer, whatever the number of paths, and a
//                 path is made into a record only while an operation runs on
//                 it.
//   load(i, into, with_series)
//                 path i as the record Path2D::from_point_rows gives for its
//                 points (plus its slices of the series when asked), written
//                 into `into` so that its buffers are reused; no caches.
//   load_columns(i, into)
//                 only x and y of that record, for the derived quantities
//                 computed from them (derived.h's compute_ functions).
//   append(path)  adds a record's points and series. A record without series
//                 is bare while the array has some; the first record with
//                 series sets their count (earlier ones become bare). Throws
//                 SeriesCountsDiffer for a record with another non-zero count.
//   append(other, i)
//                 adds path i of `other`, which has as many series.
//   settle()      after appending: no flags when no path is bare, and no
//                 series when every path is, so that handles count as on
//                 each path.
//   check_offsets(offsets, points)
//                 offsets of a ragged layout: offsets[0] == 0, never
//                 decreasing, none beyond `points` and the last equal to it.
//                 Throws BadOffset for the first offset that breaks a rule; a
//                 layout that passes never reads past `points`.
//   from_rows(base, points, row_stride, column_stride, offsets)
//                 the array of the ragged layout, points read as
//                 Path2D::from_point_rows reads them. Checks the offsets
//                 first. No Python, no locks: the caller keeps the memory
//                 alive and unchanged meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/errors.h"
#include "core/numeric/memory.h"
#include "core/path/path.h"

namespace trajex {

struct PathArray {
    // Uninitialised on resize: the workers that fill a result first touch it.
    std::vector<Vec2, UninitializedAllocator<Vec2>> points;
    std::vector<int64_t> offsets{0};
    std::vector<std::vector<double>> series;
    std::vector<uint8_t> bare;  // empty, or path i carries no series when bare[i]

    PathArray() = default;
    explicit PathArray(size_t series_count) : series(series_count) {}

    size_t size() const { return offsets.size() - 1; }
    size_t series_count() const { return series.size(); }
    size_t points_of(size_t i) const { return static_cast<size_t>(offsets[i + 1] - offsets[i]); }
    bool carries_series(size_t i) const { return bare.empty() || !bare[i]; }

    void load(size_t i, Path2D& into, bool with_series) const;
    void load_columns(size_t i, Path2D& into) const;
    Path2D record(size_t i) const;
    void append(const Path2D& path);
    void append(const PathArray& other, size_t i);
    void settle();

private:
    void append_bare(size_t count);
};

// The result paths of one operation over an array, gathered from several
// threads and then laid end to end.
//
//   StagedPaths(paths, threads, series_count, expected_points)
//                 room for one result per path, made on threads < threads,
//                 each keeping series_count series or none; each thread's
//                 buffers start with room for its share of expected_points
//                 (the input's points will do), and grow as needed.
//   put(i, thread, record)
//                 copies path i's result into the buffers of the thread that
//                 made it; the caller frees the record there too, so that no
//                 thread frees what another allocated (glibc's malloc would
//                 take the other thread's arena lock for it: the more threads,
//                 the longer they wait). More series than series_count are
//                 dropped; a record without series is bare.
//   lay_out()     the array of the results in path order (a path never put is
//                 empty and bare), settled, its buffers sized but not filled.
//   place(out, i) copies path i's result into its slot of that array. Slots
//                 of different paths do not overlap, so that places of
//                 different paths may run at once.
class StagedPaths {
public:
    StagedPaths(size_t paths, size_t threads, size_t series_count, size_t expected_points);
    void put(size_t i, size_t thread, const Path2D& record);
    PathArray lay_out() const;
    void place(PathArray& out, size_t i) const;

private:
    struct Slot {
        size_t thread = 0, start = 0, series_start = 0, count = 0;
        bool carries = false;
    };
    struct Buffer {
        std::vector<Vec2> points;
        std::vector<std::vector<double>> series;
    };
    std::vector<Slot> slots_;
    std::vector<Buffer> buffers_;
    size_t series_count_;
};

// The result paths of one operation over an array, written in place: each
// path's room is planned before any result is made, so the result is
// allocated once and each thread writes its own paths straight into it.
//
//   PlannedPaths(rooms, series_count)
//                 room for rooms[i] points for path i (an upper bound of its
//                 result), each with series_count series; sized but not
//                 filled, so that the thread writing a path first touches its
//                 pages. Throws std::bad_alloc when the rooms would not fit in
//                 memory.
//   put(i, record)
//                 copies path i's result into its room: at most rooms[i]
//                 points, series as StagedPaths::put keeps them. Rooms of
//                 different paths do not overlap, so puts of different paths
//                 may run at once.
//   points_room(i), series_room(i, h), close(i, n, carries)
//                 path i's room, for a result written straight into it: n
//                 points, and its series when it carries them (else they are
//                 NaN and the path bare).
//   put_as_is(i, from)
//                 path i of `from` (the array the results are made from) as
//                 path i's result, points and series, without a record.
//   finish()      the array of the results in path order (a path never put is
//                 empty and bare), settled; where a result fell short of its
//                 room, the rooms after it are moved up in one pass, and
//                 rooms left mostly unused are given back.
class PlannedPaths {
public:
    PlannedPaths(std::span<const size_t> rooms, size_t series_count);
    void put(size_t i, const Path2D& record);
    void put_as_is(size_t i, const PathArray& from);
    Vec2* points_room(size_t i) { return out_.points.data() + out_.offsets[i]; }
    double* series_room(size_t i, size_t h) { return out_.series[h].data() + out_.offsets[i]; }
    size_t series_count() const { return out_.series.size(); }
    void close(size_t i, size_t n, bool carries);
    PathArray finish();

private:
    PathArray out_;  // offsets hold the rooms until finish()
    std::vector<size_t> counts_;
    std::vector<uint8_t> carries_;
};


struct BadOffset : Refusal {
    enum class Rule { Empty, FirstNotZero, Decreasing, BeyondPoints, LastNotPointCount };
    BadOffset(Rule rule, size_t position, int64_t value, size_t points)
        : rule(rule), position(position), value(value), points(points) {}
    const char* what() const noexcept override { return "offsets do not fit the points"; }
    Rule rule;
    size_t position;
    int64_t value;
    size_t points;
};

// Path `path` carries `count` series where the array has `expected`.
struct SeriesCountsDiffer : Refusal {
    SeriesCountsDiffer(size_t path, size_t count, size_t expected)
        : path(path), count(count), expected(expected) {}
    const char* what() const noexcept override { return "paths carry different series counts"; }
    size_t path, count, expected;
};

void check_offsets(std::span<const int64_t> offsets, size_t points);

PathArray from_rows(const char* base, size_t points, ptrdiff_t row_stride, ptrdiff_t column_stride,
                    std::span<const int64_t> offsets);

}  // namespace trajex
