"""A real fleet pipeline, stage by stage: a loop of Path2D against Path2DArray on
one and on all workers, and Shapely where it does the same.

20,000 GPS-like trips (random heading walks at 1 Hz and 5-15 m/s, 1.5 m of noise,
UTM-sized offsets, 50 to 300 points) go through: GeoParquet read, repair of the
point order, resampling every metre (cubic; Shapely's `segmentize`, linear, beside
it), an elastic band (square bounds, 1 m; on the first 2,000 trips), length and
curvature per trip, `sub_path` between the points at 10 % and 90 % of each trip, and
a GeoParquet write. Light stages (length, curvature, projection, Frenet) also run on
20,000 trips of 100 points.

Every stage runs in a fresh process per route: its input is made there untimed, then
the stage is timed once (single shot: first touch of its memory included) and then
best of --repeat. Each row prints both times, the ratio to the loop (below 1: faster
than the loop), the minor page faults of the single shot and the peak memory the
call added over the result it returned.

    python benchmarks/fleet_pipeline.py [--trips N] [--repeat N] [--quick]
"""

from __future__ import annotations

from _common import gps_trips, require  # isort: skip

import argparse
import json
import os
import resource
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
from trajex import ElasticBandMethod, InterpolationMethod, Path2D, Path2DArray, ResamplingMethod

EVERY_METRE = ResamplingMethod.by_sampling_distance(1.0)
CUBIC = InterpolationMethod.Cubic
SQUARE = ElasticBandMethod.SquareBounds
BAND_TRIPS = 2_000  # the band costs about a hundred times a resampling per point
WORKERS = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1


# ---------------------------------------------------------------- inputs, made untimed

def trips(count: int, light: bool) -> tuple[np.ndarray, np.ndarray]:
    return gps_trips(count, seed=1, points=(100, 100) if light else (50, 300))


def loop_paths(coords: np.ndarray, offsets: np.ndarray) -> list[Path2D]:
    return [Path2D(coords[offsets[i]:offsets[i + 1]]) for i in range(len(offsets) - 1)]


def resampled(coords: np.ndarray, offsets: np.ndarray, count: int) -> Path2DArray:
    return Path2DArray.from_ragged(coords, offsets)[:count].resampled_path(EVERY_METRE, CUBIC)


def cut_points(arr: Path2DArray) -> tuple[np.ndarray, np.ndarray]:
    """Each path's points at 10 % and 90 % of its points."""
    offsets = arr.offsets_np
    n = np.diff(offsets)
    points = arr.points_np
    return points[offsets[:-1] + n // 10], points[offsets[:-1] + 9 * n // 10]


def shapely_lines(coords: np.ndarray, offsets: np.ndarray):  # type: ignore[no-untyped-def]
    shapely = require("shapely")
    return shapely.from_ragged_array(shapely.GeometryType.LINESTRING, coords, (offsets,))


# ---------------------------------------------------------------- stages
#
# A stage is (make, run): make(route, args) builds the input untimed and is
# called again before every timed call (first reads must stay first reads);
# run(route, input, workers) is the timed call and returns its result.

def geoparquet_file(args: argparse.Namespace) -> Path:
    file = Path(args.tmp) / "trips.parquet"
    if not file.exists():
        gpd = require("geopandas")
        coords, offsets = trips(args.trips, False)
        frame = gpd.GeoDataFrame(geometry=gpd.GeoSeries.from_arrow(Path2DArray.from_ragged(coords, offsets)))
        frame.to_parquet(file, geometry_encoding="geoarrow")
    return file


def read_input(route, args):  # type: ignore[no-untyped-def]
    # What each route reads with, imported untimed.
    require("geopandas" if route == "loop" else "pyarrow.parquet")
    require("pyarrow.dataset")  # what read_table reads through
    return geoparquet_file(args)


def read_run(route, file, workers):  # type: ignore[no-untyped-def]
    if route == "loop":
        shapely = require("shapely")
        lines = require("geopandas").read_parquet(file).geometry.values
        return [Path2D(shapely.get_coordinates(g)) for g in lines]
    return Path2DArray.from_arrow(require("pyarrow.parquet").read_table(file, columns=["geometry"])["geometry"])


def write_input(route, args):  # type: ignore[no-untyped-def]
    require("geopandas")
    coords, offsets = trips(args.trips, False)
    out = Path(args.tmp) / f"out-{route}.parquet"
    return (loop_paths(coords, offsets) if route == "loop" else Path2DArray.from_ragged(coords, offsets)), out


def write_run(route, made, workers):  # type: ignore[no-untyped-def]
    gpd = require("geopandas")
    paths, out = made
    if route == "loop":
        shapely = require("shapely")
        geometry = gpd.GeoSeries([shapely.LineString(p.points_np) for p in paths])
    else:
        geometry = gpd.GeoSeries.from_arrow(paths)
    gpd.GeoDataFrame({"length": [0.0] * len(geometry)}, geometry=geometry).to_parquet(
        out, geometry_encoding="geoarrow")
    return None


def raw_input(light: bool, count: int | None = None):  # type: ignore[no-untyped-def]
    def make(route, args):  # type: ignore[no-untyped-def]
        coords, offsets = trips(args.trips, light)
        if count is not None:
            offsets = offsets[:count + 1]
            coords = coords[:offsets[-1]]
        if route == "loop":
            return loop_paths(coords, offsets)
        if route == "shapely":
            return shapely_lines(coords, offsets)
        return Path2DArray.from_ragged(coords, offsets)
    return make


def resampled_input(count: int | None = None):  # type: ignore[no-untyped-def]
    """The trips resampled every metre, as the band and the later stages get them."""
    def make(route, args):  # type: ignore[no-untyped-def]
        coords, offsets = trips(args.trips, False)
        arr = resampled(coords, offsets, count or args.trips)
        if route == "loop":
            c, o = arr.to_ragged()
            return loop_paths(c, o)
        if route == "shapely":
            return shapely_lines(*arr.to_ragged())
        return arr
    return make


def per_path(loop_call, array_call, shapely_call=None):  # type: ignore[no-untyped-def]
    def run(route, made, workers):  # type: ignore[no-untyped-def]
        if route == "loop":
            return [loop_call(p) for p in made]
        if route == "shapely":
            return shapely_call(made)
        return array_call(made, workers)
    return run


def sub_path_input(route, args):  # type: ignore[no-untyped-def]
    made = resampled_input()(route, args)
    arr = made if route != "loop" else Path2DArray(made)
    return made, cut_points(arr)


def sub_path_run(route, made, workers):  # type: ignore[no-untyped-def]
    paths, (starts, ends) = made
    if route == "loop":
        return [p.sub_path(s, e) for p, s, e in zip(paths, starts, ends)]
    return paths.sub_path(starts, ends, workers=workers)


def probe_input(route, args):  # type: ignore[no-untyped-def]
    """The light trips and, per trip, its own points shifted 3 m sideways: one
    projection per trip, and as many Frenet queries as points."""
    made = raw_input(True)(route, args)
    coords, offsets = trips(args.trips, True)
    probes = coords + 3.0
    return made, probes, offsets


def projection_run(route, made, workers):  # type: ignore[no-untyped-def]
    paths, probes, offsets = made
    firsts = probes[offsets[:-1] + 50]
    if route == "loop":
        return [p.path_length_from_point(q) for p, q in zip(paths, firsts)]
    return paths.path_length_from_point(firsts, workers=workers)


def frenet_run(route, made, workers):  # type: ignore[no-untyped-def]
    paths, probes, offsets = made
    if route == "loop":
        return [p.frenet_coordinates_np(probes[offsets[i]:offsets[i + 1]]) for i, p in enumerate(paths)]
    index = np.repeat(np.arange(len(offsets) - 1), np.diff(offsets))
    return paths.frenet_coordinates_np(probes, index, workers=workers)


def shapely_length(lines):  # type: ignore[no-untyped-def]
    return require("shapely").length(lines)


def shapely_segmentize(lines):  # type: ignore[no-untyped-def]
    return require("shapely").segmentize(lines, 1.0)


# name: (make, run, routes)
ARRAY_ROUTES = ("array 1", "array all")
STAGES = {
    "read GeoParquet": (read_input, read_run, ("loop", *ARRAY_ROUTES)),
    "repair": (raw_input(False), per_path(lambda p: p.repair_corrupted_point_order(),
                                          lambda a, w: a.repair_corrupted_point_order(workers=w)),
               ("loop", *ARRAY_ROUTES)),
    "resample 1 m cubic": (raw_input(False), per_path(lambda p: p.resampled_path(EVERY_METRE, CUBIC),
                                                      lambda a, w: a.resampled_path(EVERY_METRE, CUBIC, workers=w),
                                                      shapely_segmentize),
                           ("loop", *ARRAY_ROUTES, "shapely")),
    "elastic band, square 1 m": (resampled_input(BAND_TRIPS),
                                 per_path(lambda p: p.smoothed_path_elastic_band(1.0, SQUARE),
                                          lambda a, w: a.smoothed_path_elastic_band(1.0, SQUARE, workers=w)),
                                 ("loop", *ARRAY_ROUTES)),
    "length": (resampled_input(), per_path(lambda p: p.length, lambda a, w: a.length, shapely_length),
               ("loop", *ARRAY_ROUTES, "shapely")),
    "curvature": (resampled_input(), per_path(lambda p: p.curvature_np, lambda a, w: a.curvature_np),
                  ("loop", *ARRAY_ROUTES)),
    "sub_path": (sub_path_input, sub_path_run, ("loop", *ARRAY_ROUTES)),
    "write GeoParquet": (write_input, write_run, ("loop", *ARRAY_ROUTES)),
    "light: length": (raw_input(True), per_path(lambda p: p.length, lambda a, w: a.length, shapely_length),
                      ("loop", "array 1", "shapely")),
    "light: curvature": (raw_input(True), per_path(lambda p: p.curvature_np, lambda a, w: a.curvature_np),
                         ("loop", "array 1")),
    "light: projection": (probe_input, projection_run, ("loop", "array 1")),
    "light: Frenet": (probe_input, frenet_run, ("loop", "array 1")),
}
# Properties take no `workers`: the array's own default decides, so the
# 1-worker route sets it in the process.
PIPELINE = ["read GeoParquet", "repair", "resample 1 m cubic", "elastic band, square 1 m", "length", "curvature",
            "sub_path", "write GeoParquet"]


# ---------------------------------------------------------------- one stage in one process

def peak_reset() -> None:
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # resets the peak resident size


def kib(field: str) -> int:
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def result_bytes(result) -> int:  # type: ignore[no-untyped-def]
    if isinstance(result, Path2DArray):
        return result.points_np.nbytes + result.offsets_np.nbytes
    if isinstance(result, tuple):
        return sum(result_bytes(r) for r in result)
    if isinstance(result, np.ndarray):
        return result.nbytes
    return 0


def child(args: argparse.Namespace) -> None:
    make, run, _ = STAGES[args.stage]
    workers = 1 if args.route == "array 1" else WORKERS
    times, faults = [], 0
    added = None
    for attempt in range(args.repeat):
        made = make(args.route, args)
        peak_reset()
        rss = kib("VmRSS")
        minflt = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
        start = time.perf_counter()
        result = run(args.route, made, workers)
        times.append(time.perf_counter() - start)
        if attempt == 0:
            faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt - minflt
            added = (kib("VmHWM") - rss) * 1024 - result_bytes(result)
        del result, made
    print(json.dumps({"first": times[0], "best": min(times), "faults": faults, "added": added}))


def measure(stage: str, route: str, args: argparse.Namespace) -> dict:
    env = dict(os.environ)
    if route == "array 1":
        env["TRAJEX_NUM_WORKERS"] = "1"
    else:
        env.pop("TRAJEX_NUM_WORKERS", None)
    command = [sys.executable, __file__, "--child", "--stage", stage, "--route", route, "--trips", str(args.trips),
               "--repeat", str(args.repeat), "--tmp", args.tmp]
    done = subprocess.run(command, capture_output=True, text=True, env=env, check=False)
    if done.returncode:
        raise RuntimeError(f"{stage}, {route}: {done.stderr[-2000:]}")
    return json.loads(done.stdout.strip().splitlines()[-1])


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--trips", type=int, default=20_000, help="trips in the fleet (default 20,000)")
    parser.add_argument("--repeat", type=int, default=5, help="timed calls per process; the best is kept")
    parser.add_argument("--quick", action="store_true", help="2,000 trips, 3 calls")
    parser.add_argument("--stages", nargs="*", default=list(STAGES), help="stages to run (default: all)")
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--stage", help=argparse.SUPPRESS)
    parser.add_argument("--route", help=argparse.SUPPRESS)
    parser.add_argument("--tmp", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        return child(args)
    if args.quick:
        args.trips, args.repeat = 2_000, 3
    print(f"{args.trips:,} trips, {WORKERS} workers for 'array all', load average "
          f"{' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    header = f"{'stage':26} {'route':10} {'single':>9} {'best':>9} {'single/loop':>12} {'best/loop':>10} " \
             f"{'faults':>8} {'added MB':>9}"
    print(header)
    print("-" * len(header))
    totals: dict[str, float] = {}
    with tempfile.TemporaryDirectory() as tmp:
        args.tmp = tmp
        for stage in args.stages:
            routes = STAGES[stage][2]
            rows = {route: measure(stage, route, args) for route in routes}
            loop = rows.get("loop")
            for route, r in rows.items():
                ratio = f"{r['first'] / loop['first']:12.2f} {r['best'] / loop['best']:10.2f}" if loop else " " * 23
                added = f"{r['added'] / 2**20:9.1f}" if r["added"] is not None else ""
                print(f"{stage:26} {route:10} {r['first']:8.3f}s {r['best']:8.3f}s {ratio} {r['faults']:8d} {added}")
                if stage in PIPELINE:
                    totals[route] = totals.get(route, 0.0) + r["best"]
    if all(r in totals for r in ("loop", *ARRAY_ROUTES)):
        print(f"\npipeline, best of each stage: loop {totals['loop']:.2f} s, array 1 {totals['array 1']:.2f} s "
              f"({totals['array 1'] / totals['loop']:.2f}), array all {totals['array all']:.2f} s; "
              f"all workers against 1: {totals['array 1'] / totals['array all']:.2f}x")
    print(f"load average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
