"""Smoothing speed against the tools a user would otherwise reach for.

Elastic band: the Monza centre line resampled to n points with 0.3 m of
Gaussian noise, smoothed within 1 m by trajex and by Clarabel solving the same
problem as a sparse conic program (Clarabel's setup and solve are timed; the
matrices are built beforehand). Prints the median times of runs taken in turn,
their ratio clarabel / trajex (above 1: trajex is faster), the largest
coordinate difference between the two results (and to Clarabel run with tight
tolerances) and the ratio of their objective values (below 1: trajex's
smoothed path bends less). At 100,000 points only
trajex runs; its time per point against 10,000 points shows whether it stays
linear (in the table: its 10,000-point time times 10 as the peer). Without
Clarabel the comparisons against it are skipped with a warning.

Chaikin: 5 iterations on 10,000 points against a vectorised NumPy version.

    PYTHONPATH=build python benchmarks/smooth.py
"""

import sys
import warnings
from pathlib import Path

import numpy as np
from _common import Row, check, load_track, median_seconds, require
from trajex import ElasticBandMethod, Path2D

TESTS = Path(__file__).resolve().parent.parent / "tests"
NOISE = 0.3
DEVIATION = 1.0
REPEATS = 7
METHODS = [("square", ElasticBandMethod.SquareBounds), ("orthogonal", ElasticBandMethod.OrthogonalBounds)]


def band_reference():
    """The Clarabel formulation kept with the tests; PeerMissing without Clarabel."""
    require("clarabel")
    if str(TESTS) not in sys.path:
        sys.path.insert(0, str(TESTS))
    from support import band_reference

    return band_reference


def noisy_track(n, seed=1):
    xy = load_track("Monza")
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


def elastic_band(quick, report):
    try:
        ref = band_reference()
    except ImportError as missing:
        ref = None
        warnings.warn(f"{missing}: elastic band against Clarabel skipped")
    rows = []
    per_point = {}
    for n in (1_000, 10_000, 100_000):
        xy = noisy_track(n)
        path = Path2D(points=xy)
        for name, method in METHODS:
            job = f"smoothed_path_elastic_band, {name} bounds"
            ours = path.smoothed_path_elastic_band(DEVIATION, method)
            smooth = lambda: path.smoothed_path_elastic_band(DEVIATION, method)  # noqa: E731
            if n == 100_000 or ref is None:
                [t_ours] = median_seconds([smooth], 3 if quick else REPEATS, batch_seconds=0.05)
                per_point[name, n] = t_ours / n
                if n < 100_000:
                    continue
                growth = per_point[name, n] / per_point[name, 10_000]
                rows.append(Row(job, n, t_ours, "its 10,000-point time x 10", per_point[name, 10_000] * n))
                report(f"elastic band {name:10s} n={n:>7,}: trajex {t_ours * 1e3:8.2f} ms; "
                       f"time per point vs n=10,000: {growth:.2f}")
                continue
            problem = ref.conic_problem(xy, DEVIATION, method == ElasticBandMethod.OrthogonalBounds)
            theirs = ref.clarabel_solve(problem, n)
            check(theirs is not None, f"clarabel did not solve the {name} problem at n={n}")
            repeats = (3 if quick else REPEATS) if n <= 1000 else (2 if quick else 3)
            t_ours, t_theirs = median_seconds(
                [smooth, lambda: ref.clarabel_solve(problem, n)], repeats, batch_seconds=0.05
            )
            per_point[name, n] = t_ours / n
            diff = np.abs(ours.points_np - theirs).max()
            objective = ref.bending(ours.points_np) / ref.bending(theirs)
            tight = np.abs(ours.points_np - ref.clarabel_solve(problem, n, ref.TIGHT)).max()
            rows.append(Row(job, n, t_ours, "clarabel, same problem", t_theirs))
            report(f"elastic band {name:10s} n={n:>7,}: trajex {t_ours * 1e3:8.2f} ms, "
                   f"clarabel {t_theirs * 1e3:8.2f} ms, ratio {t_theirs / t_ours:6.1f}; "
                   f"largest difference {diff:.2e} (tight clarabel {tight:.1e}), "
                   f"objective ratio {objective:.8f}")
    return rows


def chaikin(quick, report):
    xy = noisy_track(10_000)
    path = Path2D(points=xy)
    check(np.array_equal(path.smoothed_path_chaikin(5).points_np, numpy_chaikin(xy, 5)),
          "chaikin differs from numpy")
    t_ours, t_numpy = median_seconds(
        [lambda: path.smoothed_path_chaikin(5), lambda: numpy_chaikin(xy, 5)],
        3 if quick else REPEATS, batch_seconds=0.05,
    )
    report(f"chaikin 5 iterations n=10,000: trajex {t_ours * 1e3:.3f} ms, "
           f"numpy {t_numpy * 1e3:.3f} ms, ratio {t_numpy / t_ours:.2f}")
    return [Row("smoothed_path_chaikin(5)", len(xy), t_ours, "NumPy, vectorised", t_numpy)]


def measure(quick: bool = False, *, report=None) -> list[Row]:
    """The timing rows; `report`, if given, receives the lines main() prints."""
    report = report if report is not None else (lambda line: None)
    return elastic_band(quick, report) + chaikin(quick, report)


def main():
    measure(report=print)


if __name__ == "__main__":
    main()
