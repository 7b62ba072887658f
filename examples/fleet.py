"""A fleet of recorded laps through one pipeline: GeoParquet in, Dask partitions,
one Path2DArray per partition, GeoParquet out.

Every race track in data/racetracks is driven by a few vehicles whose loggers
record it with GPS noise, a few neighbouring points out of order and a speed
series. The fleet is written as a GeoParquet file (GeoArrow linestrings, the
speed as a list column), one row group per partition. Each partition is read
back by a task of a dask.distributed LocalCluster of worker processes and goes
through the pipeline as one Path2DArray: repair the point order, resample every
metre (cubic), smooth with an elastic band, measure the circle-fit curvature,
cut out the lap between 10 % and 90 % of its length, and place probe points (the
recorded points) in Frenet coordinates. The laps are written as GeoParquet with
the speed and curvature series as columns. The script checks that the results
are bit-identical to the same pipeline run path by path with Path2D, and prints
the throughput of each.

    pip install ".[examples]" && python examples/fleet.py [--workers N] [--vehicles N]
"""

from __future__ import annotations

import argparse
import logging
import os
import tempfile
import time
from pathlib import Path

import numpy as np
from trajex import ElasticBandMethod, InterpolationMethod, Path2D, Path2DArray, ResamplingMethod

TRACKS = Path(__file__).resolve().parent / "data" / "racetracks"
SPEED, CURVATURE = 0, 1  # series handles of a processed lap

EVERY_METRE = ResamplingMethod.by_sampling_distance(1.0)
CUBIC = InterpolationMethod.Cubic
SQUARE_BOUNDS = ElasticBandMethod.SquareBounds
PROBE_EVERY = 25  # every 25th recorded point is a probe for the Frenet transform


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


def make_fleet(tracks: dict[str, np.ndarray], vehicles: int) -> Path2DArray:
    return Path2DArray(record(centre, seed=1000 * t + v) for t, centre in enumerate(tracks.values())
                       for v in range(vehicles))


# ---------------------------------------------------------------- the pipeline

def cut_points(lap: Path2DArray) -> tuple[np.ndarray, np.ndarray]:
    """Per path, the points at 10 % and 90 % of its length (the first point at
    or beyond each), found for all paths at once in the flat arrays."""
    s, offsets, length = lap.path_length_per_point_np, lap.offsets_np, lap.length
    # Shifting each path's lengths past the previous path's makes one sorted array.
    shift = np.concatenate([[0.0], np.cumsum(length[:-1] + 1.0)])
    flat = s + np.repeat(shift, np.diff(offsets))
    first = np.searchsorted(flat, shift + 0.1 * length)
    last = np.searchsorted(flat, shift + 0.9 * length)
    points = lap.points_np
    return points[first], points[last]


def probes(recorded: Path2DArray) -> tuple[np.ndarray, np.ndarray]:
    """Every PROBE_EVERY-th recorded point, with the index of its path."""
    offsets = recorded.offsets_np
    path_of = np.repeat(np.arange(len(recorded)), np.diff(offsets))
    keep = (np.arange(len(path_of)) - offsets[path_of]) % PROBE_EVERY == 0
    return recorded.points_np[keep], path_of[keep]


def process(recorded: Path2DArray, workers: int | None = None) -> tuple[Path2DArray, np.ndarray]:
    """The pipeline for a batch of recorded laps: the cut laps, carrying the
    speed and the circle-fit curvature as series, and the (s, d) of the probes."""
    repaired = recorded.repair_corrupted_point_order(workers=workers)
    even = repaired.resampled_path(EVERY_METRE, CUBIC, workers=workers)
    smooth, solved = even.smoothed_path_elastic_band(0.5, SQUARE_BOUNDS, workers=workers)
    assert solved.all(), "every lap's band is solved"
    # The band keeps the points' count and order, not the series.
    assert smooth.add_associated_values(even.associated_value_np(SPEED)) == SPEED
    assert smooth.add_associated_values(smooth.compute_circle_fit_curvature(0.1, workers=workers)) == CURVATURE
    lap, present = smooth.sub_path(*cut_points(smooth), workers=workers)
    assert present.all()
    points, path_index = probes(recorded)
    return lap, lap.frenet_coordinates_np(points, path_index, workers=workers)


def process_path(path: Path2D, probe_points: np.ndarray) -> tuple[Path2D, np.ndarray]:
    """The same pipeline for one lap, with Path2D: the reference."""
    even = path.repair_corrupted_point_order().resampled_path(EVERY_METRE, CUBIC)
    smooth = even.smoothed_path_elastic_band(0.5, SQUARE_BOUNDS)
    assert smooth is not None
    smooth.add_associated_values(even.associated_value_np(SPEED))
    smooth.add_associated_values(smooth.compute_circle_fit_curvature(0.1))
    s, points = smooth.path_length_per_point_np, smooth.points_np
    first, last = np.searchsorted(s, [0.1 * s[-1], 0.9 * s[-1]])
    lap = smooth.sub_path(points[first], points[last])
    assert lap is not None
    return lap, lap.frenet_coordinates_np(probe_points)


def run_loop(recorded: Path2DArray) -> tuple[Path2DArray, np.ndarray]:
    points, path_index = probes(recorded)
    results = [process_path(path, points[path_index == i]) for i, path in enumerate(recorded)]
    return Path2DArray(lap for lap, _ in results), np.concatenate([f for _, f in results])


def fingerprint(lap: Path2DArray, frenet: np.ndarray) -> tuple[bytes, ...]:
    """Points, offsets, series and Frenet coordinates, bit for bit."""
    return (lap.points_np.tobytes(), lap.offsets_np.tobytes(), lap.associated_value_np(SPEED).tobytes(),
            lap.associated_value_np(CURVATURE).tobytes(), frenet.tobytes())


# ---------------------------------------------------------------- GeoParquet

def series_column(paths: Path2DArray, handle: int):  # type: ignore[no-untyped-def]
    """A per-point series as an Arrow list column, one list per path."""
    import pyarrow as pa

    return pa.ListArray.from_arrays(pa.array(paths.offsets_np.astype(np.int32)),
                                    pa.array(paths.associated_value_np(handle)))


def write_geoparquet(file: Path, paths: Path2DArray, series: dict[str, int], partition: int | None = None) -> None:
    """The paths as a GeoParquet file of GeoArrow linestrings, each series a
    list column; row groups of `partition` paths."""
    import geopandas as gpd
    import pyarrow as pa

    columns = {name: pa.chunked_array([series_column(paths, h)]).to_pandas() for name, h in series.items()}
    frame = gpd.GeoDataFrame(columns, geometry=gpd.GeoSeries.from_arrow(paths))
    frame.to_parquet(file, geometry_encoding="geoarrow", row_group_size=partition)


def read_partition(file: Path, group: int) -> Path2DArray:
    """One row group: the linestrings straight from Arrow, the speed column as
    the array's series."""
    import pyarrow.parquet as pq

    table = pq.ParquetFile(file).read_row_group(group, columns=["geometry", "speed"])
    paths = Path2DArray.from_arrow(table["geometry"])
    paths.add_associated_values(table["speed"].combine_chunks().flatten().to_numpy())
    return paths


def process_partition(file: Path, group: int):  # type: ignore[no-untyped-def]
    """A Dask task: read a partition, run the pipeline, return the laps as an
    Arrow table (geometry, speed, curvature) and the probes' Frenet coordinates."""
    import pyarrow as pa

    lap, frenet = process(read_partition(file, group))
    table = pa.table({"geometry": pa.array(lap), "speed": series_column(lap, SPEED),
                      "curvature": series_column(lap, CURVATURE)})
    return table, frenet


def run_on(client, file: Path, timeout: float | None = None):  # type: ignore[no-untyped-def]
    """Every partition of the file as a task of the cluster; the laps and
    Frenet coordinates of all partitions, in file order. Each result is
    fetched as soon as its task ends, while the others still run."""
    import pyarrow as pa
    import pyarrow.parquet as pq
    from dask.distributed import as_completed

    groups = pq.ParquetFile(file).num_row_groups
    futures = [client.submit(process_partition, file, g, pure=False) for g in range(groups)]
    order = {f.key: g for g, f in enumerate(futures)}
    done = [None] * groups
    for future, result in as_completed(futures, with_results=True, timeout=timeout):
        done[order[future.key]] = result
    table = pa.concat_tables([t for t, _ in done])
    lap = Path2DArray.from_arrow(table["geometry"])
    for name in ("speed", "curvature"):
        lap.add_associated_values(table[name].combine_chunks().flatten().to_numpy())
    return lap, np.concatenate([f for _, f in done])


def warm_up(file: Path) -> None:
    """What a worker's first task would pay once, paid before the clock
    starts: the Parquet reader's imports (pandas among them, over a second on
    a small machine) and SciPy's LAPACK, on the first lap of the file."""
    import pyarrow.parquet as pq

    table = pq.ParquetFile(file).read_row_group(0, columns=["geometry", "speed"]).slice(0, 1)
    lap = Path2DArray.from_arrow(table["geometry"])
    lap.add_associated_values(table["speed"].combine_chunks().flatten().to_numpy())
    process(lap)


def local_cluster(workers: int):  # type: ignore[no-untyped-def]
    """A LocalCluster of single-threaded worker processes, quiet and without a
    dashboard. Each process runs one task at a time, so trajex uses one core in
    each (TRAJEX_NUM_WORKERS=1) rather than every core in every process."""
    from dask.distributed import LocalCluster

    return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None,
                        silence_logs=logging.CRITICAL, env={"TRAJEX_NUM_WORKERS": "1"})


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])  # the first paragraph
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                        help="Dask worker processes, one thread each (default: the number of cores)")
    parser.add_argument("--vehicles", type=int, default=4, help="vehicles per track")
    args = parser.parse_args()
    from dask.distributed import Client

    tracks = load_tracks()
    fleet = make_fleet(tracks, args.vehicles)
    points = len(fleet.points_np)
    print(f"fleet: {len(fleet)} recorded laps on {len(tracks)} tracks, {points:,} points")

    process(fleet[:1])  # first calls load SciPy's LAPACK (circle fits): not timed
    timings = {}
    start = time.perf_counter()
    looped = run_loop(fleet)
    timings["per-path loop, 1 process"] = time.perf_counter() - start
    start = time.perf_counter()
    arrayed = process(fleet, workers=1)
    timings["Path2DArray, 1 worker"] = time.perf_counter() - start
    start = time.perf_counter()
    process(fleet)
    timings[f"Path2DArray, {os.cpu_count()} workers"] = time.perf_counter() - start

    with tempfile.TemporaryDirectory() as folder:
        recorded_file, laps_file = Path(folder) / "recorded.parquet", Path(folder) / "laps.parquet"
        # Four partitions per process: laps of long and short tracks even out
        # between the processes, and none waits long for the last task.
        write_geoparquet(recorded_file, fleet, {"speed": SPEED}, partition=max(len(fleet) // (4 * args.workers), 1))
        with local_cluster(args.workers) as cluster, Client(cluster) as client:
            client.run(warm_up, recorded_file)  # every worker up and warm before the clock starts
            start = time.perf_counter()
            clustered = run_on(client, recorded_file)
            timings[f"Dask, {args.workers} processes, GeoParquet in"] = time.perf_counter() - start
        write_geoparquet(laps_file, clustered[0], {"speed": SPEED, "curvature": CURVATURE})
        written = os.path.getsize(laps_file)

    reference = fingerprint(*looped)
    identical = {"Path2DArray": fingerprint(*arrayed) == reference, "Dask": fingerprint(*clustered) == reference}
    print(f"results bit-identical to the per-path loop: {identical}")
    loop_s = timings["per-path loop, 1 process"]
    for name, seconds in timings.items():
        print(f"{name:<40}{seconds:7.2f} s  {len(fleet) / seconds:8.1f} laps/s  "
              f"{points / seconds / 1e3:7.0f} k points/s  {loop_s / seconds:5.2f}x the loop")
    lap = arrayed[0]
    print(f"processed laps: {lap.length.sum() / 1e3:.0f} km in all, top speed "
          f"{lap.associated_value_np(SPEED).max():.0f} km/h; {written / 1e6:.1f} MB as GeoParquet "
          f"(written to a temporary folder, deleted at exit)")
    if not all(identical.values()):
        raise SystemExit("the results differ from the per-path loop")


if __name__ == "__main__":
    main()
