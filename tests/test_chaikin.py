"""Chaikin corner cutting: worked examples, exact arithmetic, and point counts
that cannot be allocated."""


import numpy as np
import pytest
from support.tracks import track
from trajex import Path2D


def cut(xy, iterations):
    """One corner-cutting round after another, in the library's arithmetic order."""
    xy = np.asarray(xy, dtype=float)
    for _ in range(iterations):
        a, b = xy[:-1], xy[1:]
        out = np.empty((2 * len(xy), 2))
        out[0], out[-1] = xy[0], xy[-1]
        out[1:-1:2] = a * 0.75 + b * 0.25
        out[2:-1:2] = a * 0.25 + b * 0.75
        xy = out
    return xy


@pytest.mark.parametrize(
    "points, k, expected",
    [
        ([[0, 0], [4, 8]], 1, [[0, 0], [1, 2], [3, 6], [4, 8]]),
        ([[0, 0], [4, 8]], 2, [[0, 0], [0.25, 0.5], [0.75, 1.5], [1.5, 3], [2.5, 5], [3.25, 6.5],
                               [3.75, 7.5], [4, 8]]),
        ([[0, 0], [4, 0], [4, 4]], 1, [[0, 0], [1, 0], [3, 0], [4, 1], [4, 3], [4, 4]]),
        ([[1, 2], [5, 6], [-1, 0]], 0, [[1, 2], [5, 6], [-1, 0]]),
        # A repeated point gives a segment of length zero: its cuts stay on it.
        ([[0, 0], [2, 2], [2, 2], [4, 0]], 1,
         [[0, 0], [0.5, 0.5], [1.5, 1.5], [2, 2], [2, 2], [2.5, 1.5], [3.5, 0.5], [4, 0]]),
    ],
    ids=["segment once", "segment twice", "corner", "no iterations", "repeated point"],
)
def test_worked_examples(points, k, expected):
    assert Path2D(points).smoothed_path_chaikin(k).points == expected


def test_straight_line_loses_even_spacing():
    xy = Path2D([[0, 0], [3, 4]]).smoothed_path_chaikin(1).points_np
    assert np.hypot(*np.diff(xy, axis=0).T).tolist() == [1.25, 2.5, 1.25]


@pytest.mark.parametrize("k", [1, 3, 6])
def test_real_track_bit_for_bit(k):
    # Coordinates with many significant bits show any other order of
    # operations, or a fused multiply-add, in the last bit.
    xy = track()[:300] + 1e-3 / 3
    result = Path2D(points=xy).smoothed_path_chaikin(k).points_np
    assert result.tobytes() == cut(xy, k).tobytes()
    assert result[0].tobytes() == xy[0].tobytes() and result[-1].tobytes() == xy[-1].tobytes()


@pytest.mark.parametrize(
    "n, k",
    [(2, 64), (2, 2**64 - 1), (3, 63), (1000, 40), (2, 45)],
    ids=["2*2^64 wraps", "largest k", "3*2^63 wraps", "beyond memory", "2^46 points"],
)
def test_point_counts_that_cannot_fit_raise_memory_error(n, k):
    path = Path2D([[float(i), 0.0] for i in range(n)])
    with pytest.raises(MemoryError):
        path.smoothed_path_chaikin(k)


@pytest.mark.parametrize("points", [[], [[1.5, -2.0]]], ids=["empty", "one point"])
def test_paths_below_two_points_ignore_any_k(points):
    assert Path2D(points).smoothed_path_chaikin(2**64 - 1).points == points
