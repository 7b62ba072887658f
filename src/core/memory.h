// Large buffers: ask the kernel for transparent huge pages before first
// touch. A path of a million points otherwise spends most of its
// construction time in page faults.
#pragma once

#include <cstddef>
#include <vector>

namespace trajex {

// Advises huge pages for the 2 MiB-aligned part of [p, p + bytes) when the
// buffer is large; a no-op elsewhere or where the system does not support it.
void advise_huge_pages(void* p, size_t bytes);

// reserve(n) plus the advice above, for buffers about to be filled.
template <class T>
void reserve_large(std::vector<T>& v, size_t n) {
    v.reserve(n);
    advise_huge_pages(v.data(), n * sizeof(T));
}

}  // namespace trajex
