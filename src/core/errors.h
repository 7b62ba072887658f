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
//     TooFewPoints             a path with fewer points than an operation needs
//     RepeatedPoint            consecutive points that coincide where a turn is measured
//     ValuesCountWrong         an argument's array without one value per point
//     ValueNotAllowed          an argument's value (or its value at an index) out of range
//     CorridorEmpty            a corridor width below the margin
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
struct TooFewPoints;
struct RepeatedPoint;
struct ValuesCountWrong;
struct ValueNotAllowed;
struct CorridorEmpty;
struct BufferSizeWrong;
struct EndPastPath;
struct SeriesLengthMismatch;

using Refusals = TypeList<BadSamplingDistance, LengthNotFinite, EndBeforeStart, CoordinateCountsDiffer,
                          PointNotFinite, SegmentTooLong, NoDistinctPoints, BufferSizeWrong,
                          EndPastPath, SeriesLengthMismatch, TooFewPoints, RepeatedPoint,
                          ValuesCountWrong, ValueNotAllowed, CorridorEmpty>;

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

struct TooFewPoints : Listed<TooFewPoints> {
    TooFewPoints(size_t points, size_t needed) : points(points), needed(needed) {}
    const char* what() const noexcept override { return "too few path points"; }
    size_t points, needed;
};

struct RepeatedPoint : Listed<RepeatedPoint> {
    explicit RepeatedPoint(size_t point) : point(point) {}
    const char* what() const noexcept override { return "consecutive path points coincide"; }
    size_t point;  // the second of the two
};

// `argument` names the caller's parameter (a string literal).
struct ValuesCountWrong : Listed<ValuesCountWrong> {
    ValuesCountWrong(const char* argument, size_t length, size_t expected)
        : argument(argument), length(length), expected(expected) {}
    const char* what() const noexcept override { return "argument without one value per point"; }
    const char* argument;
    size_t length, expected;
};

// A value outside what `argument` allows: `rule` says what it allows. For an
// array, `index` is the first bad entry; a scalar has has_index false.
struct ValueNotAllowed : Listed<ValueNotAllowed> {
    enum class Rule { FiniteNotNegative, PositiveFinite, PositiveNotNan, AtLeastOne, NotNan };
    ValueNotAllowed(const char* argument, double value, Rule rule)
        : argument(argument), value(value), rule(rule) {}
    ValueNotAllowed(const char* argument, size_t index, double value, Rule rule)
        : argument(argument), index(index), has_index(true), value(value), rule(rule) {}
    const char* what() const noexcept override { return "argument value not allowed"; }
    const char* argument;
    size_t index = 0;
    bool has_index = false;
    double value;
    Rule rule;
};

// The corridor at `point` is narrower on one side (`argument`, the widths of
// that side) than the margin the line keeps from its edges.
struct CorridorEmpty : Listed<CorridorEmpty> {
    CorridorEmpty(const char* argument, size_t point, double width, double margin)
        : argument(argument), point(point), width(width), margin(margin) {}
    const char* what() const noexcept override { return "corridor narrower than the margin"; }
    const char* argument;
    size_t point;
    double width, margin;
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
