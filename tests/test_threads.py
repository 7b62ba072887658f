"""Threads: calls on shared and separate paths from several threads at once give
the single-threaded results, never a borrow error that a call holding the
interpreter lock throughout could not meet, and never hang. Large paths run
their core work without the lock, so these runs are where data races would show
(CI also runs this file against a ThreadSanitizer build)."""

import copy
import pickle
import subprocess
import sys
import threading
import time

import numpy as np
import pytest
from support.doubles import FloatLike
from support.registry import METHOD, PROPERTY, of_kind
from trajex import Path2D, ResamplingMethod

THREADS = 4
TIMEOUT = 120.0
N = 5000  # well above the size from which calls release the lock


def make_path(n=N):
    """An arc of radius 10 with a little noise, two points swapped and one series."""
    t = np.linspace(0.0, 2.5, n)
    rng = np.random.default_rng(7)
    points = np.column_stack([10 * np.cos(t), 10 * np.sin(t)]) + rng.normal(0, 1e-3, (n, 2))
    k = n // 3
    points[[k, k + 1]] = points[[k + 1, k]]
    path = Path2D(points)
    path.add_associated_values(np.linspace(0.0, 1.0, n))
    return path


def series(path):
    out, handle = [], 0
    while (values := path.associated_value_np(handle)) is not None:
        out.append(values.tobytes())
        handle += 1
    return out


def as_data(result):
    """Something that compares by value and bit for bit."""
    if isinstance(result, Path2D):
        return ("path", result.points_np.tobytes(), series(result))
    if isinstance(result, np.ndarray):
        return ("array", result.shape, result.tobytes())
    return ("value", repr(result))


def operations(path):
    """Every reading method and property, with arguments that convert without
    running Python code (as a caller's plain floats and lists do)."""
    ops = {e.name: (lambda e=e, args=e.args(N): e.call(path, *args))
           for e in of_kind(PROPERTY, METHOD)}
    points = path.points_np
    ops["Path2D"] = lambda: Path2D(points)  # a large array is copied unlocked
    ops["copy"] = lambda: copy.copy(path)
    ops["pickle"] = lambda: pickle.loads(pickle.dumps(path))
    return ops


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
    heavy = ["smoothed_path_elastic_band", "compute_circle_fit_curvature",
             "repair_corrupted_point_order", "sub_path", "curvature_np"]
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
                got = as_data(ops[name]())
                if got[0] == "path":
                    # a new path carries the series that exist at its time
                    assert got[1] == expected[name][1]
                    assert got[2][:1] == expected[name][2]
                else:
                    assert got == expected[name]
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

    def hook():
        seen.append(path.length)
        with pytest.raises(RuntimeError, match="^Already borrowed$"):
            path.add_associated_values(np.zeros(N))

    stop = threading.Event()

    def busy():
        while not stop.is_set():
            ops["compute_circle_fit_curvature"]()
            ops["curvature_np"]()

    def calls():
        try:
            for _ in range(20):
                assert path.path_length_from_point(path.points[N // 2], FloatLike(0.01, hook)) > 0
        finally:
            stop.set()

    run_threads([busy, busy, calls])
    assert len(seen) == 20 and len(set(seen)) == 1
    assert path.add_associated_values(np.zeros(N)) == 1


def test_frenet_batches_race_for_the_index():
    """Threads start together on one fresh path with large batches: they race
    to build the segment index and each gets the single-threaded answer."""
    xy = make_path(20_000).points_np
    q = xy[::7] + np.random.default_rng(3).normal(0, 0.5, (len(xy[::7]), 2))
    expected = Path2D(xy).frenet_coordinates_np(q)
    back = Path2D(xy).points_from_frenet_np(expected)
    path = Path2D(xy)
    results = [None] * THREADS

    def worker(k):
        def run():
            if k % 2:
                results[k] = (path.points_from_frenet_np(expected), path.frenet_coordinates_np(q))
            else:
                results[k] = (path.frenet_coordinates_np(q), path.points_from_frenet_np(expected))
        return run

    run_threads([worker(k) for k in range(THREADS)])
    for k, got in enumerate(results):
        first, second = got if k % 2 == 0 else got[::-1]
        assert first.tobytes() == expected.tobytes() and second.tobytes() == back.tobytes()


def test_interpreter_exit_with_daemon_threads_computing():
    """Daemon threads still computing without the lock when the interpreter
    exits are ended by it; the process exits cleanly, reporting nothing."""
    code = """
import threading, numpy as np
from trajex import Path2D, ResamplingMethod
t = np.linspace(0, 6, 20000)
path = Path2D(np.column_stack([np.cos(t), np.sin(t)]))
def work():
    while True:
        path.compute_circle_fit_curvature(); path.smoothed_path_chaikin(3)
for _ in range(4):
    threading.Thread(target=work, daemon=True).start()
path.compute_circle_fit_curvature()
"""
    for _ in range(3):
        done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                              timeout=TIMEOUT)
        assert done.returncode == 0, done.stderr
        assert "trajex" not in done.stderr


def test_first_uses_of_process_wide_state_race():
    """The module's lazily made process-wide state (the internal-error class,
    NumPy's table, SciPy's LAPACK) is first needed by eight threads at once in
    a fresh interpreter: each gets the same class, then the same results."""
    code = """
import sys, threading
sys.modules["numpy"] = None
import trajex
path = trajex.Path2D([[0, 0], [1, 1], [2, 0], [3, 1], [4, 0]])
barrier = threading.Barrier(8)
def run(task):
    out = [None] * 8
    def body(k):
        barrier.wait()
        try:
            out[k] = task()
        except BaseException as e:
            out[k] = type(e)
    threads = [threading.Thread(target=body, args=(k,)) for k in range(8)]
    for t in threads: t.start()
    for t in threads: t.join()
    return out
failed = run(lambda: path.points_np)
assert len(set(failed)) == 1 and failed[0].__name__ == "InternalError", failed
del sys.modules["numpy"]
arrays = run(lambda: path.points_np.tobytes() + bytes(str(path.compute_circle_fit_curvature()), "ascii"))
assert len(set(arrays)) == 1 and isinstance(arrays[0], bytes), arrays
"""
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=TIMEOUT)
    assert done.returncode == 0, done.stderr


@pytest.mark.parametrize("method", [
    ResamplingMethod.by_sampling_distance(1e-4),  # 2 points into a million
    ResamplingMethod.by_number_points(1_000_000),
])
def test_a_short_path_with_a_long_result_runs_without_the_lock(method):
    """A call is costed by the points it makes, not only those it reads: the
    other thread, woken just before the call, runs during it, not after."""
    path = Path2D([[0.0, 0.0], [100.0, 0.0]])
    go = threading.Event()
    ran_at = []
    other = threading.Thread(target=lambda: (go.wait(), ran_at.append(time.perf_counter())))
    other.start()
    before = sys.getswitchinterval()
    sys.setswitchinterval(5.0)  # no hand-over but the call's own
    try:
        go.set()
        start = time.perf_counter()
        assert len(path.resampled_path(method).x) >= 999_999
        end = time.perf_counter()
    finally:
        sys.setswitchinterval(before)
        other.join(TIMEOUT)
    assert start < ran_at[0] < end
