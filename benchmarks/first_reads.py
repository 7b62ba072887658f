"""First reads of derived quantities against the NumPy or Shapely code a user
would otherwise write.

Each trajex time is the first read on a fresh path (so it includes computing
and caching the quantity); the path is built untimed. The path: laps of the
Monza centre line at about one point per metre with 5 cm of noise. Peers:
Shapely's `LineString.length` on a line built beforehand, and NumPy's
`arctan2` and `gradient` for the orientation and the curvature. Prints the
median times of interleaved runs and the ratio peer / trajex (above 1: trajex
is faster).

    PYTHONPATH=build python benchmarks/first_reads.py [--quick]
"""


import numpy as np
from _common import Row, check, first_read_seconds, lapped_track, require, scaling_main, sizes
from trajex import Path2D


def numpy_orientation(x, y):
    return np.arctan2(np.gradient(y), np.gradient(x))


def numpy_curvature(x, y):
    dx, dy = np.gradient(x), np.gradient(y)
    ddx, ddy = np.gradient(dx), np.gradient(dy)
    return (ddy * dx - ddx * dy) / (dx * dx + dy * dy) ** 1.5


def measure(quick: bool = False) -> list[Row]:
    shapely = require("shapely")
    runs = 5 if quick else 7
    rows = []
    for count in sizes(quick):
        points = lapped_track(count)
        x, y = points[:, 0].copy(), points[:, 1].copy()
        line = shapely.LineString(points)
        path = Path2D(points)
        check(abs(path.length - line.length) <= 1e-9 * line.length, "length differs")
        check(np.allclose(path.orientation_np, numpy_orientation(x, y), rtol=0, atol=1e-12),
              "orientation differs")
        check(np.allclose(path.curvature_np, numpy_curvature(x, y), rtol=1e-9, atol=1e-12),
              "curvature differs")
        batch = max(1, 1000 // count * 20)
        cases = [
            ("length", lambda p: p.length, "Shapely LineString.length", lambda: line.length),
            ("orientation_np", lambda p: p.orientation_np, "NumPy arctan2 of gradient",
             lambda: numpy_orientation(x, y)),
            ("curvature_np", lambda p: p.curvature_np, "NumPy gradient formula",
             lambda: numpy_curvature(x, y)),
        ]
        for job, read, peer_name, peer in cases:
            mine, theirs = first_read_seconds(lambda: Path2D(points), read, peer, runs, batch)
            rows.append(Row(f"{job}, first read", count, mine, peer_name, theirs))
    return rows


def main():
    scaling_main(measure, __doc__)


if __name__ == "__main__":
    main()
