"""Smoothing speed against the tools a user would otherwise reach for.

Elastic band: the Monza centre line resampled to n points with 0.3 m of
Gaussian noise, smoothed within 1 m by trajex and by Clarabel solving the same
problem as a sparse conic program (Clarabel's setup and solve are timed; the
matrices are built beforehand). Prints the median times, the median ratio
clarabel / trajex over runs taken in turn (above 1: trajex is faster), the largest coordinate
difference between the two results and the ratio of their objective values
(below 1: trajex's smoothed path bends less). At 100,000 points only trajex
runs; the time per point against 10,000 points shows whether it stays linear.

Chaikin: 5 iterations on 10,000 points against a vectorised NumPy version.

    PYTHONPATH=build python benchmarks/smooth.py
"""

import statistics
import sys
import timeit
from pathlib import Path

import numpy as np

from trajex import ElasticBandMethod, Path2D

TESTS = Path(__file__).resolve().parent.parent / "tests"
sys.path.insert(0, str(TESTS))
from band_reference import bending, clarabel_solve, conic_problem  # noqa: E402

TRACK = TESTS / "data" / "racetracks" / "Monza.csv"
NOISE = 0.3
DEVIATION = 1.0
REPEATS = 7
METHODS = [("square", ElasticBandMethod.SquareBounds), ("orthogonal", ElasticBandMethod.OrthogonalBounds)]


def calibrated(fn):
    number = max(1, int(0.05 / min(timeit.repeat(fn, number=1, repeat=2))))
    return lambda: timeit.timeit(fn, number=number) / number


def paired_seconds(ours, theirs, repeats=REPEATS):
    """Median times of both and median ratio theirs / ours, the two timed in
    turn so that both see the same load on a shared machine."""
    ours, theirs = calibrated(ours), calibrated(theirs)
    times = [(ours(), theirs()) for _ in range(repeats)]
    return (statistics.median(t for t, _ in times), statistics.median(t for _, t in times),
            statistics.median(b / a for a, b in times))


def median_seconds(fn, repeats=REPEATS):
    timed = calibrated(fn)
    return statistics.median(timed() for _ in range(repeats))


def noisy_track(n, seed=1):
    xy = np.loadtxt(TRACK, delimiter=",", usecols=(0, 1))
    s = np.concatenate([[0.0], np.cumsum(np.hypot(*np.diff(xy, axis=0).T))])
    t = np.linspace(0.0, s[-1], n)
    track = np.column_stack([np.interp(t, s, xy[:, 0]), np.interp(t, s, xy[:, 1])])
    return track + np.random.default_rng(seed).normal(scale=NOISE, size=track.shape)


def numpy_chaikin(xy, iterations):
    for _ in range(iterations):
        a, b = xy[:-1], xy[1:]
        out = np.empty((2 * len(xy), 2))
        out[0], out[-1] = xy[0], xy[-1]
        out[1:-1:2] = a * 0.75 + b * 0.25
        out[2:-1:2] = a * 0.25 + b * 0.75
        xy = out
    return xy


def elastic_band():
    per_point = {}
    for n in (1_000, 10_000, 100_000):
        xy = noisy_track(n)
        path = Path2D(points=xy)
        for name, method in METHODS:
            ours = path.smoothed_path_elastic_band(DEVIATION, method)
            if n == 100_000:
                t_ours = median_seconds(lambda: path.smoothed_path_elastic_band(DEVIATION, method))
                per_point[name, n] = t_ours / n
                growth = per_point[name, n] / per_point[name, 10_000]
                print(f"elastic band {name:10s} n={n:>7,}: trajex {t_ours * 1e3:8.2f} ms; "
                      f"time per point vs n=10,000: {growth:.2f}")
                continue
            problem = conic_problem(xy, DEVIATION, method == ElasticBandMethod.OrthogonalBounds)
            theirs = clarabel_solve(problem, n)
            t_ours, t_theirs, ratio = paired_seconds(
                lambda: path.smoothed_path_elastic_band(DEVIATION, method),
                lambda: clarabel_solve(problem, n),
                repeats=REPEATS if n <= 1000 else 3,
            )
            per_point[name, n] = t_ours / n
            diff = np.abs(ours.points_np - theirs).max()
            objective = bending(ours.points_np) / bending(theirs)
            print(f"elastic band {name:10s} n={n:>7,}: trajex {t_ours * 1e3:8.2f} ms, "
                  f"clarabel {t_theirs * 1e3:8.2f} ms, ratio {ratio:6.1f}; "
                  f"largest difference {diff:.2e}, objective ratio {objective:.8f}")


def chaikin():
    xy = noisy_track(10_000)
    path = Path2D(points=xy)
    assert np.array_equal(path.smoothed_path_chaikin(5).points_np, numpy_chaikin(xy, 5))
    t_ours, t_numpy, ratio = paired_seconds(lambda: path.smoothed_path_chaikin(5),
                                            lambda: numpy_chaikin(xy, 5))
    print(f"chaikin 5 iterations n=10,000: trajex {t_ours * 1e3:.3f} ms, "
          f"numpy {t_numpy * 1e3:.3f} ms, ratio {ratio:.2f}")


if __name__ == "__main__":
    elastic_band()
    chaikin()
