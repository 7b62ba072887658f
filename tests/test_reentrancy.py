"""Re-entrancy: Python code that an argument conversion runs (a __float__,
__index__, __iter__ or __getitem__) calls back into the
path the method runs on. Reads are allowed during a shared borrow and see the
path as it is; adding a series is refused during any borrow, and everything is
refused during add_associated_values. Nothing is left corrupted or borrowed."""

import copy
import inspect
import pickle

import numpy as np
import pytest
from support.doubles import FloatLike, IndexLike, SequenceLike
from support.registry import BY_NAME, METHOD, MUTATOR, of_kind
from trajex import Path2D, ResamplingMethod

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


def first_number(value, hook):
    """The list with its first number (of the first point, in a list of points) hooked."""
    head = first_number(value[0], hook) if isinstance(value[0], list) else FloatLike(value[0], hook)
    return [head, *value[1:]]


# How an argument of each kind can run Python code while it is converted.
HOOKS = {
    float: {"__float__": FloatLike, "__index__": IndexLike},  # __index__ truncates
    int: {"__index__": IndexLike},
    list: {"sequence": SequenceLike, "item __float__": first_number},
}


def routes():
    """(method, route, arguments(hook) -> (args, kwargs)) for every argument of every
    registry method whose conversion can run Python code. With hook None the same
    arguments give the plain call."""
    for entry in of_kind(METHOD, MUTATOR):
        names = list(inspect.signature(getattr(Path2D, entry.name)).parameters)[1:]
        for i, value in enumerate(entry.args(N)):
            for how, make in HOOKS.get(type(value), {}).items():
                def arguments(hook, entry=entry, i=i, make=make):
                    args = list(entry.args(N))
                    args[i] = make(args[i], hook)
                    return tuple(args), {}
                yield entry.name, f"{names[i]} {how}", arguments


ROUTES = list(routes())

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
    exclusive = BY_NAME[method].kind == MUTATOR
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
