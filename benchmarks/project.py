"""Point location speed against Shapely's line_locate_point.

Single queries near a 10,000-point path (the Monza centre line, resampled by
trajex), at a third and at two thirds of its length: trajex's
path_length_from_point against Shapely's line_locate_point on the same
polyline. Prints the median time of each and the ratio peer / trajex (above 1:
trajex is faster).

    PYTHONPATH=build python benchmarks/project.py
"""

import numpy as np
from _common import Row, check, load_track, median_seconds, print_table, require
from trajex import Path2D, ResamplingMethod

N = 10_000
REPEATS = 15


def measure(quick: bool = False) -> list[Row]:
    shapely = require("shapely")
    repeats = 5 if quick else REPEATS
    path = Path2D(points=load_track("Monza")).resampled_path(ResamplingMethod.by_number_points(N))
    xy = path.points_np
    line = shapely.LineString(xy)
    _ = path.path_length_per_point  # filled by the first query anyway

    rows = []
    for where in (N // 3, 2 * N // 3):
        # A point 1.5 m beside the centre line, halfway along a segment.
        a, b = xy[where], xy[where + 1]
        normal = np.array([a[1] - b[1], b[0] - a[0]]) / np.hypot(*(b - a))
        query = (a + b) / 2 + 1.5 * normal
        q_tuple = tuple(query)
        q_point = shapely.Point(query)
        ours = path.path_length_from_point(q_tuple)
        theirs = line.line_locate_point(q_point)
        check(abs(ours - theirs) < 1e-6, (ours, theirs))
        t_ours, t_peer = median_seconds(
            [lambda: path.path_length_from_point(q_tuple), lambda: line.line_locate_point(q_point)],
            repeats,
            batch_seconds=0.05,
            interleave=False,
        )
        rows.append(Row(f"path_length_from_point, one query at {ours:,.0f} m", N, t_ours,
                        "shapely line_locate_point", t_peer))
    return rows


def main():
    rows = measure()
    print(f"one query on a {N:,}-point path, median of {REPEATS} runs")
    print_table(rows)


if __name__ == "__main__":
    main()
