#include "core/numeric/memory.h"

#include <cstdint>
#include <limits>
#include <new>

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace trajex {

namespace {

size_t physical_memory() {
    size_t bound = std::numeric_limits<size_t>::max();
#if defined(_SC_PHYS_PAGES) && defined(_SC_PAGE_SIZE)
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && page_size > 0 &&
        static_cast<unsigned long>(pages) <= bound / static_cast<unsigned long>(page_size))
        bound = static_cast<size_t>(pages) * static_cast<size_t>(page_size);
#endif
    return bound;
}

}  // namespace

// Asked once: every list conversion consults it.
size_t memory_bound() {
    static const size_t bound = physical_memory();
    return bound;
}

void check_fits(uint64_t count, size_t bytes_per_item) {
    if (bytes_per_item != 0 && count > memory_bound() / bytes_per_item) throw std::bad_alloc();
}

void advise_huge_pages(void* p, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t huge = uintptr_t{1} << 21;
    // From 4 MiB, as NumPy does for its arrays: a million doubles qualify.
    if (bytes < 2 * huge) return;
    // The whole huge pages inside [p, p + bytes), found by offsets from p.
    const uintptr_t address = reinterpret_cast<uintptr_t>(p);
    const uintptr_t skip = (huge - address % huge) % huge;
    const uintptr_t tail = (address + bytes) % huge;
    if (bytes > skip + tail)
        madvise(static_cast<char*>(p) + skip, bytes - skip - tail, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

}  // namespace trajex
