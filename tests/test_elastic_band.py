"""Elastic-band smoothing: agreement with Clarabel on the same conic problem,
and the properties that hold whatever the solver."""

import math
from pathlib import Path

import numpy as np
import pytest
from support.band_reference import LOOSE, TIGHT, bending, clarabel_solve, conic_problem
from support.tracks import track
from trajex import ElasticBandMethod, Path2D

SQUARE = ElasticBandMethod.SquareBounds
ORTHOGONAL = ElasticBandMethod.OrthogonalBounds
METHODS = [SQUARE, ORTHOGONAL]

def noisy(xy, scale, seed):
    return xy + np.random.default_rng(seed).normal(scale=scale, size=xy.shape)


def circle(n, radius=10.0):
    t = np.linspace(0.0, 1.5 * math.pi, n)
    return radius * np.column_stack([np.cos(t), np.sin(t)])


def smooth(points, d, method):
    result = Path2D(points=np.asarray(points, dtype=float)).smoothed_path_elastic_band(d, method)
    return None if result is None else result.points_np


# Paths of 3 to 300 points: random, wandering, on a circle, and pieces of real tracks.
rng = np.random.default_rng(7)
REFERENCE_PATHS = {
    "3 random": rng.normal(size=(3, 2)),
    "4 random": rng.normal(scale=5.0, size=(4, 2)),
    "40 random": rng.normal(size=(40, 2)),
    "200 walk": np.cumsum(rng.normal(size=(200, 2)), axis=0),
    "60 noisy circle": noisy(circle(60), 0.3, 1),
    "300 noisy Monza": noisy(track("Monza")[400:700], 0.5, 2),
    "120 Spa": track("Spa")[:120],
}


@pytest.mark.parametrize("d", [0.05, 0.5, 3.0])
@pytest.mark.parametrize("method", METHODS, ids=["square", "orthogonal"])
@pytest.mark.parametrize("name", REFERENCE_PATHS)
def test_agrees_with_clarabel(name, method, d):
    xy = REFERENCE_PATHS[name]
    ours = smooth(xy, d, method)
    problem = conic_problem(xy, d, method == ORTHOGONAL)
    # With its loose tolerances Clarabel stops within 1e-4 of the optimal
    # bending, far from the optimal points along flat stretches: compare
    # objectives with it, and points with the same problem solved tightly.
    loose = clarabel_solve(problem, len(xy), LOOSE)
    assert loose is not None
    assert abs(bending(ours) - bending(loose)) <= 1e-4 * max(1.0, bending(loose))
    tight = clarabel_solve(problem, len(xy), TIGHT)
    assert np.abs(ours - tight).max() <= 1e-3 * max(1.0, abs(d))


MONZA = noisy(track("Monza"), 0.5, 3)


# A long path too: its x and y problems no longer fit in cache together.
LONG = noisy(track("Monza", points=60_000), 0.3, 6)


@pytest.mark.parametrize(
    "xy, d",
    [(MONZA, 0.1), (MONZA, 1.0), (MONZA, 20.0), (LONG, 1.0)],
    ids=["0.1", "1", "20", "long 1"],
)
@pytest.mark.parametrize("method", METHODS, ids=["square", "orthogonal"])
def test_stays_in_its_bounds_with_fixed_end_points(method, xy, d):
    ours = smooth(xy, d, method)
    assert ours.shape == xy.shape
    assert ours[0].tobytes() == xy[0].tobytes() and ours[-1].tobytes() == xy[-1].tobytes()
    move = ours - xy
    reach = d + 1e-15 * np.abs(xy).max()  # the rounding of x_i = X_i + offset
    if method == SQUARE:
        assert np.abs(move).max() <= reach
    else:
        assert np.hypot(*move.T).max() <= reach
    assert bending(ours) < bending(xy)


def test_orthogonal_moves_points_only_along_their_normals():
    path = Path2D(points=MONZA)
    ours = path.smoothed_path_elastic_band(2.0).points_np
    theta = np.asarray(path.orientation)
    along = (ours - MONZA)[:, 0] * np.cos(theta) + (ours - MONZA)[:, 1] * np.sin(theta)
    assert np.abs(along).max() < 1e-9
    # The band is symmetric, so a negative deviation is its absolute value.
    np.testing.assert_allclose(path.smoothed_path_elastic_band(-2.0).points_np, ours, rtol=0, atol=1e-9)
    # The default bound type is the orthogonal one.
    assert path.smoothed_path_elastic_band(2.0, ORTHOGONAL).points_np.tobytes() == ours.tobytes()


STRAIGHT = [[1.5 * i - 3.0, 0.5 * i + 2.0] for i in range(12)]


@pytest.mark.parametrize("d", [0.0, 0.5, 100.0])
@pytest.mark.parametrize("method", METHODS, ids=["square", "orthogonal"])
def test_even_straight_line_is_kept(method, d):
    np.testing.assert_allclose(smooth(STRAIGHT, d, method), STRAIGHT, rtol=0, atol=1e-12 * max(1, d))


@pytest.mark.parametrize("method", METHODS, ids=["square", "orthogonal"])
def test_zero_deviation_keeps_every_point(method):
    assert smooth(MONZA, 0.0, method).tobytes() == MONZA.tobytes()


def test_squares_that_hold_the_even_segment_give_it():
    xy = noisy(np.column_stack([np.linspace(0, 30, 31), np.linspace(5, -10, 31)]), 0.4, 4)
    segment = xy[0] + np.linspace(0, 1, len(xy))[:, None] * (xy[-1] - xy[0])
    d = np.abs(segment - xy).max() + 1e-3
    np.testing.assert_allclose(smooth(xy, d, SQUARE), segment, rtol=0, atol=1e-7)


def test_negative_deviation_empties_the_squares():
    assert smooth(MONZA[:3], -0.1, SQUARE) is None
    assert smooth(MONZA, -1e-3, SQUARE) is None
    # Two points have no interior point to bound.
    assert smooth(MONZA[:2], -0.1, SQUARE).tobytes() == MONZA[:2].tobytes()


@pytest.mark.parametrize("method", METHODS, ids=["square", "orthogonal"])
@pytest.mark.parametrize("points", [[], [[2.5, -1.0]], [[0, 0], [3, 4]]], ids=["empty", "one", "two"])
def test_paths_without_interior_points_come_back(points, method):
    source = Path2D(points)
    source.add_associated_values([1.0] * len(points))
    result = source.smoothed_path_elastic_band(0.5, method)
    assert result is not source and result.points == source.points
    assert result.associated_values(0) is None


@pytest.mark.parametrize("method", METHODS, ids=["square", "orthogonal"])
def test_source_keeps_its_points_and_caches_its_orientation(method):
    source = Path2D(points=MONZA)
    result = source.smoothed_path_elastic_band(1.0, method)
    assert source.points_np.tobytes() == MONZA.tobytes()
    assert "orientation: Cached(<not computed>)" not in repr(source)
    assert repr(result) == repr(Path2D(result.points_np))  # nothing derived yet


# Problems the solver once left unsolved, stalled a few times above its
# tolerance (GPS-like trips in UTM metres, resampled every metre), with the
# objective Clarabel reaches on each.
REGRESSIONS = np.load(Path(__file__).with_name("band_regressions.npz"))


@pytest.mark.parametrize("k", range(len(REGRESSIONS["names"])), ids=list(REGRESSIONS["names"]))
def test_once_unsolved_problems_are_solved(k):
    start, end = REGRESSIONS["offsets"][k : k + 2]
    xy = REGRESSIONS["points"][start:end]
    d = REGRESSIONS["max_deviation"][k]
    ours = smooth(xy, d, ORTHOGONAL if REGRESSIONS["orthogonal"][k] else SQUARE)
    assert ours is not None
    reference = REGRESSIONS["clarabel_bending"][k]
    assert abs(bending(ours) - reference) <= 1e-4 * max(1.0, reference)


NAN, INF = float("nan"), float("inf")


@pytest.mark.parametrize("method", METHODS, ids=["square", "orthogonal"])
@pytest.mark.parametrize(
    "points, d",
    [
        (MONZA, NAN),
        (MONZA, INF),
        (MONZA, -INF),
        (np.where(np.arange(len(MONZA))[:, None] == 7, NAN, MONZA), 1.0),
        (np.where(np.arange(len(MONZA))[:, None] == 0, INF, MONZA), 1.0),
    ],
    ids=["nan d", "inf d", "-inf d", "nan point", "inf end point"],
)
def test_non_finite_input_gives_none(points, d, method):
    assert smooth(points, d, method) is None


@pytest.mark.parametrize("method", METHODS, ids=["square", "orthogonal"])
@pytest.mark.parametrize("scale, d", [(1e150, 1e149), (1e300, 1.0), (1e-150, 1e-151), (1.0, 1e-300), (1.0, 1e300)])
def test_extreme_magnitudes_never_crash(scale, d, method):
    xy = noisy(circle(50), 0.2, 5) * scale
    result = smooth(xy, d, method)
    if result is not None:
        assert result.shape == xy.shape and np.isfinite(result).all()
