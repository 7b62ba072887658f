#include "python/borrow.h"

namespace trajex::py {

bool BorrowState::acquire_shared() {
    uint64_t s = state_.load(std::memory_order_acquire);
    for (;;) {
        if (s & exclusive_bit) {
            PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
            return false;
        }
        if (shared(s) == field_mask) {
            // Only nested callbacks could pile up this many borrows.
            PyErr_SetString(PyExc_RecursionError, "too many nested borrows of one Path2D");
            return false;
        }
        if (state_.compare_exchange_weak(s, s + shared_one, std::memory_order_acq_rel,
                                         std::memory_order_acquire))
            return true;
    }
}

bool BorrowState::acquire_exclusive() {
    uint64_t s = state_.load(std::memory_order_acquire);
    for (;;) {
        if (!(s & exclusive_bit) && shared(s) == 0) {
            if (state_.compare_exchange_weak(s, s | exclusive_bit, std::memory_order_acq_rel,
                                             std::memory_order_acquire))
                return true;
            continue;
        }
        // A borrow that still runs with the lock (its call converts arguments or
        // builds a result, and may run Python code) refuses us, as it always did.
        if ((s & exclusive_bit) || shared(s) != detached(s)) {
            PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
            return false;
        }
        // Only readers running core work: wait for the state to change.
        const uint64_t waiting = s + waiter_one;
        if (!state_.compare_exchange_weak(s, waiting, std::memory_order_acq_rel,
                                          std::memory_order_acquire))
            continue;
        Py_BEGIN_ALLOW_THREADS
        state_.wait(waiting, std::memory_order_acquire);
        Py_END_ALLOW_THREADS
        s = state_.fetch_sub(waiter_one, std::memory_order_acq_rel) - waiter_one;
    }
}

}  // namespace trajex::py
