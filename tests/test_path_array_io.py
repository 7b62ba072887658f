"""Path2DArray in and out of Arrow (GeoArrow linestrings, both encodings, both
offset widths, refusals of bad layouts before any read), Shapely and GeoPandas."""

import ctypes
import gc
import sys
import threading

import numpy as np
import pytest
from trajex import Path2DArray

pa = pytest.importorskip("pyarrow")

POINTS = [[[0.0, 0.0], [1.0, 0.0], [2.0, 1.5]], [], [[5.0, 5.0]], [[-1.0, 2.0], [6.0, 6.0]]]
FLAT = [p for path in POINTS for p in path]
OFFSETS = [0, 3, 3, 4, 6]


def same(a, b):
    return a.points_np.tobytes() == b.points_np.tobytes() and list(a.offsets_np) == list(b.offsets_np)


def interleaved(list_type=pa.list_):
    return pa.array(POINTS, type=list_type(pa.list_(pa.float64(), 2)))


def separated(list_type=pa.list_):
    xy = pa.struct([("x", pa.float64()), ("y", pa.float64())])
    return pa.array([[{"x": x, "y": y} for x, y in path] for path in POINTS], type=list_type(xy))


@pytest.mark.parametrize("make", [interleaved, separated])
@pytest.mark.parametrize("list_type", [pa.list_, pa.large_list])
def test_geoarrow_encodings_and_offset_widths(make, list_type):
    expected = Path2DArray(POINTS)
    column = make(list_type)
    assert same(Path2DArray.from_arrow(column), expected)
    assert same(Path2DArray.from_arrow(pa.chunked_array([column[:2], column[2:]])), expected)  # a stream
    assert same(Path2DArray.from_arrow(column.slice(1, 3)), Path2DArray(POINTS[1:4]))


def test_export_is_a_geoarrow_linestring_array():
    array = Path2DArray(POINTS)
    exported = pa.array(array)
    assert exported.to_pylist() == POINTS
    field = pa.field(array)
    assert field.metadata[b"ARROW:extension:name"] == b"geoarrow.linestring"
    assert same(Path2DArray.from_arrow(array), array)
    assert same(Path2DArray.from_arrow(Path2DArray([])), Path2DArray([]))



def test_export_shares_the_points_and_keeps_the_array_alive():
    coords = np.random.default_rng(0).normal(size=(50, 2))
    array = Path2DArray.from_ragged(coords, [0, 20, 20, 50])
    view, _ = array.to_ragged()
    exported = pa.array(array)
    assert exported.values.values.buffers()[1].address == view.__array_interface__["data"][0]
    del array, view
    gc.collect()
    assert np.asarray(exported.values.values).tobytes() == coords.tobytes()

class ArrowSchema(ctypes.Structure):
    pass


ArrowSchema._fields_ = [("format", ctypes.c_char_p), ("name", ctypes.c_char_p), ("metadata", ctypes.c_char_p),
                        ("flags", ctypes.c_int64), ("n_children", ctypes.c_int64),
                        ("children", ctypes.POINTER(ctypes.POINTER(ArrowSchema))),
                        ("dictionary", ctypes.c_void_p), ("release", ctypes.c_void_p),
                        ("private_data", ctypes.c_void_p)]


class ArrowArray(ctypes.Structure):
    pass


ArrowArray._fields_ = [("length", ctypes.c_int64), ("null_count", ctypes.c_int64), ("offset", ctypes.c_int64),
                       ("n_buffers", ctypes.c_int64), ("n_children", ctypes.c_int64),
                       ("buffers", ctypes.POINTER(ctypes.c_void_p)),
                       ("children", ctypes.POINTER(ctypes.POINTER(ArrowArray))),
                       ("dictionary", ctypes.c_void_p), ("release", ctypes.c_void_p), ("private_data", ctypes.c_void_p)]

RELEASE_SCHEMA = ctypes.CFUNCTYPE(None, ctypes.POINTER(ArrowSchema))(lambda s: setattr(s.contents, "release", None))
RELEASE_ARRAY = ctypes.CFUNCTYPE(None, ctypes.POINTER(ArrowArray))(lambda a: setattr(a.contents, "release", None))
capsule_new = ctypes.pythonapi.PyCapsule_New
capsule_new.restype = ctypes.py_object
capsule_new.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]


def unaligned(a):
    """A copy of a whose data starts one byte past an aligned address."""
    raw = np.zeros(a.nbytes + 1, np.uint8)
    copy = raw[1:].view(a.dtype)
    copy[:] = a
    return copy


class Raw:
    """A linestring array built by hand, checked by nobody: the list's offsets
    over an interleaved float64 child of `points` points, or (`names`) a
    struct of one float64 child per name, the points' x and y in that order.
    `list_offset`, `points_offset` and `values_offset` slice the list, point
    and coordinate levels; `values=False` leaves the coordinate buffers out;
    `aligned=False` starts the buffers at an odd address, as a buffer read
    from a file may."""

    def __init__(self, offsets, points, large=False, list_length=None, list_offset=0, points_offset=0,
                 values_offset=0, values=True, aligned=True, names=None):
        self.keep = []
        self.offsets = np.asarray(offsets, dtype=np.int64 if large else np.int32)
        columns = np.asarray(points, dtype=float).reshape(-1, 2).T
        self.values = [np.ascontiguousarray(columns[0 if n == b"x" else 1]) for n in names] if names \
            else [np.asarray(points, dtype=float).ravel()]
        if not aligned:
            self.offsets, self.values = unaligned(self.offsets), [unaligned(v) for v in self.values]
        values = [self.array(len(v), [None, v.ctypes.data if values else None], offset=values_offset)
                  for v in self.values]
        fixed = self.array(len(columns[0]), [None], values, offset=points_offset)
        length = len(self.offsets) - 1 - list_offset if list_length is None else list_length
        self.list = self.array(length, [None, self.offsets.ctypes.data], [fixed], offset=list_offset)
        g = [self.schema(b"g", name=n) for n in names or [b"xy"]]
        w = self.schema(b"+s" if names else b"+w:2", g)
        self.schema_ = self.schema(b"+L" if large else b"+l", [w])

    def schema(self, fmt, children=(), name=b""):
        kids = (ctypes.POINTER(ArrowSchema) * max(len(children), 1))(*[ctypes.pointer(c) for c in children])
        s = ArrowSchema(fmt, name, None, 2, len(children), kids, None,
                        ctypes.cast(RELEASE_SCHEMA, ctypes.c_void_p), None)
        self.keep += [kids, s]
        return s

    def array(self, length, buffers, children=(), offset=0):
        bufs = (ctypes.c_void_p * len(buffers))(*buffers)
        kids = (ctypes.POINTER(ArrowArray) * max(len(children), 1))(*[ctypes.pointer(c) for c in children])
        a = ArrowArray(length, 0, offset, len(buffers), len(children), bufs, kids, None,
                       ctypes.cast(RELEASE_ARRAY, ctypes.c_void_p), None)
        self.keep += [bufs, kids, a]
        return a

    def __arrow_c_array__(self, requested_schema=None):
        return (capsule_new(ctypes.addressof(self.schema_), b"arrow_schema", None),
                capsule_new(ctypes.addressof(self.list), b"arrow_array", None))


def test_a_hand_built_array_reads_as_pyarrow_builds_it():
    assert same(Path2DArray.from_arrow(Raw(OFFSETS, FLAT)), Path2DArray(POINTS))
    assert same(Path2DArray.from_arrow(Raw(OFFSETS, FLAT, large=True)), Path2DArray(POINTS))
    for large in (False, True):
        assert same(Path2DArray.from_arrow(Raw(OFFSETS, FLAT, large=large, aligned=False)), Path2DArray(POINTS))
    # No coordinate is read, so the buffer may be absent, at any offset.
    assert same(Path2DArray.from_arrow(Raw([0, 0], [], values_offset=2, values=False)), Path2DArray([[]]))


@pytest.mark.parametrize("array, message", [
    (lambda: Raw([0, 5], [[0, 0], [1, 1]]), r"offsets\[1\] = 5 is beyond the 2 points"),
    (lambda: Raw([0, 2, 1], [[0, 0], [1, 1]]), r"offsets\[2\] = 1 is less than the offset before it"),
    (lambda: Raw([-1, 1], [[0, 0], [1, 1]], large=True), r"offsets\[0\] = -1 is negative"),
    (lambda: Raw([0, 1], [[0, 0], [1, 1]], list_length=-1), "malformed Arrow array at format '\\+l'"),
    # offset + length of the points, doubled for their coordinates, would overflow
    (lambda: Raw([0, 1], [[0, 0], [1, 1]], points_offset=2**62), "malformed Arrow array at format '\\+w:2'"),
    (lambda: pa.array([[[1.0, 2.0]], None], type=pa.list_(pa.list_(pa.float64(), 2))), "path 1 is null"),
    (lambda: pa.array([[[1.0, None]]], type=pa.list_(pa.list_(pa.float64(), 2))), "null coordinate"),
    (lambda: pa.array([[[1.0, 2.0, 3.0]]], type=pa.list_(pa.list_(pa.float64(), 3))), "got format '\\+w:3'"),
    (lambda: pa.array([[[1, 2]]], type=pa.list_(pa.list_(pa.int64(), 2))), "got format 'l'"),
    (lambda: pa.array([[[[1.0, 2.0]]]], type=pa.list_(pa.list_(pa.list_(pa.float64(), 2)))),
     r"got lists of lists of points \(polygons or multilinestrings\) \(format '\+l'\)"),
    (lambda: pa.array([b"wkb"]), r"got WKB geometries \(binary\) \(format 'z'\)"),
    (lambda: pa.array(["LINESTRING (0 0, 1 1)"]), r"got WKT geometries \(text\) \(format 'u'\)"),
    (lambda: pa.array([[1.0, 2.0]], type=pa.list_(pa.float64(), 2)), r"got points \(format '\+w:2'\)"),
    (lambda: pa.table({"geometry": interleaved()}), r"got a table or struct \(format '\+s'\): .*geometry column"),
])
def test_bad_arrow_input_is_refused(array, message):
    with pytest.raises(ValueError, match=message):
        Path2DArray.from_arrow(array())


# What a GeoPandas user passes by mistake: named in words, with what to call.
@pytest.mark.parametrize("geometry, encoding, message", [
    ("line", "WKB", r"^from_arrow got WKB geometries \(binary\) \(format 'z'\): GeoArrow linestrings are needed: "
                    r"use `geoseries.to_arrow\(geometry_encoding='geoarrow'\)`$"),
    ("polygon", "geoarrow", r"^from_arrow got polygons .*: GeoArrow linestrings are needed: `geoseries.exterior`"),
    ("multiline", "geoarrow", r"^from_arrow got multilinestrings .*`geoseries.explode\(index_parts=False\)`"),
    ("point", "geoarrow", r"^from_arrow got points \(format '\+w:2'\)"),
])
def test_geopandas_mistakes_are_named(geometry, encoding, message):
    gpd = pytest.importorskip("geopandas")
    shapely = pytest.importorskip("shapely")
    made = {"line": shapely.LineString([(0, 0), (1, 1)]), "polygon": shapely.box(0, 0, 1, 1),
            "multiline": shapely.MultiLineString([[(0, 0), (1, 1)], [(2, 2), (3, 3)]]),
            "point": shapely.Point(0, 0)}
    with pytest.raises(ValueError, match=message):
        Path2DArray.from_arrow(gpd.GeoSeries([made[geometry]]).to_arrow(geometry_encoding=encoding))


def test_a_geoseries_itself_is_named():
    gpd = pytest.importorskip("geopandas")
    shapely = pytest.importorskip("shapely")
    series = gpd.GeoSeries([shapely.LineString([(0, 0), (1, 1)])])
    hint = r"GeoArrow linestrings are needed: use `geoseries.to_arrow\(geometry_encoding='geoarrow'\)`"
    with pytest.raises(TypeError, match=r"^from_arrow got a GeoSeries itself: " + hint):
        Path2DArray.from_arrow(series)
    with pytest.raises(TypeError, match=r"^from_arrow got a GeoDataFrame itself \(.*`gdf.geometry`\): " + hint):
        Path2DArray.from_arrow(gpd.GeoDataFrame(geometry=series))


TWO = [[0.0, 0.0], [1.0, 1.0]]


@pytest.mark.parametrize("array, message", [
    # A slice offset near 2**63 at each level: offset + length, or its bytes, would overflow.
    (lambda: Raw([0, 1], TWO, values_offset=2**63 - 2), "malformed Arrow array at format 'g'"),
    (lambda: Raw([0, 1], TWO, list_offset=2**63 - 1, list_length=1), "malformed Arrow array at format '\\+l'"),
    (lambda: Raw([0, 1], TWO, large=True, list_offset=2**62, list_length=1), "malformed Arrow array at format '\\+L'"),
    (lambda: Raw([0, 1], TWO, names=[b"x", b"y"], values_offset=2**63 - 2), "malformed Arrow array at format 'g'"),
    (lambda: Raw([0, 1], TWO, names=[b"x", b"y"], points_offset=2**63 - 2), "malformed Arrow array at format '\\+s'"),
    # Offset values at the ends of their range.
    (lambda: Raw([0, 2**31 - 1], TWO), r"offsets\[1\] = 2147483647 is beyond the 2 points"),
    (lambda: Raw([0, -2**31], TWO), r"offsets\[1\] = -2147483648 is negative"),
    (lambda: Raw([2**63 - 1, 2**63 - 1], TWO, large=True), r"offsets\[0\] = 9223372036854775807 is beyond the 2"),
    (lambda: Raw([-2**63, 0], TWO, large=True), r"offsets\[0\] = -9223372036854775808 is negative"),
])
def test_extreme_offsets_at_every_level_are_refused(array, message):
    with pytest.raises(ValueError, match=message):
        Path2DArray.from_arrow(array())


def null_path_column():
    """An 8 MB column in pyarrow's pool (NumPy's memory would not count there),
    refused only once its capsules are taken: path 1 is null."""
    coordinates = pa.compute.add(pa.array(np.zeros(1_000_000)), 0.0)
    values = pa.FixedSizeListArray.from_arrays(coordinates, 2)
    return pa.ListArray.from_arrays(pa.array([0, 250_000, 500_000], pa.int32()), values,
                                    mask=pa.array([False, True]))


@pytest.mark.parametrize("wrap", [lambda a: a, lambda a: pa.chunked_array([a])], ids=["array", "stream"])
def test_refused_imports_leave_nothing_allocated(wrap):
    def refused():
        with pytest.raises(ValueError, match="path 1 is null"):
            Path2DArray.from_arrow(wrap(null_path_column()))

    refused()
    gc.collect()
    before = pa.total_allocated_bytes()
    for _ in range(20):
        refused()
    gc.collect()
    assert pa.total_allocated_bytes() == before


GET_SCHEMA = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(ArrowSchema))
GET_NEXT = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
GET_LAST_ERROR = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_void_p)
RELEASE_STREAM = ctypes.CFUNCTYPE(None, ctypes.c_void_p)
RELEASE_SCHEMA_TYPE = ctypes.CFUNCTYPE(None, ctypes.POINTER(ArrowSchema))


class ArrowArrayStream(ctypes.Structure):
    _fields_ = [("get_schema", GET_SCHEMA), ("get_next", GET_NEXT), ("get_last_error", GET_LAST_ERROR),
                ("release", RELEASE_STREAM), ("private_data", ctypes.c_void_p)]


class FailingStream:
    """A stream written in Python: its schema's release callback is Python
    code, and get_next fails with error 5."""

    def __init__(self):
        self.raw = Raw(OFFSETS, FLAT)
        self.schema_releases = 0
        self.text = ctypes.create_string_buffer(b"disk on fire")

        def release_schema(schema):
            self.schema_releases += 1
            schema.contents.release = None

        def get_schema(_, out):
            ctypes.memmove(out, ctypes.addressof(self.raw.schema_), ctypes.sizeof(ArrowSchema))
            out.contents.release = ctypes.cast(self.release_schema, ctypes.c_void_p)
            return 0

        self.release_schema = RELEASE_SCHEMA_TYPE(release_schema)
        self.stream = ArrowArrayStream(GET_SCHEMA(get_schema), GET_NEXT(lambda _, out: 5),
                                       GET_LAST_ERROR(lambda _: ctypes.addressof(self.text)),
                                       RELEASE_STREAM(lambda _: None), None)

    def __arrow_c_stream__(self, requested_schema=None):
        return capsule_new(ctypes.addressof(self.stream), b"arrow_array_stream", None)


def test_a_failing_stream_with_python_callbacks_raises_its_own_error():
    stream = FailingStream()
    with pytest.raises(ValueError, match=r"reading the Arrow stream failed \(error 5\): disk on fire"):
        Path2DArray.from_arrow(stream)
    assert stream.schema_releases == 1


def with_extension(array, name):
    """array under a field carrying a GeoArrow extension name."""
    field = pa.field("geometry", array.type, metadata={"ARROW:extension:name": name,
                                                       "ARROW:extension:metadata": "{}"})

    class Column:
        def __arrow_c_array__(self, requested_schema=None):
            return field.__arrow_c_schema__(), array.__arrow_c_array__()[1]

    return Column()


POLYGONS = [[[[0.0, 0.0], [1.0, 0.0], [0.0, 1.0], [0.0, 0.0]]]]


@pytest.mark.parametrize("array, message", [
    (lambda: pa.chunked_array([], type=pa.string()), "got WKT geometries \\(text\\) \\(format 'u'\\)"),
    (lambda: pa.chunked_array([], type=pa.list_(pa.list_(pa.float64(), 3))), "got format '\\+w:3'"),
    (lambda: with_extension(interleaved(), "geoarrow.multipoint"), "expected linestring geometries, got multipoint"),
    (lambda: with_extension(pa.array(POLYGONS, type=pa.list_(pa.list_(pa.list_(pa.float64(), 2)))),
                            "geoarrow.polygon"), "from_arrow got polygons"),
    (lambda: Raw(OFFSETS, FLAT, names=[b"x", b"z"]), "fields 'x' and 'y', got 'x', 'z'"),
    (lambda: pa.array([[{"x": 1.0, "y": 2.0, "z": 3.0}]]), "fields 'x' and 'y', got 'x', 'y', 'z'"),
])
def test_types_are_read_by_meaning(array, message):
    with pytest.raises(ValueError, match=message):
        Path2DArray.from_arrow(array())


def test_struct_fields_are_taken_by_name():
    yx = pa.struct([("y", pa.float64()), ("x", pa.float64())])
    column = pa.array([[{"x": x, "y": y} for x, y in path] for path in POINTS], type=pa.list_(yx))
    assert same(Path2DArray.from_arrow(column), Path2DArray(POINTS))
    assert same(Path2DArray.from_arrow(Raw(OFFSETS, FLAT, names=[b"y", b"x"])), Path2DArray(POINTS))
    assert same(Path2DArray.from_arrow(with_extension(interleaved(), "geoarrow.linestring")), Path2DArray(POINTS))


def test_from_arrow_needs_the_capsule_interface():
    with pytest.raises(TypeError, match="__arrow_c_array__ or __arrow_c_stream__"):
        Path2DArray.from_arrow([[0.0, 0.0]])


def test_shapely_round_trip():
    pytest.importorskip("shapely")
    lines = [p for p in POINTS if len(p) != 1]  # GEOS has no one-point linestring
    geoms = Path2DArray(lines).to_shapely()
    assert [list(g.coords) for g in geoms] == [[tuple(p) for p in path] for path in lines]
    assert same(Path2DArray.from_shapely(geoms), Path2DArray(lines))


@pytest.mark.parametrize("rows, message", [
    (lambda s: [s.LineString(TWO), None], r"got None \(a missing geometry\) at row 1"),
    (lambda s: [s.LineString(TWO), s.LineString([[0, 0, 9], [1, 1, 9]])], "got Z coordinates at row 1"),
    (lambda s: s.points([[0, 0]]), "expected linestring geometries, got a point at row 0"),
    (lambda s: [s.LineString(TWO), s.Polygon(POLYGONS[0][0])], "got a polygon at row 1"),
])
def test_from_shapely_refuses_what_from_arrow_refuses(rows, message):
    shapely = pytest.importorskip("shapely")
    with pytest.raises(ValueError, match=message):
        Path2DArray.from_shapely(np.array(rows(shapely), dtype=object))
    gpd = pytest.importorskip("geopandas")
    with pytest.raises(ValueError, match=message):
        Path2DArray.from_shapely(gpd.GeoSeries(rows(shapely)))


def test_geopandas_reads_the_export_and_back():
    gpd = pytest.importorskip("geopandas")
    lines = [p for p in POINTS if len(p) != 1]
    series = gpd.GeoSeries.from_arrow(Path2DArray(lines))
    assert [list(g.coords) for g in series] == [[tuple(p) for p in path] for path in lines]
    for interleave in (True, False):
        back = Path2DArray.from_arrow(series.to_arrow(geometry_encoding="geoarrow", interleaved=interleave))
        assert same(back, Path2DArray(lines))


def exported_struct(array):
    """The capsule of array's export and the ArrowArray struct it holds."""
    _, capsule = array.__arrow_c_array__()
    get_pointer = ctypes.pythonapi.PyCapsule_GetPointer
    get_pointer.restype, get_pointer.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_char_p]
    return capsule, ArrowArray.from_address(get_pointer(capsule, b"arrow_array"))


def release(struct):
    # Through a foreign function pointer: called with the interpreter lock released.
    ctypes.CFUNCTYPE(None, ctypes.c_void_p)(struct.release)(ctypes.addressof(struct))


def test_a_release_without_the_interpreter_lock_gives_the_array_back():
    # A consumer may release an exported array from any thread.
    array = Path2DArray(POINTS)
    before = sys.getrefcount(array)
    capsule, struct = exported_struct(array)
    assert sys.getrefcount(array) == before + 1
    thread = threading.Thread(target=release, args=(struct,))
    thread.start()
    thread.join()
    assert struct.release is None
    assert sys.getrefcount(array) == before
    del capsule  # finds the struct released


def test_a_child_moved_out_outlives_its_released_parent():
    array = Path2DArray(POINTS)
    before = sys.getrefcount(array)
    capsule, root = exported_struct(array)
    moved = ArrowArray()
    ctypes.memmove(ctypes.addressof(moved), ctypes.addressof(root.children[0].contents), ctypes.sizeof(moved))
    root.children[0].contents.release = None  # moved, as the interface allows
    release(root)
    assert sys.getrefcount(array) == before + 1
    values = moved.children[0].contents
    coords = np.ctypeslib.as_array(ctypes.cast(values.buffers[1], ctypes.POINTER(ctypes.c_double)),
                                   (values.length,))
    assert coords.tolist() == np.ravel(FLAT).tolist()
    release(moved)
    assert sys.getrefcount(array) == before
    del capsule


def test_the_export_takes_only_a_requested_schema():
    # The array has one layout: a requested schema is accepted and not met
    # otherwise, but anything else is an error, as for any method.
    array = Path2DArray(POINTS)
    schema = array.__arrow_c_schema__()
    for args, kwargs in [((), {}), ((None,), {}), ((schema,), {}), ((), {"requested_schema": schema})]:
        assert len(array.__arrow_c_array__(*args, **kwargs)) == 2
    with pytest.raises(TypeError, match="from 0 to 1 positional arguments but 2 were given"):
        array.__arrow_c_array__(None, None)
    with pytest.raises(TypeError, match="unexpected keyword argument 'schema'"):
        array.__arrow_c_array__(schema=None)
