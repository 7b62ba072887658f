import math

import numpy as np
import pytest
import trajex
from tracks import track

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
