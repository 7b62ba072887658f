"""Cost of restoring a pickled Path2D, against building the same path afresh.

Random float64 points at 10^2 to 10^6 points, the path's four cached
quantities computed before pickling. `pickle.loads` of it (protocol 5) is
timed against what a caller without the pickle does: `Path2D(a)` from the
(n, 2) array, or `Path2D(points)` from a list of [x, y] lists, then computing
the four quantities (read as arrays). A restore never believes the pickle's
cached bytes: the restored path computes them again from its points when
first read, so restoring costs a copy of the points. Pickled without caches,
it is timed against `Path2D(a)` alone; restored and then read, against
building and reading. Prints the median times of
interleaved runs and the ratio peer / trajex (above 1: restoring is faster).

    PYTHONPATH=build python benchmarks/restore.py [--quick]
"""

import pickle

import numpy as np
from _common import Row, median_seconds, scaling_main
from trajex import Path2D

CACHES = ("path_length_per_point", "orientation", "unit_tangent_vector", "curvature")


def read(path):
    for name in CACHES:
        getattr(path, name + "_np")
    return path


def afresh(points):
    return read(Path2D(points))


def measure(quick: bool = False) -> list[Row]:
    runs = 5 if quick else 15
    counts = (100, 1_000, 10_000) if quick else (100, 1_000, 10_000, 1_000_000)
    rows = []
    for count in counts:
        a = np.random.default_rng(0).standard_normal((count, 2))
        points = a.tolist()
        bare = pickle.dumps(Path2D(a), protocol=5)
        cached = pickle.dumps(afresh(a), protocol=5)
        batch = 0.01 if count < 100_000 else 0.0
        restore_bare, restore_cached, restore_read, from_array, from_array_cached, from_list_cached = median_seconds(
            [lambda: pickle.loads(bare), lambda: pickle.loads(cached), lambda: read(pickle.loads(cached)),
             lambda: Path2D(a), lambda: afresh(a), lambda: afresh(points)],
            runs, batch_seconds=batch)
        rows += [
            Row("pickle.loads, no caches", count, restore_bare, "Path2D(a)", from_array),
            Row("pickle.loads, four caches", count, restore_cached, "Path2D(a) + caches", from_array_cached),
            Row("pickle.loads, four caches", count, restore_cached, "Path2D(list) + caches", from_list_cached),
            # The caches are paid for on the first read, as afresh.
            Row("pickle.loads + caches read", count, restore_read, "Path2D(a) + caches", from_array_cached),
        ]
    return rows


def main():
    scaling_main(measure, __doc__)


if __name__ == "__main__":
    main()
