"""Path2D: construction, coordinate properties, NumPy input and repr."""

import operator
import warnings

import numpy as np
import pytest
from support.registry import METHOD, MUTATOR, PROPERTY, STATIC, of_kind
from trajex import Path2D, Path2DArray, ResamplingMethod

INF, NAN = float("inf"), float("nan")
COMBINATION = "Create path either from points or coordinates"


def bits(values):
    """Bitwise view of float data, so NaN and -0.0 compare exactly."""
    arr = np.asarray(values, dtype=np.float64)
    return arr.shape, arr.tobytes()


CONSTRUCTOR_ERRORS = [
    ((), {}, TypeError, COMBINATION),
    ((), dict(x=[0.0, 1.0]), TypeError, COMBINATION),
    ((), dict(y=[0.0]), TypeError, COMBINATION),
    ((), dict(points=[[0, 0]], x=[0]), TypeError, COMBINATION),
    ((), dict(points=[[0, 0]], y=[0]), TypeError, COMBINATION),
    ((), dict(points=[], x=[], y=[]), TypeError, COMBINATION),
    ((), dict(points=None, x=None, y=None), TypeError, COMBINATION),
    ((None, None, [1.0]), {}, TypeError, COMBINATION),
    # Every given argument is converted, in parameter order, before the
    # combination is looked at.
    ((), dict(points=5, x=[1]), TypeError, "argument 'points': 'int' object cannot be converted to 'Sequence'"),
    ((), dict(points=[[0, 0]], x="ab"), TypeError, "argument 'x': 'str' object cannot be converted to a list"),
    ((), dict(x=5, y="ab"), TypeError, "argument 'x': 'int' object cannot be converted to 'Sequence'"),
    ((), dict(y=5), TypeError, "argument 'y': 'int' object cannot be converted to 'Sequence'"),
    (([[0, 0, 0]], 5), {}, ValueError, "expected a sequence of length 2 (got 3)"),
    # x and y must pair up.
    ((), dict(x=[1, 2], y=[1, 2, 3]), ValueError, "x and y must have the same length (got 2 and 3)"),
    ((), dict(x=[], y=[0.0]), ValueError, "x and y must have the same length (got 0 and 1)"),
    ((), dict(x=np.zeros(3), y=np.zeros(2)), ValueError, "x and y must have the same length (got 3 and 2)"),
    ((), dict(x=[1, 2], y=[1, None, 3]), TypeError, None),
]


@pytest.mark.parametrize("args, kwargs, exc, message", CONSTRUCTOR_ERRORS)
def test_constructor_errors(args, kwargs, exc, message):
    with pytest.raises(exc) as err:
        Path2D(*args, **kwargs)
    if message is None:
        assert str(err.value).startswith("argument 'y': ")
    else:
        assert str(err.value) == message


@pytest.mark.parametrize(
    "make",
    [
        lambda: Path2D([[0, 0], [1, 2]]),
        lambda: Path2D(points=[(0, 0), (1, 2)]),
        lambda: Path2D(((0.0, False), [True, 2.0])),
        lambda: Path2D(np.array([[0, 0], [1, 2]])),
        lambda: Path2D([np.array([0, 0]), np.array([1.0, 2.0])]),
        lambda: Path2D(points=[[0, 0], [1, 2]], x=None, y=None),
        lambda: Path2D(None, [0, 1], [0, 2]),
        lambda: Path2D(x=np.array([0, 1]), y=np.array([0.0, 2.0]), points=None),
        lambda: Path2D(x=(False, True), y=range(0, 4, 2)),
    ],
)
def test_equivalent_constructions(make):
    path = make()
    assert path.points == [[0.0, 0.0], [1.0, 2.0]]
    assert path.x == [0.0, 1.0] and path.y == [0.0, 2.0]
    assert all(type(v) is float for row in path.points for v in row)
    assert all(type(v) is float for v in path.x + path.y)
    assert path.points_np.tolist() == path.points
    assert path.x_np.tolist() == path.x and path.y_np.tolist() == path.y


@pytest.mark.parametrize(
    "points",
    [
        [],
        [[2, 3]],
        [[1, True]],
        [[0, 0], [0, 0], [1, 0]],
        [[INF, -INF], [NAN, -0.0], [1e308, 5e-324]],
    ],
    ids=["empty", "one", "bool", "repeated", "non-finite"],
)
def test_coordinates_are_stored_as_given(points):
    n = len(points)
    expected = np.array(points, dtype=np.float64).reshape(n, 2)
    for path in (Path2D(points), Path2D(x=[p[0] for p in points], y=[p[1] for p in points])):
        assert bits(np.reshape(path.points, (n, 2))) == bits(expected)
        assert bits(path.x) == bits(expected[:, 0]) and bits(path.y) == bits(expected[:, 1])
        assert bits(path.points_np) == (bits(expected) if n else bits(np.zeros((0, 0))))
        assert bits(path.x_np) == bits(path.x) and bits(path.y_np) == bits(path.y)
        for arr in (path.points_np, path.x_np, path.y_np):
            assert arr.dtype == np.float64


@pytest.mark.parametrize("name", ["points", "x", "y"])
def test_lists_are_fresh_copies(name):
    path = Path2D([[0, 1], [2, 3]])
    first, second = getattr(path, name), getattr(path, name)
    assert first is not second and first == second
    if name == "points":
        assert type(first[0]) is list and first[0] is not second[0]
        first[0][0] = 99.0
    first[1] = 99.0
    first.append(5.0)
    assert getattr(path, name) == second


@pytest.mark.parametrize("name", ["points_np", "x_np", "y_np"])
def test_arrays_are_fresh_copies(name):
    path = Path2D([[0, 1], [2, 3], [4, 5]])
    first, second = getattr(path, name), getattr(path, name)
    assert first.dtype == np.float64 and first.shape == ((3, 2) if name == "points_np" else (3,))
    assert first.flags.c_contiguous and first.flags.writeable and first.flags.owndata
    assert not np.shares_memory(first, second)
    first[...] = 99.0
    assert np.array_equal(getattr(path, name), second)
    assert path.points == [[0.0, 1.0], [2.0, 3.0], [4.0, 5.0]]


def test_input_is_copied():
    src = np.array([[0.0, 1.0], [2.0, 3.0]])
    xs, ys = [0, 2], [1, 3]
    from_array, from_lists = Path2D(src), Path2D(x=xs, y=ys)
    src[...] = 7.0
    xs[0] = 7
    ys.append(7)
    assert from_array.points == from_lists.points == [[0.0, 1.0], [2.0, 3.0]]
    assert from_lists.x == [0.0, 2.0] and from_lists.y == [1.0, 3.0]


def test_no_special_methods():
    path, twin = Path2D([[0, 0]]), Path2D([[0, 0]])
    assert path == path and path != twin
    assert hash(path) == hash(path)
    for misuse in (len, iter, operator.itemgetter(0), lambda p: p < twin):
        with pytest.raises(TypeError):
            misuse(path)


def test_members():
    # The registry reads the classes: what it must not miss is a public member
    # of a kind it does not read.
    assert {n for n in vars(Path2D) if not n.startswith("_")} == names(PROPERTY, METHOD, MUTATOR)
    others = {n for n, v in vars(ResamplingMethod).items()
              if not n.startswith("_") and not isinstance(v, staticmethod)}
    assert others == {"ByNumberPoints", "BySamplingDistance"}
    assert names(STATIC) == {"by_number_points", "by_sampling_distance"}


def names(*kinds):
    return {entry.name for entry in of_kind(*kinds)}


# --- NumPy input -----------------------------------------------------------

DTYPES = [np.float64, np.float32, np.float16, np.longdouble, np.int64, np.int32,
          np.int16, np.int8, np.uint64, np.uint32, np.uint8, np.bool_]


def sample(dtype):
    """An (n, 2) array of `dtype` with the awkward values of that dtype."""
    dtype = np.dtype(dtype)
    if dtype.kind == "f":
        values = [0.0, -0.0, 1.5, -2.25, 1 / 3, 1e300, 1e-310, INF, -INF, NAN]
    elif dtype.kind in "iu":
        info = np.iinfo(dtype)
        values = [0, 1, info.max, info.min, info.max // 3, info.max - 1, 7, 5, 3, 2]
    else:
        values = [True, False, True, True, False, False, True, False, True, False]
    with np.errstate(all="ignore"):
        column = np.array(values).astype(dtype)
    return np.stack([column, column[::-1]], axis=1)


def layouts(base):
    wide = np.zeros((2 * len(base), 4), dtype=base.dtype)
    wide[::2, 1:3] = base
    swapped = base.astype(base.dtype.newbyteorder()) if base.dtype.itemsize > 1 else base
    return {
        "contiguous": base,
        "fortran": np.asfortranarray(base),
        "strided": wide[::2, 1:3],
        "reversed": base[::-1, ::-1],
        "broadcast": np.broadcast_to(base[2], base.shape),
        "byteswapped": swapped,
        "empty": base[:0],
    }


LAYOUTS = ["contiguous", "fortran", "strided", "reversed", "broadcast", "byteswapped", "empty"]


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("dtype", DTYPES, ids=lambda d: np.dtype(d).name)
def test_array_input_equals_iterated_input(dtype, layout):
    arr = layouts(sample(dtype))[layout]
    rows = [tuple(row) for row in arr]  # numpy scalars, read one by one
    fast, slow = Path2D(arr), Path2D(rows)
    assert bits(fast.points_np) == bits(slow.points_np)
    assert bits(fast.x_np) == bits(slow.x_np) and bits(fast.y_np) == bits(slow.y_np)
    if len(arr):
        assert bits(slow.points_np) == bits(arr.astype(np.float64))

    xs, ys = arr[:, 0], arr[:, 1]  # one-dimensional, usually strided views
    fast, slow = Path2D(x=xs, y=ys), Path2D(x=list(xs), y=list(ys))
    assert bits(fast.x_np) == bits(slow.x_np) and bits(fast.y_np) == bits(slow.y_np)
    assert bits(fast.points_np) == bits(slow.points_np)

    handle = fast.add_associated_values(ys)
    assert bits(fast.associated_values(handle)) == bits(slow.y)


@pytest.mark.parametrize("n", [255, 256, 257, 1000])
def test_large_arrays_read_whole(n):
    # Longer than the blocks the readers copy in, contiguous and strided.
    base = np.random.default_rng(n).standard_normal((n, 2))
    for name, arr in layouts(base).items():
        if name == "empty":
            continue
        path = Path2D(arr)
        assert bits(path.points_np) == bits(arr.astype(np.float64))
        assert bits(path.x_np) == bits(arr[:, 0].astype(np.float64))
        assert bits(path.y_np) == bits(arr[:, 1].astype(np.float64))


def outcome(make):
    """What a construction gives: its coordinates, or its error; and its warnings."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            path = make()
            result = ("ok", bits(path.points_np), bits(path.x_np), bits(path.y_np))
        except Exception as e:
            result = (type(e), str(e))
    return result, [w.category for w in caught]


@pytest.mark.parametrize(
    "arr",
    [
        np.array([[1 + 0j, 2], [3, 4 + 1j]]),
        np.array([[1, 2]], dtype="m8[s]"),
        np.array([[1, 2]], dtype="M8[s]"),
        np.array([["1", "2"]]),
        np.zeros((1, 2), dtype=[("a", "f8")]),
    ],
    ids=lambda a: a.dtype.name,
)
def test_other_dtypes_behave_as_when_iterated(arr):
    assert outcome(lambda: Path2D(arr)) == outcome(lambda: Path2D([tuple(row) for row in arr]))
    xs, ys = arr[:, 0], arr[:, 1]
    assert outcome(lambda: Path2D(x=xs, y=ys)) == outcome(lambda: Path2D(x=list(xs), y=list(ys)))


class Doubled(np.ndarray):
    """A subclass whose iteration differs from its buffer."""

    def __iter__(self):
        return (np.asarray(item) * 2 for item in np.asarray(self))


def test_array_subclasses_are_iterated():
    arr = np.array([[0.0, 1.0], [2.0, 3.0]])
    assert Path2D(arr.view(Doubled)).points == [[0.0, 2.0], [4.0, 6.0]]
    path = Path2D(x=arr[:, 0].view(Doubled), y=arr[:, 1])
    assert path.points == [[0.0, 1.0], [4.0, 3.0]]
    assert path.add_associated_values(arr[:, 1].copy().view(Doubled)) == 0
    assert path.associated_values(0) == [2.0, 6.0]


def test_object_arrays_are_iterated():
    arr = np.array([[0, True], [2.5, np.float32(0.5)]], dtype=object)
    assert Path2D(arr).points == [[0.0, 1.0], [2.5, 0.5]]
    assert Path2D(x=arr[:, 0], y=arr[:, 1]).points == [[0.0, 1.0], [2.5, 0.5]]


# --- repr -----------------------------------------------------------------

NOT_COMPUTED = "Cached(<not computed>)"


def record_text(points, x, y, caches=(NOT_COMPUTED,) * 4, associated="[]"):
    fields = zip(
        ["points", "x", "y", "path_length_per_point", "orientation", "unit_tangent_vector", "curvature",
         "associated_values"],
        [points, x, y, *caches, associated],
    )
    return "Path2D { path: Path2D { " + ", ".join(f"{k}: {v}" for k, v in fields) + " } }"


def test_repr_shows_caches_and_series_as_they_fill():
    path = Path2D([[0, 0], [3, 4]])
    coords = ("[[0.0, 0.0], [3.0, 4.0]]", "[0.0, 3.0]", "[0.0, 4.0]")
    assert repr(path) == record_text(*coords)
    assert str(path) == repr(path)

    path.length
    caches = ["Cached([0.0, 5.0])", NOT_COMPUTED, NOT_COMPUTED, NOT_COMPUTED]
    assert repr(path) == record_text(*coords, caches)

    path.unit_tangent_vector_np
    caches[2] = "Cached([[0.6, 0.8], [0.6, 0.8]])"
    assert repr(path) == record_text(*coords, caches)

    path.add_associated_values([1, 2])
    path.add_associated_values([-3.5, 4])
    assert repr(path) == record_text(*coords, caches, "[[1.0, 2.0], [-3.5, 4.0]]")


def test_repr_of_empty_path():
    path = Path2D([])
    assert repr(path) == record_text("[]", "[]", "[]")
    path.curvature
    assert repr(path) == record_text("[]", "[]", "[]", [NOT_COMPUTED] * 3 + ["Cached([])"])


FLOAT_TEXTS = [
    (1.0, "1.0"),
    (0.25, "0.25"),
    (1e16, "1e16"),
    (2.5e-5, "2.5e-5"),
    (INF, "inf"),
    (-INF, "-inf"),
    (NAN, "NaN"),
    (0.0, "0.0"),
    (-0.0, "-0.0"),
    (-1.5, "-1.5"),
    (0.1, "0.1"),
    (1 / 3, "0.3333333333333333"),
    (1e-4, "0.0001"),
    (9.999999999999999e-5, "9.999999999999999e-5"),
    (1e-7, "1e-7"),
    (1e15, "1000000000000000.0"),
    (9999999999999998.0, "9999999999999998.0"),
    (-1e16, "-1e16"),
    (2.0**60, "1.152921504606847e18"),
    (1.5e300, "1.5e300"),
    (1.7976931348623157e308, "1.7976931348623157e308"),
    (5e-324, "5e-324"),
]


@pytest.mark.parametrize("value, text", FLOAT_TEXTS, ids=[t for _, t in FLOAT_TEXTS])
def test_repr_float_format(value, text):
    path = Path2D([[value, 1.0]])
    assert repr(path) == record_text(f"[[{text}, 1.0]]", f"[{text}]", "[1.0]")


@pytest.mark.parametrize("make", [lambda a: Path2D(a).points_np,
                                  lambda a: Path2DArray.from_ragged(a, [0, 2, 5]).points_np],
                         ids=["Path2D", "Path2DArray"])
def test_points_read_from_a_misaligned_buffer(make):
    # As an out-of-band pickle buffer may place them: three bytes past an 8-byte boundary.
    points = np.arange(10.0).reshape(5, 2)
    raw = bytearray(3 + points.nbytes)
    raw[3:] = points.tobytes()
    misaligned = np.frombuffer(raw, dtype=np.float64, offset=3).reshape(5, 2)
    assert not misaligned.flags.aligned
    assert make(misaligned).tobytes() == points.tobytes()
