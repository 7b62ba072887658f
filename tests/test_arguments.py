"""Argument matching, argument conversion, borrowing and documentation texts,
which every callable of the module shares."""

import ast
import inspect
import pathlib
import re

import numpy as np
import pytest
import trajex
from support.doubles import FloatLike, IndexLike, SequenceLike, raises
from support.registry import METHOD, PROPERTY, STATIC, of_kind
from support.tracks import track
from trajex import ElasticBandMethod, InterpolationMethod, Path2D, ResamplingMethod

ByNumberPoints = ResamplingMethod.ByNumberPoints
BySamplingDistance = ResamplingMethod.BySamplingDistance


@pytest.fixture
def path():
    return Path2D([[0, 0], [1, 0], [2, 0]])


MATCHING = [
    # Too many positional arguments ("arguments" even for one).
    (lambda p: p.smoothed_path_chaikin(1, 2),
     "Path2D.smoothed_path_chaikin() takes 1 positional arguments but 2 were given"),
    (lambda p: p.associated_values(0, 1),
     "Path2D.associated_values() takes 1 positional arguments but 2 were given"),
    (lambda p: ByNumberPoints(1, 2),
     "ResamplingMethod_ByNumberPoints.__new__() takes 1 positional arguments but 2 were given"),
    (lambda p: p.index_from_point([0, 0], 0.1, 5),
     "Path2D.index_from_point() takes from 1 to 2 positional arguments but 3 were given"),
    (lambda p: Path2D([], None, None, None),
     "Path2D.__new__() takes from 0 to 3 positional arguments but 4 were given"),
    (lambda p: ResamplingMethod.by_sampling_distance(1.0, True, 3),
     "ResamplingMethod.by_sampling_distance() takes from 1 to 2 positional arguments but 3 were given"),
    # Missing required parameters, named in parameter order.
    (lambda p: p.index_from_point(),
     "Path2D.index_from_point() missing 1 required positional argument: 'point'"),
    (lambda p: p.add_associated_values(),
     "Path2D.add_associated_values() missing 1 required positional argument: 'values'"),
    (lambda p: BySamplingDistance(),
     "ResamplingMethod_BySamplingDistance.__new__() missing 2 required positional arguments: "
     "'sampling_distance' and 'drop_last'"),
    (lambda p: BySamplingDistance(0.5),
     "ResamplingMethod_BySamplingDistance.__new__() missing 1 required positional argument: 'drop_last'"),
    (lambda p: BySamplingDistance(drop_last=True),
     "ResamplingMethod_BySamplingDistance.__new__() missing 1 required positional argument: "
     "'sampling_distance'"),
    (lambda p: p.find_circle_segments(max_rmse=0.1),
     "Path2D.find_circle_segments() missing 2 required positional arguments: 'start' and 'end'"),
    # Keywords.
    (lambda p: p.index_from_point([0, 0], eps=1),
     "Path2D.index_from_point() got an unexpected keyword argument 'eps'"),
    (lambda p: Path2D(pts=[]),
     "Path2D.__new__() got an unexpected keyword argument 'pts'"),
    (lambda p: ResamplingMethod.by_number_points(number_points=1, n=2),
     "ResamplingMethod.by_number_points() got an unexpected keyword argument 'n'"),
    (lambda p: p.index_from_point([0, 0], point=[1, 1]),
     "Path2D.index_from_point() got multiple values for argument 'point'"),
    (lambda p: Path2D([], points=[]),
     "Path2D.__new__() got multiple values for argument 'points'"),
    # Order of the steps: positional count, then keywords in the order given,
    # then missing parameters, and all of them before any conversion.
    (lambda p: p.smoothed_path_chaikin(1, 2, bogus=3),
     "Path2D.smoothed_path_chaikin() takes 1 positional arguments but 2 were given"),
    (lambda p: p.index_from_point([0, 0], point=[1, 1], eps=1),
     "Path2D.index_from_point() got multiple values for argument 'point'"),
    (lambda p: p.index_from_point([0, 0], eps=1, point=[1, 1]),
     "Path2D.index_from_point() got an unexpected keyword argument 'eps'"),
    (lambda p: p.index_from_point(eps=1),
     "Path2D.index_from_point() got an unexpected keyword argument 'eps'"),
    (lambda p: BySamplingDistance("not a float"),
     "ResamplingMethod_BySamplingDistance.__new__() missing 1 required positional argument: 'drop_last'"),
    (lambda p: p.index_from_point("bad", "bad", "bad"),
     "Path2D.index_from_point() takes from 1 to 2 positional arguments but 3 were given"),
]


@pytest.mark.parametrize("call, message", MATCHING, ids=[m for _, m in MATCHING])
def test_argument_matching_messages(path, call, message):
    with pytest.raises(TypeError) as err:
        call(path)
    assert str(err.value) == message


def exact(text):
    return re.escape(text)


def prefixed(name, type_name):
    """The prefix rule over an interpreter message that names the offending type."""
    return rf"argument '{name}': .*\b{re.escape(type_name)}\b.*"


UNPREFIXED = r"(?!argument ).+"

FakeNumpyBool = type("bool_", (), {"__module__": "numpy"})

CONVERSION_ERRORS = [
    # float
    ("float str", lambda p: ResamplingMethod.by_sampling_distance("1.0"),
     TypeError, prefixed("sampling_distance", "str")),
    ("float None", lambda p: ResamplingMethod.by_sampling_distance(None),
     TypeError, prefixed("sampling_distance", "NoneType")),
    ("float None over default", lambda p: p.index_from_point([0, 0], epsilon=None),
     TypeError, prefixed("epsilon", "NoneType")),
    ("first failing parameter", lambda p: BySamplingDistance(None, None),
     TypeError, prefixed("sampling_distance", "NoneType")),
    # unsigned integer
    ("unsigned float", lambda p: ResamplingMethod.by_number_points(2.0),
     TypeError, prefixed("number_points", "float")),
    ("unsigned str", lambda p: p.associated_values("0"),
     TypeError, prefixed("handle", "str")),
    ("unsigned negative", lambda p: ResamplingMethod.by_number_points(-1),
     OverflowError, UNPREFIXED),
    ("unsigned too large", lambda p: p.associated_values(2**64),
     OverflowError, UNPREFIXED),
    # bool
    ("bool int", lambda p: ResamplingMethod.by_sampling_distance(0.5, 1),
     TypeError, exact("argument 'drop_last': 'int' object cannot be converted to 'bool'")),
    ("bool None", lambda p: ResamplingMethod.by_sampling_distance(0.5, None),
     TypeError, exact("argument 'drop_last': 'NoneType' object cannot be converted to 'bool'")),
    ("bool numpy int", lambda p: BySamplingDistance(0.5, np.int8(1)),
     TypeError, exact("argument 'drop_last': 'int8' object cannot be converted to 'bool'")),
    ("bool numpy without truth", lambda p: BySamplingDistance(0.5, FakeNumpyBool()),
     TypeError, exact("argument 'drop_last': object of type 'bool_' does not define a '__bool__' conversion")),
    # list of floats
    ("floats str", lambda p: Path2D(x="ab", y=[0, 1]),
     TypeError, exact("argument 'x': 'str' object cannot be converted to a list")),
    ("floats set", lambda p: Path2D(x={0.0, 1.0}, y=[0, 1]),
     TypeError, exact("argument 'x': 'set' object cannot be converted to 'Sequence'")),
    ("floats int", lambda p: p.add_associated_values(5),
     TypeError, exact("argument 'values': 'int' object cannot be converted to 'Sequence'")),
    ("floats bad item", lambda p: Path2D(x=[0, 1], y=[0, "1"]),
     TypeError, prefixed("y", "str")),
    ("floats None item", lambda p: p.add_associated_values([1, 2, None]),
     TypeError, prefixed("values", "NoneType")),
    ("floats 2-d array", lambda p: Path2D(x=np.zeros((2, 2)), y=[0, 1]),
     TypeError, r"argument 'x': .+"),
    ("floats iteration error", lambda p: Path2D(x=SequenceLike([0.0], raises(RuntimeError, "boom")), y=[0]),
     RuntimeError, exact("boom")),
    ("floats iteration TypeError", lambda p: Path2D(x=SequenceLike([0.0], raises(TypeError, "boom")), y=[0]),
     TypeError, exact("argument 'x': boom")),
    ("floats item error",
     lambda p: p.add_associated_values([0, FloatLike(0, raises(ZeroDivisionError, "z")), 0]),
     ZeroDivisionError, exact("z")),
    # list of points and point
    ("points str", lambda p: Path2D("ab"),
     TypeError, exact("argument 'points': 'str' object cannot be converted to a list")),
    ("points int", lambda p: Path2D(points=5),
     TypeError, exact("argument 'points': 'int' object cannot be converted to 'Sequence'")),
    ("point int", lambda p: Path2D([[0, 0], 5]),
     TypeError, exact("argument 'points': 'int' object cannot be converted to 'Sequence'")),
    ("point numpy scalar", lambda p: Path2D(np.zeros(2)),
     TypeError, exact("argument 'points': 'float64' object cannot be converted to 'Sequence'")),
    ("point length 3", lambda p: Path2D([[0, 0], [0, 0, 0]]),
     ValueError, exact("expected a sequence of length 2 (got 3)")),
    ("point length 1", lambda p: Path2D([(0,)]),
     ValueError, exact("expected a sequence of length 2 (got 1)")),
    ("point rows of 3", lambda p: Path2D(np.zeros((4, 3))),
     ValueError, exact("expected a sequence of length 2 (got 3)")),
    ("point str of 2", lambda p: Path2D(["ab"]),
     TypeError, prefixed("points", "str")),
    ("point None item", lambda p: Path2D([[0, None]]),
     TypeError, prefixed("points", "NoneType")),
    ("point object array", lambda p: Path2D(np.array([[0, "a"]], dtype=object)),
     TypeError, prefixed("points", "str")),
    ("point param int", lambda p: p.index_from_point(5),
     TypeError, exact("argument 'point': 'int' object cannot be converted to 'Sequence'")),
    ("point param dict", lambda p: p.index_from_point({0: 1, 1: 2}),
     TypeError, exact("argument 'point': 'dict' object cannot be converted to 'Sequence'")),
    ("point param length", lambda p: p.index_from_point([1, 2, 3]),
     ValueError, exact("expected a sequence of length 2 (got 3)")),
    ("point param str", lambda p: p.index_from_point("xy"),
     TypeError, prefixed("point", "str")),
    # option values
    ("option int", lambda p: p.resampled_path(ResamplingMethod.by_number_points(3), 1),
     TypeError, exact("argument 'resampling_type': 'int' object cannot be converted to 'InterpolationMethod'")),
    ("option None over default", lambda p: p.resampled_path(ResamplingMethod.by_number_points(3), None),
     TypeError, exact("argument 'resampling_type': 'NoneType' object cannot be converted to 'InterpolationMethod'")),
    ("option None", lambda p: p.resampled_path(None),
     TypeError, exact("argument 'resampling_method': 'NoneType' object cannot be converted to 'ResamplingMethod'")),
    ("option other class", lambda p: p.smoothed_path_elastic_band(1.0, InterpolationMethod.Linear),
     TypeError, exact("argument 'elastic_band_type': 'InterpolationMethod' object cannot be converted to "
                      "'ElasticBandMethod'")),
    # optional values
    ("optional int", lambda p: p.sub_path(start=5),
     TypeError, exact("argument 'start': 'int' object cannot be converted to 'Sequence'")),
    ("optional length", lambda p: p.sub_path(None, [1, 2, 3]),
     ValueError, exact("expected a sequence of length 2 (got 3)")),
]


@pytest.mark.parametrize(
    "call, exc, pattern",
    [case[1:] for case in CONVERSION_ERRORS],
    ids=[case[0] for case in CONVERSION_ERRORS],
)
def test_conversion_errors(path, call, exc, pattern):
    with pytest.raises(BaseException) as err:
        call(path)
    assert type(err.value) is exc
    assert re.fullmatch(pattern, str(err.value), re.S), str(err.value)


def test_prefixed_error_keeps_the_cause():
    root = KeyError("root")

    def fail():
        raise TypeError("inner") from root

    with pytest.raises(TypeError) as err:
        Path2D(x=SequenceLike([0.0], fail), y=[0.0])
    assert str(err.value) == "argument 'x': inner"
    assert err.value.__cause__ is root


ACCEPTED = [
    # float
    ("float int", lambda: ResamplingMethod.by_sampling_distance(1).sampling_distance, 1.0),
    ("float bool", lambda: ResamplingMethod.by_sampling_distance(True).sampling_distance, 1.0),
    ("float big int", lambda: ResamplingMethod.by_sampling_distance(2**70).sampling_distance, 2.0**70),
    ("float numpy float32", lambda: ResamplingMethod.by_sampling_distance(np.float32(0.1)).sampling_distance,
     float(np.float32(0.1))),
    ("float numpy int", lambda: ResamplingMethod.by_sampling_distance(np.int64(3)).sampling_distance, 3.0),
    ("float __float__", lambda: ResamplingMethod.by_sampling_distance(FloatLike(2.5)).sampling_distance, 2.5),
    ("float __index__", lambda: ResamplingMethod.by_sampling_distance(IndexLike(7)).sampling_distance, 7.0),
    # unsigned integer
    ("unsigned bool", lambda: ResamplingMethod.by_number_points(True).number_points, 1),
    ("unsigned zero", lambda: ResamplingMethod.by_number_points(0).number_points, 0),
    ("unsigned max", lambda: ResamplingMethod.by_number_points(2**64 - 1).number_points, 2**64 - 1),
    ("unsigned numpy", lambda: ResamplingMethod.by_number_points(np.uint64(2**64 - 1)).number_points, 2**64 - 1),
    ("unsigned numpy int8", lambda: ResamplingMethod.by_number_points(np.int8(5)).number_points, 5),
    ("unsigned __index__", lambda: ResamplingMethod.by_number_points(IndexLike(4)).number_points, 4),
    # bool
    ("bool True", lambda: BySamplingDistance(0.5, True).drop_last, True),
    ("bool False", lambda: BySamplingDistance(0.5, False).drop_last, False),
    ("bool numpy False", lambda: BySamplingDistance(0.5, np.bool_(False)).drop_last, False),
    ("bool numpy True", lambda: BySamplingDistance(0.5, np.True_).drop_last, True),
    # lists: any sequence but a str; its reported length is only a hint
    ("floats tuple", lambda: Path2D(x=(0, True, 2.5), y=range(3)).points, [[0.0, 0.0], [1.0, 1.0], [2.5, 2.0]]),
    ("floats no length", lambda: Path2D(x=SequenceLike([1, 2], length=RuntimeError), y=[3, 4]).points,
     [[1.0, 3.0], [2.0, 4.0]]),
    ("points no length", lambda: Path2D(SequenceLike([(1, 2)], length=RuntimeError)).points, [[1.0, 2.0]]),
    ("floats huge length", lambda: Path2D(x=SequenceLike([1, 2], length=2**62), y=[3, 4]).points,
     [[1.0, 3.0], [2.0, 4.0]]),
    ("points huge length", lambda: Path2D(SequenceLike([(1, 2)], length=2**60)).points, [[1.0, 2.0]]),
    ("series huge length", lambda: Path2D([[0, 0]]).add_associated_values(SequenceLike([5], length=2**62)), 0),
    ("points objects", lambda: Path2D([SequenceLike([FloatLike(0.5), IndexLike(2)])]).points, [[0.5, 2.0]]),
]


@pytest.mark.parametrize(
    "get, expected", [case[1:] for case in ACCEPTED], ids=[case[0] for case in ACCEPTED]
)
def test_accepted_conversions(get, expected):
    value = get()
    assert value == expected
    assert type(value) is type(expected)


BORROWS = [
    # (how the outer call reaches Python code, what that code does, expected message or None)
    ("exclusive, then shared", "add_iter", lambda p: p.points, "Already mutably borrowed"),
    ("exclusive, then repr", "add_float", lambda p: repr(p), "Already mutably borrowed"),
    ("exclusive, then derived", "add_float", lambda p: p.length, "Already mutably borrowed"),
    ("exclusive, then reader", "add_iter", lambda p: p.associated_values(0), "Already mutably borrowed"),
    ("exclusive, then exclusive", "add_iter", lambda p: p.add_associated_values([0, 0, 0]), "Already borrowed"),
    ("shared, then exclusive", "read_index", lambda p: p.add_associated_values([0, 0, 0]), "Already borrowed"),
    ("shared, then shared", "read_index", lambda p: p.curvature, None),
]


def run_outer(path, outer, hook):
    if outer == "add_iter":
        return path.add_associated_values(SequenceLike([1, 2, 3], hook))
    if outer == "add_float":
        return path.add_associated_values([1, FloatLike(2.0, hook), 3])
    return path.associated_values(IndexLike(0, hook))


@pytest.mark.parametrize("outer, inner, message", [b[1:] for b in BORROWS], ids=[b[0] for b in BORROWS])
def test_borrow_conflicts_during_conversion(path, outer, inner, message):
    seen = []

    def hook():
        try:
            seen.append(inner(path))
        except RuntimeError as e:
            seen.append(e)
            raise

    if message is None:
        assert run_outer(path, outer, hook) is None
        assert seen == [path.curvature]
    else:
        with pytest.raises(RuntimeError) as err:
            run_outer(path, outer, hook)
        assert str(err.value) == message
        assert seen == [err.value]
    # Nothing was added, and the borrow is released once the call is over.
    assert path.associated_values(0) is None
    assert path.points == [[0.0, 0.0], [1.0, 0.0], [2.0, 0.0]]
    assert path.add_associated_values([7, 8, 9]) == 0


def doc(*lines):
    return "\n".join(lines)


DOCS = [
    (Path2D, "(points=None, x=None, y=None)", doc(
        "Path2D(points=None, x=None, y=None)",
        "",
        "Class storing a 2D path.",
        "",
        ":param points: List of points",
        ":param x: List of x coordinates",
        ":param y: List of y coordinates",
        "",
        ":type points: list[list[float]]",
        ":type x: list[float]",
        ":type y: list[float]",
    )),
    (ByNumberPoints, "(number_points)", None),
    (BySamplingDistance, "(sampling_distance, drop_last)", None),
    (ResamplingMethod.by_number_points, "(number_points)", doc(
        "by_number_points(number_points)",
        "",
        "The path will be equidistantly resampled using the given number of points.",
        "",
        ":param number_points: Number of points",
        "",
        ":type number_points: int",
        "",
        ":returns: The resampling method",
        ":rtype: ResamplingMethod",
    )),
    (ResamplingMethod.by_sampling_distance, "(sampling_distance, drop_last=True)", doc(
        "by_sampling_distance(sampling_distance, drop_last=True)",
        "",
        "The path will be resampled using the given sampling_distance.",
        "The distance between the last and second last point will differ from sampling distance.",
        "Setting drop_last=True will omit the last point.",
        "",
        ":param sampling_distance: Sampling distance",
        ":param drop_last: Omits the last point when true.",
        "",
        ":type sampling_distance: float",
        ":type drop_last: bool",
        "",
        ":returns: The resampling method",
        ":rtype: ResamplingMethod",
    )),
    (Path2D.add_associated_values, "($self, values)", doc(
        "add_associated_values(values)",
        "",
        "Adds an associated value.",
        "",
        ":param values: The values that should be added as associated to the path",
        "",
        ":type values: list[float]",
        "",
        ":returns: The handle for accessing the associated values again",
        ":rtype: int",
    )),
    (Path2D.associated_values, "($self, handle)", doc(
        "associated_values(handle)",
        "",
        "Returns the respective associated values.",
        "",
        ":param handle: The handle of the associated values",
        "",
        ":type handle: int",
        "",
        ":returns: The associated values",
        ":rtype: list[float]",
    )),
    (Path2D.associated_value_np, "($self, handle)", doc(
        "associated_values_np(handle)",
        "",
        "Returns the respective associated values.",
        "",
        ":param handle: The handle of the associated values",
        "",
        ":type handle: int",
        "",
        ":returns: The associated values",
        ":rtype: numpy.ndarray",
    )),
]


@pytest.mark.parametrize("obj, signature, body", DOCS, ids=[d[0].__name__ for d in DOCS])
def test_docstrings_and_text_signatures(obj, signature, body):
    assert obj.__text_signature__ == signature
    assert obj.__doc__ == body


@pytest.mark.parametrize("cls", [ResamplingMethod, InterpolationMethod, ElasticBandMethod])
def test_option_classes_have_no_docstring(cls):
    assert cls.__doc__ is None


PROPERTIES = [(Path2D, entry.name) for entry in of_kind(PROPERTY)] + [
    (ByNumberPoints, "number_points"), (BySamplingDistance, "sampling_distance"),
    (BySamplingDistance, "drop_last")]


@pytest.mark.parametrize("cls, name", PROPERTIES, ids=[n for _, n in PROPERTIES])
def test_properties_have_no_docstring(cls, name):
    prop = vars(cls)[name]
    assert prop.__doc__ is None


# --- defaults: what the documentation and the stub say is what a call does --

STUB = next((p for p in (pathlib.Path(trajex.__file__).parent / "trajex-stubs" / "__init__.pyi",
                         pathlib.Path(__file__).parents[1] / "stubs" / "trajex-stubs" / "__init__.pyi")
             if p.exists()), None)
DEFAULTED = [(Path2D, Path2D, ())] + [
    (getattr(e.owner, e.name), e.owner, e.args(40)) for e in of_kind(METHOD, STATIC)]


def text_signature_defaults(obj):
    """From the text signature; "..." stands for a value the docstring body names."""
    return {n: p.default for n, p in inspect.signature(obj).parameters.items() if p.default is not p.empty}


def body_defaults(obj):
    """From the docstring's first line, which repeats the call with its defaults in full."""
    call = ast.parse(obj.__doc__.splitlines()[0], mode="eval").body
    return {k.arg: eval(compile(ast.Expression(k.value), "<doc>", "eval"), vars(trajex))
            for k in call.keywords}


def stub_defaults(owner, name):
    classes = {n.name: n for n in ast.parse(STUB.read_text()).body if isinstance(n, ast.ClassDef)}
    stub_name = {"ResamplingMethod_ByNumberPoints": "_ByNumberPoints"}.get(owner.__name__, owner.__name__)
    function = next(n for n in classes[stub_name].body
                    if isinstance(n, ast.FunctionDef) and n.name == (name if name != owner.__name__ else "__new__"))
    arguments = function.args.args
    defaults = function.args.defaults
    named = arguments[len(arguments) - len(defaults):]
    return {a.arg: ast.literal_eval(d) for a, d in zip(named, defaults)}


def plain(result):
    if isinstance(result, Path2D):
        return ("path", result.points_np.tobytes(), result.associated_values(0))
    if isinstance(result, np.ndarray):
        return ("array", result.shape, result.tobytes())
    if isinstance(result, ResamplingMethod):
        return (type(result), *(getattr(result, n) for n in type(result).__match_args__))
    return result


def outcome(call):
    try:
        return plain(call())
    except (TypeError, ValueError) as e:
        return type(e), str(e)


def arc():
    """A noisy arc of radius 10 with a pair of points swapped and one series."""
    t = np.linspace(0.0, 2.0, 40)
    points = np.column_stack([10 * np.cos(t), 10 * np.sin(t)]) + 0.05 * np.sin(7 * t)[:, None]
    points[[12, 13]] = points[[13, 12]]
    path = Path2D(points)
    path.add_associated_values(t)
    return path


def zigzag():
    """Turns of 2.75 and 2.85 radians, either side of the default suspicious angle."""
    points, heading = [[0.0, 0.0], [1.0, 0.0]], 0.0
    for turn in (2.75, 0.0, 2.85, 0.0):
        heading += turn
        points.append([points[-1][0] + np.cos(heading), points[-1][1] + np.sin(heading)])
    return Path2D(points)


# A gap between the default epsilon 0.01 and 0.02: the arc's first point moved
# back along the path by it coincides with that point only for the larger one.
GAP = 0.015
BEFORE_START = [arc().x[0], arc().y[0] - GAP]
# A sampling distance that leaves GAP over at the end of the arc.
REMAINDER = ResamplingMethod.by_sampling_distance((arc().length - GAP) / 20, False)

# Paths and required arguments on which a call's result changes when a default
# changes (the test checks that it does); anything else runs on the arc with
# its registry arguments.
SENSITIVE = {
    "compute_circle_fit_curvature": (lambda: Path2D(track("Monza")), ()),
    "find_circle_segments": (lambda: Path2D(track("Monza")), (0, 1159)),
    "detect_corrupted_point_order": (zigzag, ()),
    "repair_corrupted_point_order": (zigzag, ()),
    "resampled_path": (arc, (REMAINDER,)),
    "index_from_point": (arc, (BEFORE_START,)),
    "path_length_from_point": (arc, (BEFORE_START,)),
    "smoothed_path_elastic_band": (arc, (0.3,)),
    "by_sampling_distance": (None, (0.5,)),
}


def other_values(value):
    """Values next to a default on either side, or the other choices of an option."""
    if value is None:
        return []
    if isinstance(value, bool):
        return [not value]
    if isinstance(value, float):
        return [value / 2, value * 2]
    return [v for v in vars(type(value)).values() if type(v) is type(value) and v != value]


@pytest.mark.parametrize("obj, owner, sample", DEFAULTED, ids=[d[0].__name__ for d in DEFAULTED])
def test_documented_defaults_are_the_runtime_defaults(obj, owner, sample):
    text, body = text_signature_defaults(obj), body_defaults(obj)
    assert text.keys() == body.keys()
    assert all(t is ... or t == body[n] for n, t in text.items())
    if STUB is not None:
        assert stub_defaults(owner, obj.__name__) == text
    parameters = [n for n in inspect.signature(obj).parameters if n != "self"]
    make_path, required = SENSITIVE.get(obj.__name__, (arc, sample[:len(parameters) - len(body)]))
    if owner is Path2D and obj is not Path2D:
        call = lambda **kw: obj(make_path(), *required, **kw)  # noqa: E731
    else:
        call = lambda **kw: obj(*required, **kw)  # noqa: E731
    # Leaving all of them out, passing all of them, and passing each one alone agree.
    left_out = outcome(call)
    assert outcome(lambda: call(**body)) == left_out
    for name, value in body.items():
        assert outcome(lambda: call(**{name: value})) == left_out
        if obj.__name__ in SENSITIVE:  # and the sample shows a different default
            others = [outcome(lambda: call(**{name: v})) for v in other_values(value)]
            assert not others or any(o != left_out for o in others), name
