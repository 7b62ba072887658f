"""Shipping paths between threads, processes and machines.

Threads: the fleet pipeline (repair, resample, elastic band, circle-fit
curvature, a sub-path) over 64 paths of 1,000 to 10,000 points, on one thread
and on one thread per core (a ThreadPoolExecutor); the ratio is the speed-up.
Calls on paths of this size run their core work without the interpreter lock.
The goal is a speed-up of at least 0.9 per core.

Pickling: a pickle round trip (dumps then loads) of a 1,000,000-point path next
to the same round trip of its (n, 2) float64 NumPy array, for the default and
the highest pickle protocol. The goal is a ratio (array time / path time) of at
least 1/3: a path costs at most three times its bare coordinates.

    PYTHONPATH=build python benchmarks/threads.py [--quick]

Each job is a function in JOBS that returns rows; run_all.py prints them with
the other benchmarks.
"""

from __future__ import annotations

import os
import pickle
import sys
import time
from collections.abc import Callable
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from _common import Row, check, load_track, median_seconds, print_table
from trajex import ElasticBandMethod, InterpolationMethod, Path2D, ResamplingMethod

FLEET = 64
FLEET_SIZES = (1_000, 10_000)
SCALING_TARGET = 0.9  # speed-up per core, at the least
PICKLE_POINTS = 1_000_000
PICKLE_TARGET = 1 / 3  # the array's time over the path's, at the least


def fleet(count: int = FLEET) -> list[Path2D]:
    """Noisy recordings of the Monza track, sizes spread over FLEET_SIZES,
    with a neighbouring pair swapped in each (something to repair)."""
    track = Path2D(load_track("Monza"))
    rng = np.random.default_rng(11)
    paths = []
    for k in range(count):
        n = int(np.interp(k, [0, count - 1], FLEET_SIZES))
        xy = track.resampled_path(ResamplingMethod.by_number_points(n)).points_np
        xy += rng.normal(0.0, 0.05, xy.shape)
        i = int(rng.integers(1, n - 2))
        xy[[i, i + 1]] = xy[[i + 1, i]]
        path = Path2D(xy)
        path.add_associated_values(rng.uniform(20.0, 80.0, n))
        paths.append(path)
    return paths


def pipeline(path: Path2D) -> tuple[Path2D | None, list[float], Path2D | None]:
    repaired = path.repair_corrupted_point_order()
    even = repaired.resampled_path(ResamplingMethod.by_sampling_distance(1.0), InterpolationMethod.Cubic)
    smooth = even.smoothed_path_elastic_band(0.2, ElasticBandMethod.OrthogonalBounds)
    curvature = even.compute_circle_fit_curvature()
    points = even.points_np
    return smooth, curvature, even.sub_path(points[len(points) // 4], points[len(points) // 2])


def wall_seconds(call: Callable[[], object], runs: int) -> float:
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return sorted(times)[len(times) // 2]


def threads(quick: bool) -> list[Row]:
    paths = fleet(16 if quick else FLEET)
    cores = os.cpu_count() or 1
    serial = [pipeline(p) for p in paths]
    with ThreadPoolExecutor(cores) as pool:
        parallel = list(pool.map(pipeline, paths))
        check([r[1] for r in parallel] == [r[1] for r in serial], "threaded results differ")
        check([r[2].points_np.tobytes() for r in parallel] == [r[2].points_np.tobytes() for r in serial],
              "threaded results differ")
        runs = 3 if quick else 5
        one = wall_seconds(lambda: [pipeline(p) for p in paths], runs)
        many = wall_seconds(lambda: list(pool.map(pipeline, paths)), runs)
    points = sum(len(p.x) for p in paths)
    return [Row(f"fleet pipeline, {len(paths)} paths, {cores} threads", points, many,
                "same on 1 thread", one)]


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


JOBS: list[Callable[[bool], list[Row]]] = [threads, pickling]


def measure(quick: bool = False) -> list[Row]:
    return [row for job in JOBS for row in job(quick)]


def main() -> None:
    rows = measure(quick="--quick" in sys.argv)
    print_table(rows)
    cores = os.cpu_count() or 1
    for row in rows:
        if row.job.startswith("fleet"):
            print(f"\n{row.job}: speed-up {row.ratio:.2f}, {row.ratio / cores:.2f} per core "
                  f"(goal: at least {SCALING_TARGET} per core)")
    worst = min(row.ratio for row in rows if row.job.startswith("pickle"))
    print(f"\npickle round trip: path / array = {1 / worst:.2f} at worst "
          f"(goal: at most {1 / PICKLE_TARGET:.0f})")


if __name__ == "__main__":
    main()
