"""Circle segments and circle-fit curvature: exact circles, splitting of rejected fits, ranges, race tracks."""

import math
import os
import subprocess
import sys

import numpy as np
import pytest
import trajex
from support.tracks import track


def circle(radius, count, centre=(0.0, 0.0), start=0.0, step=None, clockwise=False):
    step = 2 * math.pi / count if step is None else step
    sign = -1.0 if clockwise else 1.0
    return [[centre[0] + radius * math.cos(start + sign * k * step),
             centre[1] + radius * math.sin(start + sign * k * step)] for k in range(count)]


def check_segments(segments, start, end, curvature):
    """Exact boundaries, and curvatures to within floating-point error."""
    assert [(s, e) for s, e, _ in segments] == [(s, e) for s, e, _ in curvature]
    assert [k for _, _, k in segments] == pytest.approx([k for _, _, k in curvature], rel=1e-9)
    assert segments[0][0] == start and segments[-1][1] == end


# Points on one circle form a single segment of curvature 1/r, whatever the
# direction of travel or the distance from the origin.
@pytest.mark.parametrize("points, radius", [
    ([[0, 0], [1, 1], [2, 0]], 1.0),
    (circle(5, 20, centre=(3, -2), step=0.1), 5.0),
    (circle(10, 64), 10.0),
    (circle(10, 64, clockwise=True), 10.0),
    (circle(10, 7, centre=(1e4, -3e4), step=0.05), 10.0),
    (circle(10, 9, step=0.3)[:4] + circle(10, 9, step=0.3)[3:4] * 3 + circle(10, 9, step=0.3)[4:], 10.0),
], ids=["three-points", "arc-r5", "circle-r10", "clockwise", "far-from-origin", "repeated-point"])
def test_points_on_a_circle_form_one_segment(points, radius):
    path = trajex.Path2D(points)
    n = len(points)
    [(start, end, k)] = path.find_circle_segments(0, n)
    assert (start, end) == (0, n)
    assert k == pytest.approx(1 / radius, rel=1e-9)
    assert path.compute_circle_fit_curvature() == pytest.approx([1 / radius] * n, rel=1e-9)


def test_sub_range_covers_exactly_its_indices(monza):
    path = trajex.Path2D(circle(10, 12))
    [(start, end, k)] = path.find_circle_segments(2, 5)
    assert (start, end) == (2, 5) and k == pytest.approx(0.1)
    segments = monza.find_circle_segments(100, 400)
    assert segments[0][0] == 100 and segments[-1][1] == 400
    assert all(a[1] == b[0] for a, b in zip(segments, segments[1:]))


# A fit that is never accepted leaves only pieces of one or two points: a
# negative or NaN bound, collinear points (NaN fit error) and coincident points
# (no fit at all) all decompose the same way.
ZIGZAG = [[k, (k * k) % 7] for k in range(8)]
SPLITS = {
    3: [(0, 1, 0.0), (1, 3, 0.0)],
    5: [(0, 2, 0.0), (2, 3, 0.0), (3, 5, 0.0)],
    8: [(0, 2, 0.0), (2, 4, 0.0), (4, 6, 0.0), (6, 8, 0.0)],
}


@pytest.mark.parametrize("n", [3, 5, 8])
@pytest.mark.parametrize("points, max_rmse", [
    (ZIGZAG, -1.0),
    (ZIGZAG, math.nan),
    ([[k, 2 * k + 1] for k in range(8)], 0.15),
    ([[1.5, -2.0]] * 8, 0.15),
    ([[0, 0], [1, 1], [2, 2], [math.nan, 3], [4, 4], [5, 5], [6, 6], [7, 7]], 0.15),
], ids=["negative", "nan", "collinear", "coincident", "nan-coordinate"])
def test_rejected_fits_split_down_to_pairs(points, max_rmse, n):
    path = trajex.Path2D(points[:n])
    assert path.find_circle_segments(0, n, max_rmse) == SPLITS[n]
    assert path.compute_circle_fit_curvature(max_rmse) == [0.0] * n


def test_collinear_run_after_an_arc_is_split_off():
    # An arc of radius 10 ending at the origin heading along +x, then a straight
    # run along the x axis: no circle holds both.
    arc = [[10 * math.sin(t), 10 - 10 * math.cos(t)] for t in np.arange(-15, 1) * 0.05]
    line = [[5.0 * k, 0.0] for k in range(1, 17)]
    path = trajex.Path2D(arc + line)
    first, *rest = path.find_circle_segments(0, 32)
    assert first[:2] == (0, 16) and first[2] == pytest.approx(0.1)
    assert all(k == 0.0 and e - s <= 2 for s, e, k in rest)
    assert rest[-1][1] == 32


@pytest.mark.parametrize("points", [[], [[2, 3]], [[0, 0], [1, 0]]])
def test_paths_too_short_to_fit(points):
    path = trajex.Path2D(points)
    n = len(points)
    assert path.find_circle_segments(0, n) == [(0, n, 0.0)]
    assert path.compute_circle_fit_curvature() == [0.0] * n


@pytest.mark.parametrize("start, end, n, error, message", [
    (5, 4, 5, ValueError, "end (4) must not be less than start (5)"),
    (3, 1, 0, ValueError, "end (1) must not be less than start (3)"),
    (0, 6, 5, IndexError, "end (6) is out of range for a path of 5 points"),
    (100, 101, 5, IndexError, "end (101) is out of range for a path of 5 points"),
    (0, 1, 0, IndexError, "end (1) is out of range for a path of 0 points"),
])
def test_range_is_checked_at_the_call(start, end, n, error, message):
    path = trajex.Path2D(circle(10, 12)[:n])
    with pytest.raises(error) as info:
        path.find_circle_segments(start, end)
    assert str(info.value) == message


def test_empty_range_at_the_end_is_allowed():
    assert trajex.Path2D(circle(10, 5)).find_circle_segments(5, 5) == [(5, 5, 0.0)]


def taubin(x, y):
    """(radius, fit error) of the algebraic fit, or None when it has no result."""
    mx, my = x.mean(), y.mean()
    cx, cy = x - mx, y - my
    z = cx * cx + cy * cy
    zm = z.mean()
    s = 2 * math.sqrt(zm)
    m = np.column_stack(((z - zm) / s, cx, cy))
    if not np.isfinite(m).all():
        return None
    a, b, c = np.linalg.svd(m, full_matrices=False)[2][2]
    a /= s
    centre = np.array([mx - b / (2 * a), my - c / (2 * a)])
    radius = math.sqrt(b * b + c * c + 4 * a * a * zm) / (2 * abs(a))
    residuals = np.hypot(x - centre[0], y - centre[1]) - radius
    return radius, math.sqrt(np.mean(residuals ** 2))


def reference_segments(x, y, start, end, max_rmse):
    def accepted(s, e):
        fit = taubin(x[s:e], y[s:e])
        return 1 / fit[0] if fit is not None and max_rmse >= fit[1] else None

    def run(s, e):
        if e - s <= 2:
            return [(s, e, 0.0)]
        k = accepted(s, e)
        if k is not None:
            return [(s, e, k)]
        mid = s + (e - s) // 2
        left, right = run(s, mid), run(mid, e)
        k = accepted(left[-1][0], right[0][1])
        if k is None:
            return left + right
        return left[:-1] + [(left[-1][0], right[0][1], k)] + right[1:]

    return run(start, end)


@pytest.mark.parametrize("max_rmse", [0.05, 0.15, 1.0])
def test_race_track_decomposition(max_rmse):
    points = track()
    path = trajex.Path2D(points)
    n = len(points)
    segments = path.find_circle_segments(0, n, max_rmse)
    check_segments(segments, 0, n, reference_segments(points[:, 0], points[:, 1], 0, n, max_rmse))
    expanded = [k for s, e, k in segments for _ in range(s, e)]
    assert path.compute_circle_fit_curvature(max_rmse) == expanded


def test_missing_scipy_is_reported_and_retried():
    script = r"""
import sys, trajex
path = trajex.Path2D([[0, 0], [1, 1], [2, 0]])
sys.modules["scipy.linalg.cython_lapack"] = None
try:
    path.compute_circle_fit_curvature()
except BaseException as e:
    assert not isinstance(e, Exception), type(e)
    print(e)
del sys.modules["scipy.linalg.cython_lapack"]
print(path.find_circle_segments(0, 3))
"""
    env = {**os.environ, "PYTHONPATH": os.path.dirname(trajex.__file__)}
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         check=True, env=env)
    assert out.stdout.splitlines() == [
        "circle fitting needs SciPy's LAPACK (scipy.linalg.cython_lapack): ModuleNotFoundError: "
        "import of scipy.linalg.cython_lapack halted; None in sys.modules",
        "[(0, 3, 1.0)]",
    ]
