// The cost model: how much core work a call is, and from how much on it runs
// without the interpreter lock. A call's work counts both the points it reads
// and the points it makes, so that a short path resampled into a long one is
// costed by its result.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trajex::py {

// Work is counted in units of roughly a nanosecond of core work, from the
// measured cost per point of each kind of operation:
//   work::scan     a pass over the points (lookups, first reads, copies of
//                  8 bytes)
//   work::point    per point of a resampling, sub-path, repair, Chaikin round
//                  or Frenet query
//   work::solve    per point of an elastic band or a circle fit
// Below the threshold a call keeps the interpreter lock: releasing and
// taking it back costs 70 to 150 ns without contention, so from about 4 us of
// work on that costs at most a few per cent, and other threads gain the rest.
namespace work {
constexpr size_t scan = 1;
constexpr size_t point = 16;
constexpr size_t solve = 1024;
}  // namespace work
#ifndef TRAJEX_UNLOCK_THRESHOLD
#define TRAJEX_UNLOCK_THRESHOLD 4096
#endif
constexpr size_t unlock_threshold = TRAJEX_UNLOCK_THRESHOLD;
// A block copy moves this many bytes per unit of work.
constexpr size_t copy_bytes_per_unit = 8;

// Work estimates that cannot wrap around.
constexpr size_t saturating_add(size_t a, uint64_t b) {
    return b > SIZE_MAX - a ? SIZE_MAX : a + static_cast<size_t>(b);
}
constexpr size_t saturating_mul(size_t a, size_t b) {
    return a && b > SIZE_MAX / a ? SIZE_MAX : a * b;
}
constexpr size_t saturating_shift(size_t a, uint64_t rounds) {
    for (; rounds && a && a <= SIZE_MAX / 2; --rounds) a *= 2;
    return rounds && a ? SIZE_MAX : a;
}

// unit per point of the path (any record with size()).
constexpr auto work_per_point(size_t unit) {
    return [unit](const auto& path, const auto&...) { return saturating_mul(path.size(), unit); };
}

// Nothing worth releasing the lock for.
constexpr auto no_work = [](const auto&...) -> size_t { return 0; };

}  // namespace trajex::py
