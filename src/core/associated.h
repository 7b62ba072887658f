// Value series attached to a path, one value per point.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/path.h"

namespace trajex {

// Appends `values` (taken over) when it has one value per point and returns
// its handle; otherwise leaves the path unchanged and returns the error text
// "The associated value has length {len}, although {n} was expected".
struct AddResult {
    uint64_t handle = 0;
    std::optional<std::string> error;
};
AddResult add_associated_values(Path2D& path, std::vector<double> values);

// The series under `handle`, or nullptr when no series has it.
const std::vector<double>* find_associated_values(const Path2D& path, uint64_t handle);

}  // namespace trajex
