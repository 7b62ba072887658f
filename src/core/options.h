// Option values that select how resampling and smoothing work.
#pragma once

#include <cstdint>

namespace trajex {

enum class InterpolationMethod : int { Cubic = 0, Linear = 1 };

enum class ElasticBandMethod : int { SquareBounds = 0, OrthogonalBounds = 1 };

// A tagged value: ByNumberPoints uses number_points; BySamplingDistance uses
// sampling_distance and drop_last.
struct ResamplingMethod {
    enum class Tag : int { ByNumberPoints = 0, BySamplingDistance = 1 };
    Tag tag = Tag::ByNumberPoints;
    uint64_t number_points = 0;
    double sampling_distance = 0.0;
    bool drop_last = true;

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
