"""Shipping paths between threads, processes and machines.

Pickling: a pickle round trip (dumps then loads) of a 1,000,000-point path next
to the same round trip of its (n, 2) float64 NumPy array, for the default and
the highest pickle protocol. The goal is a ratio (array time / path time) of at
least 1/3: a path costs at most three times its bare coordinates.

    PYTHONPATH=build python benchmarks/threads.py [--quick]

Each job is a function in JOBS that returns rows; run_all.py prints them with
the other benchmarks.
"""

from __future__ import annotations

import pickle
import sys
from collections.abc import Callable

import numpy as np
from _common import Row, check, load_track, median_seconds, print_table
from trajex import Path2D, ResamplingMethod

PICKLE_POINTS = 1_000_000
PICKLE_TARGET = 1 / 3  # the array's time over the path's, at the least


def round_trip(obj: object, protocol: int) -> object:
    return pickle.loads(pickle.dumps(obj, protocol=protocol))


def pickling(quick: bool) -> list[Row]:
    xy = Path2D(load_track("Monza")).resampled_path(ResamplingMethod.by_number_points(PICKLE_POINTS)).points_np
    path = Path2D(xy)
    rows = []
    for protocol in sorted({pickle.DEFAULT_PROTOCOL, pickle.HIGHEST_PROTOCOL}):
        back = round_trip(path, protocol)
        check(isinstance(back, Path2D) and back.points_np.tobytes() == xy.tobytes(), "round trip differs")
        ours, peer = median_seconds(
            [lambda: round_trip(path, protocol), lambda: round_trip(xy, protocol)], 3 if quick else 9
        )
        rows.append(Row(f"pickle round trip, protocol {protocol}", PICKLE_POINTS, ours,
                        "same of the (n, 2) array", peer))
    return rows


JOBS: list[Callable[[bool], list[Row]]] = [pickling]


def measure(quick: bool = False) -> list[Row]:
    return [row for job in JOBS for row in job(quick)]


def main() -> None:
    rows = measure(quick="--quick" in sys.argv)
    print_table(rows)
    worst = min(row.ratio for row in rows if row.job.startswith("pickle"))
    print(f"\npickle round trip: path / array = {1 / worst:.2f} at worst "
          f"(goal: at most {1 / PICKLE_TARGET:.0f})")


if __name__ == "__main__":
    main()
