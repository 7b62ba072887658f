"""Point-order detection and repair against the NumPy code a user would otherwise write.

The path: laps of the Monza centre line at about one point per metre with 5 cm
of noise, one pair of neighbouring points swapped every 1,000 points. NumPy
detects with one vectorised `arctan2` per step and the same folding of the turn;
it repairs by detecting again over the whole shortened path and masking until
nothing is reported. A last row times detection on a random walk, where half of
all turns exceed a right angle (no turn can be ruled out cheaply). Prints the
median times of interleaved runs and the ratio peer / trajex (above 1: trajex
is faster).

    PYTHONPATH=build python benchmarks/point_order.py [--quick]
"""


import numpy as np
from _common import Row, check, lapped_track, median_seconds, scaling_main, sizes
from trajex import Path2D

SUS_ANGLE = 2.8
PI = 3.141592653589793
TWO_PI = 6.283185307179586


def numpy_detect(points, sus_angle=SUS_ANGLE):
    step = np.diff(points, axis=0)
    angle = np.arctan2(step[:, 1], step[:, 0])
    d = np.abs(angle[1:] - angle[:-1])
    turn = np.where(d <= PI, d, np.abs(TWO_PI - d))
    return np.flatnonzero(turn >= sus_angle) + 1


def numpy_repair(points, sus_angle=SUS_ANGLE):
    while len(points) >= 3:
        found = numpy_detect(points, sus_angle)
        if not len(found):
            break
        keep = np.ones(len(points), bool)
        keep[found] = False
        points = points[keep]
    return points


def random_walk(count, seed=0):
    return np.cumsum(np.random.default_rng(seed).standard_normal((count, 2)), axis=0)


def rows_for(name, count, points, runs, with_repair=True):
    path = Path2D(points)
    check(path.detect_corrupted_point_order(SUS_ANGLE) == numpy_detect(points).tolist(),
          "detection differs")
    rows = []
    batch = 0.01 if count < 100_000 else 0.0
    mine, theirs = median_seconds(
        [lambda: path.detect_corrupted_point_order(SUS_ANGLE), lambda: numpy_detect(points)],
        runs, batch_seconds=batch)
    rows.append(Row(f"detect_corrupted_point_order({SUS_ANGLE}){name}", count, mine,
                    "NumPy arctan2 turn angles", theirs))
    if with_repair:
        check(np.array_equal(path.repair_corrupted_point_order(SUS_ANGLE).points_np,
                             numpy_repair(points)), "repair differs")
        mine, theirs = median_seconds(
            [lambda: path.repair_corrupted_point_order(SUS_ANGLE), lambda: numpy_repair(points)],
            runs, batch_seconds=batch)
        rows.append(Row(f"repair_corrupted_point_order({SUS_ANGLE}){name}", count, mine,
                        "NumPy, detect again and mask", theirs))
    return rows


def measure(quick: bool = False) -> list[Row]:
    runs = 5 if quick else 7
    rows = []
    for count in sizes(quick):
        rows += rows_for("", count, lapped_track(count, swap_every=1000), runs)
    count = 10_000
    rows += rows_for(", random walk", count, random_walk(count), runs, with_repair=False)
    return rows


def main():
    scaling_main(measure, __doc__)


if __name__ == "__main__":
    main()
