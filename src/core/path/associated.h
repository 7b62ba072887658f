// Value series attached to a path, one value per point.
#pragma once

#include <cstdint>
#include <vector>

#include "core/path/path.h"

namespace trajex {

// Appends `values` (taken over) when it has one value per point and returns
// its handle; otherwise leaves the path unchanged and throws
// SeriesLengthMismatch.
uint64_t add_associated_values(Path2D& path, std::vector<double> values);

// The series under `handle`, or nullptr when no series has it.
const std::vector<double>* find_associated_values(const Path2D& path, uint64_t handle);

}  // namespace trajex
