#include "python/kit/borrow.h"

namespace trajex::py {

bool BorrowState::refuse_shared() {
    if (state_.load(std::memory_order_acquire) & exclusive_bit)
        PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
    else  // only nested callbacks could pile up this many borrows
        PyErr_SetString(PyExc_RecursionError, "too many nested borrows of one Path2D");
    return false;
}

bool BorrowState::acquire_exclusive() {
    for (;;) {
        enum { taken, refused, wait } outcome = refused;
        const uint64_t before = change([&](uint64_t s) {
            if (!(s & exclusive_bit) && shared(s) == 0) {
                outcome = taken;
                return s | exclusive_bit;
            }
            // A borrow that still runs with the lock (its call converts
            // arguments or builds a result, and may run Python code) refuses
            // us, as it always did. Only readers running core work: wait.
            const bool detached_only = !(s & exclusive_bit) && shared(s) == detached(s);
            outcome = detached_only ? wait : refused;
            return detached_only ? s + waiter_one : s;
        });
        if (outcome == taken) return true;
        if (outcome == refused) {
            PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
            return false;
        }
        const uint64_t waiting = before + waiter_one;
        Py_BEGIN_ALLOW_THREADS
        state_.wait(waiting, std::memory_order_acquire);
        Py_END_ALLOW_THREADS
        change([](uint64_t s) { return s - waiter_one; });
    }
}

}  // namespace trajex::py
