"""A fleet of recorded laps through one pipeline, on a Dask cluster.

Every race track in data/racetracks is driven by a few vehicles whose loggers
record it with GPS noise, a few neighbouring points out of order and a speed
series. Each recording goes through the same pipeline: repair the point order,
resample every metre, smooth with an elastic band, measure the circle-fit
curvature, and cut out the lap between 10 % and 90 % of its length. The fleet
runs once serially and once on a dask.distributed LocalCluster of worker
processes (paths travel to the workers and back pickled); the script checks
that both give bit-identical paths and prints the throughput of each.

    pip install ".[examples]" && python examples/fleet.py [--workers N] [--vehicles N]
"""

from __future__ import annotations

import argparse
import logging
import os
import time
from pathlib import Path

import numpy as np
from trajex import ElasticBandMethod, InterpolationMethod, Path2D, ResamplingMethod

TRACKS = Path(__file__).resolve().parent / "data" / "racetracks"
SPEED, CURVATURE = 0, 1  # series handles of a processed lap

# The pipeline's settings. Dask ships `process` to the workers by value, with
# the globals it uses: option values and paths pickle, but trajex's classes do
# not (they report the module "builtins"), so the function names no class.
EVERY_METRE = ResamplingMethod.by_sampling_distance(1.0)
CUBIC = InterpolationMethod.Cubic
SQUARE_BOUNDS = ElasticBandMethod.SquareBounds


def load_tracks(folder: Path = TRACKS, names: list[str] | None = None) -> dict[str, np.ndarray]:
    """Centre lines, (n, 2) in metres, by track name."""
    files = sorted(folder.glob("*.csv")) if names is None else [folder / f"{n}.csv" for n in names]
    return {f.stem: np.loadtxt(f, delimiter=",", comments="#", usecols=(0, 1)) for f in files}


def record(centre: np.ndarray, seed: int) -> Path2D:
    """One vehicle's lap as its logger stores it: points every 2 m with 0.3 m
    of noise, three pairs of neighbours swapped, and a speed series in km/h."""
    rng = np.random.default_rng(seed)
    lap = Path2D(centre).resampled_path(ResamplingMethod.by_sampling_distance(2.0), InterpolationMethod.Cubic)
    points = lap.points_np + rng.normal(scale=0.3, size=(len(lap.x), 2))
    for i in rng.choice(np.arange(20, len(points) - 20), size=3, replace=False):
        points[[i, i + 1]] = points[[i + 1, i]]
    bends = np.abs(lap.curvature_np)
    speed = np.clip(3.6 * np.sqrt(12.0 / np.maximum(bends, 1e-6)), 60.0, 300.0)
    speed = speed * rng.uniform(0.9, 1.0) + rng.normal(scale=2.0, size=len(speed))
    path = Path2D(points)
    assert path.add_associated_values(speed) == SPEED
    return path


def make_fleet(tracks: dict[str, np.ndarray], vehicles: int) -> list[Path2D]:
    return [record(centre, seed=1000 * t + v) for t, centre in enumerate(tracks.values())
            for v in range(vehicles)]


def process(path: Path2D) -> Path2D:
    """The pipeline for one recorded lap. The result carries the speed and the
    circle-fit curvature as series."""
    repaired = path.repair_corrupted_point_order()
    even = repaired.resampled_path(EVERY_METRE, CUBIC)
    smooth = even.smoothed_path_elastic_band(0.5, SQUARE_BOUNDS) or even
    if smooth is not even:  # the band keeps the points' count and order, not the series
        smooth.add_associated_values(even.associated_value_np(SPEED))
    assert smooth.add_associated_values(smooth.compute_circle_fit_curvature(0.1)) == CURVATURE
    s, points = smooth.path_length_per_point_np, smooth.points_np
    start, end = np.searchsorted(s, [0.1 * s[-1], 0.9 * s[-1]])
    lap = smooth.sub_path(points[start], points[end])
    assert lap is not None
    return lap


def fingerprint(path: Path2D) -> tuple[bytes, ...]:
    """A path's points and series, bit for bit."""
    return (path.points_np.tobytes(), path.associated_value_np(SPEED).tobytes(),
            path.associated_value_np(CURVATURE).tobytes())


def run_serial(fleet: list[Path2D]) -> list[Path2D]:
    return [process(path) for path in fleet]


def process_batch(paths: list[Path2D]) -> list[Path2D]:
    return [process(path) for path in paths]


def run_on(client, fleet: list[Path2D], batch: int = 4, timeout: float | None = None) -> list[Path2D]:  # type: ignore[no-untyped-def]
    """The same pipeline on a dask.distributed cluster, `batch` laps a task
    (a task costs the scheduler about a millisecond: laps are worth batching)."""
    from dask.distributed import wait

    batches = [fleet[i:i + batch] for i in range(0, len(fleet), batch)]
    futures = client.map(process_batch, batches, pure=False)
    wait(futures, timeout=timeout)
    return [path for done in client.gather(futures) for path in done]


def local_cluster(workers: int):  # type: ignore[no-untyped-def]
    """A LocalCluster of single-threaded worker processes, quiet and without a dashboard."""
    from dask.distributed import LocalCluster

    return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                        dashboard_address=None, silence_logs=logging.CRITICAL)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--vehicles", type=int, default=4, help="vehicles per track")
    args = parser.parse_args()
    from dask.distributed import Client

    tracks = load_tracks()
    fleet = make_fleet(tracks, args.vehicles)
    points = sum(len(p.x) for p in fleet)
    print(f"fleet: {len(fleet)} recorded laps on {len(tracks)} tracks, {points:,} points")

    process(fleet[0])  # first calls load SciPy's LAPACK (circle fits): not timed
    start = time.perf_counter()
    serial = run_serial(fleet)
    serial_s = time.perf_counter() - start

    with local_cluster(args.workers) as cluster, Client(cluster) as client:
        client.run(process, fleet[0])  # every worker up and warm before the clock starts
        start = time.perf_counter()
        distributed = run_on(client, fleet)
        dask_s = time.perf_counter() - start

    assert all(type(p) is Path2D for p in distributed)
    identical = [fingerprint(a) == fingerprint(b) for a, b in zip(serial, distributed)]
    print(f"results bit-identical to the serial run: {sum(identical)} of {len(fleet)}")
    for name, seconds in [("serial, 1 process", serial_s), (f"Dask, {args.workers} worker processes", dask_s)]:
        print(f"{name:<28}{seconds:7.2f} s  {len(fleet) / seconds:7.1f} laps/s  "
              f"{points / seconds / 1e3:7.0f} k points/s")
    print(f"speed-up: {serial_s / dask_s:.2f}")
    km = sum(p.length for p in serial) / 1e3
    fastest = max(float(np.max(p.associated_value_np(SPEED))) for p in serial)
    print(f"processed laps: {km:.0f} km in all, top speed {fastest:.0f} km/h")
    if not all(identical):
        raise SystemExit("the cluster's results differ from the serial run")


if __name__ == "__main__":
    main()
