"""Cost of getting an array into a Path2D and back out, against NumPy's own copy.

Random float64 points at 10^2 to 10^6 points: `Path2D(a)` from an (n, 2) array
and `Path2D(x=..., y=...)` from two columns, each against `np.array(a)`, a copy
of the same (n, 2) array; `points_np` against the same copy. A path keeps its
points and the x and y columns, so building one writes twice what the copy
writes. Prints the median times of interleaved runs and the ratio peer /
trajex (above 1: trajex is faster).

    PYTHONPATH=build python benchmarks/construct.py [--quick]
"""


import numpy as np
from _common import Row, median_seconds, scaling_main
from trajex import Path2D

PEER = "np.array(a)"


def measure(quick: bool = False) -> list[Row]:
    runs = 5 if quick else 15
    counts = (100, 1_000, 10_000) if quick else (100, 1_000, 10_000, 1_000_000)
    rows = []
    for count in counts:
        a = np.random.default_rng(0).standard_normal((count, 2))
        x, y = a[:, 0].copy(), a[:, 1].copy()
        path = Path2D(a)
        cases = [
            ("Path2D(a), (n, 2) float64", lambda: Path2D(a)),
            ("Path2D(x=x, y=y), float64", lambda: Path2D(x=x, y=y)),
            ("path.points_np", lambda: path.points_np),
        ]
        batch = 0.01 if count < 100_000 else 0.0
        copy, *times = median_seconds([lambda: np.array(a), *(op for _, op in cases)], runs,
                                      batch_seconds=batch)
        rows += [Row(job, count, t, PEER, copy) for (job, _), t in zip(cases, times)]
    return rows


def main():
    scaling_main(measure, __doc__)


if __name__ == "__main__":
    main()
