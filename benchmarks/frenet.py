"""Frenet coordinates of a query cloud: trajex against Shapely and a Python loop.

100,000 query points scattered (5 m per axis) around a 10,000-point path
(the Monza centre line, resampled by trajex), in random order. trajex's
frenet_coordinates_np gives (s, d) for all of them in one call; the peers are
Shapely 2's vectorised line_locate_point + distance on the same polyline (s and
|d|, no side), and a Python loop of trajex's own path_length_from_point (s
only, None beyond outer corners). All results are checked against each other
where their rules agree. The inverse, points_from_frenet_np, runs against the
same lookup written with NumPy. trajex is timed as the median of several
runs; the peers, which take seconds to minutes, once. --quick uses 10,000
queries and sizes up to 100,000.

Then the same cloud over the track resampled to 1,000 ... 1,000,000 points:
each row compares the batch with its 1,000-point time scaled by
log(n) / log(1,000), the cost that O(m log n) allows. A ratio that stays near 1
or above says the batch keeps to it.

    PYTHONPATH=build python benchmarks/frenet.py [--quick]
"""

import math
import sys

import numpy as np
from _common import Row, check, load_track, median_seconds, print_table, require
from trajex import Path2D, ResamplingMethod

N = 10_000
M = 100_000
SIZES = (1_000, 10_000, 100_000, 1_000_000)
REPEATS = 5


def track(n: int) -> Path2D:
    return Path2D(load_track("Monza")).resampled_path(ResamplingMethod.by_number_points(n))


def queries(xy: np.ndarray, m: int, seed: int = 12) -> np.ndarray:
    """m points around random spots of the path, normal noise of 5 m per axis."""
    rng = np.random.default_rng(seed)
    i = rng.integers(0, len(xy) - 1, m)
    base = xy[i] + rng.uniform(size=(m, 1)) * (xy[i + 1] - xy[i])
    return base + rng.normal(scale=5.0, size=(m, 2))


def numpy_points_from_frenet(xy: np.ndarray, lengths: np.ndarray, sd: np.ndarray) -> np.ndarray:
    """The inverse as a NumPy user writes it (for a path without repeated points)."""
    i = np.clip(np.searchsorted(lengths, sd[:, 0], side="right") - 1, 0, len(xy) - 2)
    a, b = xy[i], xy[i + 1]
    u = (b - a) / np.hypot(*(b - a).T)[:, None]
    along = (sd[:, 0] - lengths[i])[:, None]
    return a + along * u + sd[:, 1:] * np.column_stack([-u[:, 1], u[:, 0]])


def measure(quick: bool = False) -> list[Row]:
    shapely = require("shapely")
    repeats = 3 if quick else REPEATS
    m = M // 10 if quick else M
    path = track(N)
    xy = path.points_np
    q = queries(xy, m)
    line, cloud = shapely.LineString(xy), shapely.points(q)
    loop_q = [tuple(p) for p in q]

    sd = path.frenet_coordinates_np(q)  # builds the index once
    s, d = shapely.line_locate_point(line, cloud), shapely.distance(line, cloud)
    within = (sd[:, 0] >= 0) & (sd[:, 0] <= path.length)  # Shapely stops at the ends
    check(within.mean() > 0.99)
    check(np.allclose(sd[within, 0], s[within], rtol=1e-9, atol=1e-9), "s differs from Shapely")
    check(np.allclose(np.abs(sd[within, 1]), d[within], rtol=1e-9, atol=1e-9), "|d| differs from Shapely")
    # Where the foot lies inside a segment, path_length_from_point finds it too.
    inside = np.flatnonzero(within & ~np.isin(sd[:, 0], path.path_length_per_point_np))[:2000]
    looped = np.array([path.path_length_from_point(loop_q[i]) for i in inside], dtype=float)
    check(np.allclose(looped, sd[inside, 0], rtol=1e-9, atol=1e-9), "path_length_from_point differs")
    check(np.allclose(path.points_from_frenet_np(sd[inside]), q[inside], rtol=0, atol=1e-9))

    # The peers take seconds to minutes per run: one run each.
    (t_shapely,) = median_seconds(
        [lambda: (shapely.line_locate_point(line, cloud), shapely.distance(line, cloud))], 1)
    (t_loop,) = median_seconds([lambda: [path.path_length_from_point(p) for p in loop_q]], 1)
    fresh = [path]

    def new_path() -> None:
        fresh[0] = Path2D(xy)

    # Taking turns, so that both see the machine alike.
    t_ours, t_fresh = median_seconds(
        [lambda: path.frenet_coordinates_np(q), lambda: fresh[0].frenet_coordinates_np(q)],
        repeats, before_run=new_path)
    lengths = path.path_length_per_point_np
    check(np.allclose(numpy_points_from_frenet(xy, lengths, sd), path.points_from_frenet_np(sd),
                      rtol=0, atol=1e-9))
    t_back, t_numpy_back = median_seconds(
        [lambda: path.points_from_frenet_np(sd), lambda: numpy_points_from_frenet(xy, lengths, sd)], repeats)
    job = f"frenet_coordinates_np, {m:,} queries"
    rows = [
        Row(job, N, t_ours, "shapely line_locate_point + distance", t_shapely),
        Row(job, N, t_ours, "loop of path_length_from_point", t_loop),
        Row(job + ", index built in the call", N, t_fresh, "shapely line_locate_point + distance", t_shapely),
        Row(f"points_from_frenet_np, {m:,} rows", N, t_back, "NumPy, vectorised", t_numpy_back),
    ]

    base = None
    for n in SIZES[:3] if quick else SIZES:
        big = track(n)
        big.frenet_coordinates_np(q[:1])  # index built before timing
        (t,) = median_seconds([lambda: big.frenet_coordinates_np(q)], repeats)
        if base is None:
            base = t
        rows.append(Row(job, n, t, f"its {SIZES[0]:,}-point time x log n / log {SIZES[0]:,}",
                        base * math.log(n) / math.log(SIZES[0])))
    return rows


def main() -> None:
    quick = "--quick" in sys.argv[1:]
    rows = measure(quick)
    print(f"queries around the Monza centre line; trajex: median of {3 if quick else REPEATS} runs, "
          "peers: one run")
    print_table(rows)


if __name__ == "__main__":
    main()
