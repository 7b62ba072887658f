"""Pickling and copying: paths come back equal and independent (points bit for
bit, series under their handles, caches in the state they were in), option
values come back as the same members or equal values, and tampered state is
refused with a clear error instead of building a broken path."""

import copy
import pickle

import numpy as np
import pytest
import trajex
from trajex import ElasticBandMethod, InterpolationMethod, Path2D, ResamplingMethod
from support.tracks import monza_path, track

PROTOCOLS = range(pickle.HIGHEST_PROTOCOL + 1)
def out_of_band(obj):
    buffers = []
    data = pickle.dumps(obj, protocol=5, buffer_callback=buffers.append)
    return pickle.loads(data, buffers=buffers)


DUPLICATES = {
    **{f"pickle {p}": (lambda obj, p=p: pickle.loads(pickle.dumps(obj, protocol=p))) for p in PROTOCOLS},
    "pickle 5 out of band": out_of_band,
    "copy": copy.copy,
    "deepcopy": copy.deepcopy,
}
CACHES = ["path_length_per_point", "orientation", "unit_tangent_vector", "curvature"]


def series(path):
    out = []
    while (values := path.associated_value_np(len(out))) is not None:
        out.append(values.tobytes())
    return out


def snapshot(path):
    """Everything a path holds, floats as bits; caches as repr shows them
    (computed or not, and their values) without computing any."""
    return path.points_np.tobytes(), path.x_np.tobytes(), path.y_np.tobytes(), series(path), repr(path)


@pytest.mark.parametrize("duplicate", DUPLICATES.values(), ids=DUPLICATES.keys())
@pytest.mark.parametrize(
    "read_caches", [(), ("length", "curvature"), CACHES], ids=["fresh", "some caches", "all caches"]
)
def test_path_comes_back_equal(duplicate, read_caches):
    path = monza_path(series=True, caches=read_caches)
    before = snapshot(path)
    twin = duplicate(path)
    assert type(twin) is Path2D and twin is not path
    assert snapshot(twin) == before
    assert snapshot(path) == before
    # The cached values are the ones a fresh path computes.
    for name in CACHES:
        assert getattr(twin, name + "_np").tobytes() == getattr(Path2D(track("Monza")), name + "_np").tobytes()


@pytest.mark.parametrize("duplicate", DUPLICATES.values(), ids=DUPLICATES.keys())
def test_path_comes_back_independent(duplicate):
    path = monza_path(series=True)
    twin = duplicate(path)
    source = snapshot(path)
    # What the twin computes or gets added stays in the twin, and the other way round.
    assert twin.add_associated_values(np.zeros(len(path.x))) == 2
    twin.curvature
    assert snapshot(path) == source
    assert path.add_associated_values(np.ones(len(path.x))) == 2
    assert twin.associated_values(2) == [0.0] * len(path.x)
    # Identity semantics and no sequence protocol, as for any path.
    assert twin != path and not twin == path and hash(twin) != hash(path)
    for attempt in (len, iter):
        with pytest.raises(TypeError):
            attempt(twin)


@pytest.mark.parametrize("points", [[], [[2.0, 3.0]], [[0, 0], [0, 0], [1, 0]]], ids=["empty", "one", "repeated"])
@pytest.mark.parametrize("duplicate", DUPLICATES.values(), ids=DUPLICATES.keys())
def test_small_paths(points, duplicate):
    path = Path2D(points)
    path.add_associated_values(range(len(points)))
    path.unit_tangent_vector  # NaN for one point and at the repeated one
    assert snapshot(duplicate(path)) == snapshot(path)


def test_deepcopy_keeps_shared_references_shared():
    path = monza_path(series=True)
    pair = copy.deepcopy([path, path])
    assert pair[0] is pair[1] and pair[0] is not path
    assert pickle.loads(pickle.dumps([path, path]))[1] is not path


def test_state_is_binary_little_endian_and_versioned():
    path = monza_path(series=True, caches=["length", "unit_tangent_vector"])
    restore, (kind, state) = path.__reduce__()
    assert restore is trajex._restore and restore.__module__ == "trajex"
    assert kind == "Path2D"
    version, points, lengths, orientation, tangents, curvature, values = state
    assert version == 1
    little = lambda a: np.asarray(a, dtype="<f8").tobytes()  # noqa: E731
    assert points == little(path.points_np)
    assert lengths == little(path.path_length_per_point_np)
    assert tangents == little(path.unit_tangent_vector_np)
    assert orientation is None and curvature is None
    assert values == tuple(little(path.associated_value_np(h)) for h in (0, 1))
    # A pickle names only the module's private rebuilder, never a class.
    assert b"_restore" in pickle.dumps(path) and b"builtins" not in pickle.dumps(path, 0)


def path_state(path=None):
    return list(path.__reduce__()[1][1]) if path else list(monza_path(series=True, caches=CACHES).__reduce__()[1][1])


def changed(index, value):
    state = path_state()
    state[index] = value(state[index]) if callable(value) else value
    return tuple(state)


F8 = b"\0" * 8
# (state, error, words of its message)
TAMPERED = {
    "not a tuple": (path_state(), TypeError, "state must be a tuple, not 'list'"),
    "empty": ((), ValueError, "empty"),
    "version str": (changed(0, "1"), TypeError, "version must be an int, not 'str'"),
    "version float": (changed(0, 1.0), TypeError, "version must be an int"),
    "unknown version": (changed(0, 2), ValueError, "format version 2"),
    "huge version": (changed(0, 2**70), ValueError, "format version"),
    "item missing": (tuple(path_state()[:-1]), ValueError, "has 6 items, expected 7"),
    "item too many": ((*path_state(), None), ValueError, "has 8 items, expected 7"),
    "points as list": (changed(1, lambda b: np.frombuffer(b).tolist()), TypeError,
                       "points must be a bytes-like object, not 'list'"),
    "points as str": (changed(1, "0.0"), TypeError, "points must be a bytes-like object, not 'str'"),
    "points half a point short": (changed(1, lambda b: b[:-8]), ValueError, "points has"),
    "points one byte long": (changed(1, lambda b: b + b"\0"), ValueError, "not a whole number"),
    "points a point short": (changed(1, lambda b: b[:-16]), ValueError, "path_length_per_point has"),
    "length a value short": (changed(2, lambda b: b[:-8]), ValueError, "path_length_per_point has"),
    "length as strided array": (changed(2, lambda b: np.frombuffer(b * 2)[::2]), TypeError,
                                "path_length_per_point must be a bytes-like object, not 'ndarray'"),
    "orientation a value long": (changed(3, lambda b: b + F8), ValueError, "orientation has"),
    "tangent with one value per point": (changed(4, lambda b: b[: len(b) // 2]), ValueError, "unit_tangent_vector"),
    "curvature as float": (changed(5, 0.5), TypeError, "curvature must be a bytes-like object, not 'float'"),
    "series as list": (changed(6, list), TypeError, "associated_values must be a tuple, not 'list'"),
    "series item as list": (changed(6, lambda s: ([1.0] * (len(s[0]) // 8),)), TypeError, "object, not 'list'"),
    "series a value short": (changed(6, lambda s: (s[0], s[1][:-8])), ValueError, "associated value series has"),
    "series of None": (changed(6, (None,)), TypeError, "object, not 'NoneType'"),
    # With no points every other buffer is expected empty: not a pair count.
    "cache on no points": ((1, b"", None, None, None, F8, ()), ValueError,
                           "curvature has 8 bytes, expected 0 for 0 points"),
}


@pytest.mark.parametrize("state, error, words", TAMPERED.values(), ids=TAMPERED.keys())
def test_tampered_path_state_is_refused(state, error, words):
    with pytest.raises(error) as raised:
        trajex._restore("Path2D", state)
    assert words in str(raised.value)


# (state item, what replaces its bytes): caches the points do not give.
FORGED_CACHES = {
    "lengths doubled": (2, lambda b: (np.frombuffer(b) * 2).tobytes()),
    "lengths NaN": (2, lambda b: np.full(len(b) // 8, np.nan).tobytes()),
    "orientation zero": (3, lambda b: bytes(len(b))),
    "tangent one bit off": (4, lambda b: (np.frombuffer(b).view(np.int64) ^ 1).tobytes()),
    "curvature infinite": (5, lambda b: np.full(len(b) // 8, np.inf).tobytes()),
}


@pytest.mark.parametrize("index, forge", FORGED_CACHES.values(), ids=FORGED_CACHES.keys())
def test_pickled_caches_are_never_believed(index, forge):
    restored = trajex._restore("Path2D", changed(index, forge))
    fresh = Path2D(track("Monza"))
    for name in CACHES:
        assert getattr(restored, name + "_np").tobytes() == getattr(fresh, name + "_np").tobytes()
    assert restored.length == fresh.length


class Forged:
    """Pickles as a path with the given state."""

    def __init__(self, state):
        self.state = state

    def __reduce__(self):
        return trajex._restore, ("Path2D", self.state)


def test_tampered_pickle_is_refused():
    for state, error, words in [TAMPERED["unknown version"], TAMPERED["points a point short"]]:
        with pytest.raises(error, match=words):
            pickle.loads(pickle.dumps(Forged(state)))


def test_protocol_5_hands_out_the_paths_own_buffers():
    path = monza_path(series=True, caches=CACHES)
    expected = snapshot(path)
    buffers = []
    data = pickle.dumps(path, protocol=5, buffer_callback=buffers.append)
    # Points, the four caches and the two series travel out of band; the
    # views keep the path's memory alive after the path is gone.
    assert len(buffers) == 7 and len(data) < 500
    assert bytes(buffers[0]) == path.points_np.astype("<f8").tobytes()
    del path
    assert snapshot(pickle.loads(data, buffers=buffers)) == expected
    # Any bytes-like object reads back.
    state = path_state()
    state[1], state[6] = bytearray(state[1]), tuple(memoryview(b) for b in state[6])
    assert snapshot(trajex._restore("Path2D", tuple(state))) == expected


def test_restore_builds_what_the_state_says():
    # Any 8 bytes are a double: the values come back as given, NaN payloads included.
    odd = np.array([[np.nan, -0.0], [np.inf, 5e-324]])
    odd.view(np.uint64)[0, 0] |= 0xABC
    state = path_state(Path2D([[0, 0], [1, 1]]))
    state[1] = odd.astype("<f8").tobytes()
    path = trajex._restore("Path2D", tuple(state))
    assert path.points_np.tobytes() == odd.tobytes()
    assert path.x_np.tobytes() == odd[:, 0].tobytes() and path.y_np.tobytes() == odd[:, 1].tobytes()


OPTIONS = [
    InterpolationMethod.Cubic,
    InterpolationMethod.Linear,
    ElasticBandMethod.SquareBounds,
    ElasticBandMethod.OrthogonalBounds,
]
METHODS = [
    ResamplingMethod.by_number_points(0),
    ResamplingMethod.ByNumberPoints(2**64 - 1),
    ResamplingMethod.by_sampling_distance(0.5),
    ResamplingMethod.BySamplingDistance(-0.0, False),
    ResamplingMethod.BySamplingDistance(float("inf"), True),
]


@pytest.mark.parametrize("duplicate", DUPLICATES.values(), ids=DUPLICATES.keys())
def test_option_values(duplicate):
    for member in OPTIONS:
        assert duplicate(member) is member
    for method in METHODS:
        twin = duplicate(method)
        assert type(twin) is type(method) and twin == method
        assert [getattr(twin, f) for f in type(method).__match_args__] == [
            getattr(method, f) for f in type(method).__match_args__
        ]
    nan = duplicate(ResamplingMethod.by_sampling_distance(float("nan"), False))
    assert np.isnan(nan.sampling_distance) and nan.drop_last is False


def test_options_inside_a_pickled_structure():
    jobs = {"method": METHODS[2], "kind": InterpolationMethod.Cubic, "path": monza_path(series=True)}
    back = pickle.loads(pickle.dumps(jobs))
    result = back["path"].resampled_path(back["method"], back["kind"])
    assert snapshot(result) == snapshot(jobs["path"].resampled_path(METHODS[2], InterpolationMethod.Cubic))


@pytest.mark.parametrize(
    "kind, state, error",
    [
        ("InterpolationMethod", 2, ValueError),
        ("ElasticBandMethod", -1, ValueError),
        ("ElasticBandMethod", 2**70, ValueError),
        ("InterpolationMethod", "Cubic", TypeError),
        ("InterpolationMethod", 0.0, TypeError),
        ("ResamplingMethod_ByNumberPoints", (-1,), ValueError),
        ("ResamplingMethod_ByNumberPoints", (2**64,), ValueError),
        ("ResamplingMethod_ByNumberPoints", 5, TypeError),
        ("ResamplingMethod_ByNumberPoints", (5.0,), TypeError),
        ("ResamplingMethod_BySamplingDistance", (0.5,), TypeError),
        ("ResamplingMethod_BySamplingDistance", (0.5, 1), TypeError),
        ("ResamplingMethod", (5,), ValueError),
        ("builtins.Path2D", (), ValueError),
        (b"Path2D", (), TypeError),
    ],
)
def test_tampered_option_state_is_refused(kind, state, error):
    with pytest.raises(error):
        trajex._restore(kind, state)


def test_restore_arguments():
    with pytest.raises(TypeError):
        trajex._restore("InterpolationMethod")
    with pytest.raises(TypeError):
        trajex._restore("InterpolationMethod", 0, 1)
    assert trajex._restore("InterpolationMethod", 1) is InterpolationMethod.Linear


# Objects pickled (protocol 2) before the classes could be found by name.
EARLIER_PICKLE = (
    b'\x80\x02(ctrajex\n_restore\nq\x00X\x06\x00\x00\x00Path2Dq\x01(K\x01c_'
    b'codecs\nencode\nq\x02X0\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
    b'\x00\x00\x00\x00\x00\x00\x00\x00\x08@\x00\x00\x00\x00\x00\x00\x10@\x00\x00\x00\x00\x00\x00'
    b'\x18@\x00\x00\x00\x00\x00\x00 @q\x03X\x06\x00\x00\x00latin1q\x04\x86q\x05Rq\x06h\x02X\x18\x00'
    b'\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x14@\x00\x00\x00\x00\x00\x00'
    b'$@q\x07h\x04\x86q\x08Rq\tNNNh\x02X\x19\x00\x00\x00\x00\x00\x00\x00\x00\x00\xc3\xb0?\x00\x00'
    b'\x00\x00\x00\x00\x00@\x00\x00\x00\x00\x00\x00\x08@q\nh\x04\x86q\x0bRq\x0c\x85q\rtq\x0e\x86q'
    b'\x0fRq\x10h\x00X#\x00\x00\x00ResamplingMethod_BySamplingDi'
    b'stanceq\x11G?\xe0\x00\x00\x00\x00\x00\x00\x88\x86q\x12\x86q\x13Rq\x14h\x00X\x13\x00\x00\x00In'
    b'terpolationMethodq\x15K\x00\x86q\x16Rq\x17h\x00X\x11\x00\x00\x00Elasti'
    b'cBandMethodq\x18K\x00\x86q\x19Rq\x1atq\x1b.'
)


def test_earlier_pickles_still_load():
    path, method, interpolation, band = pickle.loads(EARLIER_PICKLE)
    assert path.points == [[0.0, 0.0], [3.0, 4.0], [6.0, 8.0]] and path.length == 10.0
    assert path.associated_values(0) == [1.0, 2.0, 3.0]
    assert method == ResamplingMethod.by_sampling_distance(0.5, True)
    assert interpolation is InterpolationMethod.Cubic and band is ElasticBandMethod.SquareBounds
