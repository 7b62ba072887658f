"""The public callables of the module, one row each.

The member, property, leak and re-entrancy tests all read this table, so a new
method or property is one row here. `args(n)` gives arguments for a plain call
on a path of n points near a circle of radius 10 around the origin; they are
built fresh on each call, as plain Python values, so that the re-entrancy test
can replace any of them with one that runs Python code while it is converted."""

from dataclasses import dataclass
from typing import Callable

from trajex import ElasticBandMethod, InterpolationMethod, Path2D, Path2DArray, ResamplingMethod

PROPERTY = "property"  # read-only attribute of Path2D, shared borrow
METHOD = "method"  # method of Path2D, shared borrow
MUTATOR = "mutator"  # method of Path2D that changes the path, exclusive borrow
STATIC = "static"  # static method of an option class
SPECIAL = "special"  # pickling and copying hook of Path2D, shared borrow


@dataclass(frozen=True)
class Entry:
    name: str
    kind: str
    args: Callable[[int], tuple] = lambda n: ()
    owner: type = Path2D

    def call(self, obj, *args, **kwargs):
        """Runs the callable on obj (a Path2D; ignored for static methods)."""
        if self.kind == PROPERTY:
            return getattr(obj, self.name)
        target = self.owner if self.kind == STATIC else obj
        return getattr(target, self.name)(*args, **kwargs)


def _properties(*bases):
    return [Entry(name, PROPERTY) for base in bases for name in (base, base + "_np")]


REGISTRY = [
    *_properties("points", "x", "y", "path_length_per_point"),
    Entry("length", PROPERTY),
    *_properties("orientation", "unit_tangent_vector", "curvature"),
    Entry("compute_circle_fit_curvature", METHOD, lambda n: (0.05,)),
    Entry("find_circle_segments", METHOD, lambda n: (1, max(n - 1, 1), 0.1)),
    Entry("resampled_path", METHOD,
          lambda n: (ResamplingMethod.by_number_points(7), InterpolationMethod.Cubic, 0.01)),
    Entry("smoothed_path_elastic_band", METHOD, lambda n: (0.3, ElasticBandMethod.SquareBounds)),
    Entry("smoothed_path_chaikin", METHOD, lambda n: (2,)),
    Entry("index_from_point", METHOD, lambda n: ([5.0, 11.0], 0.01)),
    Entry("path_length_from_point", METHOD, lambda n: ([5.0, 11.0], 0.01)),
    Entry("frenet_coordinates_np", METHOD, lambda n: ([[5.0, 11.0], [9.0, 2.0]],)),
    Entry("points_from_frenet_np", METHOD, lambda n: ([[1.0, 0.5], [3.0, -0.5]],)),
    Entry("sub_path", METHOD, lambda n: ([9.0, 2.0], [2.0, 10.0], 0.01)),
    Entry("detect_corrupted_point_order", METHOD, lambda n: (2.5,)),
    Entry("repair_corrupted_point_order", METHOD, lambda n: (2.5,)),
    Entry("add_associated_values", MUTATOR, lambda n: ([float(i) for i in range(n)],)),
    Entry("associated_values", METHOD, lambda n: (0,)),
    Entry("associated_value_np", METHOD, lambda n: (0,)),
    Entry("by_number_points", STATIC, lambda n: (5,), ResamplingMethod),
    Entry("by_sampling_distance", STATIC, lambda n: (0.5, False), ResamplingMethod),
    Entry("__reduce__", SPECIAL),
    Entry("__reduce_ex__", SPECIAL, lambda n: (5,)),
    Entry("__copy__", SPECIAL),
    Entry("__deepcopy__", SPECIAL, lambda n: ({},)),
]

BY_NAME = {entry.name: entry for entry in REGISTRY}
assert len(BY_NAME) == len(REGISTRY)


def of_kind(*kinds, owner=None):
    return [e for e in REGISTRY if e.kind in kinds and (owner is None or e.owner is owner)]


# Path2DArray's own callables, one row each: `args(k)` for a fleet of k paths of
# 12 points each near the circle of radius 10 (tests/test_path_array.py).
def _rows(k):
    return [[5.0, 11.0]] * k


ARRAY_REGISTRY = [
    *[Entry(name, PROPERTY, owner=Path2DArray)
      for name in ("points_np", "x_np", "y_np", "offsets_np", "path_length_per_point_np", "length",
                   "orientation_np", "unit_tangent_vector_np", "curvature_np")],
    Entry("to_ragged", METHOD, lambda k: (), Path2DArray),
    Entry("to_shapely", METHOD, lambda k: (), Path2DArray),
    Entry("compute_circle_fit_curvature", METHOD, lambda k: (0.05,), Path2DArray),
    Entry("find_circle_segments", METHOD, lambda k: (1, [11] * k, 0.1), Path2DArray),
    Entry("resampled_path", METHOD,
          lambda k: (ResamplingMethod.by_number_points(7), InterpolationMethod.Cubic, 0.01), Path2DArray),
    Entry("smoothed_path_elastic_band", METHOD, lambda k: (0.3, ElasticBandMethod.SquareBounds), Path2DArray),
    Entry("smoothed_path_chaikin", METHOD, lambda k: (2,), Path2DArray),
    Entry("index_from_point", METHOD, lambda k: (_rows(k), 0.01), Path2DArray),
    Entry("path_length_from_point", METHOD, lambda k: (_rows(k), 0.01), Path2DArray),
    Entry("frenet_coordinates_np", METHOD, lambda k: (_rows(k), list(range(k))), Path2DArray),
    Entry("points_from_frenet_np", METHOD, lambda k: ([[1.0, 0.5]] * k, list(range(k))), Path2DArray),
    Entry("sub_path", METHOD, lambda k: ([[9.0, 2.0]] * k, [[2.0, 10.0]] * k, 0.01), Path2DArray),
    Entry("detect_corrupted_point_order", METHOD, lambda k: (2.5,), Path2DArray),
    Entry("repair_corrupted_point_order", METHOD, lambda k: (2.5,), Path2DArray),
    Entry("add_associated_values", MUTATOR, lambda k: ([1.0] * (12 * k),), Path2DArray),
    Entry("associated_value_np", METHOD, lambda k: (0,), Path2DArray),
    Entry("__arrow_c_schema__", SPECIAL, owner=Path2DArray),
    Entry("__arrow_c_array__", SPECIAL, owner=Path2DArray),
    Entry("__reduce__", SPECIAL, owner=Path2DArray),
    Entry("__copy__", SPECIAL, owner=Path2DArray),
    Entry("__deepcopy__", SPECIAL, lambda k: ({},), Path2DArray),
]
