"""Circle-fit curvature of a noisy race track: trajex against the same
decomposition written with NumPy (one numpy.linalg.svd per fit).

Run from the project root with the built module on the path:
    PYTHONPATH=build python benchmarks/circles.py
"""
import argparse
import math
import warnings

import numpy as np
import trajex
from _common import Row, load_track, median_seconds


def noisy_track(name, count, noise, seed):
    """The track's centre line, linearly densified to `count` points along its
    length, with Gaussian noise of `noise` metres on each coordinate."""
    points = load_track(name)
    length = np.concatenate(([0.0], np.cumsum(np.hypot(*np.diff(points, axis=0).T))))
    at = np.linspace(0.0, length[-1], count)
    rng = np.random.default_rng(seed)
    x = np.interp(at, length, points[:, 0]) + rng.normal(0.0, noise, count)
    y = np.interp(at, length, points[:, 1]) + rng.normal(0.0, noise, count)
    return x, y


def numpy_fit(x, y):
    """(radius, rmse) of the Taubin fit, or None when the data matrix is not finite."""
    mx, my = x.mean(), y.mean()
    cx, cy = x - mx, y - my
    z = cx * cx + cy * cy
    zm = z.mean()
    s = math.sqrt(zm) + math.sqrt(zm)
    m = np.column_stack(((z - zm) / s, cx, cy))
    if not np.isfinite(m).all():
        return None
    alpha, b, c = np.linalg.svd(m, full_matrices=False)[2][2]
    a = alpha / s
    d = -zm * a
    centre_x = mx + (-0.5 * b) / a
    centre_y = my + (-0.5 * c) / a
    radius = math.sqrt((-4.0 * a) * d + (c * c + b * b)) * 0.5 / abs(a)
    residuals = np.hypot(x - centre_x, y - centre_y) - radius
    return radius, math.sqrt(np.mean(residuals * residuals))


def numpy_segments(x, y, max_rmse):
    def accepted(start, end):
        fit = numpy_fit(x[start:end], y[start:end])
        return 1.0 / fit[0] if fit is not None and max_rmse >= fit[1] else None

    def run(start, end):
        if end - start <= 2:
            return [(start, end, 0.0)]
        k = accepted(start, end)
        if k is not None:
            return [(start, end, k)]
        mid = start + (end - start) // 2
        left, right = run(start, mid), run(mid, end)
        g, h = left[-1][0], right[0][1]
        # Same shortcut as trajex: this merge would repeat the rejected fit.
        k = None if (g, h) == (start, end) else accepted(g, h)
        if k is None:
            return left + right
        return left[:-1] + [(g, h, k)] + right[1:]

    return run(0, len(x))


def numpy_curvature(x, y, max_rmse):
    return [k for s, e, k in numpy_segments(x, y, max_rmse) for _ in range(s, e)]


def measure(quick=False, *, track="Monza", points=10_000, noise=0.05, max_rmse=0.15,
            runs=None, seed=1, report=None) -> list[Row]:
    """The timing row; `report`, if given, receives the lines main() prints.
    Segments that differ between the two raise a warning, not an error: fits
    at the threshold may go either way."""
    runs = runs if runs is not None else (3 if quick else 7)
    x, y = noisy_track(track, points, noise, seed)
    path = trajex.Path2D(x=x.tolist(), y=y.tolist())

    with np.errstate(all="ignore"):  # collinear runs divide by zero, as intended
        ours = path.find_circle_segments(0, len(x), max_rmse)
        theirs = numpy_segments(x, y, max_rmse)
        # Fits that sit at the threshold may go either way between the two
        # (different summation orders and SVD routines); curvatures of nearly
        # straight segments differ in more than the last bits.
        same_bounds = [s[:2] for s in ours] == [s[:2] for s in theirs]
        worst = max((abs(a[2] - b[2]) / max(abs(b[2]), 1e-300) for a, b in zip(ours, theirs)),
                    default=0.0) if same_bounds else math.inf
        t_ours, t_numpy = median_seconds(
            [lambda: path.compute_circle_fit_curvature(max_rmse),
             lambda: numpy_curvature(x, y, max_rmse)], runs)

    same = same_bounds and worst <= 1e-9
    if not same:
        warnings.warn(f"circle segments differ between trajex and numpy ({len(ours)} vs "
                      f"{len(theirs)} segments, boundaries identical: {same_bounds})")
    if report is not None:
        report(f"compute_circle_fit_curvature: {track}, {len(x)} points, noise {noise} m, "
               f"max_rmse {max_rmse}, median of {runs} runs")
        report(f"  segments: trajex {len(ours)}, numpy {len(theirs)}; "
               f"same segments: {'yes' if same else 'NO'} "
               f"(boundaries identical: {same_bounds}; largest relative curvature difference {worst:.1e})")
    return [Row(f"compute_circle_fit_curvature, noisy {track}", len(x), t_ours,
                "NumPy, same decomposition", t_numpy)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--track", default="Monza")
    parser.add_argument("--points", type=int, default=10_000)
    parser.add_argument("--noise", type=float, default=0.05, help="metres (default 0.05)")
    parser.add_argument("--max-rmse", type=float, default=0.15)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    [row] = measure(track=args.track, points=args.points, noise=args.noise,
                    max_rmse=args.max_rmse, runs=args.runs, seed=args.seed, report=print)
    print(f"  trajex {row.trajex_seconds * 1e3:8.3f} ms")
    print(f"  numpy  {row.peer_seconds * 1e3:8.3f} ms")
    print(f"  ratio  {row.ratio:8.1f}x faster")


if __name__ == "__main__":
    main()
