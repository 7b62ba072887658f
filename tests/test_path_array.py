"""Path2DArray: every operation gives, bit for bit, what the Path2D method gives on
each path in a loop (errors included, prefixed with the path's index), whatever
the number of workers; construction, conversion and sequence behaviour."""

import _thread
import copy
import inspect
import os
import pickle
import signal
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from support.registry import ARRAY_REGISTRY, MUTATOR
from trajex import ElasticBandMethod, InterpolationMethod, Path2D, Path2DArray, ResamplingMethod

# Coordinates from a small grid, so that repeated points, reversals and
# straight runs come up often, plus the odd non-finite value.
coordinate = st.one_of(st.integers(-4, 4).map(float), st.floats(-5, 5, allow_nan=False, width=32))
point = st.tuples(coordinate, coordinate).map(list)
path_points = st.lists(point, max_size=25)
fleets = st.lists(path_points, max_size=12)
odd_point = st.sampled_from([[float("nan"), 0.0], [float("inf"), 1.0]])
odd_fleets = st.lists(st.lists(st.one_of(point, odd_point), max_size=8), max_size=6)


def bits(value):
    """A comparable form that tells every NaN payload and signed zero apart."""
    if isinstance(value, Path2DArray):
        return ("array", [bits(p) for p in value])
    if isinstance(value, Path2D):
        series = []
        h = 0
        while (s := value.associated_value_np(h)) is not None:
            series.append(bits(s))
            h += 1
        return ("path", bits(value.points_np), series)
    if isinstance(value, np.ndarray):
        return (value.dtype.str, value.shape, value.tobytes())
    if isinstance(value, tuple):
        return tuple(bits(v) for v in value)
    return value


def loop(paths, call):
    """call on each path: (results, None) or (None, (index, exception))."""
    out = []
    for i, p in enumerate(paths):
        try:
            out.append(call(p))
        except Exception as e:  # noqa: BLE001 - compared with the array's error
            return None, (i, e)
    return out, None


def with_series(points):
    """The paths of points, each carrying one series that tells its paths apart."""
    paths = [Path2D(p) for p in points]
    for i, p in enumerate(paths):
        p.add_associated_values(np.arange(len(p.points_np)) + 0.25 * i)
    return paths


def check(points, per_path, combine, on_array, workers=(1, 2)):
    """Without series, then with one, which every result must carry as the loop's does."""
    for paths in ([Path2D(p) for p in points], with_series(points)):
        check_paths(paths, per_path, combine, on_array, workers)


def check_paths(paths, per_path, combine, on_array, workers):
    expected, failure = loop(paths, per_path)
    for w in workers:
        array = Path2DArray(paths)
        if failure:
            i, e = failure
            with pytest.raises(type(e)) as raised:
                on_array(array, w)
            assert str(raised.value) == f"path {i}: {e}"
        else:
            assert bits(on_array(array, w)) == bits(combine(expected))


def flat(parts, width=1):
    shape = (-1, 2) if width == 2 else (-1,)
    empty = np.zeros((0, 2) if width == 2 else 0)
    return np.concatenate([np.asarray(p, dtype=float).reshape(shape) for p in parts] or [empty])


def absent_marked(results, marker):
    return np.array([marker if r is None else r for r in results])


def with_mask(results):
    paths = Path2DArray([r if r is not None else Path2D([]) for r in results])
    return paths, np.array([r is not None for r in results], dtype=bool)


def ragged(results):
    offsets = np.cumsum([0] + [len(r) for r in results]).astype(np.int64)
    return np.concatenate([np.asarray(r, dtype=np.int64) for r in results] or [np.zeros(0, np.int64)]), offsets


def ragged_floats(results):
    offsets = np.cumsum([0] + [len(r) for r in results]).astype(np.int64)
    return flat(results), offsets


def per_point(value, obj):
    """A series argument: one value per point of the path, or of the array's paths."""
    return np.full(len(obj.points_np), value)


PER_POINT = ["points_np", "x_np", "y_np", "path_length_per_point_np", "orientation_np",
             "unit_tangent_vector_np", "curvature_np"]


@settings(max_examples=60)
@given(fleets)
def test_properties_match_the_loop(points):
    paths = [Path2D(p) for p in points]
    array = Path2DArray(points)
    for name in PER_POINT:
        width = 2 if name in ("points_np", "unit_tangent_vector_np") else 1
        expected = flat([getattr(p, name) for p in paths], width)
        assert bits(getattr(array, name)) == bits(expected.astype(float)), name
    assert bits(array.length) == bits(np.array([p.length for p in paths], dtype=float))
    assert list(array.offsets_np) == list(np.cumsum([0] + [len(p) for p in points]))



def test_lengths_of_short_and_long_neighbours_match_the_loop():
    # Lengths of neighbouring short paths are summed together, a long path's
    # alone: every mix of the two, a non-finite point among them.
    sizes = [100, 3, 257, 0, 1, 2, 256, 255, 100, 100, 100, 100, 600, 5, 7, 9, 40]
    coords = np.random.default_rng(0).normal(0, 100, (sum(sizes), 2))
    coords[[150, 700]] = [[np.nan, 0.0], [np.inf, 1.0]]
    offsets = np.cumsum([0] + sizes).astype(np.int64)
    expected = [Path2D(coords[offsets[i]:offsets[i + 1]]).length for i in range(len(sizes))]
    assert bits(Path2DArray.from_ragged(coords, offsets).length) == bits(np.array(expected))

METHODS = {
    "resampled_linear": (lambda p: p.resampled_path(ResamplingMethod.by_number_points(7)),
                         Path2DArray,
                         lambda a, w: a.resampled_path(ResamplingMethod.by_number_points(7), workers=w)),
    "resampled_cubic": (lambda p: p.resampled_path(ResamplingMethod.by_sampling_distance(0.7),
                                                   InterpolationMethod.Cubic),
                        Path2DArray,
                        lambda a, w: a.resampled_path(ResamplingMethod.by_sampling_distance(0.7),
                                                      InterpolationMethod.Cubic, workers=w)),
    "chaikin": (lambda p: p.smoothed_path_chaikin(2), Path2DArray,
                lambda a, w: a.smoothed_path_chaikin(2, workers=w)),
    "repair": (lambda p: p.repair_corrupted_point_order(2.5), Path2DArray,
               lambda a, w: a.repair_corrupted_point_order(2.5, workers=w)),
    "detect": (lambda p: p.detect_corrupted_point_order(2.5), ragged,
               lambda a, w: a.detect_corrupted_point_order(2.5, workers=w)),
    "elastic_band": (lambda p: p.smoothed_path_elastic_band(0.2, ElasticBandMethod.SquareBounds), with_mask,
                     lambda a, w: a.smoothed_path_elastic_band(0.2, ElasticBandMethod.SquareBounds, workers=w)),
    "circle_curvature": (lambda p: p.compute_circle_fit_curvature(0.1), flat,
                         lambda a, w: a.compute_circle_fit_curvature(0.1, workers=w)),
    "sub_path_whole": (lambda p: p.sub_path(), with_mask, lambda a, w: a.sub_path(workers=w)),
    # series arguments, one flat value per point on the array
    "race_line": (lambda p: p.minimum_curvature_path(per_point(2.0, p), per_point(1.5, p), 0.5, closed=True),
                  with_mask,
                  lambda a, w: a.minimum_curvature_path(per_point(2.0, a), per_point(1.5, a), 0.5, closed=True,
                                                        workers=w)),
    "speeds": (lambda p: p.speed_profile_np(9.0, 3.0, 5.0, 30.0, curvature=per_point(0.01, p)), flat,
               lambda a, w: a.speed_profile_np(9.0, 3.0, 5.0, 30.0, curvature=per_point(0.01, a), workers=w)),
    "lap_times": (lambda p: p.travel_times_np(per_point(10.0, p), closed=True), ragged_floats,
                  lambda a, w: a.travel_times_np(per_point(10.0, a), closed=True, workers=w)),
}


@pytest.mark.parametrize("name", METHODS)
@settings(max_examples=40)
@given(points=fleets)
def test_methods_match_the_loop(name, points):
    check(points, *METHODS[name])


@settings(max_examples=40)
@given(odd_fleets)
def test_non_finite_points_fail_as_the_loop_does(points):
    for name in ("resampled_linear", "elastic_band", "detect"):
        check(points, *METHODS[name])


@settings(max_examples=40)
@given(fleets, st.data())
def test_per_path_points_match_the_loop(points, data):
    k = len(points)
    queries = data.draw(st.lists(point, min_size=k, max_size=k))
    ends = data.draw(st.lists(point, min_size=k, max_size=k))
    paths = [Path2D(p) for p in points]
    array = Path2DArray(points)
    index = [p.index_from_point(q) for p, q in zip(paths, queries)]
    assert bits(array.index_from_point(queries)) == bits(absent_marked(index, -1).astype(np.int64).reshape(k))
    length = [p.path_length_from_point(q) for p, q in zip(paths, queries)]
    assert bits(array.path_length_from_point(queries)) == bits(
        absent_marked(length, np.nan).astype(float).reshape(k))
    subs = [p.sub_path(s, e, 0.05) for p, s, e in zip(paths, queries, ends)]
    assert bits(array.sub_path(queries, ends, 0.05)) == bits(with_mask(subs))
    with pytest.raises(ValueError, match="one point per path"):
        array.index_from_point(queries + [[0.0, 0.0]])


@settings(max_examples=40)
@given(fleets, st.data())
def test_frenet_matches_the_loop(points, data):
    k = len(points)
    rows = data.draw(st.lists(st.tuples(st.integers(0, max(k - 1, 0)), point), max_size=0 if k == 0 else 30))
    index = np.array([i for i, _ in rows], dtype=np.int64)
    queries = np.array([q for _, q in rows], dtype=float).reshape(-1, 2)
    for method in ("frenet_coordinates_np", "points_from_frenet_np"):
        paths = [Path2D(p) for p in points]
        expected = np.zeros((len(rows), 2))
        failure = None
        for i, p in enumerate(paths):
            mine = np.flatnonzero(index == i)
            if len(mine) == 0:
                continue
            try:
                expected[mine] = getattr(p, method)(queries[mine])
            except ValueError as e:
                failure = (i, e)
                break
        for w in (1, 2):
            call = getattr(Path2DArray(points), method)
            if failure:
                with pytest.raises(ValueError) as raised:
                    call(queries, index, workers=w)
                assert str(raised.value) == f"path {failure[0]}: {failure[1]}"
            else:
                assert bits(call(queries, index, workers=w)) == bits(expected)


def test_frenet_path_index_is_checked():
    array = Path2DArray([[[0, 0], [1, 0]]])
    with pytest.raises(IndexError, match="path_index 1 at row 0 is out of range for 1 paths"):
        array.frenet_coordinates_np([[0.5, 1.0]], [1])
    with pytest.raises(ValueError, match="one index per row"):
        array.frenet_coordinates_np([[0.5, 1.0]], [0, 0])


def big_fleet(k=3000, seed=3):
    """Paths of very different sizes (2 to 600 points) near arcs, some reversed points."""
    rng = np.random.default_rng(seed)
    sizes = np.where(rng.random(k) < 0.05, rng.integers(300, 600, k), rng.integers(2, 60, k))
    offsets = np.concatenate([[0], np.cumsum(sizes)])
    t = np.concatenate([np.linspace(0, 3, n) for n in sizes])
    coords = np.column_stack([10 * np.cos(t), 10 * np.sin(t)]) + rng.normal(0, 0.05, (len(t), 2))
    return coords, offsets


def test_results_do_not_depend_on_workers():
    coords, offsets = big_fleet()
    results = []
    for w in (1, 2, 3, None):
        a = Path2DArray.from_ragged(coords, offsets, workers=w)
        results.append(bits((a.curvature_np, a.length,
                             a.resampled_path(ResamplingMethod.by_sampling_distance(0.3),
                                              InterpolationMethod.Cubic, workers=w),
                             a.smoothed_path_elastic_band(0.1, workers=w),
                             a.compute_circle_fit_curvature(workers=w))))
    assert all(r == results[0] for r in results)
    paths = [Path2D(coords[offsets[i]:offsets[i + 1]]) for i in range(len(offsets) - 1)]
    assert results[0][0] == bits(np.concatenate([p.curvature_np for p in paths]))


def test_the_lowest_failing_path_is_reported_whatever_the_workers():
    coords, offsets = big_fleet(2000)
    for bad in (1500, 7):
        c = coords.copy()
        c[offsets[bad]:offsets[bad + 1]] = c[offsets[bad]]  # no two distinct points
        c[offsets[1900]:offsets[1901]] = c[offsets[1900]]
        a = Path2DArray.from_ragged(c, offsets)
        rows = np.tile([[1.0, 1.0]], (len(a), 1))
        for w in (1, 2, 4):
            with pytest.raises(ValueError, match=f"^path {bad}: the path needs at least two distinct points$"):
                a.frenet_coordinates_np(rows, np.arange(len(a)), workers=w)


def test_ctrl_c_stops_a_long_call():
    # Seconds of work: the interrupt must land well inside the call, not after
    # its last check for signals.
    coords, offsets = big_fleet(30000)
    copies = 8
    a = Path2DArray.from_ragged(np.tile(coords, (copies, 1)),
                                np.concatenate([[0]] + [offsets[1:] + c * offsets[-1] for c in range(copies)]))
    # Python's own handler, whatever an earlier test (a Dask cluster) left installed:
    # interrupt_main does nothing for a signal that Python does not handle.
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    timer = threading.Timer(0.3, _thread.interrupt_main)
    try:
        start = time.monotonic()
        timer.start()
        with pytest.raises(KeyboardInterrupt):
            a.smoothed_path_elastic_band(0.1, workers=2)
        assert time.monotonic() - start < 1.5
    finally:
        timer.join()
        signal.signal(signal.SIGINT, previous)


@pytest.mark.parametrize("workers, error, message", [
    (0, ValueError, "workers must be None or a positive int, got 0"),
    (-1, ValueError, "workers must be None or a positive int, got -1"),
    (-2**70, ValueError, "workers must be None or a positive int, got -1180591620717411303424"),
    (1.5, TypeError, "argument 'workers': 'float' object cannot be interpreted as an integer"),
])
def test_workers_must_be_a_positive_int(workers, error, message):
    with pytest.raises(error, match=message):
        Path2DArray([[[0, 0], [1, 1]]]).resampled_path(ResamplingMethod.by_number_points(3), workers=workers)
    with pytest.raises(error, match=message):
        Path2DArray.from_ragged(np.zeros((2, 2)), [0, 2], workers=workers)


def test_a_huge_worker_count_is_as_many_as_can_run():
    a = Path2DArray([[[0, 0], [1, 1]]])
    assert a.resampled_path(ResamplingMethod.by_number_points(3), workers=2**70).points_np.shape == (3, 2)


@pytest.mark.parametrize("call, message", [
    (lambda: Path2DArray.from_ragged(np.zeros((2, 2)), np.array([0, 2**64 - 1], dtype=np.uint64)),
     r"offsets\[1\] = 18446744073709551615 is beyond any index \(at most 9223372036854775807\)"),
    (lambda: Path2DArray.from_ragged(np.zeros((2, 2)), [[0, 1], [1, 2]]),
     r"offsets must be a one-dimensional integer array, got shape \(2, 2\)"),
    (lambda: Path2D(np.zeros((5, 2, 1))), r"points must be an array of shape \(n, 2\), got shape \(5, 2, 1\)"),
])
def test_messages_name_the_argument_and_its_value(call, message):
    with pytest.raises(ValueError, match=message):
        call()


@pytest.mark.parametrize("setting", ["0", "-1", "a", ""])
def test_an_unusable_worker_setting_warns_once_and_takes_the_default(setting):
    script = textwrap.dedent('''
        import warnings
        from trajex import Path2DArray, ResamplingMethod
        a = Path2DArray([[[0, 0], [1, 1]]] * 3)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            for _ in range(3):
                a.resampled_path(ResamplingMethod.by_number_points(3)).length
                a.path_length_per_point_np
        print(len(caught))
        print(caught[0].category.__name__, caught[0].message)
    ''')
    env = {**os.environ, "TRAJEX_NUM_WORKERS": setting}
    out = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, check=True)
    count, warning = out.stdout.splitlines()
    assert count == "1"
    assert warning.startswith(f"RuntimeWarning TRAJEX_NUM_WORKERS={setting!r} is not a positive integer; "
                              "using the default, ")


@settings(max_examples=40)
@given(fleets)
def test_ragged_and_sequence_round_trips(points):
    array = Path2DArray(points)
    coords, offsets = array.to_ragged()
    again = Path2DArray.from_ragged(coords, offsets)
    assert bits(again) == bits(array) == bits(Path2DArray(list(array)))
    assert not coords.flags.writeable and not offsets.flags.writeable
    assert len(array) == len(points)
    assert repr(array) == f"Path2DArray({len(points)} paths, {sum(map(len, points))} points)"
    if points:
        assert bits(array[-1]) == bits(Path2D(points[-1]))
        assert bits(array[::2]) == bits(Path2DArray(points[::2]))
    with pytest.raises(IndexError):
        array[len(points)]
    with pytest.raises(IndexError):
        array[-len(points) - 1]


@pytest.mark.parametrize("offsets, message", [
    ([], "offsets must hold at least one entry"),
    ([1, 4], r"offsets\[0\] must be 0 \(got 1\)"),
    ([0, 3, 2, 4], r"offsets\[2\] = 2 is less than the offset before it"),
    ([0, 9, 4], r"offsets\[1\] = 9 is beyond the 4 points of coords"),
    ([0, 3], r"offsets\[1\] = 3, the last offset, must be the number of points, 4"),
    ([0, -1, 4], r"offsets\[1\] = -1 is less than the offset before it"),
])
def test_bad_offsets_name_the_first_faulty_one(offsets, message):
    with pytest.raises(ValueError, match=message):
        Path2DArray.from_ragged(np.zeros((4, 2)), offsets)


def test_bad_ragged_input_types():
    with pytest.raises(TypeError, match="integer"):
        Path2DArray.from_ragged(np.zeros((4, 2)), [0.0, 4.0])
    with pytest.raises(ValueError, match=r"shape \(n, 2\)"):
        Path2DArray.from_ragged(np.zeros((4, 3)), [0, 4])


def test_ragged_views_outlive_the_array():
    array = Path2DArray([[[0, 0], [1, 2]], [[3, 4]]])
    coords, offsets = array.to_ragged()
    del array
    assert coords.tolist() == [[0, 0], [1, 2], [3, 4]] and offsets.tolist() == [0, 2, 3]
    with pytest.raises(ValueError, match="read-only"):
        coords[0, 0] = 1.0


def test_from_ragged_reads_strided_coordinates():
    coords = np.arange(24.0).reshape(6, 4)[:, 1:3]  # neither row nor column contiguous
    a = Path2DArray.from_ragged(coords[::2], np.array([0, 1, 3], dtype=np.int32))
    assert bits(a) == bits(Path2DArray([coords[0:1], coords[2:6:2]]))


def test_series_are_one_flat_array_with_one_handle():
    points = [[[0, 0], [1, 0], [2, 1]], [], [[0, 0], [0, 2]]]
    array = Path2DArray(points)
    assert array.associated_value_np(0) is None
    assert array.add_associated_values(np.arange(5.0)) == 0
    assert array.add_associated_values([9.0] * 5) == 1
    assert list(array.associated_value_np(1)) == [9.0] * 5
    with pytest.raises(TypeError, match="The associated value has length 4, although 5 was expected"):
        array.add_associated_values([1.0] * 4)
    resampled = array.resampled_path(ResamplingMethod.by_number_points(4))
    loop = [p.resampled_path(ResamplingMethod.by_number_points(4)) for p in array]
    assert bits(resampled) == bits(Path2DArray(loop))
    sub, present = array.sub_path([[5, 5]] * 3, None)
    assert list(present) == [False, False, False]
    assert sub.associated_value_np(0) is None  # absent paths carry no series


def test_paths_without_series_beside_paths_with_them():
    # Chaikin keeps the series of a path of fewer than two points only.
    array = Path2DArray(with_series([[[0, 0], [1, 0], [2, 1]], [[3, 3]], [], [[0, 0], [0, 2]]]))
    smooth = array.smoothed_path_chaikin(1)
    loop = [p.smoothed_path_chaikin(1) for p in array]
    assert [p.associated_value_np(0) is None for p in loop] == [True, False, False, True]
    assert bits(smooth) == bits(Path2DArray(loop))
    values = smooth.associated_value_np(0)
    assert np.isnan(values[:6]).all() and list(values[6:7]) == [0.25] and np.isnan(values[7:]).all()
    for other in (smooth[1:], smooth[::-1], pickle.loads(pickle.dumps(smooth)), copy.deepcopy(smooth)):
        assert bits(other) == bits(Path2DArray(list(other)))
    assert smooth[::3].associated_value_np(0) is None  # every path bare: no series left
    with pytest.raises(ValueError, match="^path 0 carries no value series while others carry 1: one handle"):
        smooth.add_associated_values(np.zeros(len(smooth.points_np)))
    # A path without series first, then one with: the first is bare.
    late = Path2DArray([Path2D([[0, 0]]), with_series([[[1, 1]]])[0]])
    assert late[0].associated_value_np(0) is None and list(late[1].associated_value_np(0)) == [0.0]


def test_paths_with_different_series_counts_are_refused():
    one, two = with_series([[[0, 0], [1, 1]], [[0, 0]]])
    two.add_associated_values([3.0])
    with pytest.raises(ValueError, match=r"path 1 carries 2, path 0 carries 1"):
        Path2DArray([one, two])


def test_constructor_errors_name_the_path():
    with pytest.raises(ValueError, match="^path 1: expected a sequence of length 2 \\(got 3\\)$"):
        Path2DArray([[[0, 0]], [[0, 0, 0]]])


@settings(max_examples=20)
@given(fleets)
def test_pickle_and_copies_keep_everything(points):
    array = Path2DArray(points)
    array.add_associated_values(np.arange(float(sum(map(len, points)))))
    for other in (pickle.loads(pickle.dumps(array, protocol=p)) for p in (2, 5)):
        assert bits(other) == bits(array)
        assert repr(list(other)) == repr(list(array))
    for other in (copy.copy(array), copy.deepcopy(array)):
        assert other is not array and repr(list(other)) == repr(list(array))


def fleet_near_circle(k=4, n=12):
    t = np.linspace(0.0, 2.5, n)
    return Path2DArray([np.column_stack([10 * np.cos(t + i), 10 * np.sin(t + i)]) for i in range(k)])


# Parameters of the array's own beside those of Path2D's method (and workers).
ARRAY_ONLY_PARAMETERS = {"frenet_coordinates_np": ["path_index"], "points_from_frenet_np": ["path_index"]}
# Path2D methods that the array leaves out, each with why.
SINGLE_PATH_ONLY = {
    "associated_values": "a list form: associated_value_np gives the fleet's series as one array",
}


def test_every_path_method_is_mirrored_with_its_parameters_and_workers():
    public = {n: v for n, v in vars(Path2D).items() if not n.startswith("_")}
    methods = [n for n, v in public.items() if not inspect.isdatadescriptor(v)]
    mirrored = [n for n in methods if n not in SINGLE_PATH_ONLY]
    missing = [n for n in mirrored if n not in vars(Path2DArray)]
    assert not missing, f"mirror these in Path2DArray or list them in SINGLE_PATH_ONLY: {missing}"
    stale = [n for n in SINGLE_PATH_ONLY if n not in methods or n in vars(Path2DArray)]
    assert not stale, stale
    # Properties too, but for the list forms: the array has only the _np ones.
    unmirrored = [n for n in public if n not in methods and n not in vars(Path2DArray)]
    assert [n for n in unmirrored if n + "_np" not in public] == []
    for name in mirrored:
        own = inspect.signature(getattr(Path2D, name)).parameters.values()
        expected = ([(p.name, p.default) for p in own]
                    + [(n, inspect.Parameter.empty) for n in ARRAY_ONLY_PARAMETERS.get(name, [])]
                    + [("workers", None)])
        assert [(p.name, p.default) for p in inspect.signature(getattr(Path2DArray, name)).parameters.values()] \
            == expected, name


def test_every_callable_is_in_the_registry():
    public = {n for n in dir(Path2DArray) if not n.startswith("_") and n not in ("from_ragged", "from_arrow",
                                                                              "from_shapely")}
    assert public <= {e.name for e in ARRAY_REGISTRY}


@pytest.mark.parametrize("entry", ARRAY_REGISTRY, ids=lambda e: e.name)
def test_callables_leak_no_references(entry):
    pytest.importorskip("shapely")
    array = fleet_near_circle()
    args = entry.args(len(array))

    def run():
        target = copy.copy(array) if entry.kind == MUTATOR else array
        return entry.call(target, *args)

    watched = [array, Path2DArray, Path2D, *(a for a in args if not isinstance(a, int))]  # small ints are shared
    for _ in range(3):
        run()
    clear_caches = getattr(sys, "_clear_internal_caches", None) or sys._clear_type_cache
    before = [sys.getrefcount(o) for o in watched]
    growth = []
    for _ in range(3):  # a leak grows every round; a cache filling up (Shapely's) only the first
        clear_caches()
        blocks = sys.getallocatedblocks()
        for _ in range(30):
            run()
        clear_caches()
        growth.append(sys.getallocatedblocks() - blocks)
    assert [sys.getrefcount(o) for o in watched] == before
    assert min(growth) < 15, growth  # a leaked result is a block or more per call
