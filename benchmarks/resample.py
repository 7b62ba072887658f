"""Resampling speed against the NumPy/SciPy code a user would otherwise write.

A 100,000-point path (the Monza centre line, made dense with trajex's cubic
resampling) is resampled to 100,000 points. Prints the median time of each
variant and the ratio peer / trajex (above 1: trajex is faster).

    PYTHONPATH=build python benchmarks/resample.py
"""

import numpy as np
from _common import Row, check, load_track, median_seconds, print_table
from scipy.interpolate import CubicSpline
from trajex import InterpolationMethod, Path2D, ResamplingMethod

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


def measure(quick: bool = False) -> list[Row]:
    repeats = 5 if quick else REPEATS
    dense = Path2D(points=load_track("Monza")).resampled_path(
        ResamplingMethod.by_number_points(N), InterpolationMethod.Cubic
    )
    xy = dense.points_np
    path = Path2D(points=xy)  # what a trajex user holds; its length is cached on first use
    method = ResamplingMethod.by_number_points(N)
    s = cumulative_length(xy)

    # Both compute the same thing before anything is timed.
    mine = path.resampled_path(method, InterpolationMethod.Linear).points_np
    check(np.allclose(mine, numpy_linear(xy, N), rtol=0, atol=1e-9), "linear resampling differs")

    cases = [
        (
            "resampled_path, linear",
            lambda: path.resampled_path(method, InterpolationMethod.Linear),
            "np.interp over cumulative length",
            lambda: numpy_linear(xy, N),
        ),
        (
            "resampled_path, linear",
            lambda: path.resampled_path(method, InterpolationMethod.Linear),
            "np.interp, length precomputed",
            lambda: numpy_linear(xy, N, s),
        ),
        (
            "Path2D(array) + resampled_path, linear",
            lambda: Path2D(points=xy).resampled_path(method, InterpolationMethod.Linear),
            "np.interp over cumulative length",
            lambda: numpy_linear(xy, N),
        ),
        (
            "resampled_path, cubic",
            lambda: path.resampled_path(method, InterpolationMethod.Cubic),
            "scipy CubicSpline over cumulative length",
            lambda: scipy_cubic(xy, N),
        ),
    ]
    rows = []
    for job, ours, peer_name, peer in cases:
        t_ours, t_peer = median_seconds(
            [ours, peer], repeats, batch_seconds=0.05, interleave=False
        )
        rows.append(Row(job, N, t_ours, peer_name, t_peer))
    return rows


def main():
    rows = measure()
    print(f"{N:,} points -> {N:,} points, median of {REPEATS} runs")
    print_table(rows)


if __name__ == "__main__":
    main()
