"""No leaks: every method and property, on their success, error and absent-result
paths, leaves the reference counts of its arguments as they were, and running
them many times does not make the process's resident memory grow."""

import os
import pickle
import sys

import numpy as np
import pytest
import trajex
from support.doubles import NumberLike, SequenceLike, raises
from support.registry import MUTATOR, REGISTRY
from trajex import ElasticBandMethod, InterpolationMethod, Path2D, ResamplingMethod

ByNumberPoints = ResamplingMethod.ByNumberPoints
BySamplingDistance = ResamplingMethod.BySamplingDistance
Cubic, Linear = InterpolationMethod.Cubic, InterpolationMethod.Linear
Square = ElasticBandMethod.SquareBounds

RADIUS, ARC = 100.0, 2.5


def on_circle(angle, radius=RADIUS):
    return [radius * np.cos(angle), radius * np.sin(angle)]


ON = on_circle(1.25, 110.0)  # projects onto the middle of the arc
OUTSIDE = on_circle(-0.6, 110.0)  # beyond the start's bend: no segment has a foot for it
START, END = on_circle(0.5), on_circle(2.0)


def make_path(n):
    """An arc with one pair of points swapped (something for the repair to
    remove) and one value series."""
    t = np.linspace(0.0, ARC, n)
    points = np.column_stack([RADIUS * np.cos(t), RADIUS * np.sin(t)])
    k = n // 3
    points[[k, k + 1]] = points[[k + 1, k]]
    path = Path2D(points.tolist())
    path.add_associated_values(np.linspace(0.0, 1.0, n))
    return path


def fail_with_cause():
    raise TypeError("bad item") from KeyError("root")


def fail_with_context():
    try:
        raise KeyError("root")
    except KeyError:
        raise TypeError("bad item")


def state_with(path, index, change):
    """The path's pickled state with item `index` changed."""
    state = list(path.__reduce__()[1][1])
    state[index] = change(state[index])
    return tuple(state)


def pickle_out_of_band(obj):
    """A protocol 5 round trip whose buffers travel out of band."""
    buffers = []
    data = pickle.dumps(obj, protocol=5, buffer_callback=buffers.append)
    return pickle.loads(data, buffers=buffers)


def floats(n):
    return np.linspace(0.0, 1.0, n).tolist()


def point_list(n):
    return make_path(n).points


VALUE, NONE = "value", "none"
RETURNS = (VALUE, NONE)  # either: whether a result is absent depends on the path

# (id, arguments from (path, n), call(path, *arguments), outcome: VALUE, NONE,
# RETURNS or the exception class). Arguments are made fresh for each case, so that their
# reference counts belong to the test.
CASES = [
    # -- constructor
    ("new from list", lambda p, n: (point_list(n),), lambda p, a: Path2D(a), VALUE),
    ("new from tuples", lambda p, n: (tuple(map(tuple, point_list(n))),), lambda p, a: Path2D(a), VALUE),
    ("new from array", lambda p, n: (np.array(point_list(n)),), lambda p, a: Path2D(a), VALUE),
    ("new from strided float32 array", lambda p, n: (np.array(point_list(n), dtype=np.float32)[::-1],),
     lambda p, a: Path2D(a), VALUE),
    ("new from object array", lambda p, n: (np.array(point_list(n), dtype=object),), lambda p, a: Path2D(a), VALUE),
    ("new from x and y", lambda p, n: (floats(n), floats(n)), lambda p, x, y: Path2D(x=x, y=y), VALUE),
    ("new from x and y arrays", lambda p, n: (np.arange(n), np.linspace(0, 1, n)),
     lambda p, x, y: Path2D(None, x, y), VALUE),
    ("new empty", lambda p, n: ([],), lambda p, a: Path2D(a), VALUE),
    ("new without arguments", lambda p, n: (), lambda p: Path2D(), TypeError),
    ("new both kinds", lambda p, n: (point_list(n), floats(n), floats(n)),
     lambda p, a, x, y: Path2D(a, x, y), TypeError),
    ("new lengths differ", lambda p, n: (floats(n), floats(n + 1)), lambda p, x, y: Path2D(x=x, y=y), ValueError),
    ("new str", lambda p, n: ("ab",), lambda p, a: Path2D(a), TypeError),
    ("new int", lambda p, n: (12345,), lambda p, a: Path2D(a), TypeError),
    ("new point of 3", lambda p, n: ([[0.5, 1.5], [0.5, 1.5, 2.5]],), lambda p, a: Path2D(a), ValueError),
    ("new point str", lambda p, n: ([[0.5, 1.5], "ab"],), lambda p, a: Path2D(a), TypeError),
    ("new iteration fails midway", lambda p, n: (SequenceLike(point_list(n), raises(RuntimeError), at=n // 2),),
     lambda p, a: Path2D(a), RuntimeError),
    ("new iteration TypeError with cause",
     lambda p, n: (SequenceLike(floats(n), fail_with_cause, at=n // 2), floats(n)),
     lambda p, x, y: Path2D(x=x, y=y), TypeError),
    ("new iteration TypeError with context",
     lambda p, n: (floats(n), SequenceLike(floats(n), fail_with_context, at=n // 2)),
     lambda p, x, y: Path2D(x=x, y=y), TypeError),
    ("new x item float fails", lambda p, n: (floats(n) + [NumberLike(0, raises(ZeroDivisionError))],),
     lambda p, x: Path2D(x=x, y=x), ZeroDivisionError),
    ("new point item float fails", lambda p, n: ([[0.5, 1.5], [NumberLike(0, raises(ArithmeticError)), 1]],),
     lambda p, a: Path2D(a), ArithmeticError),
    ("new 2-d x", lambda p, n: (np.zeros((n, 2)),), lambda p, x: Path2D(x=x, y=x), TypeError),
    ("new too many arguments", lambda p, n: (point_list(n),), lambda p, a: Path2D(a, None, None, None), TypeError),
    ("new unknown keyword", lambda p, n: (point_list(n),), lambda p, a: Path2D(pts=a), TypeError),
    # -- every public callable with its registry arguments (a change goes to a copy)
    *[(f"{e.name} (registry)", lambda p, n, e=e: e.args(n),
       lambda p, *a, e=e: e.call(p.sub_path() if e.kind == MUTATOR else p, *a), RETURNS)
      for e in REGISTRY],
    ("repr", lambda p, n: (), repr, VALUE),
    # -- circles
    ("circle fit curvature", lambda p, n: (), lambda p: p.compute_circle_fit_curvature(), VALUE),
    ("circle fit curvature rmse", lambda p, n: (0.05,), lambda p, r: p.compute_circle_fit_curvature(r), VALUE),
    ("circle fit curvature str", lambda p, n: ("0.1",), lambda p, r: p.compute_circle_fit_curvature(r), TypeError),
    ("circle segments", lambda p, n: (np.int64(0), n, 0.1),
     lambda p, s, e, r: p.find_circle_segments(s, e, max_rmse=r), VALUE),
    ("circle segments end out of range", lambda p, n: (0, n + 1), lambda p, s, e: p.find_circle_segments(s, e),
     IndexError),
    ("circle segments end before start", lambda p, n: (2, 1), lambda p, s, e: p.find_circle_segments(s, e), ValueError),
    ("circle segments float index", lambda p, n: (0.0, 3), lambda p, s, e: p.find_circle_segments(s, e), TypeError),
    # -- resampling
    ("resample by number", lambda p, n: (ByNumberPoints(n), Cubic, 0.001),
     lambda p, m, t, e: p.resampled_path(m, t, e), VALUE),
    ("resample by distance", lambda p, n: (BySamplingDistance(1.0, False),),
     lambda p, m: p.resampled_path(resampling_method=m), VALUE),
    ("resample zero distance", lambda p, n: (BySamplingDistance(0.0, True),), lambda p, m: p.resampled_path(m),
     ValueError),
    ("resample too many points", lambda p, n: (ByNumberPoints(2**62),), lambda p, m: p.resampled_path(m), MemoryError),
    ("resample None", lambda p, n: (None,), lambda p, m: p.resampled_path(m), TypeError),
    ("resample int type", lambda p, n: (ByNumberPoints(n), 1), lambda p, m, t: p.resampled_path(m, t), TypeError),
    # -- smoothing
    ("elastic band", lambda p, n: (0.5,), lambda p, d: p.smoothed_path_elastic_band(d), VALUE),
    ("elastic band square", lambda p, n: (0.5, Square), lambda p, d, t: p.smoothed_path_elastic_band(d, t), VALUE),
    ("elastic band unsolved", lambda p, n: (float("nan"),), lambda p, d: p.smoothed_path_elastic_band(d), NONE),
    ("elastic band wrong option", lambda p, n: (0.5, Cubic),
     lambda p, d, t: p.smoothed_path_elastic_band(d, t), TypeError),
    ("chaikin", lambda p, n: (2,), lambda p, k: p.smoothed_path_chaikin(k), VALUE),
    ("chaikin too many", lambda p, n: (64,), lambda p, k: p.smoothed_path_chaikin(k), MemoryError),
    ("chaikin negative", lambda p, n: (-1,), lambda p, k: p.smoothed_path_chaikin(k), OverflowError),
    ("chaikin too many arguments", lambda p, n: (1, 2), lambda p, k, j: p.smoothed_path_chaikin(k, j), TypeError),
    # -- projection and sub-paths
    ("index", lambda p, n: (ON, 0.01), lambda p, q, e: p.index_from_point(q, e), VALUE),
    ("index from array", lambda p, n: (np.array(ON),), lambda p, q: p.index_from_point(q), VALUE),
    ("index outside", lambda p, n: (OUTSIDE,), lambda p, q: p.index_from_point(q), NONE),
    ("index point of 3", lambda p, n: ([1.5, 2.5, 3.5],), lambda p, q: p.index_from_point(q), ValueError),
    ("index point str", lambda p, n: ("xy",), lambda p, q: p.index_from_point(q), TypeError),
    ("index point int", lambda p, n: (12345,), lambda p, q: p.index_from_point(q), TypeError),
    ("index item fails", lambda p, n: (SequenceLike([0.5, NumberLike(0, raises(LookupError))]),),
     lambda p, q: p.index_from_point(q), LookupError),
    ("length from point", lambda p, n: (tuple(ON),), lambda p, q: p.path_length_from_point(q), VALUE),
    ("length from point outside", lambda p, n: (OUTSIDE, 0.5),
     lambda p, q, e: p.path_length_from_point(q, epsilon=e), NONE),
    ("length from point epsilon None", lambda p, n: (ON, None),
     lambda p, q, e: p.path_length_from_point(q, e), TypeError),
    ("frenet", lambda p, n: ([ON, OUTSIDE, START] * n,), lambda p, q: p.frenet_coordinates_np(q), VALUE),
    ("frenet from array", lambda p, n: (np.array([ON, [np.nan, 0.0]] * n),),
     lambda p, q: p.frenet_coordinates_np(points=q), VALUE),
    ("frenet empty", lambda p, n: ([],), lambda p, q: p.frenet_coordinates_np(q), VALUE),
    ("frenet row of 3", lambda p, n: ([ON, [1.5, 2.5, 3.5]],), lambda p, q: p.frenet_coordinates_np(q), ValueError),
    ("frenet item fails", lambda p, n: ([ON, SequenceLike([0.5, NumberLike(0, raises(LookupError))])],),
     lambda p, q: p.frenet_coordinates_np(q), LookupError),
    ("frenet on one point", lambda p, n: ([ON],), lambda p, q: Path2D([ON, ON]).frenet_coordinates_np(q), ValueError),
    ("points from frenet", lambda p, n: (np.array([[1.0, 2.0], [-5.0, 0.5], [1e9, np.inf]] * n),),
     lambda p, f: p.points_from_frenet_np(f), VALUE),
    ("points from frenet str", lambda p, n: ("sd",), lambda p, f: p.points_from_frenet_np(f), TypeError),
    ("sub-path whole", lambda p, n: (), lambda p: p.sub_path(), VALUE),
    ("sub-path", lambda p, n: (list(START), list(END)), lambda p, s, e: p.sub_path(s, e), VALUE),
    ("sub-path to end", lambda p, n: (np.array(START),), lambda p, s: p.sub_path(start=s), VALUE),
    ("sub-path backwards", lambda p, n: (list(END), list(START)), lambda p, s, e: p.sub_path(s, e), NONE),
    ("sub-path point of 3", lambda p, n: ([1.5, 2.5, 3.5],), lambda p, e: p.sub_path(None, e), ValueError),
    # -- point order
    ("detect", lambda p, n: (), lambda p: p.detect_corrupted_point_order(), VALUE),
    ("detect angle", lambda p, n: (np.float32(2.5),), lambda p, a: p.detect_corrupted_point_order(a), VALUE),
    ("detect str", lambda p, n: ("2.5",), lambda p, a: p.detect_corrupted_point_order(a), TypeError),
    ("repair", lambda p, n: (2.8,), lambda p, a: p.repair_corrupted_point_order(sus_angle=a), VALUE),
    # -- value series (a successful add goes to a copy, so the path does not grow)
    ("add list", lambda p, n: (floats(n),), lambda p, v: p.sub_path().add_associated_values(v), VALUE),
    ("add array", lambda p, n: (np.arange(n, dtype=np.int32),), lambda p, v: p.sub_path().add_associated_values(v),
     VALUE),
    ("add wrong length", lambda p, n: (floats(n - 1),), lambda p, v: p.add_associated_values(v), TypeError),
    ("add str", lambda p, n: ("ab",), lambda p, v: p.add_associated_values(v), TypeError),
    ("add iteration fails midway", lambda p, n: (SequenceLike(floats(n), raises(RuntimeError), at=n // 2),),
     lambda p, v: p.add_associated_values(v), RuntimeError),
    ("add item float fails", lambda p, n: (floats(n - 1) + [NumberLike(0, raises(FloatingPointError))],),
     lambda p, v: p.add_associated_values(v), FloatingPointError),
    ("values", lambda p, n: (0,), lambda p, h: p.associated_values(h), VALUE),
    ("values np", lambda p, n: (np.uint8(0),), lambda p, h: p.associated_value_np(h), VALUE),
    ("values unknown", lambda p, n: (99,), lambda p, h: p.associated_values(h), NONE),
    ("values np unknown", lambda p, n: (2**64 - 1,), lambda p, h: p.associated_value_np(handle=h), NONE),
    ("values negative", lambda p, n: (-1,), lambda p, h: p.associated_values(h), OverflowError),
    ("values too large", lambda p, n: (2**64,), lambda p, h: p.associated_value_np(h), OverflowError),
    ("values str", lambda p, n: ("0",), lambda p, h: p.associated_values(h), TypeError),
    # -- borrow conflicts: Python code run by a conversion calls back into the path
    ("add, reads in __iter__", lambda p, n: (SequenceLike(floats(n), lambda: p.points),),
     lambda p, v: p.add_associated_values(v), RuntimeError),
    ("add, adds in __float__",
     lambda p, n: ([NumberLike(1, lambda: p.add_associated_values(floats(n)))] + floats(n - 1),),
     lambda p, v: p.add_associated_values(v), RuntimeError),
    ("read, adds in __index__", lambda p, n: (NumberLike(0, lambda: p.add_associated_values(floats(n))),),
     lambda p, h: p.associated_values(h), RuntimeError),
    ("point, adds in item __float__",
     lambda p, n: (SequenceLike([NumberLike(0.5, lambda: p.add_associated_values(floats(n))), 0.5]),),
     lambda p, q: p.index_from_point(q), RuntimeError),
    ("epsilon, reads in __float__", lambda p, n: (NumberLike(0.01, lambda: p.curvature),),
     lambda p, e: p.sub_path(START, END, e), VALUE),
    # -- pickling: the rebuilder on good and tampered state (the hooks are in the registry)
    ("restore", lambda p, n: p.__reduce__()[1], lambda p, k, s: trajex._restore(k, s), VALUE),
    ("restore with caches", lambda p, n: (p.curvature, p.unit_tangent_vector_np, p.__reduce__()[1])[-1],
     lambda p, k, s: trajex._restore(k, s), VALUE),
    ("restore points cut", lambda p, n: (state_with(p, 1, lambda b: b[:-16]),),
     lambda p, s: trajex._restore("Path2D", s), ValueError),
    ("restore series not bytes", lambda p, n: (state_with(p, 6, lambda t: (list(t[0]),)),),
     lambda p, s: trajex._restore("Path2D", s), TypeError),
    ("restore unknown version", lambda p, n: (state_with(p, 0, lambda v: v + 1),),
     lambda p, s: trajex._restore("Path2D", s), ValueError),
    ("restore unknown kind", lambda p, n: ("Path3D", (1,)), lambda p, k, s: trajex._restore(k, s), ValueError),
    ("restore count out of range", lambda p, n: ("ResamplingMethod_ByNumberPoints", (-1,)),
     lambda p, k, s: trajex._restore(k, s), ValueError),
    ("pickle out of band", lambda p, n: (), pickle_out_of_band, VALUE),
    ("options round trip", lambda p, n: (BySamplingDistance(0.5, False), Cubic, Square),
     lambda p, *a: pickle.loads(pickle.dumps(a)), VALUE),
    # -- option classes
    ("ByNumberPoints", lambda p, n: (NumberLike(5),), lambda p, k: ByNumberPoints(k), VALUE),
    ("BySamplingDistance", lambda p, n: (0.5, np.bool_(False)), lambda p, d, b: BySamplingDistance(d, b), VALUE),
    ("by_number_points", lambda p, n: (7,), lambda p, k: ResamplingMethod.by_number_points(number_points=k), VALUE),
    ("by_sampling_distance", lambda p, n: (0.25,), lambda p, d: ResamplingMethod.by_sampling_distance(d), VALUE),
    ("by_number_points negative", lambda p, n: (-1,), lambda p, k: ResamplingMethod.by_number_points(k),
     OverflowError),
    ("BySamplingDistance int flag", lambda p, n: (0.5, 1), lambda p, d, b: BySamplingDistance(d, b), TypeError),
    ("by_sampling_distance str", lambda p, n: ("0.5",), lambda p, d: ResamplingMethod.by_sampling_distance(d),
     TypeError),
    ("BySamplingDistance missing flag", lambda p, n: (0.5,), lambda p, d: BySamplingDistance(d), TypeError),
    ("no constructor", lambda p, n: (), lambda p: InterpolationMethod(), TypeError),
    ("fields", lambda p, n: (BySamplingDistance(0.5, True), ByNumberPoints(2**64 - 1)),
     lambda p, d, k: (d.sampling_distance, d.drop_last, k.number_points), VALUE),
    ("resampling ==", lambda p, n: (ByNumberPoints(3), ByNumberPoints(3)), lambda p, a, b: a == b, VALUE),
    ("resampling != other kind", lambda p, n: (ByNumberPoints(3), BySamplingDistance(3.0, True)),
     lambda p, a, b: a != b, VALUE),
    ("resampling == int", lambda p, n: (ByNumberPoints(3), 3), lambda p, a, b: a == b, VALUE),
    ("resampling <", lambda p, n: (ByNumberPoints(3), ByNumberPoints(4)), lambda p, a, b: a < b, TypeError),
    ("resampling hash", lambda p, n: (ByNumberPoints(3),), lambda p, a: hash(a), TypeError),
    ("enum == __index__", lambda p, n: (Linear, NumberLike(1)), lambda p, a, b: a == b, VALUE),
    ("enum == huge int", lambda p, n: (Cubic, 2**70), lambda p, a, b: a == b, VALUE),
    ("enum != str", lambda p, n: (Cubic, "0"), lambda p, a, b: a != b, VALUE),
    ("enum <", lambda p, n: (Square, 1), lambda p, a, b: a < b, TypeError),
    ("enum int and repr", lambda p, n: (Square,), lambda p, a: (int(a), repr(a)), VALUE),
]

IDS = [case[0] for case in CASES]
assert len(set(IDS)) == len(IDS)


def as_expected(got, outcome):
    return got in outcome if outcome is RETURNS else got == outcome


def run(path, call, args):
    """Calls once; what the call gave: VALUE, NONE or the exception's class."""
    try:
        result = call(path, *args)
    except Exception as error:  # the internal error (a BaseException) fails the test
        return type(error)
    return NONE if result is None else VALUE


def parts(obj, depth=2):
    """obj and the items it holds (two levels: points inside a list of points),
    leaving out the small ints and one-character strings the interpreter shares."""
    shared = (type(obj) is int and -5 <= obj <= 256) or (type(obj) is str and len(obj) <= 1)
    if not shared:
        yield obj
    items = obj.items if isinstance(obj, SequenceLike) else obj if isinstance(obj, (list, tuple)) else ()
    if depth:
        for item in items:
            yield from parts(item, depth - 1)


# Every Path2D or option object holds a reference to its class: a leaked path
# or option shows in the class's count.
CLASSES = [Path2D, ResamplingMethod, ByNumberPoints, BySamplingDistance, InterpolationMethod,
           ElasticBandMethod, Cubic, Linear, Square]


def mortal(obj):
    """Whether obj's reference count can change at all: from Python 3.12 on,
    None, True, False, small ints and many strings are immortal, their counts
    fixed, and a leaked or over-released reference to them is harmless."""
    is_immortal = getattr(sys, "_is_immortal", None)
    return not is_immortal(obj) if is_immortal else sys.getrefcount(obj) < 2**31


# A leaked None, True or False shows in their counts once per call where they
# are mortal (3.11); the interpreter moves them by one now and then (seen
# around the buffer export of a strided NumPy array).
SINGLETONS = [obj for obj in (None, True, False) if mortal(obj)]
CALLS = 40


def allocated_blocks():
    # The interpreter's attribute cache keeps the name strings it was asked
    # with (one per lookup by a fresh string, up to its size) and None in its
    # empty entries: emptied before every count.
    (getattr(sys, "_clear_internal_caches", None) or sys._clear_type_cache)()
    return sys.getallocatedblocks()


@pytest.mark.parametrize("make_args, call, outcome", [case[1:] for case in CASES], ids=IDS)
def test_reference_counts(make_args, call, outcome):
    path = make_path(12)
    args = make_args(path, 12)
    # Only counts that can move are compared: an immortal argument (a str
    # that the interpreter interned, say) would always pass.
    watched = [obj for obj in (path, *CLASSES, *(obj for arg in args for obj in parts(arg)))
               if mortal(obj)]
    assert all(mortal(obj) for obj in (path, *CLASSES))
    for _ in range(3):  # fills the caches, interns what the interpreter interns
        assert as_expected(run(path, call, args), outcome)
    blocks = allocated_blocks()
    before = [sys.getrefcount(obj) for obj in watched]
    singletons = [sys.getrefcount(obj) for obj in SINGLETONS]
    for _ in range(CALLS):
        run(path, call, args)
    blocks = allocated_blocks() - blocks
    after = [sys.getrefcount(obj) for obj in watched]
    singletons = [sys.getrefcount(obj) - n for obj, n in zip(SINGLETONS, singletons)]
    changed = [(repr(obj)[:60], b, a) for obj, b, a in zip(watched, before, after) if a != b]
    assert changed == []
    assert all(abs(n) < CALLS // 2 for n in singletons), singletons
    # Nor is any object left behind: a leaked float, list or path would be one
    # block or more per call; the allocator settles by a few blocks at most.
    assert blocks < CALLS // 2, blocks
    assert path.associated_values(1) is None  # the path got no series


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def under_address_sanitizer():
    with open("/proc/self/maps") as f:
        return "libasan" in f.read()


POINTS, ROUNDS = 1000, 100
# A case that leaks its result keeps ROUNDS results of POINTS * 8 bytes or more
# (an array; a list of floats is 4 times that, a path 6 times): 0.8 MB at the
# least. Without a leak the whole loop moves resident memory by tens of KiB.
BOUND = 256 * 1024


@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="needs /proc")
def test_resident_memory_does_not_grow():
    if under_address_sanitizer():
        pytest.skip("resident memory means nothing under AddressSanitizer (quarantine)")
    path = make_path(POINTS)
    cases = [(name, make_args(path, POINTS), call, outcome) for name, make_args, call, outcome in CASES]
    for _ in range(3):
        for name, args, call, outcome in cases:
            assert as_expected(run(path, call, args), outcome), name
    start = resident_bytes()
    growth = {}
    for name, args, call, _ in cases:
        before = resident_bytes()
        for _ in range(ROUNDS):
            run(path, call, args)
        growth[name] = resident_bytes() - before
    total = resident_bytes() - start
    print(f"\nresident memory growth, {len(cases)} calls {ROUNDS} times each "
          f"on a {POINTS}-point path: {total / 1024:.0f} KiB")
    worst = sorted(growth.items(), key=lambda item: -item[1])[:3]
    assert total < BOUND, f"grew by {total} bytes; most in {worst}"
    assert path.associated_values(1) is None
