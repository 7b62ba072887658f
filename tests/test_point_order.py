"""Point-order detection and repair: sharp reversals found and removed, series carried, race tracks."""

import ctypes
import ctypes.util
import math

import numpy as np
import pytest
import trajex
from support.tracks import track

OUT_OF_ORDER = [[0, 0], [1, 0], [2, 0], [1.5, 0], [3, 0], [4, 0]]
RIGHT_ANGLE = [[0, 0], [1, 0], [1, 1]]  # turn of exactly pi/2 at index 1
REVERSAL = [[0, 0], [1, 0], [0, 0]]
# Directions 3.0 and -3.0 rad on either side of the +-pi cut: a turn of 2*pi - 6.
ACROSS_CUT = [[0, 0], [math.cos(3.0), math.sin(3.0)],
              [math.cos(3.0) + math.cos(-3.0), math.sin(3.0) + math.sin(-3.0)]]
OCTAGON = [[math.cos(k * math.pi / 4), math.sin(k * math.pi / 4)] for k in range(8)]


@pytest.mark.parametrize("points, sus_angle, expected", [
    (OUT_OF_ORDER, 2.8, [2, 3]),
    ([[3, 0], [2, 0], [2, 0], [1, 0]], 2.8, [1, 2]),  # zero-length step has direction 0
    ([[0, 0], [1, 0], [1, 0], [2, 0]], 2.8, []),
    (OCTAGON, 2.8, []),
    (OCTAGON, 0.0, [1, 2, 3, 4, 5, 6]),
    (OCTAGON, -1.0, [1, 2, 3, 4, 5, 6]),
    (RIGHT_ANGLE, math.pi / 2, [1]),
    (RIGHT_ANGLE, math.nextafter(math.pi / 2, 4), []),
    (REVERSAL, math.pi, [1]),
    (REVERSAL, math.nextafter(math.pi, 4), []),
    (REVERSAL, math.nan, []),
    (ACROSS_CUT, 2.8, []),
    (ACROSS_CUT, 0.28, [1]),
    ([[0, 0], [1, 0], [math.nan, 0], [1, 0], [2, 0], [3, 0]], -1.0, [4]),
    ([], 2.8, []),
    ([[1, 1]], 2.8, []),
    ([[0, 0], [1, 0]], -1.0, []),
])
def test_detect(points, sus_angle, expected):
    assert trajex.Path2D(points).detect_corrupted_point_order(sus_angle) == expected


def path_with_series(points, *series):
    path = trajex.Path2D(points)
    for values in series:
        path.add_associated_values(values)
    return path


@pytest.mark.parametrize("points, sus_angle, kept", [
    (OUT_OF_ORDER, 2.8, [0, 1, 4, 5]),
    ([[3, 0], [2, 0], [2, 0], [1, 0]], 2.8, [0, 3]),
    # Removing index 2 leaves a reversal at index 1 for a second pass.
    ([[0, 0], [2, 0], [0, 1], [1, 0]], 2.8, [0, 3]),
    (OCTAGON, 0.0, [0, 7]),
    (OCTAGON, 2.8, list(range(8))),
    (REVERSAL, 4.0, [0, 1, 2]),
    ([], 0.0, []),
    ([[1, 1]], 0.0, [0]),
    ([[0, 0], [1, 0]], 0.0, [0, 1]),
])
def test_repair_removes_points_and_their_series_entries(points, sus_angle, kept):
    n = len(points)
    first, second = [10.0 + i for i in range(n)], [-float(i) for i in range(n)]
    path = path_with_series(points, first, second)
    repaired = path.repair_corrupted_point_order(sus_angle)
    expected = [[float(c) for c in points[i]] for i in kept]
    assert repaired.points == expected
    assert repaired.x == [p[0] for p in expected] and repaired.y == [p[1] for p in expected]
    assert repaired.associated_values(0) == [first[i] for i in kept]
    assert repaired.associated_values(1) == [second[i] for i in kept]
    assert repaired.associated_values(2) is None
    assert repaired.detect_corrupted_point_order(sus_angle) == []
    # The source is untouched.
    assert path.points == [[float(c) for c in p] for p in points]
    assert path.associated_values(0) == first


def test_repair_computes_derived_quantities_afresh():
    path = trajex.Path2D(OUT_OF_ORDER)
    assert len(path.path_length_per_point) == 6
    repaired = path.repair_corrupted_point_order()
    assert repaired.path_length_per_point == [0.0, 1.0, 3.0, 4.0]
    assert len(path.path_length_per_point) == 6


def test_race_track_with_swapped_neighbours():
    points = track()
    assert trajex.Path2D(points).detect_corrupted_point_order() == []
    swapped = points.copy()
    pairs = [100, 400, 700, 1000]
    for i in pairs:
        swapped[[i, i + 1]] = swapped[[i + 1, i]]
    path = path_with_series(swapped, np.arange(len(points), dtype=float))
    assert path.detect_corrupted_point_order() == [j for i in pairs for j in (i, i + 1)]
    repaired = path.repair_corrupted_point_order()
    kept = [i for i in range(len(points)) if not any(p <= i <= p + 1 for p in pairs)]
    assert repaired.points == points[kept].tolist()
    assert repaired.associated_values(0) == [float(i) for i in kept]


# The documented arithmetic, with the C library's own atan2 (the one the
# module calls), so that results can be compared bit for bit.
_atan2 = ctypes.CDLL(ctypes.util.find_library("m")).atan2
_atan2.restype = ctypes.c_double
_atan2.argtypes = [ctypes.c_double, ctypes.c_double]
PI, TWO_PI = 3.141592653589793, 6.283185307179586


def turns(points):
    out = []
    for (x0, y0), (x1, y1), (x2, y2) in zip(points, points[1:], points[2:]):
        d = abs(_atan2(y2 - y1, x2 - x1) - _atan2(y1 - y0, x1 - x0))
        out.append(d if d <= PI else abs(TWO_PI - d))
    return out


def reference_detect(points, sus_angle):
    return [j + 1 for j, turn in enumerate(turns(points)) if turn >= sus_angle]


def reference_repair(points, sus_angle):
    kept = list(range(len(points)))
    while found := reference_detect([points[i] for i in kept], sus_angle):
        for t in reversed(found):
            del kept[t]
    return kept


def grid_walk(n, seed, scale=1.0):
    """Steps in {-1, 0, 1}^2: exact right angles, 45 and 135 degrees, reversals, zero steps."""
    steps = np.random.default_rng(seed).integers(-1, 2, size=(n, 2))
    return (np.cumsum(steps, axis=0) * scale).tolist()


def random_walk(n, seed):
    return np.cumsum(np.random.default_rng(seed).standard_normal((n, 2)), axis=0).tolist()


def nonfinite_walk(n, seed):
    points = random_walk(n, seed)
    rng = np.random.default_rng(seed + 1)
    for i in rng.choice(n, size=n // 20, replace=False):
        points[i][rng.integers(2)] = [math.nan, math.inf, -math.inf][rng.integers(3)]
    for i in rng.choice(n - 1, size=n // 20, replace=False):
        points[i + 1] = list(points[i])
    return points


def corrupted_track(name):
    points = track(name)
    for i in range(50, len(points) - 1, 97):
        points[[i, i + 1]] = points[[i + 1, i]]
    return points.tolist()


SUS_ANGLES = [-1.0, 0.0, 1.0, math.pi / 2, 1.5708, 2.0, 2.8, 3.0, math.pi,
              math.nextafter(math.pi, 4), 3.2, math.inf, math.nan]
PATHS = {
    "grid walk": grid_walk(2000, 1),
    "grid walk at 1e300": grid_walk(500, 2, 1e300),
    "grid walk at 1e-160": grid_walk(500, 3, 1e-160),
    "grid walk at 1e-310": grid_walk(500, 4, 1e-310),
    "random walk": random_walk(2000, 5),
    "nan, inf and repeated points": nonfinite_walk(1000, 6),
    "Monza, swapped neighbours": corrupted_track("Monza"),
    "Spa, swapped neighbours": corrupted_track("Spa"),
}


@pytest.mark.parametrize("points", PATHS.values(), ids=PATHS.keys())
def test_detect_matches_the_documented_arithmetic(points):
    path = trajex.Path2D(points)
    every_turn = turns(points)
    # Every sus_angle of a table, and every turn that occurs with its
    # neighbouring doubles: the knife edges of the comparison.
    edges = sorted({t for t in every_turn if t >= 1.5})[:: max(1, len(every_turn) // 200)]
    for sus in SUS_ANGLES + [e for t in edges for e in (math.nextafter(t, -4), t, math.nextafter(t, 4))]:
        assert path.detect_corrupted_point_order(sus) == reference_detect(points, sus), sus


def test_detect_at_turns_within_an_ulp_of_sus_angle():
    # Two steps at directions alpha and alpha + tau, for tau at and just above the
    # smallest sus_angle the pre-test acts on, and up to a full reversal.
    rng = np.random.default_rng(7)
    for tau in [math.pi / 2, 1.5708, 1.6, 2.0, 2.8, 3.0, math.pi - 1e-9, math.pi]:
        for _ in range(20):
            alpha = rng.uniform(-math.pi, math.pi)
            r1, r2 = rng.uniform(0.1, 10.0, size=2)
            points = [[0.0, 0.0], [r1 * math.cos(alpha), r1 * math.sin(alpha)]]
            points.append([points[1][0] + r2 * math.cos(alpha + tau), points[1][1] + r2 * math.sin(alpha + tau)])
            (turn,) = turns(points)
            path = trajex.Path2D(points)
            for sus in [math.nextafter(turn, -4), turn, math.nextafter(turn, 4), tau]:
                assert path.detect_corrupted_point_order(sus) == ([1] if turn >= sus else []), (tau, sus)


@pytest.mark.parametrize("name", ["grid walk", "random walk", "nan, inf and repeated points",
                                  "Monza, swapped neighbours"])
@pytest.mark.parametrize("sus_angle", [0.5, math.pi / 2, 2.0, 2.8, math.pi])
def test_repair_matches_repeated_detection(name, sus_angle):
    points = PATHS[name][:600]
    path = path_with_series(points, [float(i) for i in range(len(points))])
    kept = reference_repair(points, sus_angle)
    repaired = path.repair_corrupted_point_order(sus_angle)
    assert repaired.associated_values(0) == [float(i) for i in kept]
    np.testing.assert_array_equal(repaired.points_np, np.array(points).reshape(-1, 2)[kept])
