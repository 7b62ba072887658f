"""Point location speed against Shapely's line_locate_point.

One query point near a 10,000-point path (the Monza centre line, resampled by
trajex): trajex's path_length_from_point against Shapely's line_locate_point
on the same polyline. Prints the median time of each and the ratio
peer / trajex (above 1: trajex is faster).

    PYTHONPATH=build python benchmarks/project.py
"""

import statistics
import timeit
from pathlib import Path

import numpy as np
import shapely

from trajex import Path2D, ResamplingMethod

TRACK = Path(__file__).resolve().parent.parent / "tests" / "data" / "racetracks" / "Monza.csv"
N = 10_000
REPEATS = 15


def median_seconds(fn):
    number = max(1, int(0.05 / min(timeit.repeat(fn, number=1, repeat=3))))
    return statistics.median(t / number for t in timeit.repeat(fn, number=number, repeat=REPEATS))


def main():
    xy_track = np.loadtxt(TRACK, delimiter=",", usecols=(0, 1))
    path = Path2D(points=xy_track).resampled_path(ResamplingMethod.by_number_points(N))
    xy = path.points_np
    line = shapely.LineString(xy)
    _ = path.path_length_per_point  # filled by the first query anyway

    print(f"one query on a {N:,}-point path, median of {REPEATS} runs")
    for where in (N // 3, 2 * N // 3):
        # A point 1.5 m beside the centre line, halfway along a segment.
        a, b = xy[where], xy[where + 1]
        normal = np.array([a[1] - b[1], b[0] - a[0]]) / np.hypot(*(b - a))
        query = (a + b) / 2 + 1.5 * normal
        q_tuple = tuple(query)
        q_point = shapely.Point(query)
        ours = path.path_length_from_point(q_tuple)
        theirs = line.line_locate_point(q_point)
        assert abs(ours - theirs) < 1e-6, (ours, theirs)
        t_ours = median_seconds(lambda: path.path_length_from_point(q_tuple))
        t_peer = median_seconds(lambda: line.line_locate_point(q_point))
        print(f"query at {ours:8.1f} m: trajex {t_ours * 1e6:.1f} us, "
              f"shapely {t_peer * 1e6:.1f} us, ratio {t_peer / t_ours:.2f}")


if __name__ == "__main__":
    main()
