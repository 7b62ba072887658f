"""Projection of a point onto a path: segment index and path length, shortcuts at the ends."""

import math

import numpy as np
import pytest
from trajex import Path2D

CORNER = [[0, 0], [10, 0], [10, 10]]


@pytest.mark.parametrize(
    "point, index, length",
    [
        ((5, 2), 0, 5.0),
        ((12, 5), 1, 15.0),
        ((11, -1), None, None),  # outside the corner: t = 1.1 and t = -0.1
        ((-1, 0), 1, 10.0),  # behind the start: only segment 1 has a foot (t = 0)
        ((10, 0), 1, 10.0),  # the foot at a segment's end belongs to the next one
        ((5, 5), 0, 5.0),  # equal distances: the lower segment wins
        ((10, 10), 2, 20.0),
        ((10.005, 10.005), 2, 20.0),  # last-point shortcut
        ((-0.005, 0.005), 0, -0.005),  # first-point shortcut: signed foot position
    ],
)
def test_corner(point, index, length):
    path = Path2D(points=CORNER)
    assert path.index_from_point(point) == index
    assert path.path_length_from_point(point) == length


@pytest.mark.parametrize(
    "points, point, epsilon, index, length",
    [
        ([], (0, 0), 0.01, None, None),
        ([[2, 3]], (2.01, 2.99), 0.01, 0, 0.0),
        ([[2, 3]], (2.02, 3), 0.01, None, None),
        (CORNER, (10, 10), -1.0, None, None),  # no shortcut, and t = 1 on the last segment
        (CORNER, (10, 10), 0.0, 2, 20.0),  # epsilon 0: equality still coincides
        ([[0, 0], [0, 0], [1, 0]], (0.001, 0), 0.01, 0, math.nan),  # first segment has no direction
    ],
)
def test_epsilon_and_degenerate_paths(points, point, epsilon, index, length):
    path = Path2D(points=points)
    assert path.index_from_point(point, epsilon) == index
    got = path.path_length_from_point(point, epsilon=epsilon)
    assert got == length or (math.isnan(length) and math.isnan(got))


def test_race_track_vertices_and_midpoints(monza):
    points = np.array(monza.points)
    s = monza.path_length_per_point
    n = len(points)
    for i, p in enumerate(points):
        assert monza.index_from_point(p.tolist()) == i
        assert monza.path_length_from_point(p.tolist()) == s[i]
    for i in range(n - 1):
        mid = ((points[i] + points[i + 1]) / 2).tolist()
        assert monza.index_from_point(mid) == i
        assert monza.path_length_from_point(mid) == pytest.approx((s[i] + s[i + 1]) / 2, abs=1e-9)
