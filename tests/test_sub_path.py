"""Sub-paths between two points: cuts, closed paths, degenerate paths and their series."""

import numpy as np
import pytest
from trajex import Path2D

CORNER = [[0, 0], [10, 0], [10, 10]]
SQUARE = [[0, 0], [10, 0], [10, 10], [0, 10], [0, 0]]  # closed: first point == last point


def with_series(points, values):
    path = Path2D(points=points)
    path.add_associated_values(values)
    return path


@pytest.mark.parametrize(
    "start, end, points, values",
    [
        ((2, 1), (10, 4), [[2, 0], [10, 0], [10, 4]], [2, 10, 14]),
        ((2, 1), (8, -1), [[2, 0], [8, 0]], [2, 8]),
        ((8, 0), (2, 0), None, None),  # same segment, end before start
        ((10, 5), (5, 0), None, None),  # end segment before start segment
        ((11, -1), None, None, None),  # start outside the corner
        (None, (11, -1), None, None),
        ((9.995, 0.004), None, [[10, 0], [10, 10]], [10, 20]),  # cut next to a kept point
        (None, None, CORNER, [0, 10, 20]),
        ((5, 0), (5, 0), [[5, 0]], [5]),
        ((10, 10), None, [[10, 10]], [20]),  # start on the last point: its own value, nothing past it
        ((10, 10), (10, 10), [[10, 10]], [20]),
    ],
)
def test_corner(start, end, points, values):
    path = with_series(CORNER, [0, 10, 20])
    result = path.sub_path(start, end)
    if points is None:
        assert result is None
    else:
        assert result.points == points
        assert result.associated_values(0) == values
        assert result.associated_values(1) is None


@pytest.mark.parametrize(
    "start, end, points, values",
    [
        (None, None, SQUARE, [0, 1, 2, 3, 4]),  # absent ends are the path's own ends
        ((5, 0), None, [[5, 0], [10, 0], [10, 10], [0, 10], [0, 0]], [0.5, 1, 2, 3, 4]),
        (None, (0, 5), [[0, 0], [10, 0], [10, 10], [0, 10], [0, 5]], [0, 1, 2, 3, 3.5]),
        (None, (0.005, 0), [[0, 0]], [0]),  # an explicit end near the start is projected there
    ],
)
def test_closed_path(start, end, points, values):
    result = with_series(SQUARE, [0, 1, 2, 3, 4]).sub_path(start=start, end=end)
    assert result.points == points
    assert result.associated_values(0) == values


@pytest.mark.parametrize(
    "points, values, expected",
    [
        ([], [], None),
        ([[2, 3]], [7], [[2, 3]]),
        ([[0, 0], [0.005, 0], [5, 0]], [1, 2, 3], [[0.005, 0], [5, 0]]),  # P_0 left out next to P_1
    ],
)
def test_degenerate_paths(points, values, expected):
    result = with_series(points, values).sub_path()
    if expected is None:
        assert result is None
    else:
        assert result.points == expected
        assert result.associated_values(0) == values[-len(expected):]


def test_race_track_cut_length(monza):
    # A cut between two projected points is as long as the path between them.
    s = np.array(monza.path_length_per_point)
    monza_points = np.array(monza.points)
    start = (monza_points[100] + monza_points[101]) / 2 + [0.3, -0.2]
    end = (monza_points[800] + monza_points[801]) / 2 + [-0.1, 0.4]
    a = monza.path_length_from_point(start.tolist())
    b = monza.path_length_from_point(end.tolist())
    cut = monza.sub_path(start.tolist(), end.tolist())
    assert len(cut.points) == 700 + 2
    assert cut.points[1:-1] == monza.points[101:801]
    assert cut.length == pytest.approx(b - a, abs=1e-9)
    assert s[100] < a < s[101] and s[800] < b < s[801]
