"""Running out of memory halfway through a call: MemoryError, and every path
involved exactly as it was, with its series, and still usable.

Each case runs in a child process whose address space is limited
(RLIMIT_AS) to what it already uses plus a margin: enough for the interpreter
to go on, too little for the call. Where a call allocates more than once,
the sizes are chosen so that its first allocations succeed and a later one
fails; all stay far below the machine's memory, so that the up-front size
checks let them through."""

import os
import platform
import subprocess
import sys
import textwrap

import pytest

CHILD = textwrap.dedent(r'''
    import ctypes, pickle, resource, sys
    import numpy as np
    from trajex import Path2D, Path2DArray, ResamplingMethod

    MB = 1 << 20

    def address_space():
        with open("/proc/self/statm") as f:
            return int(f.read().split()[0]) * resource.getpagesize()

    def big_path(n, series=0):
        t = np.linspace(0.0, 100.0, n)
        path = Path2D(np.column_stack([t, np.sin(t)]))
        for k in range(series):
            path.add_associated_values(t * (k + 1))
        return path

    def readable(path):
        """What a caller can read back: the state's buffers as bytes."""
        _, (_, state) = path.__reduce_ex__(2)
        return state

    def same(before, after):
        # A cache not computed before may have been filled since: that is
        # its contract. Points, series and computed caches stay as they were.
        return len(before) == len(after) and all(
            b is None or b == a for b, a in zip(before, after))

    class Mallinfo2(ctypes.Structure):
        _fields_ = [(name, ctypes.c_size_t) for name in (
            "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
            "fordblks", "keepcost")]

    mallinfo2 = ctypes.CDLL(None).mallinfo2
    mallinfo2.restype = Mallinfo2

    def allocated():
        """Bytes that malloc has handed out and not had back (what it keeps
        for reuse does not count)."""
        info = mallinfo2()
        return info.uordblks + info.hblkhd

    def limited(margin, call, tries=3):
        """call() under an address-space limit of what is in use plus
        margin; MemoryError each time, and nothing left allocated. A path's
        error names the path and says what ran out."""
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        start = allocated()
        resource.setrlimit(resource.RLIMIT_AS, (address_space() + margin, hard))
        try:
            for _ in range(tries):
                try:
                    call()
                except MemoryError as e:
                    message = str(e)
                    assert not message.startswith("path") or message.endswith(": out of memory"), message
                else:
                    sys.exit("no MemoryError")
        finally:
            resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
        kept = allocated() - start
        assert kept < MB, f"{tries} failed calls left {kept} bytes allocated"

    def check(path, before):
        assert same(before, readable(path)), "the path changed"
        # Still usable: a call that allocates, a series added and read back.
        assert len(path.resampled_path(ResamplingMethod.by_number_points(5)).points) == 5
        handle = path.add_associated_values(np.zeros(len(path.x_np)))
        assert path.associated_values(handle) is not None

    def fleet(paths, points, series=0):
        t = np.linspace(0.0, 100.0, paths * points)
        offsets = np.arange(0, paths * points + 1, points, dtype=np.int64)
        fleet = Path2DArray.from_ragged(np.column_stack([t, np.sin(t)]), offsets)
        for k in range(series):
            fleet.add_associated_values(t * (k + 1))
        return fleet

    def fleet_bytes(fleet):
        """Points, offsets and every series, as bytes (large NumPy arrays:
        mapped apart from malloc's heap, so they leave no free memory there
        that a later call could take instead of new address space)."""
        coords, offsets = fleet.to_ragged()
        series, handle = [], 0
        while (values := fleet.associated_value_np(handle)) is not None:
            series.append(values.tobytes())
            handle += 1
        return coords.tobytes(), offsets.tobytes(), series

    def check_fleet(fleet, before):
        assert fleet_bytes(fleet) == before, "the array changed"
        out = fleet.resampled_path(ResamplingMethod.by_number_points(5))
        assert np.array_equal(np.diff(out.offsets_np), np.full(len(fleet), 5))
        handle = fleet.add_associated_values(np.zeros(len(fleet.points_np)))
        assert fleet.associated_value_np(handle) is not None

    case = sys.argv[1]
    if case == "resampling by count":
        # 2 million points: the point list and x and y fit, the series do not.
        path = big_path(1000, series=2)
        before = readable(path)
        limited(64 * MB, lambda: path.resampled_path(ResamplingMethod.by_number_points(2_000_000)))
        check(path, before)
    elif case == "chaikin rounds":
        # 4 million points: the working list fits, the x and y copies do not.
        path = big_path(1000, series=1)
        before = readable(path)
        limited(80 * MB, lambda: path.smoothed_path_chaikin(12))
        check(path, before)
    elif case == "add_associated_values":
        path = big_path(4_000_000, series=1)
        values = np.ones(4_000_000)
        before = readable(path)
        limited(16 * MB, lambda: path.add_associated_values(values))
        check(path, before)
        assert path.associated_values(1) is not None and path.associated_values(2) is None
    elif case == "unpickling a large state":
        path = big_path(4_000_000, series=1)
        restore, args = path.__reduce__()
        before = readable(path)
        data = pickle.dumps(path, protocol=5)
        # The point list (64 MB) fits, x and y do not.
        limited(100 * MB, lambda: restore(*args))
        limited(100 * MB, lambda: pickle.loads(data))
        check(path, before)
        assert same(args[1], readable(pickle.loads(data)))
    elif case == "array constructors":
        # 4 million points (64 MB) to copy, with a margin of 16 MB: the
        # inputs stay as they were, on any number of workers.
        coords = np.random.default_rng(1).normal(size=(4_000_000, 2))
        offsets = np.arange(0, 4_000_001, 4_000, dtype=np.int64)
        saved = coords.tobytes(), offsets.tobytes()
        paths = [big_path(1_000_000, series=1) for _ in range(4)]
        path_states = [readable(p) for p in paths]
        halves = [coords[:2_000_000], coords[2_000_000:]]
        counts = [sys.getrefcount(x) for x in (paths, *paths, halves, *halves)]
        for workers in (1, 2):
            limited(16 * MB, lambda: Path2DArray.from_ragged(coords, offsets, workers=workers))
        limited(16 * MB, lambda: Path2DArray(paths))
        limited(16 * MB, lambda: Path2DArray(halves))
        assert (coords.tobytes(), offsets.tobytes()) == saved
        # No reference kept to the input or its items.
        assert counts == [sys.getrefcount(x) for x in (paths, *paths, halves, *halves)]
        for path, state in zip(paths, path_states):
            check(path, state)
        whole = fleet(1_000, 4_000, series=1)
        before = fleet_bytes(whole)
        # Pickling leaves malloc about 96 MB of freed records to reuse, so
        # the margin is small: unpickling needs twice that.
        data = pickle.dumps(whole, protocol=5)
        limited(16 * MB, lambda: pickle.loads(data))
        check_fleet(whole, before)
    elif case == "array from arrow":
        # On its own: the export shares the array's points, so no copy takes
        # up memory that earlier steps freed, and the import could use it.
        import pyarrow as pa
        source = fleet(1_000, 4_000, series=1)
        before = fleet_bytes(source)
        exported = pa.array(source)
        limited(16 * MB, lambda: Path2DArray.from_arrow(exported))
        check_fleet(source, before)
    elif case == "array operations":
        # A series of 8 million values (64 MB) does not fit, nor does a
        # resampled result of 20 million points (320 MB of points, 320 MB of
        # series; a result is allocated once, so it must outgrow what malloc
        # keeps free), whichever thread runs out; the array is kept.
        large = fleet(2_000, 4_000, series=1)
        values = np.ones(8_000_000)
        before = fleet_bytes(large)
        limited(16 * MB, lambda: large.add_associated_values(values))
        check_fleet(large, before)
        assert large.associated_value_np(1) is not None and large.associated_value_np(2) is None
        small = fleet(1_000, 100, series=2)
        before = fleet_bytes(small)
        for workers in (1, 2):
            limited(32 * MB, lambda: small.resampled_path(ResamplingMethod.by_number_points(20_000),
                                                          workers=workers))
        check_fleet(small, before)
    else:
        sys.exit(f"unknown case {case}")
    print("ok")
''')

CASES = ["resampling by count", "chaikin rounds", "add_associated_values", "unpickling a large state",
         "array constructors", "array from arrow", "array operations"]


def sanitizer_runtime():
    """A sanitizer runtime preloaded into this interpreter, if any: they
    reserve terabytes of shadow memory, which no address-space limit allows."""
    with open("/proc/self/maps") as f:
        maps = f.read()
    return next((name for name in ("libasan", "libtsan") if name in maps), None)


@pytest.mark.skipif(not sys.platform.startswith("linux") or platform.libc_ver()[0] != "glibc",
                    reason="reads /proc, limits RLIMIT_AS and asks glibc's malloc what it holds")
@pytest.mark.parametrize("case", CASES)
def test_out_of_memory_changes_nothing(case):
    runtime = sanitizer_runtime()
    if runtime:
        pytest.skip(f"{runtime} reserves more address space than any limit allows")
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    done = subprocess.run([sys.executable, "-c", CHILD, case], capture_output=True, text=True,
                          timeout=120, env=env)
    assert done.returncode == 0 and done.stdout.strip() == "ok", done.stdout + done.stderr
