/*
 * Keeps a path's series in one vector, where a series' position is its handle, so a lookup is a
 * bounds check and an index.
 */
#include "core/associated.h"

namespace trajex {

AddResult add_associated_values(Path2D& path, std::vector<double> values) {
    AddResult r;
    if (values.size() != path.points.size()) {
        r.error = "The associated value has length " + std::to_string(values.size()) +
                  ", although " + std::to_string(path.points.size()) + " was expected";
        return r;
    }
    // Read before the push: with two series held, the new handle is 2.
    r.handle = path.associated_values.size();
    path.associated_values.push_back(std::move(values));
    return r;
}

const std::vector<double>* find_associated_values(const Path2D& path, uint64_t handle) {
    if (handle >= path.associated_values.size()) return nullptr;
    return &path.associated_values[handle];
}

}  // namespace trajex
