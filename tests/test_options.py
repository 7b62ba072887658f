"""ResamplingMethod values and the two enumerations."""

import operator

import numpy as np
import pytest
from support.doubles import IndexLike
from trajex import ElasticBandMethod, InterpolationMethod, ResamplingMethod

ByNumberPoints = ResamplingMethod.ByNumberPoints
BySamplingDistance = ResamplingMethod.BySamplingDistance
by_number_points = ResamplingMethod.by_number_points
by_sampling_distance = ResamplingMethod.by_sampling_distance
NAN = float("nan")


def test_by_number_points():
    method = by_number_points(100)
    assert type(method) is ByNumberPoints
    assert isinstance(method, ResamplingMethod)
    assert method.number_points == 100
    assert method == ByNumberPoints(100)
    assert method != ByNumberPoints(101)
    assert ByNumberPoints.__match_args__ == ("number_points",)
    assert repr(method) == object.__repr__(method)


def test_by_sampling_distance():
    method = by_sampling_distance(0.5)
    assert type(method) is BySamplingDistance
    assert isinstance(method, ResamplingMethod)
    assert (method.sampling_distance, method.drop_last) == (0.5, True)
    assert by_sampling_distance(0.5, drop_last=False).drop_last is False
    assert BySamplingDistance(sampling_distance=2, drop_last=True) == by_sampling_distance(2.0)
    assert BySamplingDistance.__match_args__ == ("sampling_distance", "drop_last")
    assert repr(method) == object.__repr__(method)


@pytest.mark.parametrize(
    "make, fields",
    [
        (lambda: by_number_points(0), {"number_points": 0}),
        (lambda: by_sampling_distance(-1.0), {"sampling_distance": -1.0, "drop_last": True}),
        (lambda: BySamplingDistance(float("inf"), False), {"sampling_distance": float("inf"), "drop_last": False}),
    ],
)
def test_values_are_not_range_checked(make, fields):
    method = make()
    assert {name: getattr(method, name) for name in fields} == fields


def describe(method):
    match method:
        case ResamplingMethod.ByNumberPoints(n):
            return ("points", n)
        case ResamplingMethod.BySamplingDistance(d, last):
            return ("distance", d, last)
    return None


@pytest.mark.parametrize(
    "method, expected",
    [
        (by_number_points(7), ("points", 7)),
        (by_sampling_distance(0.25, False), ("distance", 0.25, False)),
        (InterpolationMethod.Cubic, None),
    ],
)
def test_structural_pattern_matching(method, expected):
    assert describe(method) == expected


RESAMPLING_EQUALITY = [
    (by_number_points(3), by_number_points(3), True),
    (by_number_points(3), by_number_points(4), False),
    (by_number_points(3), by_sampling_distance(3.0), False),
    (by_sampling_distance(3.0), by_number_points(3), False),
    (by_sampling_distance(0.5), BySamplingDistance(0.5, True), True),
    (by_sampling_distance(0.5), by_sampling_distance(0.5, False), False),
    (by_sampling_distance(0.5), by_sampling_distance(0.25), False),
    (by_sampling_distance(0.0), by_sampling_distance(-0.0), True),
    (by_sampling_distance(NAN), by_sampling_distance(NAN), False),
    (by_number_points(3), 3, False),
    (by_number_points(1), InterpolationMethod.Linear, False),
    (by_number_points(3), None, False),
]


@pytest.mark.parametrize("a, b, equal", RESAMPLING_EQUALITY)
def test_resampling_method_equality(a, b, equal):
    assert (a == b) is equal
    assert (a != b) is (not equal)
    assert (b == a) is equal


def test_nan_distance_is_not_equal_to_itself():
    method = by_sampling_distance(NAN)
    assert not method == method
    assert method != method


ENUMS = [
    (InterpolationMethod.Cubic, InterpolationMethod, 0, "InterpolationMethod.Cubic"),
    (InterpolationMethod.Linear, InterpolationMethod, 1, "InterpolationMethod.Linear"),
    (ElasticBandMethod.SquareBounds, ElasticBandMethod, 0, "ElasticBandMethod.SquareBounds"),
    (ElasticBandMethod.OrthogonalBounds, ElasticBandMethod, 1, "ElasticBandMethod.OrthogonalBounds"),
]


@pytest.mark.parametrize("value, cls, number, text", ENUMS, ids=[e[3] for e in ENUMS])
def test_enumeration_values(value, cls, number, text):
    assert type(value) is cls
    assert getattr(cls, text.split(".")[1]) is value
    assert repr(value) == text
    assert str(value) == text
    assert int(value) == number and type(int(value)) is int
    with pytest.raises(TypeError):
        operator.index(value)
    with pytest.raises(TypeError):
        [10, 20][value]


ENUM_EQUALITY = [
    (InterpolationMethod.Cubic, InterpolationMethod.Cubic, True),
    (InterpolationMethod.Cubic, InterpolationMethod.Linear, False),
    (InterpolationMethod.Linear, 1, True),
    (InterpolationMethod.Linear, True, True),
    (InterpolationMethod.Cubic, False, True),
    (ElasticBandMethod.SquareBounds, 0, True),
    (ElasticBandMethod.OrthogonalBounds, 0, False),
    (InterpolationMethod.Linear, np.int64(1), True),
    (InterpolationMethod.Linear, IndexLike(1), True),
    (InterpolationMethod.Cubic, 2**70, False),
    (InterpolationMethod.Cubic, ElasticBandMethod.SquareBounds, False),
    (ElasticBandMethod.OrthogonalBounds, InterpolationMethod.Linear, False),
    (InterpolationMethod.Cubic, 0.0, False),
    (InterpolationMethod.Cubic, "0", False),
    (InterpolationMethod.Cubic, None, False),
    (InterpolationMethod.Cubic, by_number_points(0), False),
]


@pytest.mark.parametrize("a, b, equal", ENUM_EQUALITY)
def test_enumeration_equality(a, b, equal):
    assert (a == b) is equal
    assert (a != b) is (not equal)


ORDERABLE_LOOKING = [
    (by_number_points(3), by_number_points(4)),
    (by_sampling_distance(1.0), by_sampling_distance(2.0)),
    (InterpolationMethod.Cubic, InterpolationMethod.Linear),
    (ElasticBandMethod.SquareBounds, 1),
]


@pytest.mark.parametrize("op", [operator.lt, operator.le, operator.gt, operator.ge])
@pytest.mark.parametrize("a, b", ORDERABLE_LOOKING)
def test_no_ordering(op, a, b):
    with pytest.raises(TypeError):
        op(a, b)


@pytest.mark.parametrize(
    "value",
    [by_number_points(3), by_sampling_distance(1.0), InterpolationMethod.Cubic, ElasticBandMethod.SquareBounds],
)
def test_not_hashable(value):
    with pytest.raises(TypeError):
        hash(value)
    with pytest.raises(TypeError):
        {value}
