/*
 * Stores many paths back to back in one points array: path i is the range offsets[i] to offsets[i
 * + 1], and the series columns use the same ranges. In a mixed array, a path without series holds
 * NaN in the columns and a set flag in bare. StagedPaths takes results of unknown size: put
 * collects them per thread, lay_out sizes the array once they are all in, and place copies each
 * one over. PlannedPaths instead gives each path a room up front, put or put_as_is fills it, and
 * finish closes the gaps.
 */
#include "core/fleet/path_array.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "core/numeric/memory.h"

namespace trajex {

// Fills x and y only; the other fields of `into` keep what they held, so load has to set them
// itself.
void PathArray::load_columns(size_t i, Path2D& into) const {
    const size_t n = points_of(i);
    const Vec2* p = points.data() + offsets[i];
    into.x.resize(n);
    into.y.resize(n);
    for (size_t j = 0; j < n; ++j) {
        into.x[j] = p[j][0];
        into.y[j] = p[j][1];
    }
}

// `into` may be a reused scratch record: assign and resize overwrite what the previous path left.
void PathArray::load(size_t i, Path2D& into, bool with_series) const {
    const Vec2* p = points.data() + offsets[i];
    into.points.assign(p, p + points_of(i));
    load_columns(i, into);
    // Derived values of the previous path would be wrong for the new points, so they are emptied
    // here.
    into.path_length_per_point = {};
    into.orientation = {};
    into.unit_tangent_vector = {};
    into.curvature = {};
    into.segment_index = {};
    // Narrowed to paths that carry series, so the NaN filler of a bare path never reaches the
    // record: it gets no series at all.
    with_series = with_series && carries_series(i);
    into.associated_values.resize(with_series ? series.size() : 0);
    if (with_series)
        for (size_t h = 0; h < series.size(); ++h)
            into.associated_values[h].assign(series[h].begin() + offsets[i], series[h].begin() + offsets[i + 1]);
}

Path2D PathArray::record(size_t i) const {
    Path2D path;
    load(i, path, true);
    return path;
}

// The points just appended (count of them) belong to a path without series.
void PathArray::append_bare(size_t count) {
    // The caller has already pushed the new offset, so size() counts this path too. An empty bare
    // beside existing series means that the earlier paths all carry them, hence size() - 1 zeros.
    if (bare.empty()) bare.assign(size() - 1, 0);
    bare.push_back(1);
    // The NaN filler keeps each column as long as points, so that one set of offsets serves both.
    for (auto& h : series) h.insert(h.end(), count, std::numeric_limits<double>::quiet_NaN());
}

// The first path with series to join an array without any creates the columns and backfills them.
// With two paths of 3 points in total, adding 4 points with one series gives bare {1, 1, 0} and a
// column of 3 NaN and 4 values.
void PathArray::append(const Path2D& path) {
    const size_t count = path.associated_values.size();
    if (count != 0 && count != series.size()) {
        // Thrown before anything is changed, so the array stays as it was.
        if (!series.empty()) throw SeriesCountsDiffer(size(), count, series.size());
        if (size() > 0) bare.assign(size(), 1);  // every path so far carries none
        series.assign(count, std::vector<double>(points.size(), std::numeric_limits<double>::quiet_NaN()));
    }
    points.insert(points.end(), path.points.begin(), path.points.end());
    offsets.push_back(static_cast<int64_t>(points.size()));
    if (count == 0 && !series.empty()) return append_bare(path.points.size());
    if (!bare.empty()) bare.push_back(0);
    for (size_t h = 0; h < series.size(); ++h)
        series[h].insert(series[h].end(), path.associated_values[h].begin(), path.associated_values[h].end());
}

// Copies path i of another array without building a record. `other` must not be this array, as a
// vector cannot insert a range of its own elements. The series counts must match even when path i
// itself carries none.
void PathArray::append(const PathArray& other, size_t i) {
    TRAJEX_CHECK(other.series.size() == series.size(), "append: series counts differ");
    const int64_t a = other.offsets[i], b = other.offsets[i + 1];
    points.insert(points.end(), other.points.begin() + a, other.points.begin() + b);
    offsets.push_back(static_cast<int64_t>(points.size()));
    if (!other.carries_series(i)) return append_bare(static_cast<size_t>(b - a));
    if (!bare.empty()) bare.push_back(0);
    for (size_t h = 0; h < series.size(); ++h)
        series[h].insert(series[h].end(), other.series[h].begin() + a, other.series[h].begin() + b);
}

// Brings the flags to their shortest form: no path bare drops the flags, all bare drops the
// columns as well, and a mixture keeps both.
void PathArray::settle() {
    if (bare.empty()) return;
    if (std::none_of(bare.begin(), bare.end(), [](uint8_t f) { return f; })) {
        bare.clear();
    } else if (std::all_of(bare.begin(), bare.end(), [](uint8_t f) { return f; })) {
        bare.clear();
        series.clear();
    }
}

namespace {

// Appends [first, last) to v, growing it by doubling with huge pages advised:
// a thread's buffer grows to the size of the whole result.
template <class V, class It>
void append_large(V& v, It first, It last) {
    const auto n = static_cast<size_t>(last - first);
    // Doubling keeps repeated appends cheap, and the second term covers a single large one: at
    // capacity 100 and size 90, adding 20 reserves 200, while adding 150 reserves 240.
    if (v.size() + n > v.capacity()) reserve_large(v, std::max(2 * v.capacity(), v.size() + n));
    v.insert(v.end(), first, last);
}

}  // namespace

StagedPaths::StagedPaths(size_t paths, size_t threads, size_t series_count, size_t expected_points)
    : slots_(paths), buffers_(std::max<size_t>(threads, 1)), series_count_(series_count) {
    // Each thread's share and a sixteenth over, so that an even split never
    // regrows a buffer.
    const size_t even = expected_points / buffers_.size();
    // For 1600 expected points on 4 threads this is 400 + 25 = 425. It is only a starting size,
    // since append_large grows a buffer that runs full.
    const size_t share = even + even / 16;
    for (auto& b : buffers_) {
        reserve_large(b.points, share);
        b.series.resize(series_count);
        for (auto& h : b.series) reserve_large(h, share);
    }
}

// Writes only the buffer of `thread` and the slot of path i, so threads with their own numbers and
// paths need no lock here. Series beyond series_count_ are dropped; a record with fewer, but not
// none, is an internal error.
void StagedPaths::put(size_t i, size_t thread, const Path2D& record) {
    const size_t count = std::min(record.associated_values.size(), series_count_);
    TRAJEX_CHECK(count == 0 || count == series_count_, "a result keeps only some of the series");
    Buffer& b = buffers_[thread];
    Slot& s = slots_[i];
    // Positions are kept as indices, not pointers, because a later append may move the buffer.
    s = {thread, b.points.size(), 0, record.points.size(), series_count_ > 0 && count == series_count_};
    append_large(b.points, record.points.begin(), record.points.end());
    if (!s.carries) return;
    // Bare paths add points but no series values, so the two positions drift apart: after a bare
    // path of 5 points, the next one starts at point 5 but at series value 0.
    s.series_start = b.series[0].size();
    for (size_t h = 0; h < series_count_; ++h) {
        const auto& v = record.associated_values[h];
        TRAJEX_CHECK(v.size() == s.count, "a result's series does not fit its points");
        append_large(b.series[h], v.begin(), v.end());
    }
}

// Call it after the last put: the offsets are running sums of the slot counts. The result has its
// final size but no path data until place has run for each path.
PathArray StagedPaths::lay_out() const {
    PathArray out(series_count_);
    out.offsets.reserve(slots_.size() + 1);
    if (series_count_) out.bare.resize(slots_.size());
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (series_count_) out.bare[i] = !slots_[i].carries;
        out.offsets.push_back(out.offsets.back() + static_cast<int64_t>(slots_[i].count));
    }
    // Done before the columns are sized, so that none is allocated when no path carries series.
    out.settle();
    const auto total = static_cast<size_t>(out.offsets.back());
    reserve_large(out.points, total);
    out.points.resize(total);
    for (auto& h : out.series) {
        reserve_large(h, total);
        h.resize(total);
    }
    return out;
}

// Reads the staged data and writes only the range of path i in `out`, so different paths can be
// placed at the same time.
void StagedPaths::place(PathArray& out, size_t i) const {
    const Slot& s = slots_[i];
    const Buffer& b = buffers_[s.thread];
    const auto a = static_cast<size_t>(out.offsets[i]);
    const Vec2* from = b.points.data() + s.start;
    std::copy(from, from + s.count, out.points.begin() + static_cast<ptrdiff_t>(a));
    // Loops over the columns of `out`, not series_count_, since settle may have removed them.
    for (size_t h = 0; h < out.series.size(); ++h) {
        double* slot = out.series[h].data() + a;
        if (s.carries)
            std::copy_n(b.series[h].data() + s.series_start, s.count, slot);
        else
            std::fill(slot, slot + s.count, std::numeric_limits<double>::quiet_NaN());
    }
}

// rooms[i] is the most points path i may get, and the offsets first mark the rooms: {4, 2, 3}
// gives {0, 4, 6, 9}. A path that is never put keeps count 0 and comes out empty.
PlannedPaths::PlannedPaths(std::span<const size_t> rooms, size_t series_count)
    : out_(series_count), counts_(rooms.size(), 0), carries_(rooms.size(), 0) {
    out_.offsets.resize(rooms.size() + 1);
    uint64_t total = 0;
    for (size_t i = 0; i < rooms.size(); ++i) {
        // Tested before adding, as an unsigned sum would wrap round to a small total.
        if (rooms[i] > UINT64_MAX - total) throw std::bad_alloc();
        total += rooms[i];
        out_.offsets[i + 1] = static_cast<int64_t>(total);
    }
    check_fits(total, sizeof(Vec2) + series_count * sizeof(double));
    reserve_large(out_.points, total);
    out_.points.resize(total);
    for (auto& h : out_.series) {
        reserve_large(h, total);
        h.resize(total);
    }
}

void PlannedPaths::put(size_t i, const Path2D& record) {
    const size_t n = record.points.size();
    const size_t count = std::min(record.associated_values.size(), series_count());
    TRAJEX_CHECK(count == 0 || count == series_count(), "a result keeps only some of the series");
    // Must come before the copy, which would otherwise run into the room of the next path.
    TRAJEX_CHECK(n <= out_.points_of(i), "a result outgrows its planned room");
    std::copy(record.points.begin(), record.points.end(), points_room(i));
    const bool carries = series_count() > 0 && count == series_count();
    for (size_t h = 0; carries && h < series_count(); ++h) {
        TRAJEX_CHECK(record.associated_values[h].size() == n, "a result's series does not fit its points");
        std::copy_n(record.associated_values[h].data(), n, series_room(i, h));
    }
    close(i, n, carries);
}

// Takes path i of `from` unchanged into the room with the same index, without going through a
// Path2D.
void PlannedPaths::put_as_is(size_t i, const PathArray& from) {
    const size_t n = from.points_of(i);
    TRAJEX_CHECK(n <= out_.points_of(i), "a result outgrows its planned room");
    const auto b = static_cast<ptrdiff_t>(from.offsets[i]);
    std::copy_n(from.points.begin() + b, n, points_room(i));
    const bool carries = series_count() > 0 && from.carries_series(i);
    TRAJEX_CHECK(!carries || from.series.size() == series_count(), "a result keeps only some of the series");
    for (size_t h = 0; carries && h < series_count(); ++h) std::copy_n(from.series[h].begin() + b, n, series_room(i, h));
    close(i, n, carries);
}

void PlannedPaths::close(size_t i, size_t n, bool carries) {
    TRAJEX_CHECK(n <= out_.points_of(i), "a result outgrows its planned room");
    // Only the n used entries need NaN; finish drops the rest of the room.
    if (!carries)
        for (size_t h = 0; h < series_count(); ++h) std::fill_n(series_room(i, h), n, std::numeric_limits<double>::quiet_NaN());
    counts_[i] = n;
    carries_[i] = carries;
}

// Moves each path left over the unused room before it. Rooms {4, 2, 3} holding 2, 2 and 1 points
// turn offsets {0, 4, 6, 9} into {0, 2, 4, 5}.
PathArray PlannedPaths::finish() {
    const size_t k = counts_.size();
    size_t to = 0;
    for (size_t i = 0; i < k; ++i) {
        const auto from = static_cast<size_t>(out_.offsets[i]);
        const size_t n = counts_[i];
        // Counts never exceed rooms, so `to` is at most `from` and a forward copy may overlap.
        // When they are equal the data is already in place, and std::copy_n does not allow a
        // target equal to its source.
        if (from != to) {
            std::copy_n(out_.points.begin() + static_cast<ptrdiff_t>(from), n,
                        out_.points.begin() + static_cast<ptrdiff_t>(to));
            for (auto& h : out_.series) std::copy_n(h.begin() + static_cast<ptrdiff_t>(from), n, h.begin() + static_cast<ptrdiff_t>(to));
        }
        // Overwritten only after the old start was read; the next round reads offsets[i + 1],
        // which is still the planned one.
        out_.offsets[i] = static_cast<int64_t>(to);
        to += n;
    }
    out_.offsets[k] = static_cast<int64_t>(to);
    out_.points.resize(to);
    for (auto& h : out_.series) h.resize(to);
    // Rooms mostly unused (short sub-paths, absent paths) are given back.
    if (to < out_.points.capacity() / 4 * 3) {
        out_.points.shrink_to_fit();
        for (auto& h : out_.series) h.shrink_to_fit();
    }
    if (!out_.series.empty()) out_.bare.assign(carries_.begin(), carries_.end());
    // carries_ and bare have opposite senses. Without series bare is empty and nothing is flipped.
    for (auto& f : out_.bare) f = !f;
    out_.settle();
    // The array is moved out of the member, so finish can be called only once.
    return std::move(out_);
}

// Accepts offsets that start at 0, never decrease and end at the point count; {0} with no points
// is a valid array of no paths. For 5 points, {0, 5, 3} fails as Decreasing at index 2 and {0, 3}
// as LastNotPointCount at index 1.
void check_offsets(std::span<const int64_t> offsets, size_t points) {
    using Rule = BadOffset::Rule;
    if (offsets.empty()) throw BadOffset(Rule::Empty, 0, 0, points);
    if (offsets[0] != 0) throw BadOffset(Rule::FirstNotZero, 0, offsets[0], points);
    for (size_t i = 1; i < offsets.size(); ++i) {
        // Checked against the point count as it goes, so a jump past the end
        // is named where it happens, not at the last offset.
        if (offsets[i] < offsets[i - 1]) throw BadOffset(Rule::Decreasing, i, offsets[i], points);
        // The cast keeps the value: the checks so far leave offsets[i] at 0 or more.
        if (static_cast<uint64_t>(offsets[i]) > points)
            throw BadOffset(Rule::BeyondPoints, i, offsets[i], points);
    }
    const size_t last = offsets.size() - 1;
    if (static_cast<uint64_t>(offsets[last]) != points)
        throw BadOffset(Rule::LastNotPointCount, last, offsets[last], points);
}

// Strides are in bytes and may be negative, as for a reversed view. The result carries no series.
PathArray from_rows(const char* base, size_t points, ptrdiff_t row_stride, ptrdiff_t column_stride,
                    std::span<const int64_t> offsets) {
    // Comes first, so bad offsets are refused before memory is reserved or a row is read.
    check_offsets(offsets, points);
    PathArray out;
    out.offsets.assign(offsets.begin(), offsets.end());
    reserve_large(out.points, points);
    if (packed_rows(base, row_stride, column_stride)) {
        const auto* first = reinterpret_cast<const Vec2*>(base);
        out.points.assign(first, first + points);  // one pass: no zeroing first
    } else {
        for (size_t j = 0; j < points; ++j) {
            const char* row = base + static_cast<ptrdiff_t>(j) * row_stride;
            Vec2 p;
            // memcpy, since strided rows need not be aligned for a double.
            std::memcpy(&p[0], row, sizeof(double));
            std::memcpy(&p[1], row + column_stride, sizeof(double));
            out.points.push_back(p);
        }
    }
    return out;
}

}  // namespace trajex
