"""Cost of getting a large array into a Path2D and back out, against NumPy's own copy.

For a (1_000_000, 2) float64 array, prints the median time of each operation over
several runs and its multiple of `array.copy()` timed in the same runs.

    PYTHONPATH=build python benchmarks/construct.py [--runs N] [--points N]
"""

import argparse

import numpy as np
from _common import Row, median_seconds
from trajex import Path2D

PEER = "array.copy()"
YARDSTICK = "array.copy() (yardstick)"
# Multiples of the copy the operations should stay within.
GOALS = {"Path2D(array)": 3.0, "path.points_np": 2.0}


def measure(quick: bool = False, *, runs: int | None = None, points: int = 1_000_000) -> list[Row]:
    runs = runs if runs is not None else (5 if quick else 15)
    array = np.random.default_rng(0).standard_normal((points, 2))
    path = Path2D(array)
    path.curvature_np  # cached from here on
    fresh = [path]

    def new_path():
        fresh[0] = Path2D(array)

    cases = [
        ("Path2D(array)", lambda: Path2D(array)),
        ("path.points_np", lambda: path.points_np),
        ("path.curvature_np, first read", lambda: fresh[0].curvature_np),
        ("path.curvature_np, cached", lambda: path.curvature_np),
    ]
    # Every run starts from a fresh path so that the first read is one.
    copy, *times = median_seconds(
        [lambda: array.copy(), *(op for _, op in cases)], runs, before_run=new_path
    )
    return [Row(name, points, t, YARDSTICK, copy) for (name, _), t in zip(cases, times)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--points", type=int, default=1_000_000)
    args = parser.parse_args()

    rows = measure(runs=args.runs, points=args.points)

    print(f"{args.points} points, median of {args.runs} runs")
    print(f"{'operation':<32} {'median ms':>10} {'x copy':>8} {'goal':>6}")
    print(f"{PEER:<32} {rows[0].peer_seconds * 1e3:>10.2f} {1.0:>8.2f} {'':>6}")
    for row in rows:
        multiple = row.trajex_seconds / row.peer_seconds
        goal = GOALS.get(row.job)
        verdict = "" if goal is None else f"{'<=' if multiple <= goal else '>'}{goal:g}x"
        print(f"{row.job:<32} {row.trajex_seconds * 1e3:>10.2f} {multiple:>8.2f} {verdict:>6}")


if __name__ == "__main__":
    main()
