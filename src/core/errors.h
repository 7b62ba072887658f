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
//     BufferSizeWrong          a pickled buffer whose size does not fit
//   SeriesLengthMismatch (TypeError)
//                              a value series without one value per point
//   std::bad_alloc, std::length_error -> MemoryError
//   InternalError -> the module's internal-error exception (a violated
//                    precondition: a bug, never the caller's input)
// what() of each gives a short English description for C++ callers.
//
// The typed errors are a closed set, the list Refusals below: a typed error
// can only be made when it is listed (Listed checks while compiling), and the
// binding words every listed one, so a refusal without a message does not
// compile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace trajex {

struct Refusal : std::exception {};
struct OutOfRange : std::exception {};

template <class... E>
struct TypeList {};

struct BadSamplingDistance;
struct LengthNotFinite;
struct EndBeforeStart;
struct CoordinateCountsDiffer;
struct PointNotFinite;
struct SegmentTooLong;
struct NoDistinctPoints;
struct BufferSizeWrong;
struct EndPastPath;
struct SeriesLengthMismatch;

using Refusals = TypeList<BadSamplingDistance, LengthNotFinite, EndBeforeStart, CoordinateCountsDiffer,
                          PointNotFinite, SegmentTooLong, NoDistinctPoints, BufferSizeWrong,
                          EndPastPath, SeriesLengthMismatch>;

template <class E, class... L>
constexpr bool listed(TypeList<L...>) {
    return (std::is_same_v<E, L> || ...);
}

// The base of every typed error, of the Python kind Kind.
template <class Self, class Kind = Refusal>
struct Listed : Kind {
    Listed() { static_assert(listed<Self>(Refusals{}), "a typed error must be listed in Refusals"); }
};

struct BadSamplingDistance : Listed<BadSamplingDistance> {
    explicit BadSamplingDistance(double value) : value(value) {}
    const char* what() const noexcept override { return "sampling distance not positive and finite"; }
    double value;
};

struct LengthNotFinite : Listed<LengthNotFinite> {
    const char* what() const noexcept override { return "path length not finite"; }
};

struct EndBeforeStart : Listed<EndBeforeStart> {
    EndBeforeStart(uint64_t start, uint64_t end) : start(start), end(end) {}
    const char* what() const noexcept override { return "end before start"; }
    uint64_t start, end;
};

struct CoordinateCountsDiffer : Listed<CoordinateCountsDiffer> {
    CoordinateCountsDiffer(size_t x, size_t y) : x(x), y(y) {}
    const char* what() const noexcept override { return "x and y differ in length"; }
    size_t x, y;
};

struct PointNotFinite : Listed<PointNotFinite> {
    explicit PointNotFinite(size_t point) : point(point) {}
    const char* what() const noexcept override { return "path point not finite"; }
    size_t point;
};

struct SegmentTooLong : Listed<SegmentTooLong> {
    explicit SegmentTooLong(size_t segment) : segment(segment) {}
    const char* what() const noexcept override { return "squared segment length overflows"; }
    size_t segment;
};

struct NoDistinctPoints : Listed<NoDistinctPoints> {
    const char* what() const noexcept override { return "path without two distinct points"; }
};

// A buffer whose size does not fit: `expected` bytes for `points` points, or
// (partial_points) the point buffer itself not a whole number of pairs. An
// expected size of 0 alone does not tell the two apart: with no points, every
// other buffer is expected empty. The kind is a flag, not the name's address:
// equal literals need not share one address across translation units.
struct BufferSizeWrong : Listed<BufferSizeWrong> {
    BufferSizeWrong(const char* buffer, size_t bytes, size_t expected, size_t points)
        : buffer(buffer), bytes(bytes), expected(expected), points(points) {}
    static BufferSizeWrong partial_points(size_t bytes) {
        BufferSizeWrong e("points", bytes, 0, bytes / 16);
        e.partial = true;
        return e;
    }
    const char* what() const noexcept override { return "buffer size does not fit the points"; }
    bool partial_pair() const { return partial; }
    const char* buffer;
    size_t bytes, expected, points;
    bool partial = false;
};

struct EndPastPath : Listed<EndPastPath, OutOfRange> {
    EndPastPath(uint64_t end, size_t points) : end(end), points(points) {}
    const char* what() const noexcept override { return "end past the last point"; }
    uint64_t end;
    size_t points;
};

struct SeriesLengthMismatch : Listed<SeriesLengthMismatch, std::exception> {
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
