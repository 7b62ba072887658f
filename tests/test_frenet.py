"""Frenet coordinates: (s, d) of points along a path, and the points back from (s, d)."""

import copy
import math
import pickle

import numpy as np
import pytest
import shapely
from support.tracks import NAMES, track, widths
from trajex import Path2D

NAN = math.nan
CORNER = [[0, 0], [10, 0], [10, 10]]
R2 = math.sqrt(2)


def frenet(path, points):
    out = path.frenet_coordinates_np(points)
    assert type(out) is np.ndarray and out.dtype == np.float64 and out.shape == (len(points), 2)
    assert out.flags.c_contiguous and out.flags.owndata
    return out


def same(got, expected):
    """Equal within rounding, NaN where NaN is expected, and +0.0 where 0 is."""
    got, expected = np.asarray(got, dtype=float), np.asarray(expected, dtype=float)
    np.testing.assert_allclose(got, expected, rtol=0, atol=1e-12)
    assert not np.signbit(got[expected == 0]).any()


# Left turn at (10, 0); the left side is inside the bend.
CORNER_CASES = [
    ((5, 2), (5, 2)),
    ((5, -2), (5, -2)),
    ((12, 5), (15, -2)),
    ((5, 0), (5, 0)),  # on the path: +0
    ((10, 0), (10, 0)),  # on the vertex
    ((9, 1), (9, 1)),  # equidistant from both segments: the lower one
    ((5, 5), (5, 5)),
    ((11, -1), (10, -R2)),  # outside the bend: foot on the vertex, right of its tangent
    ((11, 0), (10, -1)),  # the vertex tangent decides, not the segment (which gives 0, hence +)
    ((-1, 0), (-1, 0)),  # before the start: the first segment extended
    ((-3, 4), (-3, 4)),
    ((-3, -4), (-3, -4)),
    ((7, 12), (22, 3)),  # beyond the end: the last segment extended
    ((10, 14), (24, 0)),
    ((NAN, 1), (NAN, NAN)),
    ((1, math.inf), (NAN, NAN)),
]


@pytest.mark.parametrize("points", [CORNER, [[0, 0], [0, 0], [10, 0], [10, 0], [10, 10], [10, 10], [10, 10]]],
                         ids=["corner", "with repeated points"])
def test_corner(points):
    path = Path2D(points)
    queries = [q for q, _ in CORNER_CASES]
    expected = [f for _, f in CORNER_CASES]
    if len(points) > 3:
        # At a run of equal points the tangent of the run's first point is
        # the arriving segment's direction, so a query straight ahead is on it.
        expected[queries.index((11, 0))] = (10, 1)
    same(frenet(path, queries), expected)
    # Feet inside a segment or on an extended end segment come back exactly.
    back = [(5, 2), (5, -2), (12, 5), (9, 1), (5, 5), (-3, 4), (-3, -4), (7, 12)]
    same(path.points_from_frenet_np(frenet(path, back)), back)


@pytest.mark.parametrize("sd, point", [
    ((5, 2), (5, 2)),
    ((15, -2), (12, 5)),
    ((10, 1), (9, 0)),  # s on a vertex: the segment that starts there
    ((9.999, 1), (9.999, 1)),
    ((-1, 1), (-1, 1)),  # before the start
    ((22, 3), (7, 12)),  # beyond the end
    ((20, 0), (10, 10)),
    ((NAN, 0), (NAN, NAN)),
    ((0, -math.inf), (NAN, NAN)),
])
def test_points_from_frenet(sd, point):
    for points in (CORNER, [[0, 0], [0, 0], [10, 0], [10, 0], [10, 10], [10, 10]]):
        same(Path2D(points).points_from_frenet_np(np.array([sd])), [point])


def test_u_turn_vertex_sign_falls_back_to_the_arriving_segment():
    # The tangent at the turn is zero, so the segment arriving there (heading +x) decides.
    path = Path2D([[0, 0], [10, 0], [0, 0]])
    assert np.isnan(path.unit_tangent_vector[1]).all()
    # (-2, 0) is as near to the start as to the end: the first segment wins, extended.
    same(frenet(path, [[11, 1], [11, -1], [11, 0], [5, 1], [5, -1], [-2, 0]]),
         [[10, R2], [10, -R2], [10, 1], [5, 1], [5, -1], [-2, 0]])


def test_closed_loop():
    n, radius = 100, 10.0
    t = np.linspace(0, 2 * np.pi, n + 1)
    t[-1] = 0.0
    xy = radius * np.column_stack([np.cos(t), np.sin(t)])  # counter-clockwise, closed
    path = Path2D(xy)
    chord, apothem = path.length / n, radius * np.cos(np.pi / n)
    # Straight out from the middle of every chord: the foot is that middle.
    k = np.arange(n)
    ray = np.column_stack([np.cos((k + 0.5) * 2 * np.pi / n), np.sin((k + 0.5) * 2 * np.pi / n)])
    for r, side in ((7.0, 1), (13.0, -1)):
        q = r * ray
        got = frenet(path, q)
        np.testing.assert_allclose(got[:, 0], (k + 0.5) * chord, rtol=1e-12)
        np.testing.assert_allclose(got[:, 1], side * abs(r - apothem), rtol=1e-12)
        np.testing.assert_allclose(path.points_from_frenet_np(got), q, atol=1e-12)
    # Straight out from the shared end: both end segments reach it, the first
    # one wins and is extended backwards.
    (s, d), = frenet(path, [[12.0, 0.0]])
    a, b = xy[0], xy[1]
    assert s == pytest.approx(np.dot([2.0, 0.0], b - a) / np.linalg.norm(b - a), abs=1e-12) and s < 0
    assert d < 0


def test_retraced_loop_gives_the_first_lap():
    t = np.linspace(0, 2 * np.pi, 41)
    lap = 10 * np.column_stack([np.cos(t), np.sin(t)])
    lap[-1] = lap[0]
    three = Path2D(np.concatenate([lap[:-1]] * 3 + [lap[:1]]))
    q = query_cloud(lap, 2000, 6.0, 4)
    # Every segment lies exactly on two others: the lowest index wins the tie.
    same(frenet(three, q), frenet(Path2D(lap), q))


def test_far_queries_leave_the_others_alone():
    # Queries spanning more than the largest double: their order is not
    # spatial any more, the ordinary ones still come out exact.
    got = frenet(Path2D(CORNER), [[1.7e308, 0], [5, 2], [-1.7e308, -1e308], [12, 5]])
    same(got[[1, 3]], [[5, 2], [15, -2]])
    assert not np.isnan(got).any()  # overflowing to inf at worst


def padded(xy, count=1100):
    """The path with its last point repeated: segments of no length hold no
    foot, and make the path long enough for the segment tree."""
    xy = np.asarray(xy, dtype=float)
    return np.concatenate([xy, np.repeat(xy[-1:], count, axis=0)])


_t = np.linspace(0, 2 * np.pi, 60, endpoint=False)
CIRCLE = 10 * np.column_stack([np.cos(_t), np.sin(_t)])
ZIGZAG = np.column_stack([np.arange(50.0), np.where(np.arange(50) % 2, 1.0, -1.0)])
# Segment 5 and segment 19 lie 3 from (5.5, 3), the later one in a box
# around the query: the earlier box, 3 away, must still be searched.
TIE_BEHIND = ([[i, 0] for i in range(11)] + [[10, 20], [30, 20], [30, 21], [30, 22], [30, 23], [30, 24],
                                             [20, 0.5], [20, 6], [6, 6], [5, 6], [5, 30]])

# The query lies in the box of block 63, the last of the first 64, whose
# segments run far from it; the nearest segment is in block 64, whose box is
# farther: the search must cross into the second word of its set of blocks.
ACROSS_WORDS = np.concatenate([
    np.column_stack([-1000.0 - np.arange(504.0), np.full(504, -1000.0)]),
    np.column_stack([np.arange(9.0), np.arange(9.0)]),  # points 504 to 512
    [[8.0, -20.0]],
    np.column_stack([1000.0 + np.arange(511.0), np.full(511, 1000.0)]),
])


@pytest.mark.parametrize("xy, queries", [
    # Equidistant from every segment, or from many.
    (CIRCLE, [[0, 0], [1e-13, -1e-13], [0, 5], [-12, 0]]),
    (np.concatenate([CIRCLE, CIRCLE, CIRCLE[:1]]), [[0, 0], [3, 3], [10, 0]]),
    (ZIGZAG, [[24.5, 0], [10, 0], [-3, 0], [60, 0]]),
    # 1,024 segments, the most that are scanned: every bit of both words of
    # the set of blocks.
    (np.column_stack([np.arange(1025.0), np.resize([-1.0, 1.0], 1025)]),
     [[1023.5, 0], [511.5, 0], [512.5, 0], [256, 0], [1030, 0], [-3, 0]]),
    (ACROSS_WORDS, [[7.9, 0.1], [7.5, 2.0]]),
    (TIE_BEHIND, [[5.5, 3]]),
    (np.multiply(TIE_BEHIND, 1e-160), [[5.5e-160, 3e-160], [5e-160, 1e-160]]),  # squares below normal numbers
    # Segments of no length inside, first and last.
    ([[0, 0], [0, 0], [5, 0], [5, 0], [5, 0], [5, 5], [10, 5], [10, 5]], [[5, 0], [5, 2], [2.5, 2.5], [12, 6]]),
    ([[1, 1], [1, 1], [4, 1], [4, 6], [4, 6]], [[1, 1], [0, 0], [4, 7], [6, 3]]),
    # Squared distances that overflow.
    (CORNER, [[1e300, 1e300], [-1.7e308, 0], [1e200, -1e200], [1e154, 1e154], [5, 2]]),
], ids=["circle centre", "circle twice", "zigzag", "longest scanned", "across words", "tie behind a nearer box", "tiny",
        "repeated points", "ends of no length", "far queries"])
def test_short_paths_scan_as_the_tree_searches(xy, queries):
    points = np.asarray(xy, dtype=float)
    q = np.concatenate([queries, query_cloud(points, 300, 3.0, 6)])
    got = frenet(Path2D(points), q)
    assert got.tobytes() == frenet(Path2D(padded(points)), q).tobytes()
    if xy is TIE_BEHIND:
        assert got[0].tolist() == [5.5, 3.0]  # segment 5, not 19


@pytest.mark.parametrize("xy", [CIRCLE, padded(CIRCLE, 2100)], ids=["scanned", "tree, spatial order"])
def test_each_row_as_if_alone(xy):
    # Searches run several rows at a time: rows of NaN between them and a last
    # short group must leave every row's answer where it belongs.
    path = Path2D(xy)
    q = query_cloud(CIRCLE, 14, 3.0, 7)
    q[[0, 5, 6, 13], [0, 1, 0, 1]] = [np.nan, np.inf, np.nan, -np.inf]
    alone = np.concatenate([frenet(path, q[i:i + 1]) for i in range(len(q))])
    assert frenet(path, q).tobytes() == alone.tobytes()


def test_scribble_agrees_with_shapely():
    # Long segments criss-crossing one square: wide, overlapping capsules, the
    # index's worst case. The answer stays exact.
    rng = np.random.default_rng(5)
    xy = rng.uniform(-50, 50, size=(300, 2))
    q = rng.uniform(-60, 60, size=(3000, 2))
    got = frenet(Path2D(xy), q)
    line, cloud = shapely.LineString(xy), shapely.points(q)
    within = (got[:, 0] >= 0) & (got[:, 0] <= Path2D(xy).length)
    assert within.mean() > 0.9
    np.testing.assert_allclose(got[within, 0], shapely.line_locate_point(line, cloud)[within], rtol=1e-9)
    np.testing.assert_allclose(np.abs(got[within, 1]), shapely.distance(line, cloud)[within], rtol=1e-9, atol=1e-9)


def test_empty_input():
    path = Path2D(CORNER)
    for empty in ([], np.empty((0, 2)), np.empty((0, 2), dtype=np.int32)):
        assert frenet(path, empty).shape == (0, 2)
        out = path.points_from_frenet_np(empty)
        assert out.shape == (0, 2) and out.dtype == np.float64


def test_inputs_convert_like_the_constructor():
    path = Path2D(CORNER)
    q = [[5, 2], [12, 5]]
    expected = frenet(path, q)
    for form in (tuple(map(tuple, q)), np.array(q, dtype=np.int64), np.array(q, dtype=np.float32),
                 np.asfortranarray(np.array(q, dtype=float)), np.array([[5, 0, 2], [12, 0, 5]])[:, ::2]):
        assert frenet(path, form).tobytes() == expected.tobytes()
    assert path.points_from_frenet_np(expected.tolist()).tobytes() == path.points_from_frenet_np(expected).tobytes()


@pytest.mark.parametrize("call", [lambda p, q: p.frenet_coordinates_np(q),
                                  lambda p, q: p.points_from_frenet_np(q)], ids=["to", "from"])
@pytest.mark.parametrize("points, message", [
    ([], "the path needs at least two distinct points"),
    ([[1, 2]], "the path needs at least two distinct points"),
    ([[1, 2], [1, 2], [1, 2]], "the path needs at least two distinct points"),
    ([[0, 0], [1, NAN], [2, 0]], "the path has a non-finite coordinate at point 1"),
    ([[0, 0], [1, 1], [math.inf, 0]], "the path has a non-finite coordinate at point 2"),
    ([[0, 0], [1, 0], [1e300, 0]], "the path's segment 1 is too long: its squared length overflows"),
])
def test_path_errors(call, points, message):
    path = Path2D(points)
    with pytest.raises(ValueError) as raised:
        call(path, [[0.0, 0.0]])
    assert str(raised.value) == message
    with pytest.raises(ValueError):  # also for an empty batch
        call(path, [])


@pytest.mark.parametrize("name, param", [("frenet_coordinates_np", "points"), ("points_from_frenet_np", "frenet")])
@pytest.mark.parametrize("arg, error, message", [
    ([[1, 2, 3]], ValueError, "expected a sequence of length 2 (got 3)"),
    (np.zeros((2, 3)), ValueError, "expected a sequence of length 2 (got 3)"),
    (np.zeros(2), TypeError, "argument '{}': 'float64' object cannot be converted to 'Sequence'"),
    ("xy", TypeError, "argument '{}': 'str' object cannot be converted to a list"),
    (None, TypeError, "argument '{}': 'NoneType' object cannot be converted to 'Sequence'"),
    ([[1, "a"]], TypeError, "argument '{}': must be real number, not str"),
])
def test_argument_errors(name, param, arg, error, message):
    with pytest.raises(error) as raised:
        getattr(Path2D(CORNER), name)(arg)
    assert str(raised.value) == message.format(param)


def query_cloud(xy, count, spread, seed):
    """Points scattered around random spots of the path, up to `spread` away."""
    rng = np.random.default_rng(seed)
    i = rng.integers(0, len(xy) - 1, count)
    along = rng.uniform(size=(count, 1))
    base = xy[i] + along * (xy[i + 1] - xy[i])
    return base + rng.normal(scale=spread / 3, size=(count, 2))


@pytest.fixture(scope="module", params=NAMES)
def track_case(request):
    xy = track(request.param)
    path = Path2D(xy)
    q = np.concatenate([query_cloud(xy, 800, 30.0, 1), query_cloud(xy, 200, 1.0, 2)])
    return request.param, xy, path, q, frenet(path, q)


def test_agrees_with_shapely_on_race_tracks(track_case):
    name, xy, path, q, got = track_case
    line, cloud = shapely.LineString(xy), shapely.points(q)
    s, d = shapely.line_locate_point(line, cloud), shapely.distance(line, cloud)
    # Shapely stops at the ends; the extended end segments differ on purpose.
    within = (got[:, 0] >= 0) & (got[:, 0] <= path.length)
    assert within.mean() > 0.95
    np.testing.assert_allclose(got[within, 0], s[within], rtol=1e-9, atol=1e-9, err_msg=name)
    np.testing.assert_allclose(np.abs(got[within, 1]), d[within], rtol=1e-9, atol=1e-9, err_msg=name)


def test_round_trip_on_race_tracks(track_case):
    name, xy, path, q, got = track_case
    # Feet inside a segment: s falls strictly between two vertices' lengths.
    s_vertices = path.path_length_per_point_np
    inside = ~np.isin(got[:, 0], s_vertices) & (got[:, 0] > 0) & (got[:, 0] < path.length)
    assert inside.mean() > 0.5
    scale = np.ptp(xy, axis=0).max()
    back = path.points_from_frenet_np(got[inside])
    np.testing.assert_allclose(back, q[inside], rtol=0, atol=1e-9 * scale, err_msg=name)


@pytest.mark.parametrize("name", NAMES)
def test_sides_of_race_tracks(name):
    xy, w = track(name), widths(name)
    path = Path2D(xy)
    a, b = xy[:-1], xy[1:]
    mid = (a + b) / 2
    tangent = (b - a) / np.linalg.norm(b - a, axis=1)[:, None]
    left_normal = tangent[:, ::-1] * [-1, 1]
    w_right, w_left = ((w[:-1] + w[1:]) / 2).T
    s_mid = (path.path_length_per_point_np[:-1] + path.path_length_per_point_np[1:]) / 2
    for offset, sign in ((w_left, 1), (-w_right, -1)):
        # A point on the edge of the track, level with a segment's middle.
        got = frenet(path, mid + 0.9 * offset[:, None] * left_normal)
        # Where the track crosses itself (Suzuka) the other branch can be nearer.
        here = np.abs(got[:, 0] - s_mid) < 20
        assert here.mean() > 0.99
        assert np.all(np.sign(got[here, 1]) == sign), name
        assert np.all(np.abs(got[:, 1]) <= 0.9 * np.abs(offset) * (1 + 1e-9))


def test_index_is_cached_and_left_out_of_the_repr():
    xy = track("Monza")
    path, twin = Path2D(xy), Path2D(xy)
    q = query_cloud(xy, 100, 10.0, 3)
    first = frenet(path, q)
    assert frenet(path, q).tobytes() == first.tobytes()  # now from the cached index
    # The lengths it read show in the repr; the index does not, nor do the
    # tangents, which it reads only at the vertices its feet land on.
    twin.path_length_per_point
    assert repr(path) == repr(twin)
    assert path.points_from_frenet_np(first).tobytes() == twin.points_from_frenet_np(first).tobytes()
    # Copies keep the index or build their own; either way the answers stay.
    for other in (copy.copy(path), copy.deepcopy(path), pickle.loads(pickle.dumps(path))):
        assert frenet(other, q).tobytes() == first.tobytes()
