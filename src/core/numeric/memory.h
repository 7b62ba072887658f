// Large buffers: ask the kernel for transparent huge pages before first
// touch. A path of a million points otherwise spends most of its
// construction time in page faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace trajex {

// Upper bound for one request: the machine's physical memory (asked once)
// where it can be asked for, else SIZE_MAX. A larger request cannot succeed
// without swapping the machine to death, and with overcommit the allocator may
// hand it out only to fail on first touch.
size_t memory_bound();

// Throws std::bad_alloc unless count items of bytes_per_item bytes each stay
// within memory_bound(). Operations whose output size the caller chooses
// (resampling counts, Chaikin rounds) call it before allocating anything, so
// an impossible request is a MemoryError rather than a kill by the kernel.
void check_fits(uint64_t count, size_t bytes_per_item);

// Advises huge pages for the 2 MiB-aligned part of [p, p + bytes) when the
// buffer is large; a no-op elsewhere or where the system does not support it.
void advise_huge_pages(void* p, size_t bytes);

// reserve(n) plus the advice above, for buffers about to be filled.
template <class T, class A>
void reserve_large(std::vector<T, A>& v, size_t n) {
    v.reserve(n);
    advise_huge_pages(v.data(), n * sizeof(T));
}

// Asks for the cache line at p ahead of its use, where the compiler can; a
// hint only. For = read or write.
enum class For { read = 0, write = 1 };
template <For F = For::read>
inline void prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p, static_cast<int>(F));
#else
    (void)p;
#endif
}

// An allocator whose vectors leave new elements uninitialised on resize(n)
// (for trivial types), so that a buffer about to be overwritten is not
// zero-filled first, and its pages are first touched by whoever writes them.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        if constexpr (sizeof...(Args) == 0)
            ::new (static_cast<void*>(p)) U;
        else
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

}  // namespace trajex
