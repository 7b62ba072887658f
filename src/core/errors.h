// Errors the core reports to its caller.
//
// The core never sees Python and formats no messages for it. A failure the
// caller caused is a typed error carrying the values involved; the binding
// turns each into a Python exception and its message in one place, printing
// numbers the way Python prints them:
//   Refusal (ValueError in Python)
//     BadSamplingDistance      sampling distance not positive and finite
//     LengthNotFinite          resampling a path whose length is NaN or infinite
//     EndBeforeStart           a point range whose end is before its start
//     CoordinateCountsDiffer   x and y of different lengths
//     PointNotFinite           a path point with a NaN or infinite coordinate
//     SegmentTooLong           a segment whose squared length overflows
//     NoDistinctPoints         a path without two distinct points
//   OutOfRange (IndexError)
//     EndPastPath              a point range ending after the last point
//   SeriesLengthMismatch (TypeError)
//                              a value series without one value per point
//   std::bad_alloc, std::length_error -> MemoryError
//   InternalError -> the module's internal-error exception (a violated
//                    precondition: a bug, never the caller's input)
// what() of each gives a short English description for C++ callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace trajex {

struct Refusal : std::exception {};
struct OutOfRange : std::exception {};

struct BadSamplingDistance : Refusal {
    explicit BadSamplingDistance(double value) : value(value) {}
    const char* what() const noexcept override { return "sampling distance not positive and finite"; }
    double value;
};

struct LengthNotFinite : Refusal {
    const char* what() const noexcept override { return "path length not finite"; }
};

struct EndBeforeStart : Refusal {
    EndBeforeStart(uint64_t start, uint64_t end) : start(start), end(end) {}
    const char* what() const noexcept override { return "end before start"; }
    uint64_t start, end;
};

struct CoordinateCountsDiffer : Refusal {
    CoordinateCountsDiffer(size_t x, size_t y) : x(x), y(y) {}
    const char* what() const noexcept override { return "x and y differ in length"; }
    size_t x, y;
};

struct PointNotFinite : Refusal {
    explicit PointNotFinite(size_t point) : point(point) {}
    const char* what() const noexcept override { return "path point not finite"; }
    size_t point;
};

struct SegmentTooLong : Refusal {
    explicit SegmentTooLong(size_t segment) : segment(segment) {}
    const char* what() const noexcept override { return "squared segment length overflows"; }
    size_t segment;
};

struct NoDistinctPoints : Refusal {
    const char* what() const noexcept override { return "path without two distinct points"; }
};

struct EndPastPath : OutOfRange {
    EndPastPath(uint64_t end, size_t points) : end(end), points(points) {}
    const char* what() const noexcept override { return "end past the last point"; }
    uint64_t end;
    size_t points;
};

struct SeriesLengthMismatch : std::exception {
    SeriesLengthMismatch(size_t length, size_t expected) : length(length), expected(expected) {}
    const char* what() const noexcept override { return "series length differs from point count"; }
    size_t length, expected;
};

struct InternalError : std::runtime_error {
    InternalError(const std::string& message, const char* file, int line)
        : std::runtime_error(message), file(file), line(line) {}
    const char* file;
    int line;
};

}  // namespace trajex

// Checks an internal precondition; a failure is a bug in the library.
#define TRAJEX_CHECK(cond, message)                                           \
    do {                                                                      \
        if (!(cond)) throw ::trajex::InternalError((message), __FILE__, __LINE__); \
    } while (0)
