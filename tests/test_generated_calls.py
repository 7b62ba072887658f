"""Generated paths and arguments through every public callable.

Whatever the input, a call returns or raises one of the library's ordinary
errors, leaves the path it runs on bit for bit as it was, gives the same
result a second time (cached derived quantities included), and its list and
array forms agree. Where the outcome is easy to state it is checked too: which
error, how many points, which series come along."""

import copy
import math
import pickle
import struct
from dataclasses import dataclass
from typing import Any, Callable

import numpy as np
import pytest
from hypothesis import assume, event, given, settings
from hypothesis import strategies as st
from support.registry import METHOD, PROPERTY, of_kind
from support.registry import SPECIAL as HOOK
from trajex import ElasticBandMethod, InterpolationMethod, Path2D, ResamplingMethod

NAN, INF = float("nan"), float("inf")
U64 = 2**64
# Counts whose results cannot be allocated on any machine (16 bytes a point).
UNALLOCATABLE = 2**44
# Results up to this many points are built; between it and UNALLOCATABLE a
# result could be allocated but would take too long, so such draws are skipped.
BUILT = 100_000
ERRORS = (TypeError, ValueError, IndexError, OverflowError, RuntimeError, MemoryError)


def profile(share):
    """The loaded profile (conftest.py) with `share` of its examples."""
    return settings(max_examples=max(1, round(settings.default.max_examples * share)))


# --- values --------------------------------------------------------------

SPECIAL = [0.0, -0.0, 1e300, -1e300, 1e-300, -1e-300, 5e-324, 1.7976931348623157e308, NAN, INF, -INF]
any_float = st.sampled_from(SPECIAL) | st.floats()  # st.floats() includes NaN payloads and infinities


def weighted(common, rare, odds=3):
    """`common` `odds` times as often as `rare` (st.one_of would merge repeated branches)."""
    return st.integers(0, odds).flatmap(lambda i: rare if i == odds else common)


def reals(low, high):
    """The useful range half of the time, anything at all otherwise."""
    return weighted(st.floats(low, high), any_float, odds=1)


def counts(useful):
    """Counts from a useful range mostly; else huge ones, or ones an unsigned 64-bit integer cannot hold."""
    return weighted(useful, st.sampled_from([UNALLOCATABLE, 2**50, 2**63, U64 - 1])
                    | st.integers(U64, 2**70) | st.integers(-2**70, -1))


def in_u64(value):
    return 0 <= value < U64


# --- paths ---------------------------------------------------------------

FORMS = ["points list", "points array", "xy lists", "xy arrays"]


@dataclass
class Source:
    """What a path is built from, kept apart so the path can be compared with it."""

    xy: np.ndarray  # (n, 2) float64
    series: list
    form: str
    scale: float

    @property
    def n(self):
        return len(self.xy)

    def build(self):
        xy, form = self.xy, self.form
        if form == "points list":
            path = Path2D(xy.tolist())
        elif form == "points array":
            path = Path2D(xy.copy())
        elif form == "xy lists":
            path = Path2D(x=xy[:, 0].tolist(), y=xy[:, 1].tolist())
        else:
            path = Path2D(x=xy[:, 0], y=xy[:, 1])  # strided views
        for handle, values in enumerate(self.series):
            given = values.tolist() if form.endswith("lists") else values
            assert path.add_associated_values(given) == handle
        return path

    def length(self):
        """The total path length, summed in the library's order."""
        with np.errstate(all="ignore"):
            d = np.diff(self.xy, axis=0)
            return float(np.cumsum(np.sqrt(d[:, 1] * d[:, 1] + d[:, 0] * d[:, 0]))[-1]) if self.n > 1 else 0.0


def inject(draw, array):
    """Overwrite a few entries with special values."""
    for _ in range(draw(st.integers(0, 3)) if array.size else 0):
        array.flat[draw(st.integers(0, array.size - 1))] = draw(any_float)


@st.composite
def sources(draw):
    """Random walks, grids (repeated points, right angles, reversals) and noisy arcs, open or
    closed, scaled from 1e-300 to 1e300, with a few special coordinates and 0 to 2 series."""
    n = draw(st.integers(0, 6) | st.integers(0, 250))
    rng = np.random.default_rng(draw(st.integers(0, 2**32 - 1)))
    scale = draw(st.sampled_from([1.0, 1e3, 1e-3, 1e-300, 1e300]))
    shape = draw(st.sampled_from(["walk", "grid", "arc"]))
    if shape == "walk":
        xy = np.cumsum(rng.normal(size=(n, 2)), axis=0)
    elif shape == "grid":  # repeated points, right angles and reversals
        xy = rng.integers(-2, 3, size=(n, 2)).astype(float)
    else:
        t = np.linspace(0.0, rng.uniform(0.5, 6.0), n)
        xy = 10 * np.column_stack([np.cos(t), np.sin(t)]) + rng.normal(scale=0.05, size=(n, 2))
    if draw(st.booleans()):  # some points repeated in place
        xy = np.repeat(xy, rng.integers(1, 3, size=n), axis=0)
    if n and draw(st.booleans()):  # closed: the last point is the first
        xy[-1] = xy[0]
    with np.errstate(all="ignore"):
        xy = np.ascontiguousarray(xy * scale, dtype=np.float64)
        inject(draw, xy)
        series = []
        for _ in range(draw(st.integers(0, 2))):
            values = rng.normal(size=len(xy)) * draw(st.sampled_from([1.0, 1e300, 1e-300]))
            inject(draw, values)
            series.append(values)
    return Source(xy, series, draw(st.sampled_from(FORMS)), scale)


# --- comparing results ---------------------------------------------------

@dataclass(frozen=True)
class Raised:
    type: type
    message: str


def outcome(call):
    """The result, or the ordinary error raised; anything else fails the test."""
    try:
        return call()
    except ERRORS as e:
        return Raised(type(e), str(e))
    except KeyboardInterrupt:
        raise
    except BaseException as e:
        pytest.fail(f"raised {type(e).__module__}.{type(e).__qualname__}: {e}")


def bits(values):
    array = np.asarray(values, dtype=np.float64)
    return array.shape, array.tobytes()


def agree(values, array, columns=1):
    """A list and its array twin hold the same doubles, bit for bit."""
    n = len(values)
    if columns == 2:
        assert all(type(row) is list and len(row) == 2 for row in values)
        flat = [v for row in values for v in row]
        shape = (n, 2) if n else (0, 0)
    else:
        flat, shape = values, (n,)
    assert all(type(v) is float for v in flat)
    assert type(array) is np.ndarray and array.dtype == np.float64 and array.shape == shape
    assert np.array(flat, dtype=np.float64).tobytes() == array.tobytes()


def series_of(path):
    out = []
    while True:
        values, array = path.associated_values(len(out)), path.associated_value_np(len(out))
        assert (values is None) == (array is None)
        if values is None:
            return out
        agree(values, array)
        out.append(array)


def contents(path):
    """The points (n, 2) and the series of a path, once its lists and arrays are seen to agree."""
    points, xy = path.points, path.points_np
    agree(points, xy, columns=2)
    xy = xy.reshape(len(points), 2)
    for column, name in enumerate("xy"):
        values, array = getattr(path, name), getattr(path, name + "_np")
        agree(values, array)
        assert bits(array) == bits(xy[:, column])
    series = series_of(path)
    assert all(len(values) == len(xy) for values in series)
    return xy, series


def assert_unchanged(path, src):
    xy, series = contents(path)
    assert bits(xy) == bits(src.xy)
    assert [bits(s) for s in series] == [bits(s) for s in src.series]


def canon(value):
    """A comparable form in which floats are their bits (NaN equals itself, -0.0 differs from 0.0)."""
    if isinstance(value, float):
        return "float", struct.pack("<d", value)
    if isinstance(value, (list, tuple)):
        return type(value).__name__, tuple(canon(v) for v in value)
    if isinstance(value, np.ndarray):
        return "array", value.dtype.str, value.shape, value.tobytes()
    if isinstance(value, Path2D):
        xy, series = contents(value)
        return "Path2D", bits(xy), tuple(bits(s) for s in series)
    assert value is None or isinstance(value, (bool, int, str, Raised)), type(value)
    return type(value).__name__, value


def result_path(result, n_series):
    """A returned path, with one value per point in each of its n_series series."""
    assert type(result) is Path2D
    xy, series = contents(result)
    assert len(series) == n_series
    return xy, series


def same_path(result, src):
    xy, series = result_path(result, len(src.series))
    assert bits(xy) == bits(src.xy)
    assert [bits(s) for s in series] == [bits(s) for s in src.series]


def expect(result, error):
    """The call raised exactly `error`, or (error None) returned."""
    if error is None:
        assert not isinstance(result, Raised), result
    else:
        assert isinstance(result, Raised) and result.type is error, result


# --- arguments -----------------------------------------------------------

@st.composite
def points(draw, src, allow_bad=True):
    """A query point on, near or far from the path, as a list, tuple or array."""
    n = src.n
    kind = draw(st.sampled_from(["vertex", "near", "between", "anywhere"]) if n else st.just("anywhere"))
    with np.errstate(all="ignore"):
        if kind == "anywhere":
            p = [draw(any_float | st.floats(-1e3, 1e3)), draw(any_float | st.floats(-1e3, 1e3))]
        else:
            i = draw(st.integers(0, n - 1))
            p = src.xy[i].copy()
            if kind == "between" and i + 1 < n:
                p = (p + src.xy[i + 1]) / 2
            if kind != "vertex":
                p += [draw(st.floats(-2, 2)) * src.scale, draw(st.floats(-2, 2)) * src.scale]
            p = [float(v) for v in p]
    if allow_bad and draw(st.integers(0, 19)) == 7:
        p = p + [0.0]  # three numbers: ValueError
    form = draw(st.sampled_from([list, tuple, np.array]))
    return form(p)


def bad_point(point):
    return point is not None and len(point) != 2


epsilons = reals(0.0, 0.1)


@st.composite
def segment_range(draw, src):
    n = src.n
    index = weighted(st.integers(0, n + 2), st.sampled_from([-2, -1, U64 - 1, U64]))
    if draw(st.booleans()):
        start = draw(st.integers(0, n))
        return start, draw(st.integers(start, n)), draw(reals(0.0, 1.0))
    return draw(index), draw(index), draw(reals(0.0, 1.0))


@st.composite
def resampling(draw, src):
    kind = draw(st.sampled_from([InterpolationMethod.Linear, InterpolationMethod.Cubic]))
    epsilon, by_class = draw(epsilons), draw(st.booleans())
    if draw(st.booleans()):
        return ("count", draw(counts(st.integers(0, 3000))), by_class), kind, epsilon
    length = src.length()
    if 0 < length < INF:  # mostly a distance that gives up to 10**5 points
        d = draw(weighted(st.floats(1e-5, 2.0).map(lambda f: f * length), any_float, odds=2))
    else:
        d = draw(any_float)
    if src.n >= 2 and math.isfinite(length) and d > 0 and math.isfinite(d):
        assume(not BUILT < length / d < UNALLOCATABLE)
    return ("distance", d, draw(st.booleans()), by_class), kind, epsilon


def make_method(recipe):
    if recipe[0] == "count":
        _, count, by_class = recipe
        return (ResamplingMethod.ByNumberPoints if by_class else ResamplingMethod.by_number_points)(count)
    _, d, drop_last, by_class = recipe
    if by_class:
        return ResamplingMethod.BySamplingDistance(d, drop_last)
    return ResamplingMethod.by_sampling_distance(d, drop_last)


@st.composite
def chaikin_iterations(draw, src):
    k = draw(counts(weighted(st.integers(0, 8), st.sampled_from([40, 63, 64, 65]))))
    if src.n >= 2 and in_u64(k) and k < 64:
        assume(not BUILT < src.n << k < UNALLOCATABLE)
    return (k,)


# --- what each call must give --------------------------------------------

def check_segments(src, args, result, path):
    start, end, _ = args
    if not (in_u64(start) and in_u64(end)):
        return expect(result, OverflowError)
    if end < start:
        return expect(result, ValueError)
    if end > src.n:
        return expect(result, IndexError)
    expect(result, None)
    assert all(type(s) is tuple and [type(v) for v in s] == [int, int, float] for s in result)
    assert result[0][0] == start and result[-1][1] == end
    assert all(a[1] == b[0] for a, b in zip(result, result[1:]))
    assert all(s < e for s, e, _ in result) or result == [(start, start, 0.0)]
    assert not any(k < 0 for _, _, k in result)  # unsigned


def check_circle_fit(src, args, result, path):
    expect(result, None)
    assert len(result) == src.n and all(type(k) is float and not k < 0 for k in result)


def check_resampled(src, args, result, path):
    recipe, _, epsilon = args
    if recipe[0] == "count" and not in_u64(recipe[1]):
        return expect(result, OverflowError)
    if src.n < 2:  # returned as a copy, series and all
        return same_path(result, src)
    length = src.length()
    if recipe[0] == "distance":
        _, d, drop_last, _ = recipe
        if not (d > 0 and math.isfinite(d)) or not math.isfinite(length):
            return expect(result, ValueError)
        if length / d >= UNALLOCATABLE:
            return expect(result, MemoryError)
        k = math.floor(length / d)
        expected = k + 1 + (not drop_last and abs(d * k - length) > epsilon)
    else:
        if not math.isfinite(length):
            return expect(result, ValueError)
        if recipe[1] >= UNALLOCATABLE:
            return expect(result, MemoryError)
        expected = recipe[1]
    xy, _ = result_path(result, len(src.series))
    assert len(xy) == expected


def check_elastic_band(src, args, result, path):
    expect(result, None)
    # Without interior points nothing moves; two points come back only when
    # they and the deviation are finite.
    kept = src.n < 2 or (src.n == 2 and math.isfinite(args[0]) and np.isfinite(src.xy).all())
    if kept:
        return same_path(result, Source(src.xy, [], src.form, src.scale))
    if result is not None:
        assert len(result_path(result, 0)[0]) == src.n


def check_chaikin(src, args, result, path):
    (k,) = args
    if not in_u64(k):
        return expect(result, OverflowError)
    if src.n < 2:
        return same_path(result, src)
    if k >= 64 or src.n << k >= UNALLOCATABLE:
        return expect(result, MemoryError)
    xy, _ = result_path(result, 0)
    assert len(xy) == src.n << k
    assert bits(xy[[0, -1]]) == bits(src.xy[[0, -1]])
    if k == 0:
        assert bits(xy) == bits(src.xy)


def check_detect(src, args, result, path):
    expect(result, None)
    assert all(type(i) is int for i in result)
    assert result == sorted(set(result)) and all(1 <= i <= src.n - 2 for i in result)


def rows(xy, series):
    return [r.tobytes() for r in np.column_stack([xy, *series])]


def check_repair(src, args, result, path):
    expect(result, None)
    xy, series = result_path(result, len(src.series))
    assert len(xy) >= min(src.n, 2)
    # Points and series entries are what is left of the source's, in order.
    left = iter(rows(src.xy, src.series))
    assert all(row in left for row in rows(xy, series))
    assert result.detect_corrupted_point_order(*args) == []


def check_lookup(other):
    def check(src, args, result, path):
        point, _ = args
        if bad_point(point):
            return expect(result, ValueError)
        expect(result, None)
        if isinstance(result, int):
            assert 0 <= result < src.n
        else:
            assert result is None or type(result) is float
        # Both lookups find the same projection, so both or neither are absent.
        assert (result is None) == (getattr(path, other)(*args) is None)
        assert src.n or result is None
    return check


def check_sub_path(src, args, result, path):
    start, end, _ = args
    if bad_point(start) or bad_point(end):
        return expect(result, ValueError)
    expect(result, None)
    assert src.n or result is None
    if result is not None:
        xy, series = result_path(result, len(src.series))
        # Between the two cuts lies a run of the source's own points and values.
        middle, source = rows(xy, series)[1:-1], rows(src.xy, src.series)
        assert len(xy) >= 1
        assert not middle or any(source[i:i + len(middle)] == middle
                                 for i, row in enumerate(source) if row == middle[0])


@st.composite
def frenet_queries(draw, src):
    """0 to 12 query points near or far from the path (a list or an array), now and then a row of three."""
    rows_ = [[float(v) for v in draw(points(src, allow_bad=False))] for _ in range(draw(st.integers(0, 12)))]
    if draw(st.integers(0, 19)) == 7:
        rows_.insert(draw(st.integers(0, len(rows_))), [0.0, 0.0, 0.0])  # ValueError
        return (rows_,)
    return (np.array(rows_).reshape(-1, 2) if draw(st.booleans()) else rows_,)


@st.composite
def frenet_rows(draw, src):
    """(s, d) rows from a little before the start to a little beyond the end, some special."""
    length = src.length()
    span = length if 0 < length < INF else 1.0
    s = reals(-0.2, 1.2).map(lambda f: f * span)
    d = reals(-2.0, 2.0).map(lambda f: f * src.scale)
    table = [[draw(s), draw(d)] for _ in range(draw(st.integers(0, 12)))]
    return (np.array(table).reshape(-1, 2) if draw(st.booleans()) else table,)


def frenet_path_error(xy):
    """The ValueError message the Frenet methods give for this path, or None."""
    bad = ~np.isfinite(xy).all(axis=1)
    if bad.any():
        return f"the path has a non-finite coordinate at point {np.argmax(bad)}"
    with np.errstate(all="ignore"):
        d = np.diff(xy, axis=0)
        len2 = d[:, 0] * d[:, 0] + d[:, 1] * d[:, 1]
    if np.isinf(len2).any():
        return f"the path's segment {np.argmax(np.isinf(len2))} is too long: its squared length overflows"
    if not (len2 > 0).any():
        return "the path needs at least two distinct points"
    return None


def nearest_distance(xy, q):
    """Distance from each query to the nearest segment of non-zero length (rows of xy)."""
    a, b = xy[:-1], xy[1:]
    d = b - a
    len2 = (d * d).sum(axis=1)
    keep = len2 > 0
    a, d, len2 = a[keep], d[keep], len2[keep]
    t = np.clip(((q[:, None, :] - a) * d).sum(axis=2) / len2, 0, 1)
    foot = a + t[:, :, None] * d
    return np.sqrt(((q[:, None, :] - foot) ** 2).sum(axis=2).min(axis=1))


def check_frenet_call(src, args, result, path, inverse):
    (rows_,) = args
    if any(len(r) != 2 for r in rows_):
        return expect(result, ValueError)
    message = frenet_path_error(src.xy)
    if message is not None:
        assert result == Raised(ValueError, message)
        return None
    assert type(result) is np.ndarray and result.dtype == np.float64 and result.shape == (len(rows_), 2)
    given = np.array(rows_, dtype=np.float64).reshape(-1, 2)
    finite = np.isfinite(given).all(axis=1)
    assert np.isnan(result[~finite]).all()
    if src.scale not in (1.0, 1e3, 1e-3):  # far scales overflow or underflow on the way
        return None
    # Values whose squares overflow get no guarantee beyond the NaN rule.
    moderate = finite & (np.abs(given) < 1e100).all(axis=1)
    assert np.isfinite(result[moderate]).all()
    # Back and forth: points as (s, d), and (s, d) as points.
    frenet, q = (given, result) if inverse else (result, given)
    frenet, q = frenet[moderate], q[moderate]
    length = path.length
    tolerance = 1e-9 * max(src.scale, np.abs(q).max(initial=0), np.abs(frenet).max(initial=0))
    # A foot on a segment is only known to the rounding of the segment's own
    # coordinates, which a far outlier point makes much larger than the rest.
    tolerance += 8 * np.finfo(float).eps * np.abs(src.xy).max(initial=0)
    if not inverse:
        nearest = nearest_distance(src.xy, q)
        on_path = (frenet[:, 0] >= 0) & (frenet[:, 0] <= length)
        # On the path |d| is the distance to the foot; on an extended end segment
        # it is the offset from that line, no more than the distance.
        np.testing.assert_allclose(np.abs(frenet[on_path, 1]), nearest[on_path], rtol=1e-9, atol=tolerance)
        assert (np.abs(frenet[:, 1]) <= nearest + tolerance).all()
    inside = (frenet[:, 0] > 0) & (frenet[:, 0] < length) & ~np.isin(frenet[:, 0], path.path_length_per_point_np)
    if inverse:
        # Within the path's length the point is |d| from a foot on the path.
        within = (frenet[:, 0] >= 0) & (frenet[:, 0] <= length)
        again = path.frenet_coordinates_np(q[within])
        assert (np.abs(again[:, 1]) <= np.abs(frenet[within, 1]) + tolerance).all()
    else:
        np.testing.assert_allclose(path.points_from_frenet_np(frenet[inside]), q[inside], rtol=0, atol=tolerance)
    return None


def check_series_reader(src, args, result, path):
    (handle,) = args
    if not in_u64(handle):
        return expect(result, OverflowError)
    if handle >= len(src.series):
        assert result is None
    else:
        assert bits(result) == bits(src.series[handle])


def check_property(name, columns):
    """The list or array read first, then its twin from the cache."""
    twin = name[:-3] if name.endswith("_np") else name + "_np"

    def check(src, args, result, path):
        other = getattr(path, twin)
        values, array = (other, result) if name.endswith("_np") else (result, other)
        agree(values, array, columns)
        assert len(values) == src.n
    return check


def check_length(src, args, result, path):
    assert type(result) is float
    assert bits(result) == bits(path.path_length_per_point[-1] if src.n else 0.0)


def check_repr(src, args, result, path):
    assert type(result) is str and str(path) == result


@dataclass
class Case:
    name: str
    call: Callable[[Path2D, tuple], Any]
    check: Callable
    args: Callable = lambda src: st.just(())


LISTS = [("points", 2), ("x", 1), ("y", 1), ("path_length_per_point", 1), ("orientation", 1),
         ("unit_tangent_vector", 2), ("curvature", 1)]

DETAILED = {case.name: case for case in [
    *(Case(name, lambda p, a, name=name: getattr(p, name), check_property(name, columns))
      for base, columns in LISTS for name in (base, base + "_np")),
    Case("length", lambda p, a: p.length, check_length),
    Case("repr", lambda p, a: repr(p), check_repr),
    Case("compute_circle_fit_curvature", lambda p, a: p.compute_circle_fit_curvature(*a), check_circle_fit,
         lambda src: st.tuples(reals(0.0, 1.0))),
    Case("find_circle_segments", lambda p, a: p.find_circle_segments(*a), check_segments, segment_range),
    Case("resampled_path", lambda p, a: p.resampled_path(make_method(a[0]), a[1], a[2]), check_resampled,
         resampling),
    Case("smoothed_path_elastic_band", lambda p, a: p.smoothed_path_elastic_band(*a), check_elastic_band,
         lambda src: st.tuples(st.floats(0.0, 3.0).map(lambda d: d * src.scale) | any_float,
                               st.sampled_from([ElasticBandMethod.SquareBounds,
                                                ElasticBandMethod.OrthogonalBounds]))),
    Case("smoothed_path_chaikin", lambda p, a: p.smoothed_path_chaikin(*a), check_chaikin, chaikin_iterations),
    Case("detect_corrupted_point_order", lambda p, a: p.detect_corrupted_point_order(*a), check_detect,
         lambda src: st.tuples(reals(-1.0, 4.0))),
    Case("repair_corrupted_point_order", lambda p, a: p.repair_corrupted_point_order(*a), check_repair,
         lambda src: st.tuples(reals(-1.0, 4.0))),
    Case("index_from_point", lambda p, a: p.index_from_point(*a), check_lookup("path_length_from_point"),
         lambda src: st.tuples(points(src), epsilons)),
    Case("path_length_from_point", lambda p, a: p.path_length_from_point(*a), check_lookup("index_from_point"),
         lambda src: st.tuples(points(src), epsilons)),
    Case("frenet_coordinates_np", lambda p, a: p.frenet_coordinates_np(*a),
         lambda *c: check_frenet_call(*c, inverse=False), frenet_queries),
    Case("points_from_frenet_np", lambda p, a: p.points_from_frenet_np(*a),
         lambda *c: check_frenet_call(*c, inverse=True), frenet_rows),
    Case("sub_path", lambda p, a: p.sub_path(*a), check_sub_path,
         lambda src: st.tuples(st.none() | points(src), st.none() | points(src), epsilons)),
    Case("associated_values", lambda p, a: p.associated_values(*a), check_series_reader,
         lambda src: st.tuples(counts(st.integers(0, len(src.series) + 1)))),
    Case("associated_value_np", lambda p, a: p.associated_value_np(*a), check_series_reader,
         lambda src: st.tuples(counts(st.integers(0, len(src.series) + 1)))),
]}


CACHES = ["path_length_per_point", "orientation", "unit_tangent_vector", "curvature"]


def duplicate(make):
    """A call that reads some caches of the path first, then duplicates it."""
    def call(p, args):
        protocol, caches = args
        for name in caches:
            getattr(p, name)
        return make(p, protocol)
    return call


def out_of_band(p):
    buffers = []
    data = pickle.dumps(p, protocol=5, buffer_callback=buffers.append)
    return pickle.loads(data, buffers=buffers)


def check_duplicate(src, args, result, path):
    """An equal path: points and series bit for bit, each cache computed as in
    the source (repr shows which) and holding the same bits."""
    same_path(result, src)
    assert result is not path and repr(result) == repr(path)
    for name in args[1]:
        assert bits(getattr(result, name + "_np")) == bits(getattr(path, name + "_np"))


duplicates = st.tuples(st.integers(0, pickle.HIGHEST_PROTOCOL), st.lists(st.sampled_from(CACHES), unique=True))

DETAILED.update({case.name: case for case in [
    Case("__reduce__", duplicate(lambda p, protocol: pickle.loads(pickle.dumps(p, protocol))),
         check_duplicate, lambda src: duplicates),
    Case("__reduce_ex__", duplicate(lambda p, protocol: out_of_band(p)), check_duplicate, lambda src: duplicates),
    Case("__copy__", duplicate(lambda p, protocol: copy.copy(p)), check_duplicate, lambda src: duplicates),
    Case("__deepcopy__", duplicate(lambda p, protocol: copy.deepcopy(p)), check_duplicate, lambda src: duplicates),
]})


def returns_or_refuses(src, args, result, path):
    """A callable without a detailed case: the checks every call gets are all."""


# Every reading callable of the registry runs here: with its generated arguments
# and detailed checks when it has them, with its registry arguments otherwise.
CASES = [DETAILED.pop(e.name, None) or Case(e.name, lambda p, a, e=e: e.call(p, *a), returns_or_refuses,
                                            lambda src, e=e: st.just(e.args(src.n)))
         for e in of_kind(PROPERTY, METHOD, HOOK)] + [DETAILED.pop("repr")]
assert not DETAILED, f"cases for callables the registry does not list: {list(DETAILED)}"


@pytest.mark.parametrize("case", CASES, ids=[c.name for c in CASES])
@profile(0.6)
@given(data=st.data())
def test_call(case, data):
    src = data.draw(sources(), label="source")
    args = data.draw(case.args(src), label="args")
    path = src.build()
    first = outcome(lambda: case.call(path, args))
    assert_unchanged(path, src)
    second = outcome(lambda: case.call(path, args))  # derived quantities now come from the cache
    assert_unchanged(path, src)
    assert canon(second) == canon(first)
    case.check(src, args, first, path)
    # The call let go of the path, whatever it did: it can be changed again.
    assert path.add_associated_values(np.zeros(src.n)) == len(src.series)
    event(first.type.__name__ if isinstance(first, Raised) else type(first).__name__)


@profile(1)
@given(src=sources(), data=st.data())
def test_add_associated_values(src, data):
    n, m = src.n, len(src.series)
    size = data.draw(st.sampled_from([n, n, n + 1, max(n - 1, 0)]), label="size")
    values = np.random.default_rng(size).normal(size=size)
    inject(data.draw, values)
    given_values = data.draw(st.sampled_from([list, tuple, np.array]))(values.tolist())
    path = src.build()
    added = outcome(lambda: path.add_associated_values(given_values))
    if size != n:
        assert added == Raised(TypeError, f"The associated value has length {size}, although {n} was expected")
        assert_unchanged(path, src)
    else:
        assert added == m
        src.series.append(values)
        assert_unchanged(path, src)
    # A failed add uses up no handle.
    assert path.add_associated_values(np.zeros(n)) == len(src.series)


@profile(1)
@given(count=counts(st.integers(0, 10**6)))
def test_by_number_points(count):
    made = [outcome(lambda: make(count)) for make in
            (ResamplingMethod.by_number_points, ResamplingMethod.ByNumberPoints)]
    if not in_u64(count):
        assert all(type(m) is Raised and m.type is OverflowError for m in made)
        return
    for method in made:
        assert type(method) is ResamplingMethod.ByNumberPoints and isinstance(method, ResamplingMethod)
        assert method.number_points == count
        match method:
            case ResamplingMethod.ByNumberPoints(bound) if bound == count:
                pass
            case _:
                pytest.fail(f"{method!r} does not match ByNumberPoints({count})")
    assert made[0] == made[1] and not made[0] != made[1]
    assert made[0] != ResamplingMethod.by_number_points((count + 1) % U64)


@profile(1)
@given(d=any_float, drop_last=st.booleans() | st.none())
def test_by_sampling_distance(d, drop_last):
    if drop_last is None:  # the default
        made, drop_last = ResamplingMethod.by_sampling_distance(d), True
    else:
        made = ResamplingMethod.by_sampling_distance(d, drop_last)
    direct = ResamplingMethod.BySamplingDistance(d, drop_last)
    for method in (made, direct):
        assert type(method) is ResamplingMethod.BySamplingDistance
        assert bits(method.sampling_distance) == bits(d) and method.drop_last is drop_last
        match method:
            case ResamplingMethod.BySamplingDistance(bound_d, bound_drop) if (
                    bits(bound_d) == bits(d) and bound_drop is drop_last):
                pass
            case _:
                pytest.fail(f"{method!r} does not match BySamplingDistance({d}, {drop_last})")
    # A NaN distance equals nothing, itself included.
    assert (made == direct) is (d == d)
    assert made != ResamplingMethod.BySamplingDistance(d, not drop_last)


# --- tampered pickles ----------------------------------------------------

ODD_ITEMS = [None, 0, 1, 2, -1, 2**64, 1.0, "", "x", b"", b"\0" * 8, bytearray(16), [], (), [b"\0" * 8], (None,)]


@st.composite
def tampered_states(draw, state):
    """A path's state with one thing changed: a buffer cut or grown by a few
    bytes, an item replaced by something else, an item dropped or added, or a
    series dropped, repeated or replaced."""
    state = list(state)
    how = draw(st.sampled_from(["resize", "replace", "drop", "add", "series"]))
    buffers = [i for i in range(1, 6) if state[i] is not None]
    if how == "resize" and buffers:
        i, k = draw(st.sampled_from(buffers)), draw(st.integers(-17, 17))
        state[i] = state[i][:k] if k < 0 else state[i] + bytes(k)
    elif how == "replace":
        state[draw(st.integers(0, 6))] = draw(st.sampled_from(ODD_ITEMS))
    elif how == "drop":
        del state[draw(st.integers(0, 6))]
    elif how == "add":
        state.insert(draw(st.integers(0, 7)), draw(st.sampled_from(ODD_ITEMS)))
    else:
        series = list(state[6])
        change = draw(st.sampled_from(["drop", "repeat", "replace"]))
        if change == "drop" and series:
            series.pop(draw(st.integers(0, len(series) - 1)))
        elif change == "repeat" and series:
            series.append(series[0])
        else:
            series.append(draw(st.sampled_from(ODD_ITEMS)))
        state[6] = tuple(series)
    return tuple(state)


@profile(2)
@given(src=sources(), data=st.data())
def test_restore_refuses_or_builds_a_whole_path(src, data):
    """Restoring any state either raises TypeError or ValueError or builds a path
    that holds exactly what the state says, with one element per point in every
    cache and series."""
    path = src.build()
    for name in data.draw(st.lists(st.sampled_from(CACHES), unique=True), label="caches"):
        getattr(path, name)
    restore, (kind, state) = path.__reduce__()
    state = data.draw(tampered_states(state), label="state")
    restored = outcome(lambda: restore(kind, state))
    if isinstance(restored, Raised):
        assert restored.type in (TypeError, ValueError), restored
        event(f"{restored.type.__name__}")
        return
    event("restored")
    xy, series = contents(restored)
    n = len(xy)
    assert xy.astype("<f8").tobytes() == state[1]
    assert [s.astype("<f8").tobytes() for s in series] == list(state[6])
    for name, cached in zip(CACHES, state[2:6]):
        if cached is not None:
            assert getattr(restored, name + "_np").astype("<f8").tobytes() == cached
        assert len(getattr(restored, name)) == n
