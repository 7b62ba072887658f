// A value that is computed at most once per owner and then only read.
//
//   get()        the published value, or nullptr while there is none.
//   publish(v)   publishes v unless a value is already there; returns the
//                value that is published afterwards (v, or the earlier one).
//   get_or_compute(make)
//                get(), else publish(make()).
//
// Safe without any outside lock: several threads may fill the same cell at
// once. Each computes its own candidate (from data that no thread changes
// while the cell's owner is shared), and one compare-and-swap decides which
// one is kept; the others are dropped. The computations are deterministic, so
// every candidate is the same value and readers cannot tell who won. Nobody
// waits for anybody, so a thread that holds the interpreter lock never blocks
// on one that does not.
//
// Copying copies the published value (or none); moving steals it.
#pragma once

#include <atomic>
#include <memory>
#include <utility>

namespace trajex {

template <class T>
class Once {
public:
    Once() = default;
    Once(const Once& other) : value_(other.clone()) {}
    Once(Once&& other) noexcept : value_(other.value_.exchange(nullptr, std::memory_order_acq_rel)) {}
    Once& operator=(const Once& other) {
        if (this != &other) reset(other.clone());
        return *this;
    }
    Once& operator=(Once&& other) noexcept {
        if (this != &other) reset(other.value_.exchange(nullptr, std::memory_order_acq_rel));
        return *this;
    }
    ~Once() { delete value_.load(std::memory_order_acquire); }

    const T* get() const { return value_.load(std::memory_order_acquire); }
    explicit operator bool() const { return get() != nullptr; }

    const T& publish(T v) const {
        auto candidate = std::make_unique<T>(std::move(v));
        T* expected = nullptr;
        if (value_.compare_exchange_strong(expected, candidate.get(), std::memory_order_acq_rel,
                                           std::memory_order_acquire))
            return *candidate.release();
        return *expected;
    }

    template <class Make>
    const T& get_or_compute(Make&& make) const {
        if (const T* v = get()) return *v;
        return publish(make());
    }

private:
    T* clone() const {
        const T* v = get();
        return v ? new T(*v) : nullptr;
    }
    // Only for an owner that nobody else can see (assignment).
    void reset(T* v) { delete value_.exchange(v, std::memory_order_acq_rel); }

    mutable std::atomic<T*> value_{nullptr};
};

}  // namespace trajex
