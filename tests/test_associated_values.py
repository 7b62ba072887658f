"""Value series attached to a path and how they travel into derived paths."""

import numpy as np
import pytest
from trajex import Path2D, ResamplingMethod


@pytest.fixture
def path():
    return Path2D([[0, 0], [1, 0], [2, 1]])


def test_handles_are_given_out_in_order(path):
    assert path.add_associated_values([1, 2, 3]) == 0
    assert path.add_associated_values((4, 5, True)) == 1
    assert path.add_associated_values(np.array([0.5, 1.5, 2.5], dtype=np.float32)) == 2
    assert path.associated_values(0) == [1.0, 2.0, 3.0]
    assert path.associated_values(1) == [4.0, 5.0, 1.0]
    assert all(type(v) is float for v in path.associated_values(1))
    assert path.associated_value_np(2).tolist() == [0.5, 1.5, 2.5]
    for handle in (3, 2**64 - 1):
        assert path.associated_values(handle) is None
        assert path.associated_value_np(handle) is None


def test_series_are_copied_in_and_out(path):
    values = [1.0, 2.0, 3.0]
    array = np.array([4.0, 5.0, 6.0])
    path.add_associated_values(values)
    path.add_associated_values(array)
    values[0] = array[0] = 99.0

    first, second = path.associated_values(0), path.associated_values(0)
    assert first is not second
    first[1] = 99.0
    arr = path.associated_value_np(1)
    assert arr.shape == (3,) and arr.dtype == np.float64
    assert arr.flags.c_contiguous and arr.flags.writeable and arr.flags.owndata
    arr[...] = 99.0
    assert path.associated_values(0) == [1.0, 2.0, 3.0]
    assert path.associated_value_np(1).tolist() == [4.0, 5.0, 6.0]


@pytest.mark.parametrize(
    "points, values, message",
    [
        ([[0, 0], [1, 0], [2, 1]], [1, 2], "The associated value has length 2, although 3 was expected"),
        ([[0, 0], [1, 0], [2, 1]], [1, 2, 3, 4], "The associated value has length 4, although 3 was expected"),
        ([[0, 0], [1, 0], [2, 1]], [], "The associated value has length 0, although 3 was expected"),
        ([], [1.0], "The associated value has length 1, although 0 was expected"),
    ],
)
def test_length_mismatch(points, values, message):
    path = Path2D(points)
    path.add_associated_values([0.0] * len(points))
    with pytest.raises(TypeError) as err:
        path.add_associated_values(values)
    assert str(err.value) == message
    assert path.associated_values(1) is None
    assert path.add_associated_values([7.0] * len(points)) == 1  # no handle was used up
    assert path.associated_values(0) == [0.0] * len(points)


def test_empty_path_takes_an_empty_series():
    path = Path2D([])
    assert path.add_associated_values([]) == 0
    assert path.associated_values(0) == []
    assert path.associated_value_np(0).shape == (0,)


LINE = [[0, 0], [1, 0], [2, 0], [3, 0]]
SERIES = ([0.0, 10.0, 20.0, 30.0], [1.0, -1.0, 1.0, -1.0])

TRAVEL = [
    ("resampled", LINE, lambda p: p.resampled_path(ResamplingMethod.by_number_points(7)), "carried"),
    ("sub path", LINE, lambda p: p.sub_path([0.5, 0], [2.5, 0]), "carried"),
    ("repaired", LINE, lambda p: p.repair_corrupted_point_order(), "carried"),
    ("chaikin", LINE, lambda p: p.smoothed_path_chaikin(1), "dropped"),
    ("chaikin 0 iterations", LINE, lambda p: p.smoothed_path_chaikin(0), "dropped"),
    ("elastic band", LINE, lambda p: p.smoothed_path_elastic_band(0.1), "dropped"),
    ("resampled one point", LINE[:1], lambda p: p.resampled_path(ResamplingMethod.by_number_points(7)), "copied"),
    ("chaikin one point", LINE[:1], lambda p: p.smoothed_path_chaikin(3), "copied"),
]


@pytest.mark.parametrize("points, make, kind", [t[1:] for t in TRAVEL], ids=[t[0] for t in TRAVEL])
def test_series_travel_into_new_paths(points, make, kind):
    source = Path2D(points)
    series = [s[: len(points)] for s in SERIES]
    for s in series:
        source.add_associated_values(s)
    result = make(source)
    assert isinstance(result, Path2D) and result is not source
    n = len(result.points)
    if kind == "dropped":
        assert result.associated_values(0) is None
    else:
        for handle in (0, 1):
            assert len(result.associated_values(handle)) == n
        assert result.associated_values(2) is None
    if kind == "copied" or (kind == "carried" and n == len(points) and result.points == source.points):
        assert [result.associated_values(h) for h in (0, 1)] == series
    # The source keeps its series.
    assert [source.associated_values(h) for h in (0, 1)] == series
