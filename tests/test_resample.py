"""Resampling by number of points or by sampling distance: positions, splines, series, refusals."""

import math
import re

import numpy as np
import pytest
from trajex import InterpolationMethod, Path2D, ResamplingMethod

LINEAR = InterpolationMethod.Linear
CUBIC = InterpolationMethod.Cubic
by_n = ResamplingMethod.by_number_points
by_d = ResamplingMethod.by_sampling_distance


def along_x(xs, *series):
    """A path on the x axis, so path length equals x; series attached in order."""
    path = Path2D(points=[[x, 0.0] for x in xs])
    for values in series:
        path.add_associated_values(values)
    return path


# Series over path length: the interpolated values show the spline itself,
# its guard keys included (tangents at both ends; at a parameter shared by two
# keys, the later key). The cubic values by hand: keys (-1, 0) (0, 0) (1, 1)
# (2, 0) (2.01, 0) (2.02, 0); at u = 1/2 the Hermite weights are 1/2, 1/8, 1/2,
# -1/8. At s = 0.5 the tangents are (1 - 0) / (1 - -1) = 1/2 and 0: 1/8 * 1/2
# + 1/2 * 1 = 0.5625. At s = 1.5 they are 0 and (0 - 1) / (2.01 - 1) = -1/1.01:
# 1/2 * 1 + 1/8 / 1.01 = 63/101.
@pytest.mark.parametrize(
    "xs, values, count, kind, expected",
    [
        ([0, 1, 2], [0, 1, 0], 5, LINEAR, [0.0, 0.5, 1.0, 0.5, 0.0]),
        ([0, 1, 2], [0, 1, 0], 5, CUBIC, [0.0, 0.5625, 1.0, 63 / 101, 0.0]),
        ([0, 1, 1, 2], [0, 1, 5, 0], 5, LINEAR, [0.0, 0.5, 5.0, 2.5, 0.0]),
        ([0, 1, 1, 2], [0, 1, 5, 0], 3, CUBIC, [0.0, 5.0, 0.0]),
    ],
)
def test_series_follow_the_spline(xs, values, count, kind, expected):
    path = along_x(xs, values)
    assert path.resampled_path(by_n(count), kind).associated_values(0) == expected


# From 2**47 on, adding 0.01 to the length changes nothing, so the guard keys
# collapse onto the last point: Catmull-Rom has no segment there any more, and
# from 2**48 on neither has linear. Such positions give 0.0.
@pytest.mark.parametrize(
    "length, kind, last_x, last_value",
    [
        (2.0**46, CUBIC, 2.0**46, 7.0),
        (2.0**47, LINEAR, 2.0**47, 7.0),
        (2.0**47, CUBIC, 0.0, 0.0),
        (2.0**48, LINEAR, 0.0, 0.0),
    ],
)
def test_guard_keys_at_huge_lengths(length, kind, last_x, last_value):
    result = along_x([0.0, length], [3.0, 7.0]).resampled_path(by_n(2), kind)
    assert result.points == [[0.0, 0.0], [last_x, 0.0]]
    assert result.associated_values(0) == [3.0, last_value]


@pytest.mark.parametrize(
    "length, method, epsilon, expected_x",
    [
        (10.0, by_n(5), 0.01, [0.0, 2.5, 5.0, 7.5, 10.0]),
        (10.0, by_n(5), 100.0, [0.0, 2.5, 5.0, 7.5, 10.0]),
        (10.0, by_n(1), 0.01, [10.0]),
        (10.0, by_d(3.0), 0.01, [0.0, 3.0, 6.0, 9.0]),
        (10.0, by_d(3.0, False), 0.01, [0.0, 3.0, 6.0, 9.0, 10.0]),
        (10.0, by_d(2.5, False), 0.01, [0.0, 2.5, 5.0, 7.5, 10.0]),
        (10.005, by_d(2.5, False), 0.01, [0.0, 2.5, 5.0, 7.5, 10.0]),
        (10.005, by_d(2.5, False), 0.001, [0.0, 2.5, 5.0, 7.5, 10.0, 10.005]),
        (10.0, by_d(20.0), 0.01, [0.0]),
        (10.0, by_d(20.0, False), 0.01, [0.0, 10.0]),
    ],
)
def test_sample_positions(length, method, epsilon, expected_x):
    result = along_x([0.0, length]).resampled_path(method, LINEAR, epsilon)
    assert result.x == expected_x
    assert result.y == [0.0] * len(expected_x)


def test_positions_are_measured_along_the_polyline():
    path = Path2D(points=[[0, 0], [10, 0], [10, 10]])
    result = path.resampled_path(by_n(5))
    assert result.points == [[0.0, 0.0], [5.0, 0.0], [10.0, 0.0], [10.0, 5.0], [10.0, 10.0]]


def test_every_series_keeps_its_handle():
    path = along_x([0, 10], [0, 10], [5, -5])
    result = path.resampled_path(by_n(3))
    assert result.associated_values(0) == [0.0, 5.0, 10.0]
    assert result.associated_values(1) == [5.0, 0.0, -5.0]
    assert result.associated_values(2) is None
    assert path.associated_values(0) == [0.0, 10.0]


@pytest.mark.parametrize("points", [[], [[2.0, 3.0]]])
@pytest.mark.parametrize(
    "method",
    [by_n(0), by_n(7), by_d(0.0), by_d(float("nan"), False), by_d(-1.0, False)],
)
def test_fewer_than_two_points_come_back_as_copies(points, method):
    path = Path2D(points=points)
    path.add_associated_values([1.5] * len(points))
    result = path.resampled_path(method, CUBIC)
    assert result is not path
    assert result.points == path.points
    assert result.associated_values(0) == [1.5] * len(points)


def test_zero_points_give_an_empty_path_with_empty_series():
    result = along_x([0, 1, 2], [1, 2, 3], [4, 5, 6]).resampled_path(by_n(0))
    assert result.points == []
    assert (result.x, result.y) == ([], [])
    assert (result.associated_values(0), result.associated_values(1)) == ([], [])


# The message shows the distance as Python prints it, exponent forms included.
@pytest.mark.parametrize("distance", [0.0, -0.0, -1.0, float("nan"), math.inf, -math.inf, -1e16, -2.5e-05,
                                      -0.1, -1 / 3, -9.999999999999999e-05, -1e300, -5e-324, -123456789.125])
@pytest.mark.parametrize("drop_last", [True, False])
def test_unusable_sampling_distance(distance, drop_last):
    path = along_x([0, 10])
    message = f"sampling_distance must be a positive finite number, got {distance}"
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        path.resampled_path(by_d(distance, drop_last))


@pytest.mark.parametrize(
    "points",
    [
        [[0, 0], [float("nan"), 1], [2, 2]],
        [[0, 0], [1, math.inf]],
        [[-1e308, 0], [1e308, 0]],  # finite points, but the length overflows
    ],
)
def test_path_length_not_finite(points):
    with pytest.raises(ValueError, match="^cannot resample a path whose length is not finite$"):
        Path2D(points=points).resampled_path(by_n(3))


@pytest.mark.parametrize(
    "method", [by_n(2**62), by_n(2**40), by_n(2**36), by_d(1e-15), by_d(1e-300)]
)
def test_impossible_position_counts_raise_memory_error(method):
    path = along_x([0, 10])
    path.add_associated_values([1.0, 2.0])
    with pytest.raises(MemoryError):
        path.resampled_path(method)
    # Nothing was half-built: the path and the interpreter carry on.
    again = path.resampled_path(by_n(3))
    assert again.points == [[0.0, 0.0], [5.0, 0.0], [10.0, 0.0]]
    assert again.associated_values(0) == [1.0, 1.5, 2.0]


@pytest.mark.parametrize("kind", [LINEAR, CUBIC])
def test_race_track(monza, kind):
    n = len(monza.points)
    result = monza.resampled_path(by_n(3 * n), kind)
    assert len(result.points) == 3 * n
    assert result.points[0] == monza.points[0]
    assert result.points[-1] == monza.points[-1]
    if kind == LINEAR:
        # Linear points lie on the source polyline: the length up to each one,
        # measured by projecting it back, is the position it was made at.
        positions = np.linspace(0.0, monza.length, 3 * n)
        lengths = [monza.path_length_from_point(p) for p in result.points[1:-1]]
        np.testing.assert_allclose(lengths, positions[1:-1], rtol=0, atol=1e-9)
