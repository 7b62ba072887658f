"""Resampling speed against the NumPy/SciPy code a user would otherwise write.

A 100,000-point path (the Monza centre line, made dense with trajex's cubic
resampling) is resampled to 100,000 points. Prints the median time of each
variant and the ratio peer / trajex (above 1: trajex is faster).

    PYTHONPATH=build python benchmarks/resample.py
"""

import statistics
import timeit
from pathlib import Path

import numpy as np
from scipy.interpolate import CubicSpline

from trajex import InterpolationMethod, Path2D, ResamplingMethod

TRACK = Path(__file__).resolve().parent.parent / "tests" / "data" / "racetracks" / "Monza.csv"
N = 100_000
REPEATS = 15


def cumulative_length(xy):
    s = np.empty(len(xy))
    s[0] = 0.0
    np.cumsum(np.hypot(np.diff(xy[:, 0]), np.diff(xy[:, 1])), out=s[1:])
    return s


def numpy_linear(xy, count, s=None):
    s = cumulative_length(xy) if s is None else s
    t = np.linspace(0.0, s[-1], count)
    return np.column_stack([np.interp(t, s, xy[:, 0]), np.interp(t, s, xy[:, 1])])


def scipy_cubic(xy, count):
    s = cumulative_length(xy)
    return CubicSpline(s, xy, axis=0)(np.linspace(0.0, s[-1], count))


def median_seconds(fn):
    number = max(1, int(0.05 / min(timeit.repeat(fn, number=1, repeat=3))))
    return statistics.median(t / number for t in timeit.repeat(fn, number=number, repeat=REPEATS))


def main():
    xy_track = np.loadtxt(TRACK, delimiter=",", usecols=(0, 1))
    dense = Path2D(points=xy_track).resampled_path(
        ResamplingMethod.by_number_points(N), InterpolationMethod.Cubic
    )
    xy = dense.points_np
    path = Path2D(points=xy)  # what a trajex user holds; its length is cached on first use
    method = ResamplingMethod.by_number_points(N)
    s = cumulative_length(xy)

    # Both compute the same thing before anything is timed.
    mine = path.resampled_path(method, InterpolationMethod.Linear).points_np
    assert np.allclose(mine, numpy_linear(xy, N), rtol=0, atol=1e-9)

    rows = [
        (
            "linear, trajex vs np.interp over cumulative length",
            lambda: path.resampled_path(method, InterpolationMethod.Linear),
            lambda: numpy_linear(xy, N),
        ),
        (
            "linear, trajex vs np.interp with the length precomputed",
            lambda: path.resampled_path(method, InterpolationMethod.Linear),
            lambda: numpy_linear(xy, N, s),
        ),
        (
            "linear, trajex incl. building Path2D from the array vs np.interp",
            lambda: Path2D(points=xy).resampled_path(method, InterpolationMethod.Linear),
            lambda: numpy_linear(xy, N),
        ),
        (
            "cubic, trajex vs scipy CubicSpline over cumulative length",
            lambda: path.resampled_path(method, InterpolationMethod.Cubic),
            lambda: scipy_cubic(xy, N),
        ),
    ]
    print(f"{N:,} points -> {N:,} points, median of {REPEATS} runs")
    for name, ours, peer in rows:
        t_ours = median_seconds(ours)
        t_peer = median_seconds(peer)
        print(f"{name}: trajex {t_ours * 1e3:.2f} ms, peer {t_peer * 1e3:.2f} ms, "
              f"ratio {t_peer / t_ours:.2f}")


if __name__ == "__main__":
    main()
