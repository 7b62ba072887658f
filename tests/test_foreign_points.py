"""Path2D from what users already hold (LineStrings, __geo_interface__ objects,
__array__ objects such as DataFrames) only where the plain conversion fails, with
the old messages for what still fails; Path2D.__geo_interface__."""

import numpy as np
import pytest
from trajex import Path2D, Path2DArray

shapely = pytest.importorskip("shapely")
pd = pytest.importorskip("pandas")


class GeoLine:
    def __init__(self, coordinates):
        self.__geo_interface__ = {"type": "LineString", "coordinates": coordinates}


class Columns:
    """Iterates as its two column labels, as a DataFrame does, but converts to an array."""

    def __init__(self, array):
        self.array = np.asarray(array)

    def __iter__(self):
        return iter(["x_m", "y_m"])

    def __len__(self):
        return 2

    def __getitem__(self, i):
        return ["x_m", "y_m"][i]

    def __array__(self, dtype=None, copy=None):
        return self.array.astype(dtype) if dtype else self.array


POINTS = [[0.0, 0.0], [1.0, 2.0], [3.0, -1.5]]


@pytest.mark.parametrize("make", [
    lambda: shapely.LineString(POINTS),
    lambda: shapely.LineString([p + [7.0] for p in POINTS]),  # z is dropped
    lambda: GeoLine(POINTS),
    lambda: pd.DataFrame(POINTS, columns=["x_m", "y_m"]),
    lambda: Columns(POINTS),
])
def test_foreign_points_convert_where_plain_conversion_fails(make):
    assert Path2D(make()).points == POINTS
    assert Path2DArray([make(), make()]).points_np.tolist() == POINTS * 2


def test_empty_linestring():
    assert Path2D(shapely.LineString()).points == []


@pytest.mark.parametrize("obj, error, message", [
    (pd.DataFrame({"x_m": [0.0], "y_m": [1.0], "t": [2.0]}), ValueError, r"expected a sequence of length 2 \(got 3\)"),
    (np.zeros((3, 3)), ValueError, r"expected a sequence of length 2 \(got 3\)"),
    (shapely.Point(0, 0), TypeError, "'Point' object cannot be converted to 'Sequence'"),
    (GeoLine([[0.0, 0.0, 1.0, 2.0]]), TypeError, "'GeoLine' object cannot be converted to 'Sequence'"),
    ("ab", TypeError, "'str' object cannot be converted to a list"),
])
def test_what_still_fails_fails_as_before(obj, error, message):
    with pytest.raises(error, match=message):
        Path2D(obj)


def test_geo_interface_round_trip():
    path = Path2D(POINTS)
    assert path.__geo_interface__ == {"type": "LineString", "coordinates": tuple(map(tuple, POINTS))}
    line = shapely.geometry.shape(path)
    assert Path2D(line).points == POINTS
    assert Path2D([]).__geo_interface__ == {"type": "LineString", "coordinates": ()}
