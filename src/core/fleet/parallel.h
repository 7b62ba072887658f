// Running one body per path on several threads, for the path array.
//
//   default_workers()      the cores this process may run on (its CPU affinity
//                          mask), or TRAJEX_NUM_WORKERS when that is set to a
//                          positive integer; at least 1.
//   run_per_path(sizes, workers, body, poll)
//                          calls body(i, w) once for every i < sizes.size(),
//                          w < workers naming the thread (for its scratch), on
//                          `workers` threads: the calling thread and
//                          workers - 1 std::threads that the call starts and
//                          joins (no pool outlives the call, so a fork
//                          finds none). The paths are handed out largest
//                          first, in chunks of similar work, through one
//                          atomic counter, so a few long paths do not leave
//                          the other threads idle at the end.
//                          poll() is called on the calling thread only, about
//                          every poll_interval, between paths; when it
//                          returns true the run stops: no further body starts
//                          and run_per_path throws Cancelled after the running
//                          ones end.
//                          When body(i) throws, paths after i are skipped and
//                          those before it still run, so the error that
//                          propagates (as PathFailed) is the one of the
//                          lowest failing index whatever the thread count.
// No body may touch Python; bodies of different paths run concurrently.
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <span>

namespace trajex {

// The name of the environment variable that sets the default worker count.
inline constexpr const char* workers_variable = "TRAJEX_NUM_WORKERS";

size_t default_workers();
// The text of the variable when it is set but is not a positive integer
// (default_workers() then counts the cores), else nullptr.
const char* unusable_workers_setting();

inline constexpr std::chrono::milliseconds poll_interval{50};

struct Cancelled : std::exception {
    const char* what() const noexcept override { return "run cancelled"; }
};

// The first failure of a run: the index of the path and what it threw.
struct PathFailed : std::exception {
    PathFailed(size_t index, const std::exception_ptr& thrown) : index(index) { error = thrown; }
    const char* what() const noexcept override { return "a path's operation failed"; }
    size_t index;
    std::exception_ptr error;
};

// sizes[i]: the work of path i, in any unit (points will do).
void run_per_path(std::span<const size_t> sizes, size_t workers,
                  const std::function<void(size_t, size_t)>& body, const std::function<bool()>& poll);

}  // namespace trajex
