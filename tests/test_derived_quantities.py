"""Path length, orientation, unit tangent and curvature, and their caching."""

import ctypes
import ctypes.util
import math

import numpy as np
import pytest
from support.tracks import track
from trajex import Path2D, ResamplingMethod

NAN = float("nan")
R2 = math.sqrt(0.5)

# points -> path length per point, orientation, unit tangent, curvature
SMALL_PATHS = {
    "empty": ([], [], [], [], []),
    "one point": ([[2, 3]], [0.0], [0.0], [[NAN, NAN]], [NAN]),
    "two points": ([[0, 0], [3, 4]], [0.0, 5.0], [math.atan2(4, 3)] * 2, [[0.6, 0.8]] * 2, [0.0, 0.0]),
    "left turn": ([[0, 0], [1, 0], [1, 1]], [0.0, 1.0, 2.0], [0.0, math.pi / 4, math.pi / 2],
                  [[1.0, 0.0], [R2, R2], [0.0, 1.0]], [0.5, math.sqrt(2), 0.5]),
    "right turn": ([[0, 0], [1, 0], [1, -1]], [0.0, 1.0, 2.0], [0.0, -math.pi / 4, -math.pi / 2],
                   [[1.0, 0.0], [R2, -R2], [0.0, -1.0]], [-0.5, -math.sqrt(2), -0.5]),
    "repeated point": ([[0, 0], [0, 0], [1, 0]], [0.0, 0.0, 1.0], [0.0, 0.0, 0.0],
                       [[NAN, NAN], [1.0, 0.0], [1.0, 0.0]], [NAN, 0.0, 0.0]),
    "straight line": ([[3 * i, 4 * i] for i in range(5)], [5.0 * i for i in range(5)],
                      [math.atan2(4, 3)] * 5, [[0.6, 0.8]] * 5, [0.0] * 5),
}


def bits(values):
    arr = np.asarray(values, dtype=np.float64)
    return arr.shape, arr.tobytes()


@pytest.mark.parametrize("points, s, theta, tangent, kappa", SMALL_PATHS.values(), ids=SMALL_PATHS.keys())
def test_small_paths(points, s, theta, tangent, kappa):
    n = len(points)
    path = Path2D(points)
    lists = [path.path_length_per_point, path.orientation, path.unit_tangent_vector, path.curvature]
    for got, expected in zip(lists, [s, theta, tangent, kappa]):
        np.testing.assert_allclose(np.reshape(got, np.shape(expected)), expected, rtol=1e-15, atol=0)
    assert path.length == (s[-1] if n else 0.0) and type(path.length) is float
    assert all(type(v) is float for v in path.path_length_per_point + path.orientation + path.curvature)
    assert all(type(row) is list and len(row) == 2 for row in path.unit_tangent_vector)

    # The array variants share the cached values, whichever is read first.
    fresh = Path2D(points)
    arrays = [fresh.path_length_per_point_np, fresh.orientation_np, fresh.unit_tangent_vector_np,
              fresh.curvature_np]
    for arr, lst in zip(arrays, lists):
        assert arr.dtype == np.float64
        assert bits(arr) == (bits(lst) if n else bits(np.zeros(arr.shape)))
    assert [a.shape for a in arrays] == [(n,), (n,), (n, 2) if n else (0, 0), (n,)]
    assert fresh.length == path.length

    assert path.points == fresh.points == [[float(a), float(b)] for a, b in points]


@pytest.mark.parametrize("direction", [1, -1], ids=["counter-clockwise", "clockwise"])
def test_circle_of_radius_10(direction):
    n, radius = 400, 10.0
    phi = np.linspace(0.0, 2 * math.pi, n, endpoint=False)
    path = Path2D(np.stack([radius * np.cos(phi), direction * radius * np.sin(phi)], axis=1))
    inner = slice(1, -1)

    chord = 2 * radius * math.sin(math.pi / n)
    np.testing.assert_allclose(path.path_length_per_point_np, chord * np.arange(n), rtol=1e-12)
    assert path.length == pytest.approx(chord * (n - 1), rel=1e-12)

    heading = direction * phi + direction * math.pi / 2
    theta = path.orientation_np
    assert np.all(np.abs(theta) <= math.pi)
    np.testing.assert_allclose(np.angle(np.exp(1j * (theta - heading)))[inner], 0.0, atol=1e-12)

    tangent = np.stack([-np.sin(phi), direction * np.cos(phi)], axis=1)
    np.testing.assert_allclose(path.unit_tangent_vector_np[inner], tangent[inner], atol=1e-12)

    # Away from the one-sided ends the differences of a circle give 1/r exactly.
    np.testing.assert_allclose(path.curvature_np[2:-2], direction / radius, rtol=1e-9)


def test_monza_against_numpy():
    xy = track()
    x, y = xy[:, 0], xy[:, 1]
    path = Path2D(xy)

    dx, dy = np.diff(x), np.diff(y)
    s = np.concatenate([[0.0], np.cumsum(np.sqrt(dy * dy + dx * dx))])
    np.testing.assert_allclose(path.path_length_per_point_np, s, rtol=1e-14)
    assert path.length == path.path_length_per_point[-1]

    chord_x = np.concatenate([[x[1] - x[0]], x[2:] - x[:-2], [x[-1] - x[-2]]])
    chord_y = np.concatenate([[y[1] - y[0]], y[2:] - y[:-2], [y[-1] - y[-2]]])
    np.testing.assert_allclose(path.orientation_np, np.arctan2(chord_y, chord_x), rtol=0, atol=1e-14)

    gx, gy = np.gradient(x), np.gradient(y)
    norm = np.sqrt(gy * gy + gx * gx)
    np.testing.assert_allclose(path.unit_tangent_vector_np, np.stack([gx / norm, gy / norm], axis=1),
                               rtol=1e-14, atol=1e-15)

    ggx, ggy = np.gradient(gx), np.gradient(gy)
    kappa = (ggy * gx - ggx * gy) / (gy * gy + gx * gx) ** 1.5
    np.testing.assert_allclose(path.curvature_np, kappa, rtol=1e-12, atol=1e-15)


FIELDS = ["path_length_per_point", "orientation", "unit_tangent_vector", "curvature"]
PROPERTY_FIELD = [
    ("path_length_per_point", "path_length_per_point"),
    ("path_length_per_point_np", "path_length_per_point"),
    ("length", "path_length_per_point"),
    ("orientation", "orientation"),
    ("orientation_np", "orientation"),
    ("unit_tangent_vector", "unit_tangent_vector"),
    ("unit_tangent_vector_np", "unit_tangent_vector"),
    ("curvature", "curvature"),
    ("curvature_np", "curvature"),
]


def computed_fields(path):
    text = repr(path)
    return [f for f in FIELDS if f"{f}: Cached(<not computed>)" not in text]


@pytest.mark.parametrize("prop, field", PROPERTY_FIELD)
def test_each_property_computes_only_its_field(prop, field):
    path = Path2D([[0, 0], [1, 0], [1, 1]])
    assert computed_fields(path) == []
    first = getattr(path, prop)
    assert computed_fields(path) == [field]
    second = getattr(path, prop)
    assert computed_fields(path) == [field]
    if prop != "length":
        assert first is not second
    assert bits(first) == bits(second)


@pytest.mark.parametrize(
    "copy",
    [
        lambda p: p.resampled_path(ResamplingMethod.by_number_points(5)),
        lambda p: p.smoothed_path_chaikin(2),
    ],
    ids=["resampled", "chaikin"],
)
def test_unchanged_copies_keep_computed_fields(copy):
    fresh = Path2D([[2, 3]])
    assert computed_fields(copy(fresh)) == []
    path = Path2D([[2, 3]])
    path.length
    path.unit_tangent_vector
    duplicate = copy(path)
    assert duplicate is not path
    assert computed_fields(duplicate) == ["path_length_per_point", "unit_tangent_vector"]
    assert repr(duplicate) == repr(path)


# The formulas evaluated point by point in plain Python, with the C library's
# own atan2 and pow, for a bit-for-bit comparison.
_libm = ctypes.CDLL(ctypes.util.find_library("m"))
for _name in ("atan2", "pow"):
    getattr(_libm, _name).restype = ctypes.c_double
    getattr(_libm, _name).argtypes = [ctypes.c_double, ctypes.c_double]


def differences(v):
    m = len(v)
    if m < 2:
        return [0.0] * m
    return [v[1] - v[0]] + [(v[i + 1] - v[i - 1]) * 0.5 for i in range(1, m - 1)] + [v[-1] - v[-2]]


def reference_quantities(points):
    n = len(points)
    x, y = [p[0] for p in points], [p[1] for p in points]
    s = [0.0] * n
    for i in range(1, n):
        dx, dy = x[i] - x[i - 1], y[i] - y[i - 1]
        s[i] = math.sqrt(dy * dy + dx * dx) + s[i - 1]
    theta = [0.0] * n
    if n >= 2:
        chords = [(1, 0)] + [(i + 1, i - 1) for i in range(1, n - 1)] + [(n - 1, n - 2)]
        theta = [_libm.atan2(y[b] - y[a], x[b] - x[a]) for b, a in chords]
    dx, dy = differences(x), differences(y)
    ddx, ddy = differences(dx), differences(dy)
    tangent, kappa = [], []
    for i in range(n):
        # Divisions by NumPy scalars: the hardware's, NaN sign included.
        h = np.float64(math.sqrt(dy[i] * dy[i] + dx[i] * dx[i]))
        tangent.append([float(dx[i] / h), float(dy[i] / h)])
        numerator = np.float64(ddy[i] * dx[i] - ddx[i] * dy[i])
        kappa.append(float(numerator / _libm.pow(dy[i] * dy[i] + dx[i] * dx[i], 1.5)))
    return s, theta, tangent, kappa


def _walk(n, seed, scale=1.0):
    return (np.cumsum(np.random.default_rng(seed).standard_normal((n, 2)), axis=0) * scale).tolist()


def _rough(n, seed):
    points = _walk(n, seed)
    rng = np.random.default_rng(seed)
    for i in rng.choice(n - 1, size=n // 10, replace=False):
        points[i + 1] = list(points[i])
    for i in rng.choice(n, size=n // 50, replace=False):
        points[i][rng.integers(2)] = [math.nan, math.inf, -math.inf, 1e300, 1e-300][rng.integers(5)]
    return points


EXACT_PATHS = {
    "Monza": track("Monza").tolist(),
    "Spa": track("Spa").tolist(),
    **{f"random walk of {n}": _walk(n, n) for n in (1, 2, 3, 4, 5, 6, 255, 256, 257, 258, 259, 513, 3000)},
    "random walk at 1e-160": _walk(600, 1, 1e-160),
    "random walk at 1e150": _walk(600, 2, 1e150),
    "repeated points, nan, inf, 1e300": _rough(1500, 3),
}


@pytest.mark.parametrize("points", EXACT_PATHS.values(), ids=EXACT_PATHS.keys())
def test_bit_for_bit_the_formulas(points):
    with np.errstate(all="ignore"):
        expected = reference_quantities(points)
    path = Path2D(points)
    got = [path.path_length_per_point, path.orientation, path.unit_tangent_vector, path.curvature]
    for name, g, e in zip(FIELDS, got, expected):
        # NaN's sign depends on the operand order the compiler picks; the rest
        # is exact.
        assert bits(np.where(np.isnan(g), np.nan, g)) == bits(np.where(np.isnan(e), np.nan, e)), name
    assert bits(path.length) == bits(got[0][-1] if points else 0.0)
