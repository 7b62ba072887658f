"""Path2DArray against the per-path loop, against Shapely's vectorised functions,
and at 1 against 2 workers.

A fleet of paths of 100 points each (noisy stretches of the Monza centre line,
a few points swapped) from 10^2 to 10^6 points in all, and the 20,000-path
fleet for the rest:

- light work, `from_ragged` + `length` and `from_ragged` + `curvature_np` on 1
  worker, against a loop building a Path2D per path and reading the same;
  `from_ragged` + `length` against Shapely's `from_ragged_array` + `length`;
- the pipeline (repair, cubic resampling, elastic band, curvature) on 1 worker
  against the loop, and on 2 workers against 1; beside it, two processes each
  running the 1-worker pipeline at once against one alone: what this machine's
  cores give two independent runs, the most two workers can reach;
- conversion: `to_ragged` + `from_ragged` of 10^6 points, and Arrow export +
  import when pyarrow is there, against a NumPy copy of the coordinates;
- Frenet coordinates of 10^5 points over 1,000 paths, on 1 and on 2 workers,
  against Shapely's `line_locate_point` with `distance`.

Prints median times and the ratio peer / trajex (above 1: trajex is faster).

    PYTHONPATH=build python benchmarks/array.py [--quick]
"""

from __future__ import annotations

# First: _common moves this folder to the end of the import path, before
# anything (multiprocessing does) imports the standard library's `array`,
# which this file's name would otherwise hide.
from _common import Row, check, lapped_track, median_seconds, require, scaling_main  # isort: skip

import contextlib
import multiprocessing
import os

import numpy as np
from trajex import ElasticBandMethod, InterpolationMethod, Path2D, Path2DArray, ResamplingMethod

POINTS_PER_PATH = 100
FLEET = 20_000
RESAMPLE = ResamplingMethod.by_sampling_distance(1.0)


def fleet(paths: int, seed: int = 0) -> tuple[np.ndarray, np.ndarray]:
    """(coords, offsets) of `paths` paths of POINTS_PER_PATH points each."""
    coords = lapped_track(paths * POINTS_PER_PATH, swap_every=37, seed=seed)
    offsets = np.arange(paths + 1, dtype=np.int64) * POINTS_PER_PATH
    return coords, offsets


def loop(coords: np.ndarray, offsets: np.ndarray, read) -> list:
    return [read(Path2D(coords[offsets[i]:offsets[i + 1]])) for i in range(len(offsets) - 1)]


def pipeline_path(p: Path2D):
    p = p.repair_corrupted_point_order().resampled_path(RESAMPLE, InterpolationMethod.Cubic)
    smooth = p.smoothed_path_elastic_band(0.1, ElasticBandMethod.OrthogonalBounds)
    return None if smooth is None else smooth.curvature_np


def pipeline_array(a: Path2DArray, workers: int):
    a = a.repair_corrupted_point_order(workers=workers).resampled_path(
        RESAMPLE, InterpolationMethod.Cubic, workers=workers)
    smooth, _ = a.smoothed_path_elastic_band(0.1, ElasticBandMethod.OrthogonalBounds, workers=workers)
    return smooth.curvature_np


def _serve(conn, array: Path2DArray) -> None:
    while conn.recv():
        pipeline_array(array, 1)
        conn.send(None)


@contextlib.contextmanager
def two_processes(array: Path2DArray):
    """Two forked processes, and a call that has both run the 1-worker
    pipeline at the same time.

    Two independent runs share nothing, so their speed-up over one is the
    ceiling of any 2-worker speed-up on this machine: a virtual machine's two
    cores may give well under 2x, and not the same from minute to minute.
    Forked, so that nothing is pickled and the array is not copied.
    """
    context = multiprocessing.get_context("fork")
    pipes, processes = [], []
    try:
        for _ in range(2):
            mine, theirs = context.Pipe()
            process = context.Process(target=_serve, args=(theirs, array), daemon=True)
            process.start()
            pipes.append(mine)
            processes.append(process)

        def both() -> None:
            for pipe in pipes:
                pipe.send(True)
            for pipe in pipes:
                pipe.recv()

        yield both
    finally:
        for pipe in pipes:
            pipe.send(False)
        for process in processes:
            process.join()


def light_rows(paths: int, runs: int, shapely) -> list[Row]:
    coords, offsets = fleet(paths)
    size = len(coords)
    rows = []
    for job, read_path, read_array in [
        ("from_ragged + length", lambda p: p.length, lambda a: a.length),
        ("from_ragged + curvature_np", lambda p: p.curvature_np, lambda a: a.curvature_np),
    ]:
        def mine():
            return read_array(Path2DArray.from_ragged(coords, offsets, workers=1))

        check(np.array_equal(np.hstack(loop(coords, offsets, read_path)), mine()), job)
        t, peer = median_seconds([mine, lambda: loop(coords, offsets, read_path)], runs, batch_seconds=0.05)
        rows.append(Row(f"{job}, 1 worker", size, t, "per-path loop", peer))
    if shapely is not None:
        def shapely_length():
            lines = shapely.from_ragged_array(shapely.GeometryType.LINESTRING, coords, (offsets,))
            return shapely.length(lines)

        def mine():
            return Path2DArray.from_ragged(coords, offsets, workers=1).length

        t, peer = median_seconds([mine, shapely_length], runs, batch_seconds=0.05)
        rows.append(Row("from_ragged + length, 1 worker", size, t, "shapely from_ragged_array + length", peer))
    return rows


def measure(quick: bool = False) -> list[Row]:
    runs = 3 if quick else 7
    try:
        shapely = require("shapely")
    except ImportError:
        shapely = None
    rows = []
    totals = (100, 10_000) if quick else (100, 10_000, 1_000_000)
    for total in totals:
        rows += light_rows(max(total // POINTS_PER_PATH, 1), runs, None)
    fleet_paths = 2_000 if quick else FLEET
    rows += light_rows(fleet_paths, runs, shapely)

    coords, offsets = fleet(fleet_paths, seed=1)
    array = Path2DArray.from_ragged(coords, offsets)
    check(np.array_equal(np.hstack([c for c in loop(coords, offsets, pipeline_path) if c is not None]),
                         pipeline_array(array, 1)), "pipeline")
    with two_processes(array) as both:
        # One interleaved run: the machine's ceiling is read beside the
        # 2-worker figure it bounds.
        one, two, pair, peer = median_seconds(
            [lambda: pipeline_array(array, 1), lambda: pipeline_array(array, 2), both,
             lambda: loop(coords, offsets, pipeline_path)], max(runs // 2, 2))
    rows.append(Row("pipeline, 1 worker", len(coords), one, "per-path loop", peer))
    rows.append(Row("pipeline, 2 workers", len(coords), two, "pipeline, 1 worker", one))
    rows.append(Row("pipeline, 2 processes of 1 worker at once", len(coords), pair / 2,
                    "pipeline, 1 worker", one))
    for job, op in [("curvature_np", lambda a: a.curvature_np),
                    ("resampled_path linear", lambda a: a.resampled_path(RESAMPLE))]:
        # Properties take no `workers`: the environment variable sets it.
        def run(workers, op=op):
            os.environ["TRAJEX_NUM_WORKERS"] = str(workers)
            try:
                return op(Path2DArray.from_ragged(coords, offsets, workers=workers))
            finally:
                del os.environ["TRAJEX_NUM_WORKERS"]
        t1, t2 = median_seconds([lambda: run(1), lambda: run(2)], runs)
        rows.append(Row(f"from_ragged + {job}, 2 workers", len(coords), t2, "1 worker", t1))

    big_coords, big_offsets = fleet(10_000 if not quick else 1_000, seed=2)
    big = Path2DArray.from_ragged(big_coords, big_offsets)

    def ragged_round_trip():
        c, o = big.to_ragged()
        return Path2DArray.from_ragged(c, o)

    t, copy = median_seconds([ragged_round_trip, lambda: np.array(big_coords)], runs)
    rows.append(Row("to_ragged + from_ragged", len(big_coords), t, "np.array(coords)", copy))
    if hasattr(Path2DArray, "from_arrow"):
        pa = require("pyarrow")

        def arrow_round_trip():
            return Path2DArray.from_arrow(pa.array(big))

        t, copy = median_seconds([arrow_round_trip, lambda: np.array(big_coords)], runs)
        rows.append(Row("Arrow export + import", len(big_coords), t, "np.array(coords)", copy))

    if shapely is not None:
        rows += frenet_rows(shapely, runs, quick)
    return rows


def frenet_rows(shapely, runs: int, quick: bool) -> list[Row]:
    paths, queries = (1_000, 100_000) if not quick else (100, 10_000)
    coords, offsets = fleet(paths, seed=3)
    array = Path2DArray.from_ragged(coords, offsets)
    rng = np.random.default_rng(4)
    index = rng.integers(0, paths, queries)
    points = coords[offsets[index] + rng.integers(0, POINTS_PER_PATH, queries)] + rng.normal(0, 2, (queries, 2))
    lines = shapely.from_ragged_array(shapely.GeometryType.LINESTRING, coords, (offsets,))
    shapely_points = shapely.points(points)

    def peer():
        on = lines[index]
        return shapely.line_locate_point(on, shapely_points), shapely.distance(on, shapely_points)

    sd = array.frenet_coordinates_np(points, index, workers=1)
    check(np.array_equal(sd, array.frenet_coordinates_np(points, index, workers=2)), "frenet_coordinates_np")
    # Shapely clamps to the ends where the transform extends the end segments.
    located, distance = peer()
    inside = (sd[:, 0] >= 0) & (sd[:, 0] <= array.length[index])
    check(np.allclose(sd[inside, 0], located[inside]) and np.allclose(np.abs(sd[inside, 1]), distance[inside]),
          "frenet_coordinates_np against shapely")
    one, two, p = median_seconds([lambda: array.frenet_coordinates_np(points, index, workers=1),
                                  lambda: array.frenet_coordinates_np(points, index, workers=2), peer], runs)
    job = f"frenet_coordinates_np of {queries:,} points, {paths:,} paths"
    return [Row(f"{job}, {workers}", len(coords), t, "shapely line_locate_point + distance", p)
            for workers, t in (("1 worker", one), ("2 workers", two))]


def main() -> None:
    scaling_main(measure, __doc__)


if __name__ == "__main__":
    main()
