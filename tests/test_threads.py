"""Threads: calls on shared and separate paths from several threads at once give
the single-threaded results, never a borrow error that a call holding the
interpreter lock throughout could not meet, and never hang. Large paths run
their core work without the lock, so these runs are where data races would show
(CI also runs this file against a ThreadSanitizer build)."""

import threading

import numpy as np
import pytest
from trajex import ElasticBandMethod, InterpolationMethod, Path2D, ResamplingMethod

from tracks import track

THREADS = 4
TIMEOUT = 120.0
N = 5000  # well above the size from which calls release the lock


def make_path(name="Monza", n=N):
    """A race track resampled to n points, two points swapped, one series."""
    coarse = Path2D(track(name))
    points = coarse.resampled_path(ResamplingMethod.by_number_points(n)).points_np
    k = n // 3
    points[[k, k + 1]] = points[[k + 1, k]]
    path = Path2D(points)
    path.add_associated_values(np.linspace(0.0, 1.0, n))
    return path


def as_data(result):
    """Something that compares by value and bit for bit."""
    if isinstance(result, Path2D):
        return ("path", result.points_np.tobytes(),
                tuple(result.associated_value_np(0).tobytes()
                      for _ in [0] if result.associated_value_np(0) is not None))
    if isinstance(result, np.ndarray):
        return ("array", result.shape, result.tobytes())
    if isinstance(result, list):
        return ("list", repr(result))
    return ("value", repr(result))


def operations(path):
    """Every reading method and property, with arguments that convert without
    running Python code (as a caller's plain floats and lists do)."""
    p = path.points[N // 4]
    q = path.points[N // 2]
    return {
        "points_np": lambda: path.points_np,
        "x_np": lambda: path.x_np,
        "length": lambda: path.length,
        "path_length_per_point_np": lambda: path.path_length_per_point_np,
        "orientation_np": lambda: path.orientation_np,
        "unit_tangent_vector_np": lambda: path.unit_tangent_vector_np,
        "curvature_np": lambda: path.curvature_np,
        "curvature": lambda: path.curvature,
        "resampled_linear": lambda: path.resampled_path(
            ResamplingMethod.by_sampling_distance(1.5)),
        "resampled_cubic": lambda: path.resampled_path(
            ResamplingMethod.by_number_points(N + 7), InterpolationMethod.Cubic),
        "elastic_band": lambda: path.smoothed_path_elastic_band(
            0.2, ElasticBandMethod.SquareBounds),
        "chaikin": lambda: path.smoothed_path_chaikin(2),
        "circle_fit_curvature": lambda: path.compute_circle_fit_curvature(0.15),
        "circle_segments": lambda: path.find_circle_segments(0, N - 1, 0.15),
        "detect": lambda: path.detect_corrupted_point_order(2.8),
        "repair": lambda: path.repair_corrupted_point_order(2.8),
        "index_from_point": lambda: path.index_from_point(q, 0.01),
        "path_length_from_point": lambda: path.path_length_from_point(q, 0.01),
        "sub_path": lambda: path.sub_path(p, q, 0.01),
        "associated_value_np": lambda: path.associated_value_np(0),
    }


@pytest.fixture(scope="module")
def expected():
    """Single-threaded results, each on a fresh path (no caches yet)."""
    names = operations(make_path())
    return {name: as_data(operations(make_path())[name]()) for name in names}


def run_threads(targets):
    """Runs each target on its own thread, starting together; re-raises the
    first failure; fails if any thread is still running after TIMEOUT."""
    barrier = threading.Barrier(len(targets))
    errors = []

    def wrap(target):
        def run():
            try:
                barrier.wait()
                target()
            except BaseException as e:  # noqa: BLE001 - reported below
                errors.append(e)
        return run

    threads = [threading.Thread(target=wrap(t), daemon=True) for t in targets]
    for t in threads:
        t.start()
    for t in threads:
        t.join(TIMEOUT)
    assert not any(t.is_alive() for t in threads), "deadlock: a thread did not finish"
    if errors:
        raise errors[0]


def test_shared_path_all_methods_first_reads_included(expected):
    """All threads start on one fresh path, so they race for every first cache
    read; each then runs every operation in its own order."""
    path = make_path()
    ops = operations(path)
    names = list(ops)
    results = [dict() for _ in range(THREADS)]

    def worker(k):
        order = names[k:] + names[:k] if k % 2 == 0 else list(reversed(names))
        def run():
            for name in order:
                results[k][name] = as_data(ops[name]())
        return run

    run_threads([worker(k) for k in range(THREADS)])
    for got in results:
        assert got == expected


def test_separate_paths_in_parallel(expected):
    paths = [make_path() for _ in range(THREADS)]
    results = [dict() for _ in range(THREADS)]

    def worker(k):
        ops = operations(paths[k])
        def run():
            for name, op in ops.items():
                results[k][name] = as_data(op())
        return run

    run_threads([worker(k) for k in range(THREADS)])
    for got in results:
        assert got == expected


def test_appenders_wait_for_readers_instead_of_failing(expected):
    """add_associated_values on a path that other threads read (plain
    arguments, so no Python code runs inside their calls) is never refused;
    every series lands under its own handle and readers see consistent paths."""
    path = make_path()
    ops = operations(path)
    heavy = ["elastic_band", "circle_fit_curvature", "resampled_cubic", "repair", "sub_path"]
    added = {}
    rounds = 6

    def appender(k):
        def run():
            for r in range(rounds):
                values = np.full(N, 100.0 * k + r)
                added[path.add_associated_values(values)] = values
        return run

    def reader(k):
        def run():
            for r in range(rounds):
                name = heavy[(k + r) % len(heavy)]
                result = ops[name]()
                assert as_data(result)[0] == expected[name][0]
                if name != "resampled_cubic":
                    # resampling carries whatever series exist at its time
                    assert as_data(result) == expected[name]
        return run

    run_threads([appender(0), appender(1), reader(0), reader(1)])
    assert sorted(added) == list(range(1, 1 + 2 * rounds))
    for handle, values in added.items():
        np.testing.assert_array_equal(path.associated_value_np(handle), values)


def test_callback_on_the_calling_thread_still_meets_the_borrow():
    """Python code that an argument conversion runs calls back into the same
    path while other threads compute on it without the lock: reads succeed and
    an append is refused exactly as with one thread."""
    path = make_path()
    ops = operations(path)
    seen = []

    class Epsilon:
        def __float__(self):
            seen.append(path.length)
            with pytest.raises(RuntimeError, match="^Already borrowed$"):
                path.add_associated_values(np.zeros(N))
            return 0.01

    stop = threading.Event()

    def busy():
        while not stop.is_set():
            ops["circle_fit_curvature"]()
            ops["curvature_np"]()

    def calls():
        try:
            for _ in range(20):
                result = path.resampled_path(ResamplingMethod.by_number_points(N), epsilon=Epsilon())
                assert len(result.x) == N
        finally:
            stop.set()

    run_threads([busy, busy, calls])
    assert len(seen) == 20 and len(set(seen)) == 1
    assert path.add_associated_values(np.zeros(N)) == 1
