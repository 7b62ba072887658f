"""What the benchmark scripts share: the Row they report, a median-of-repeats
timer, the race tracks shipped with the examples, and the table they print.

Every script in this folder offers `measure(quick=False) -> list[Row]` and a
`main()` that prints its rows; `run_all.py` gathers them into one table.
"""

from __future__ import annotations

import argparse
import gc
import importlib
import statistics
import sys
import time
from collections.abc import Callable, Sequence
from pathlib import Path
from types import ModuleType
from typing import NamedTuple

# A script here runs with this folder first on the import path, where array.py
# would hide the standard library's `array` (Shapely imports it): the folder
# goes to the end, so that the standard module wins and this one is still found.
HERE = Path(__file__).resolve().parent
sys.path[:] = [p for p in sys.path if Path(p or ".").resolve() != HERE] + [str(HERE)]

import numpy as np  # noqa: E402

TRACKS = Path(__file__).resolve().parent.parent / "examples" / "data" / "racetracks"


class Row(NamedTuple):
    """One timed job: trajex and the peer doing the same work, seconds per call."""

    job: str
    size: int  # points the job works on
    trajex_seconds: float
    peer_name: str
    peer_seconds: float

    @property
    def ratio(self) -> float:
        """Peer time over trajex time: above 1, trajex is faster."""
        return self.peer_seconds / self.trajex_seconds


class PeerMissing(ImportError):
    """The peer a benchmark compares against is not installed."""


def require(module: str) -> ModuleType:
    """Import a peer, or raise PeerMissing saying how to get it. A peer that is
    installed but fails to import raises its own error."""
    try:
        return importlib.import_module(module)
    except ModuleNotFoundError as error:
        if error.name is None or not (module == error.name or module.startswith(error.name + ".")):
            raise
        raise PeerMissing(
            f"{module} is not installed (pip install '.[benchmark]')", name=module
        ) from error


def check(condition: bool, message: object = "") -> None:
    """A check that both sides compute the same thing; kept under python -O."""
    if not condition:
        raise AssertionError(message)


def load_track(name: str = "Monza") -> np.ndarray:
    """A race track's centre line as an (n, 2) float64 array, in metres."""
    return np.loadtxt(TRACKS / f"{name}.csv", delimiter=",", comments="#", usecols=(0, 1))


def lapped_track(count: int, noise: float = 0.05, swap_every: int = 0, seed: int = 0) -> np.ndarray:
    """`count` points along laps of the Monza centre line, about one per metre,
    with Gaussian noise of `noise` metres on each coordinate. With `swap_every`,
    one pair of neighbouring points is swapped every `swap_every` points: a path
    whose order is corrupted in a few places, as a recorder's hiccup leaves it."""
    track = load_track("Monza")
    along = np.concatenate(([0.0], np.cumsum(np.hypot(*np.diff(track, axis=0).T))))
    lap = int(along[-1])
    at = np.arange(count) % lap * (along[-1] / lap)
    rng = np.random.default_rng(seed)
    points = np.column_stack([np.interp(at, along, track[:, 0]), np.interp(at, along, track[:, 1])])
    points += rng.normal(0.0, noise, points.shape)
    if swap_every:
        first = np.arange(swap_every // 2, count - 1, swap_every)
        points[[*first, *(first + 1)]] = points[[*(first + 1), *first]]
    return points


def sizes(quick: bool) -> tuple[int, ...]:
    """The path sizes a scaling benchmark runs at."""
    return (100, 10_000) if quick else (100, 10_000, 1_000_000)


def first_read_seconds(
    make: Callable[[], object],
    read: Callable[[object], object],
    peer: Callable[[], object],
    runs: int,
    count: int,
) -> tuple[float, float]:
    """Median seconds of `read` on a fresh object from `make` (its first read,
    so whatever it caches is computed) and of `peer`, in interleaved runs. Each
    run makes `count` fresh objects untimed and times `count` calls of each, so
    that small sizes are timed in batches; seconds are per call."""
    fresh: list[object] = []

    def renew() -> None:
        fresh[:] = [make() for _ in range(count)]

    def mine() -> None:
        for obj in fresh:
            read(obj)

    def theirs() -> None:
        for _ in range(count):
            peer()

    mine_seconds, peer_seconds = median_seconds([mine, theirs], runs, before_run=renew)
    return mine_seconds / count, peer_seconds / count


def median_seconds(
    calls: Sequence[Callable[[], object]],
    runs: int,
    *,
    batch_seconds: float = 0.0,
    interleave: bool = True,
    before_run: Callable[[], object] | None = None,
) -> list[float]:
    """Median seconds per call of each callable over `runs` runs.

    With `interleave`, the calls take turns within every run, so that a slow
    moment of the machine hits all of them alike; without it, each call's runs
    follow one another before the next call starts, as with timeit. The two
    can differ beyond noise: what ran just before decides whether a large
    result lands on memory the allocator already holds or on fresh pages.
    A call quicker than `batch_seconds` is timed in batches of a count
    calibrated to last about that long, and the batch time divided by the
    count. `before_run`, if given, is called untimed at the start of every
    interleaved run (to prepare fresh state). The garbage collector is off
    while a batch runs, as in timeit.
    """
    def count_for(call: Callable[[], object]) -> int:
        if batch_seconds <= 0.0:
            return 1
        fastest = min(_timed(call, 1) for _ in range(3))
        return max(1, int(batch_seconds / max(fastest, 1e-9)))

    spent: list[list[float]] = [[] for _ in calls]
    if interleave:
        counts = [count_for(call) for call in calls]
        for _ in range(runs):
            if before_run is not None:
                before_run()
            for call, count, times in zip(calls, counts, spent):
                times.append(_timed(call, count) / count)
    else:
        check(before_run is None, "before_run needs interleaved runs")
        for call, times in zip(calls, spent):
            count = count_for(call)
            times.extend(_timed(call, count) / count for _ in range(runs))
    return [statistics.median(times) for times in spent]


def _timed(call: Callable[[], object], count: int) -> float:
    collecting = gc.isenabled()
    gc.disable()
    try:
        start = time.perf_counter()
        for _ in range(count):
            call()
        return time.perf_counter() - start
    finally:
        if collecting:
            gc.enable()


def format_seconds(seconds: float) -> str:
    """A time in the unit that reads best: us, ms or s."""
    if seconds < 1e-3:
        return f"{seconds * 1e6:.1f} us"
    if seconds < 1.0:
        return f"{seconds * 1e3:.2f} ms"
    return f"{seconds:.2f} s"


HEADER = ("job", "size", "trajex", "peer", "peer time", "ratio")
RIGHT = (False, True, True, False, True, True)


def _cells(row: Row) -> tuple[str, ...]:
    return (
        row.job,
        f"{row.size:,}",
        format_seconds(row.trajex_seconds),
        row.peer_name,
        format_seconds(row.peer_seconds),
        f"{row.ratio:.2f}",
    )


def format_table(rows: Sequence[Row], markdown: bool = False) -> str:
    """The rows as an aligned text table, or as a Markdown table."""
    lines = [HEADER, *map(_cells, rows)]
    if markdown:
        rule = tuple("---:" if right else "---" for right in RIGHT)
        return "\n".join("| " + " | ".join(line) + " |" for line in [lines[0], rule, *lines[1:]])
    widths = [max(len(line[i]) for line in lines) for i in range(len(HEADER))]

    def aligned(line: tuple[str, ...]) -> str:
        return "  ".join(
            cell.rjust(width) if right else cell.ljust(width)
            for cell, width, right in zip(line, widths, RIGHT)
        ).rstrip()

    return "\n".join([aligned(lines[0]), aligned(tuple("-" * w for w in widths)),
                      *map(aligned, lines[1:])])


def print_table(rows: Sequence[Row]) -> None:
    print(format_table(rows))
    print("ratio = peer time / trajex time (above 1: trajex is faster)")


def scaling_main(measure: Callable[[bool], Sequence[Row]], doc: str | None) -> None:
    """The command line of a script measured at 10^2 to 10^6 points:
    `--quick` for fewer repeats and no 10^6 points."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0] if doc else None)
    parser.add_argument("--quick", action="store_true", help="fewer repeats, no 10^6 points")
    print_table(measure(parser.parse_args().quick))


def gps_trips(count: int, seed: int = 0, points: tuple[int, int] = (50, 300)) -> tuple[np.ndarray, np.ndarray]:
    """(coords, offsets) of `count` GPS-like trips in UTM metres: random heading
    walks sampled at 1 Hz at 5-15 m/s, with 1.5 m of noise per coordinate and
    offsets near (500,000, 5,000,000), each of `points` (low, high) points."""
    rng = np.random.default_rng(seed)
    lengths = rng.integers(points[0], points[1] + 1, count)
    offsets = np.concatenate(([0], np.cumsum(lengths))).astype(np.int64)
    total = int(offsets[-1])
    turn = rng.normal(0.0, 0.15, total)
    speed = rng.uniform(5.0, 15.0, total)
    starts = offsets[:-1]
    # Each trip's heading and position restart at its own first point.
    turn[starts] = rng.uniform(0.0, 2 * np.pi, count)
    heading = np.cumsum(turn)
    heading -= np.repeat(np.cumsum(turn)[starts] - turn[starts], lengths)
    step = np.column_stack([np.cos(heading), np.sin(heading)]) * speed[:, None]
    step[starts] = 0.0
    walk = np.cumsum(step, axis=0)
    walk -= np.repeat(walk[starts], lengths, axis=0)
    origin = np.column_stack([rng.uniform(4.0e5, 6.0e5, count), rng.uniform(4.9e6, 5.1e6, count)])
    coords = walk + np.repeat(origin, lengths, axis=0) + rng.normal(0.0, 1.5, (total, 2))
    return coords, offsets
