"""The public callables of the module, one entry each, read from the module.

The member, argument, generated-call, leak, re-entrancy and thread tests
read this table. Its entries come from the classes themselves (properties,
methods, static methods), so a new method or property is in it without a
line here; only the arguments for a plain call and the one method that
changes its path are written below. `args(n)` gives arguments for a plain call on a path of n
points near a circle of radius 10 around the origin; they are built fresh on
each call, as plain Python values, so that the re-entrancy test can replace
any of them with one that runs Python code while it is converted."""

import inspect
from dataclasses import dataclass
from typing import Callable

from trajex import ElasticBandMethod, InterpolationMethod, Path2D, Path2DArray, ResamplingMethod

PROPERTY = "property"  # read-only attribute of Path2D, shared borrow
METHOD = "method"  # method of Path2D, shared borrow
MUTATOR = "mutator"  # method of Path2D that changes the path, exclusive borrow
STATIC = "static"  # static method of an option class
SPECIAL = "special"  # pickling and copying hook of Path2D, shared borrow

MUTATORS = {"add_associated_values"}

# Arguments of a plain call, for every callable that takes any.
ARGS = {
    "compute_circle_fit_curvature": lambda n: (0.05,),
    "find_circle_segments": lambda n: (1, max(n - 1, 1), 0.1),
    "resampled_path": lambda n: (ResamplingMethod.by_number_points(7), InterpolationMethod.Cubic, 0.01),
    "smoothed_path_elastic_band": lambda n: (0.3, ElasticBandMethod.SquareBounds),
    "smoothed_path_chaikin": lambda n: (2,),
    "index_from_point": lambda n: ([5.0, 11.0], 0.01),
    "path_length_from_point": lambda n: ([5.0, 11.0], 0.01),
    "frenet_coordinates_np": lambda n: ([[5.0, 11.0], [9.0, 2.0]],),
    "points_from_frenet_np": lambda n: ([[1.0, 0.5], [3.0, -0.5]],),
    "sub_path": lambda n: ([9.0, 2.0], [2.0, 10.0], 0.01),
    "detect_corrupted_point_order": lambda n: (2.5,),
    "repair_corrupted_point_order": lambda n: (2.5,),
    "add_associated_values": lambda n: ([float(i) for i in range(n)],),
    "associated_values": lambda n: (0,),
    "associated_value_np": lambda n: (0,),
    "minimum_curvature_path": lambda n: ([2.0] * n, [2.0] * n, 0.5, False),
    "speed_profile_np": lambda n: (9.8, 3.0, 5.0, 30.0),
    "travel_times_np": lambda n: ([10.0] * n, False),
    "by_number_points": lambda n: (5,),
    "by_sampling_distance": lambda n: (0.5, False),
    "__reduce_ex__": lambda n: (5,),
    "__deepcopy__": lambda n: ({},),
}

SPECIALS = ["__reduce__", "__reduce_ex__", "__copy__", "__deepcopy__"]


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


def _entry(name, kind, owner=Path2D):
    member = getattr(owner, name)
    needed = False
    if kind in (METHOD, MUTATOR, STATIC):
        parameters = list(inspect.signature(member).parameters.values())
        if kind != STATIC:
            parameters = parameters[1:]  # self, which the call binds
        needed = any(p.default is inspect.Parameter.empty for p in parameters)
    assert name in ARGS or not needed, f"{owner.__name__}.{name} takes arguments: add them to ARGS"
    return Entry(name, kind, ARGS.get(name, lambda n: ()), owner)


def _public(owner):
    return [(name, value) for name, value in vars(owner).items() if not name.startswith("_")]


REGISTRY = [
    *[_entry(name, PROPERTY) for name, value in _public(Path2D) if inspect.isdatadescriptor(value)],
    *[_entry(name, MUTATOR if name in MUTATORS else METHOD)
      for name, value in _public(Path2D) if not inspect.isdatadescriptor(value)],
    *[_entry(name, STATIC, ResamplingMethod)
      for name, value in _public(ResamplingMethod) if isinstance(value, staticmethod)],
    *[_entry(name, SPECIAL) for name in SPECIALS],
]

BY_NAME = {entry.name: entry for entry in REGISTRY}
assert len(BY_NAME) == len(REGISTRY)
assert set(ARGS) <= set(BY_NAME), f"arguments for callables the module lacks: {set(ARGS) - set(BY_NAME)}"
assert MUTATORS <= set(BY_NAME)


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
    Entry("minimum_curvature_path", METHOD, lambda k: ([2.0] * (12 * k), [2.0] * (12 * k), 0.5), Path2DArray),
    Entry("speed_profile_np", METHOD, lambda k: (9.8, 3.0, 5.0, 30.0), Path2DArray),
    Entry("travel_times_np", METHOD, lambda k: ([10.0] * (12 * k),), Path2DArray),
    Entry("add_associated_values", MUTATOR, lambda k: ([1.0] * (12 * k),), Path2DArray),
    Entry("associated_value_np", METHOD, lambda k: (0,), Path2DArray),
    Entry("__arrow_c_schema__", SPECIAL, owner=Path2DArray),
    Entry("__arrow_c_array__", SPECIAL, owner=Path2DArray),
    Entry("__reduce__", SPECIAL, owner=Path2DArray),
    Entry("__copy__", SPECIAL, owner=Path2DArray),
    Entry("__deepcopy__", SPECIAL, lambda k: ({},), Path2DArray),
]
