// Borrowing a Path2D object, and running core work without the interpreter
// lock while the borrow is held.
//
// One atomic word per object holds the whole borrow state, so a single load
// sees it consistently, with or without an interpreter lock:
//   shared     borrows held by calls that read the path (methods, properties)
//   exclusive  the one borrow of add_associated_values
//   detached   shared borrows whose call is now running core work without the
//              interpreter lock (a subset of shared)
//   waiters    exclusive requests waiting for detached readers to finish
//
// Refusals are exactly those of a design that holds the lock throughout:
//   shared while exclusive is held      RuntimeError "Already mutably borrowed"
//   exclusive while another borrow is held, unless every held borrow is
//   detached                            RuntimeError "Already borrowed"
// A detached reader only runs core code, which no lock-holding design could
// have interleaved with anything, so an exclusive request that meets nothing
// but detached readers waits for them (with the lock released) instead of
// failing. A callback into the same path during argument conversion still
// meets an attached borrow and is refused as before.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <utility>

#include "core/path/path.h"
#include "python/kit/cost.h"

namespace trajex::py {

class BorrowState {
public:
    // False with the Python error set when refused.
    bool acquire_shared() {
        bool refused = false;
        change([&](uint64_t s) {
            refused = (s & exclusive_bit) || shared(s) == field_mask;
            return refused ? s : s + shared_one;
        });
        return !refused || refuse_shared();
    }
    bool acquire_exclusive();
    void release_shared() { release(shared_one); }
    void release_exclusive() { release(exclusive_bit); }
    void detach() { add(detached_one); }
    void attach() { release(detached_one); }

private:
    static constexpr uint64_t field_bits = 21;
    static constexpr uint64_t field_mask = (uint64_t{1} << field_bits) - 1;
    static constexpr uint64_t shared_one = 1;
    static constexpr uint64_t detached_one = uint64_t{1} << field_bits;
    static constexpr uint64_t waiter_one = uint64_t{1} << (2 * field_bits);
    static constexpr uint64_t exclusive_bit = uint64_t{1} << 63;

    bool refuse_shared();  // sets the error, returns false

    static uint64_t shared(uint64_t s) { return s & field_mask; }
    static uint64_t detached(uint64_t s) { return (s >> field_bits) & field_mask; }
    static uint64_t waiters(uint64_t s) { return (s >> (2 * field_bits)) & field_mask; }

    // Replaces the state s by next(s) and returns s. With an interpreter
    // lock, every change happens while holding it, which orders them: a plain
    // store does, and the atomic only lets a waiter without the lock read the
    // word. Without one, a compare-and-swap loop (which the ThreadSanitizer
    // build also uses, so that the loop is run and checked).
    template <class Next>
    uint64_t change(Next next) {
#if defined(Py_GIL_DISABLED) || defined(TRAJEX_ATOMIC_BORROW)
        uint64_t s = state_.load(std::memory_order_acquire);
        while (!state_.compare_exchange_weak(s, next(s), std::memory_order_acq_rel,
                                             std::memory_order_acquire)) {
        }
        return s;
#else
        const uint64_t s = state_.load(std::memory_order_relaxed);
        state_.store(next(s), std::memory_order_relaxed);
        return s;
#endif
    }
    uint64_t add(uint64_t amount) {
        return change([amount](uint64_t s) { return s + amount; });
    }
    void release(uint64_t amount) {
        const uint64_t before = change([amount](uint64_t s) { return s - amount; });
        if (waiters(before)) state_.notify_all();
    }

    std::atomic<uint64_t> state_{0};
};

// Runs body() without the interpreter lock when work is at least the threshold.
// The body must not touch Python. Its C++ exception is rethrown after the lock
// is back, for the one exception boundary to translate.
template <class Body>
auto run_unlocked(size_t work, Body&& body) -> decltype(body()) {
    if (work < unlock_threshold) return body();
    std::optional<decltype(body())> result;
    std::exception_ptr error;
    Py_BEGIN_ALLOW_THREADS
    try {
        result.emplace(body());
    } catch (const std::exception&) {  // no catch-all: see guarded() in exceptions.h
        error = std::current_exception();
    }
    Py_END_ALLOW_THREADS
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

struct BorrowModes {
    enum Mode { Shared, Exclusive };
};

// A held borrow of a record, a path or an array of paths (RAII): shared or
// exclusive, released at the end of the scope.
template <class Record>
class BorrowOf : public BorrowModes {
public:
    BorrowOf(BorrowState& state, Record& record, Mode mode)
        : state_(state),
          record_(record),
          mode_(mode),
          held_(mode == Shared ? state.acquire_shared() : state.acquire_exclusive()) {}
    ~BorrowOf() {
        if (!held_) return;
        if (mode_ == Shared)
            state_.release_shared();
        else
            state_.release_exclusive();
    }
    BorrowOf(const BorrowOf&) = delete;
    BorrowOf& operator=(const BorrowOf&) = delete;
    explicit operator bool() const { return held_; }
    Record& record() { return record_; }
    BorrowState& state() { return state_; }

    // body() without the interpreter lock when its work reaches the
    // threshold; the borrow counts as detached meanwhile. (Runs over many
    // paths release it on their workers instead: path_array_run.h.)
    template <class Body>
    auto unlocked(size_t work, Body&& body) -> decltype(body()) {
        if (work < unlock_threshold) return body();
        state_.detach();
        struct Attach {
            BorrowState& state;
            ~Attach() { state.attach(); }
        } attach{state_};
        return run_unlocked(work, std::forward<Body>(body));
    }
    // The same for count items of unit_cost each.
    template <class Body>
    auto unlocked(size_t count, size_t unit_cost, Body&& body) -> decltype(body()) {
        return unlocked(saturating_mul(count, unit_cost), std::forward<Body>(body));
    }

private:
    BorrowState& state_;
    Record& record_;
    Mode mode_;
    bool held_;
};

using Borrow = BorrowOf<Path2D>;

}  // namespace trajex::py
