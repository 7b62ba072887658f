// Running one core operation over every path of a path array
// (path_array_run.cpp).
//
//   WorkerCount       the `workers` keyword: an int of at least 1 (an int
//                     below 1 is a ValueError naming it, a non-int the usual
//                     TypeError); too large ones count as the most threads.
//   workers_argument  None is default_worker_count(), else the count.
//   default_worker_count()
//                     default_workers(), after warning once (RuntimeWarning)
//                     when TRAJEX_NUM_WORKERS is set to something unusable;
//                     false with the error set when the warning is an error.
//   for_each_path     runs body(i, w) for every path: with the interpreter lock
//                     when the work is small, else on worker threads without
//                     it, the calling thread checking for signals meanwhile.
//                     False with the Python error set: a signal handler's
//                     exception (KeyboardInterrupt), or the error of the
//                     lowest failing path, as the lone path would raise it,
//                     its message prefixed with "path {i}: ".
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>

#include "core/fleet/path_array.h"
#include "python/kit/borrow.h"

namespace trajex::py {

struct WorkerCount {
    uint64_t count = 1;
};
bool convert(PyObject* obj, WorkerCount& out);
bool workers_argument(const std::optional<WorkerCount>& requested, size_t& out);
bool default_worker_count(size_t& out);

// sizes[i]: the points of path i's work; unit_cost: work per point
// (cost.h's units). borrow (may be null) counts as detached meanwhile.
// body(i, w): path i on the thread numbered w < min(workers, sizes.size()).
using PathBody = std::function<void(size_t, size_t)>;
bool run_paths(std::span<const size_t> sizes, BorrowState* borrow, size_t workers, size_t unit_cost,
               const PathBody& body);
bool for_each_path(const PathArray& array, BorrowState& borrow, size_t workers, size_t unit_cost,
                   const PathBody& body);

// Raises the C++ exception `error` of path `index` (null: the Python error
// already set) with its message prefixed.
void raise_path_error(size_t index, const std::exception_ptr& error);

}  // namespace trajex::py
