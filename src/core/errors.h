// Errors the core reports to its caller.
//
// The core never sees Python. It reports failures as C++ exceptions, which the
// binding layer turns into Python exceptions in one place:
//   ValueError    -> ValueError    (a caller-supplied value the operation refuses)
//   IndexError    -> IndexError    (an index outside the path)
//   std::bad_alloc, std::length_error -> MemoryError
//   InternalError -> the module's internal-error exception (a violated
//                    precondition: a bug, never the caller's input)
#pragma once

#include <stdexcept>
#include <string>

namespace trajex {

struct ValueError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct IndexError : std::runtime_error {
    using std::runtime_error::runtime_error;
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
