#include "core/ops/resample.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <cstdint>
#include <stdexcept>

#include "core/errors.h"
#include "core/numeric/memory.h"
#include "core/numeric/spline.h"
#include "core/path/derived.h"

namespace trajex {

namespace {

void linspace(int64_t start, uint64_t count, double end, double* out) {
    TRAJEX_CHECK(count > 0, "linspace needs at least one value");
    const double first = static_cast<double>(start);
    const double step = count >= 2 ? (end - first) / (static_cast<double>(count) - 1.0) : 0.0;
    out[0] = first;
    out[count - 1] = end;  // with one value this replaces `start`
    for (uint64_t i = 1; i + 1 < count; ++i) out[i] = static_cast<double>(i) * step + out[0];
}

// From here on floor(L / d) + 1 has no uint64 value: no list of positions
// that long can exist.
constexpr double count_limit = 18446744073709551616.0;  // 2^64

// Where the resampled points go: count positions linspace(0, count, end),
// then the length itself when `append_length`.
struct Positions {
    uint64_t count;
    double end;
    bool append_length;
    uint64_t total() const { return count + (append_length ? 1 : 0); }
};

// Works out the positions from the method alone, before anything is
// allocated, so an impossible count fails without first filling gigabytes.
Positions plan(const ResamplingMethod& method, double length, double epsilon) {
    if (method.tag != ResamplingMethod::Tag::BySamplingDistance)
        return {method.number_points, length, false};
    const double d = method.sampling_distance;
    const double k = std::floor(length / d);
    if (k >= count_limit) throw std::length_error("too many resampling positions");
    const double end = d * k;
    return {static_cast<uint64_t>(k) + 1, end, !method.drop_last && std::fabs(end - length) > epsilon};
}

// An empty record with room for `total` points in every field and series.
Path2D reserved(uint64_t total, size_t series) {
    Path2D result;
    result.points.reserve(total);
    result.x.reserve(total);
    result.y.reserve(total);
    result.associated_values.resize(series);
    for (auto& values : result.associated_values) values.reserve(total);
    return result;
}

// A sampling distance that is not positive and finite.
bool bad_distance(const ResamplingMethod& method) {
    const double d = method.sampling_distance;
    return method.tag == ResamplingMethod::Tag::BySamplingDistance && !(d > 0 && std::isfinite(d));
}

// The positions of a path of two or more points; throws for a bad method or
// length.
Positions checked_plan(const Path2D& path, const ResamplingMethod& method, double epsilon) {
    if (bad_distance(method)) throw BadSamplingDistance(method.sampling_distance);
    const double length = path_length_per_point(path).back();
    if (!std::isfinite(length)) throw LengthNotFinite();
    return plan(method, length, epsilon);
}

void fill_positions(const Positions& where, double length, std::vector<double>& positions) {
    positions.resize(where.total());
    linspace(0, where.count, where.end, positions.data());
    if (where.append_length) positions[where.count] = length;
}

}  // namespace

std::optional<uint64_t> resampled_count(size_t n, double length, const ResamplingMethod& method, double epsilon) {
    if (n < 2) return n;
    if (bad_distance(method) || !std::isfinite(length)) return std::nullopt;
    try {
        return plan(method, length, epsilon).total();
    } catch (const std::length_error&) {
        return std::nullopt;
    }
}

uint64_t resample_into(const Path2D& path, const ResamplingMethod& method, InterpolationMethod kind,
                       double epsilon, Vec2* out, double* const* series_out, ResampleScratch& scratch) {
    const size_t series = path.associated_values.size();
    if (path.size() < 2) {
        std::copy(path.points.begin(), path.points.end(), out);
        for (size_t h = 0; h < series; ++h)
            std::copy(path.associated_values[h].begin(), path.associated_values[h].end(), series_out[h]);
        return path.size();
    }
    const Positions where = checked_plan(path, method, epsilon);
    const uint64_t total = where.total();
    if (total == 0) return 0;
    const std::vector<double>& s = path_length_per_point(path);
    fill_positions(where, s.back(), scratch.positions);
    const auto interpolate = [&](const std::vector<double>& values, std::span<double> to) {
        evaluate_all(make_spline(s, values, kind), scratch.positions, to, 0.0);
    };
    scratch.x.resize(total);
    scratch.y.resize(total);
    interpolate(path.x, scratch.x);
    interpolate(path.y, scratch.y);
    for (size_t i = 0; i < total; ++i) out[i] = {scratch.x[i], scratch.y[i]};
    for (size_t h = 0; h < series; ++h) interpolate(path.associated_values[h], {series_out[h], total});
    return total;
}

Path2D resampled_path(const Path2D& path, const ResamplingMethod& method, InterpolationMethod kind,
                      double epsilon) {
    if (path.size() < 2) return path;

    // Every output is reserved before any is written.
    const Positions where = checked_plan(path, method, epsilon);
    const std::vector<double>& s = path_length_per_point(path);
    const double length = s.back();
    const uint64_t total = where.total();
    // Per point: the point, its x and y, one value per series and its position.
    check_fits(total, sizeof(Vec2) + (3 + path.associated_values.size()) * sizeof(double));

    Path2D result = reserved(total, path.associated_values.size());
    std::vector<double> positions;
    positions.reserve(total);
    if (total == 0) return result;  // no positions: an empty path, every series empty

    fill_positions(where, length, positions);

    const auto interpolate = [&](const std::vector<double>& values, std::vector<double>& out) {
        const Spline spline = make_spline(s, values, kind);
        out.resize(total);
        evaluate_all(spline, positions, out, 0.0);
    };
    interpolate(path.x, result.x);
    interpolate(path.y, result.y);
    result.points.resize(total);
    for (size_t i = 0; i < total; ++i) result.points[i] = {result.x[i], result.y[i]};
    for (size_t h = 0; h < path.associated_values.size(); ++h)
        interpolate(path.associated_values[h], result.associated_values[h]);
    return result;
}

}  // namespace trajex
