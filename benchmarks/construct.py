"""Cost of getting a large array into a Path2D and back out, against NumPy's own copy.

For a (1_000_000, 2) float64 array, prints the median time of each operation over
several runs and its ratio to `array.copy()` timed in the same runs.

    PYTHONPATH=build python benchmarks/construct.py [--runs N] [--points N]
"""

import argparse
import statistics
import time

import numpy as np

from trajex import Path2D


def timed(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--points", type=int, default=1_000_000)
    args = parser.parse_args()

    array = np.random.default_rng(0).standard_normal((args.points, 2))
    path = Path2D(array)
    path.curvature_np  # cached from here on

    # (name, operation, goal as a multiple of the copy or None)
    cases = [
        ("array.copy()", lambda: array.copy(), None),
        ("Path2D(array)", lambda: Path2D(array), 3.0),
        ("path.points_np", lambda: path.points_np, 2.0),
        ("path.curvature_np, first read", None, None),
        ("path.curvature_np, cached", lambda: path.curvature_np, None),
    ]
    times = {name: [] for name, _, _ in cases}
    for _ in range(args.runs):
        # Interleaved, so that a slow moment of the machine hits every operation alike.
        fresh = Path2D(array)
        for name, op, _ in cases:
            times[name].append(timed(op if op is not None else lambda: fresh.curvature_np))

    copy = statistics.median(times["array.copy()"])
    print(f"{args.points} points, median of {args.runs} runs")
    print(f"{'operation':<32} {'median ms':>10} {'x copy':>8} {'goal':>6}")
    for name, _, goal in cases:
        median = statistics.median(times[name])
        ratio = median / copy
        verdict = "" if goal is None else f"{'<=' if ratio <= goal else '>'}{goal:g}x"
        print(f"{name:<32} {median * 1e3:>10.2f} {ratio:>8.2f} {verdict:>6}")


if __name__ == "__main__":
    main()
