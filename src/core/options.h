// Option values that select how resampling and smoothing work.
#pragma once

#include <cstdint>

namespace trajex {

enum class InterpolationMethod : int { Cubic = 0, Linear = 1 };

enum class ElasticBandMethod : int { SquareBounds = 0, OrthogonalBounds = 1 };

// What an optional parameter of the public operations is when left out. The
// binding's parameter tables and the option values read these, nothing else.
namespace defaults {
inline constexpr double max_rmse = 0.15;
inline constexpr double epsilon = 0.01;
inline constexpr double sus_angle = 2.8;
inline constexpr bool drop_last = true;
inline constexpr InterpolationMethod interpolation = InterpolationMethod::Linear;
inline constexpr ElasticBandMethod elastic_band = ElasticBandMethod::OrthogonalBounds;
}  // namespace defaults

// A tagged value: ByNumberPoints uses number_points; BySamplingDistance uses
// sampling_distance and drop_last.
struct ResamplingMethod {
    enum class Tag : int { ByNumberPoints = 0, BySamplingDistance = 1 };
    Tag tag = Tag::ByNumberPoints;
    uint64_t number_points = 0;
    double sampling_distance = 0.0;
    bool drop_last = defaults::drop_last;

    static ResamplingMethod by_number_points(uint64_t n) {
        ResamplingMethod m;
        m.tag = Tag::ByNumberPoints;
        m.number_points = n;
        return m;
    }
    static ResamplingMethod by_sampling_distance(double d, bool drop_last) {
        ResamplingMethod m;
        m.tag = Tag::BySamplingDistance;
        m.sampling_distance = d;
        m.drop_last = drop_last;
        return m;
    }
    bool operator==(const ResamplingMethod& o) const {
        if (tag != o.tag) return false;
        if (tag == Tag::ByNumberPoints) return number_points == o.number_points;
        return sampling_distance == o.sampling_distance && drop_last == o.drop_last;
    }
};

}  // namespace trajex
