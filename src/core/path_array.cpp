/*
 * Lays many paths' points end to end as running offsets, and checks offsets or series counts by
 * throwing at the first mismatch, so a normal return means the whole input fits.
 */
#include "core/path_array.h"

namespace trajex {

size_t PathArray::total_points() const {
    size_t n = 0;
    for (const auto& p : paths) n += p.size();
    return n;
}

std::vector<int64_t> PathArray::offsets() const {
    std::vector<int64_t> out;
    out.reserve(paths.size() + 1);
    int64_t at = 0;
    out.push_back(0);
    // Paths of 3, 0 and 2 points give 0, 3, 3, 5: an empty path repeats an offset.
    for (const auto& p : paths) out.push_back(at += static_cast<int64_t>(p.size()));
    return out;
}

void check_offsets(std::span<const int64_t> offsets, size_t points) {
    using Rule = BadOffset::Rule;
    if (offsets.empty()) throw BadOffset(Rule::Empty, 0, 0, points);
    if (offsets[0] != 0) throw BadOffset(Rule::FirstNotZero, 0, offsets[0], points);
    for (size_t i = 1; i < offsets.size(); ++i) {
        // Checked against the point count as it goes, so a jump past the end
        // is named where it happens, not at the last offset.
        if (offsets[i] < offsets[i - 1]) throw BadOffset(Rule::Decreasing, i, offsets[i], points);
        // The cast cannot wrap: offsets start at 0 and have not decreased so far, so this one is
        // not negative.
        if (static_cast<uint64_t>(offsets[i]) > points)
            throw BadOffset(Rule::BeyondPoints, i, offsets[i], points);
    }
    const size_t last = offsets.size() - 1;
    // A lone offset of 0 skips the loop and passes here only when there are no points.
    if (static_cast<uint64_t>(offsets[last]) != points)
        throw BadOffset(Rule::LastNotPointCount, last, offsets[last], points);
}

void check_series_counts(const std::vector<Path2D>& paths) {
    if (paths.empty()) return;
    const size_t expected = paths[0].associated_values.size();
    for (size_t i = 1; i < paths.size(); ++i)
        if (paths[i].associated_values.size() != expected)
            throw SeriesCountsDiffer(i, paths[i].associated_values.size(), expected);
}

}  // namespace trajex
