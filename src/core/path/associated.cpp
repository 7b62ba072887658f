/*
 * Keeps value series in a list on the path, where a handle is an index: the first series gets 0.
 */
#include "core/path/associated.h"

#include "core/errors.h"

namespace trajex {

uint64_t add_associated_values(Path2D& path, std::vector<double> values) {
    if (values.size() != path.points.size())
        throw SeriesLengthMismatch(values.size(), path.points.size());
    path.associated_values.push_back(std::move(values));
    return path.associated_values.size() - 1;
}

const std::vector<double>* find_associated_values(const Path2D& path, uint64_t handle) {
    if (handle >= path.associated_values.size()) return nullptr;
    // Points into the list, so a later add may reallocate it and invalidate this pointer.
    return &path.associated_values[handle];
}

}  // namespace trajex
