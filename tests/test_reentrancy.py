"""Re-entrancy: Python code that an argument conversion runs (a __float__,
__index__, __iter__, or a point's __len__ or __getitem__) calls back into the
path the method runs on. Reads are allowed during a shared borrow and see the
path as it is; adding a series is refused during any borrow, and everything is
refused during add_associated_values. Nothing is left corrupted or borrowed."""

import copy
import pickle

import numpy as np
import pytest
from trajex import ElasticBandMethod, InterpolationMethod, Path2D, ResamplingMethod

N = 10
POINT = [5.0, 11.0]
VALUES = [float(v) for v in range(N)]


def make_path():
    """An arc with a pair of points swapped, and one value series (handle 0)."""
    t = np.linspace(0.0, 2.0, N)
    points = np.column_stack([10.0 * np.cos(t), 10.0 * np.sin(t)])
    points[[3, 4]] = points[[4, 3]]
    path = Path2D(points.tolist())
    path.add_associated_values(np.linspace(1.0, 2.0, N))
    return path


class FloatHook:
    def __init__(self, value, hook):
        self.value, self.hook = value, hook

    def __float__(self):
        if self.hook:
            self.hook()
        return float(self.value)


class IndexHook:
    def __init__(self, value, hook):
        self.value, self.hook = value, hook

    def __index__(self):
        if self.hook:
            self.hook()
        return self.value


class SeqHook:
    """A sequence whose __iter__, __len__ or __getitem__ (`where`) runs the hook."""

    def __init__(self, items, hook, where="__iter__"):
        self.items, self.hook, self.where = list(items), hook, where

    def _run(self, name):
        if self.hook and self.where == name:
            self.hook()

    def __len__(self):
        self._run("__len__")
        return len(self.items)

    def __getitem__(self, i):
        self._run("__getitem__")
        return self.items[i]

    def __iter__(self):
        self._run("__iter__")
        return iter(self.items)


def start_end(hook, where):
    """sub_path's start and end, the hook in one of them."""
    start, end = [9.0, 2.0], [2.0, 10.0]
    if where == "start":
        return SeqHook(start, hook, "__len__"), end
    return start, SeqHook(end, hook, "__getitem__")


# (method, how its conversion reaches Python code, arguments(hook) -> (args, kwargs)).
# With hook None the same arguments give the plain call.
ROUTES = [
    ("compute_circle_fit_curvature", "__float__", lambda h: ((FloatHook(0.5, h),), {})),
    ("compute_circle_fit_curvature", "__index__", lambda h: ((), {"max_rmse": IndexHook(1, h)})),
    ("find_circle_segments", "start __index__", lambda h: ((IndexHook(1, h), N), {})),
    ("find_circle_segments", "max_rmse __float__", lambda h: ((0, N, FloatHook(0.5, h)), {})),
    ("resampled_path", "epsilon __float__",
     lambda h: ((ResamplingMethod.by_number_points(7), InterpolationMethod.Cubic, FloatHook(0.01, h)), {})),
    ("smoothed_path_elastic_band", "__float__", lambda h: ((FloatHook(0.3, h),), {})),
    ("smoothed_path_elastic_band", "__index__",
     lambda h: ((IndexHook(1, h), ElasticBandMethod.SquareBounds), {})),
    ("smoothed_path_chaikin", "__index__", lambda h: ((IndexHook(2, h),), {})),
    ("index_from_point", "point __len__", lambda h: ((SeqHook(POINT, h, "__len__"),), {})),
    ("index_from_point", "point __getitem__", lambda h: ((SeqHook(POINT, h, "__getitem__"),), {})),
    ("index_from_point", "point item __float__", lambda h: (([FloatHook(POINT[0], h), POINT[1]],), {})),
    ("index_from_point", "epsilon __float__", lambda h: ((POINT, FloatHook(0.01, h)), {})),
    ("path_length_from_point", "point __getitem__", lambda h: ((SeqHook(POINT, h, "__getitem__"),), {})),
    ("path_length_from_point", "epsilon __index__", lambda h: ((POINT,), {"epsilon": IndexHook(0, h)})),
    ("sub_path", "start __len__", lambda h: (start_end(h, "start"), {})),
    ("sub_path", "end __getitem__", lambda h: (start_end(h, "end"), {})),
    ("sub_path", "epsilon __float__", lambda h: ((None, None, FloatHook(0.01, h)), {})),
    ("detect_corrupted_point_order", "__float__", lambda h: ((FloatHook(2.8, h),), {})),
    ("repair_corrupted_point_order", "__index__", lambda h: ((IndexHook(2, h),), {})),
    ("add_associated_values", "__iter__", lambda h: ((SeqHook(VALUES, h),), {})),
    ("add_associated_values", "item __float__", lambda h: (([FloatHook(7.5, h)] + VALUES[1:],), {})),
    ("add_associated_values", "item __index__", lambda h: ((VALUES[:-1] + [IndexHook(7, h)],), {})),
    ("associated_values", "__index__", lambda h: ((IndexHook(0, h),), {})),
    ("associated_value_np", "__index__", lambda h: ((), {"handle": IndexHook(0, h)})),
]

# What the Python code does with the path. "caught" means it catches a refusal
# and returns normally, so that the outer call carries on.
ACTIONS = {
    "reads properties": lambda p: (p.points, p.curvature, p.length, p.unit_tangent_vector_np.tolist()),
    "calls methods": lambda p: (p.index_from_point(POINT), p.associated_values(0),
                                p.resampled_path(ResamplingMethod.by_number_points(4)).points),
    "pickles and copies": lambda p: (pickle.loads(pickle.dumps(p)).points, copy.copy(p).associated_values(0),
                                     copy.deepcopy(p).x),
    "adds a series": lambda p: p.add_associated_values(VALUES),
    "adds a series, caught": lambda p: p.add_associated_values(VALUES),
}


def series(path):
    out, handle = [], 0
    while (values := path.associated_values(handle)) is not None:
        out.append(values)
        handle += 1
    return out


def plain(result):
    """A comparable form of any result."""
    if isinstance(result, Path2D):
        return ("path", result.points, series(result))
    if isinstance(result, np.ndarray):
        return ("array", result.dtype, result.shape, result.tolist())
    return result


@pytest.mark.parametrize("action", ACTIONS)
@pytest.mark.parametrize("method, route, arguments", ROUTES, ids=[f"{m}-{r}" for m, r, _ in ROUTES])
def test_callback_into_the_same_path(method, route, arguments, action):
    exclusive = method == "add_associated_values"
    adds, caught = action.startswith("adds"), action.endswith("caught")
    refusal = "Already borrowed" if adds else "Already mutably borrowed" if exclusive else None

    reference = make_path()
    args, kwargs = arguments(None)
    expected = plain(getattr(reference, method)(*args, **kwargs))
    expected_read = None if adds else ACTIONS[action](reference)

    path = make_path()
    points, values = path.points, series(path)
    seen = []

    def hook():
        try:
            seen.append(ACTIONS[action](path))
        except RuntimeError as error:
            seen.append(error)
            if not caught:
                raise

    args, kwargs = arguments(hook)
    if refusal is None or caught:
        result = getattr(path, method)(*args, **kwargs)
        assert plain(result) == expected
        if refusal is None:
            assert seen and all(s == expected_read for s in seen)
        else:
            assert seen and all(type(s) is RuntimeError and str(s) == refusal for s in seen)
    else:
        with pytest.raises(RuntimeError) as err:
            getattr(path, method)(*args, **kwargs)
        assert err.value is seen[-1]  # the refusal itself, with no prefix
        assert str(err.value) == refusal
        assert len(seen) == 1

    # Nothing is corrupted (the outer add, if it went on, added its one series),
    # and the borrow is released.
    added = exclusive and caught
    assert path.points == points
    assert series(path) == values + series(reference)[1:2] * added
    assert path.add_associated_values(VALUES) == len(values) + added
    assert repr(path).startswith("Path2D { path: Path2D { points: [[10.0, 0.0], ")
