"""Fuzzing the Python surface with atheris: every callable of the registry
(tests/support/registry.py), on paths and with arguments built from the fuzzer's bytes
(nested sequences, NumPy arrays of odd dtypes, shapes and strides (negative
and Fortran-ordered too), and objects
whose __float__, __index__, __len__ or __getitem__ misbehave); and every
decoder: a pickled path's state with its buffers replaced, Arrow columns of
linestrings and of near misses (other types, field names and orders,
extension names, slices, nulls, streams), ragged offsets of odd dtypes and
shapes, and Shapely rows with None, Z and other geometries. A decoder refuses
with TypeError or ValueError, or gives exactly what its input holds.

Only the documented exception classes, and the hostile objects' own error,
may come out; the internal-error exception (a BaseException) or a crash ends
the run with the input that caused it. A call that fails leaves its path as
it was.

    python fuzz/public_api.py [libFuzzer options] [corpus dirs]

The module itself is not instrumented: atheris sees the coverage of this
file and of the registry only, so the search is guided by which values and
callables were drawn, not by the C++ branches they reach."""

import math
import os
import sys
import warnings

import atheris

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

with atheris.instrument_imports():
    import numpy as np
    from support.registry import MUTATOR, PROPERTY, REGISTRY
    import trajex
    from trajex import Path2D, Path2DArray

# RuntimeError is documented only for a borrow refused; nothing here re-enters
# a path, so none is expected.
DOCUMENTED = (TypeError, ValueError, IndexError, OverflowError, MemoryError)


class Hostile(Exception):
    """Raised by the hostile objects below; it must come out unchanged."""


class Number:
    """A number whose conversions misbehave by mode."""

    def __init__(self, mode, value):
        self.mode, self.value = mode, value

    def __float__(self):
        if self.mode == 0:
            raise Hostile("__float__")
        if self.mode == 1:
            return "not a float"
        return float(self.value)

    def __index__(self):
        if self.mode == 0:
            raise Hostile("__index__")
        if self.mode == 1:
            return 1.5
        return int(self.value) if math.isfinite(self.value) else 2**70


class Sequence:
    """A sequence whose length lies or whose items fail."""

    def __init__(self, items, mode):
        self.items, self.mode = items, mode

    def __len__(self):
        if self.mode == 0:
            raise Hostile("__len__")
        if self.mode == 1:
            return len(self.items) + 3
        if self.mode == 2:
            return -1
        return len(self.items)

    def __getitem__(self, i):
        if self.mode == 3 and i == len(self.items) // 2:
            raise Hostile("__getitem__")
        return self.items[i]


DTYPES = ["f8", "f4", "f2", ">f8", "i1", "u8", "i8", "c16", "?", "O", "U3", "V8"]
SPECIAL = [0.0, -0.0, math.nan, math.inf, -math.inf, 5e-324, 1e308, -1e308, 2.0**63, 2.0**64]


def number(fdp):
    kind = fdp.ConsumeIntInRange(0, 9)
    if kind < 4:
        return fdp.PickValueInList(SPECIAL)
    if kind < 6:
        return fdp.ConsumeRegularFloat()
    if kind == 6:
        return fdp.ConsumeIntInRange(-2, 10) if fdp.ConsumeBool() else 2**fdp.ConsumeIntInRange(31, 80)
    if kind == 7:
        return Number(fdp.ConsumeIntInRange(0, 2), fdp.ConsumeRegularFloat())
    if kind == 8:
        return fdp.PickValueInList([None, "1.0", b"1", True, [], object()])
    return np.float32(fdp.ConsumeRegularFloat())


def array(fdp, rows, columns):
    """An array of rows x columns values (columns 0: one-dimensional) of an
    odd dtype, possibly a strided or transposed view."""
    values = [fdp.ConsumeRegularFloat() for _ in range(rows * max(columns, 1) * 2)]
    base = np.array(values, dtype="f8")
    dtype = fdp.PickValueInList(DTYPES)
    try:
        base = base.astype(dtype)
    except (TypeError, ValueError):
        pass
    shape = (rows * 2, columns) if columns else (rows * 2,)
    a = base.reshape(shape)[::2]
    if fdp.ConsumeBool():
        a = a[::-1]
    if fdp.ConsumeBool() and columns:
        a = np.asfortranarray(a) if fdp.ConsumeBool() else a.T.copy().T
    if fdp.ConsumeIntInRange(0, 7) == 0:
        a = a.reshape(-1) if a.ndim == 2 else a[:, None, None]
    return a


def sequence(fdp, rows, columns, depth=0):
    """Points or values as lists, tuples, hostile sequences or arrays."""
    kind = fdp.ConsumeIntInRange(0, 4)
    if kind == 0 and depth == 0:
        return array(fdp, rows, columns)
    if columns:
        items = [sequence(fdp, columns, 0, depth + 1) if fdp.ConsumeIntInRange(0, 3) else number(fdp)
                 for _ in range(rows)]
    else:
        items = [number(fdp) if fdp.ConsumeIntInRange(0, 3) == 0 else fdp.ConsumeRegularFloat()
                 for _ in range(rows)]
    if kind == 1:
        return tuple(items)
    if kind == 2:
        return Sequence(items, fdp.ConsumeIntInRange(0, 4))
    return items


def make_path(fdp):
    n = fdp.ConsumeIntInRange(0, 40)
    if fdp.ConsumeIntInRange(0, 3) == 0:
        t = np.linspace(0.0, 6.0, n)
        return Path2D(np.column_stack([10 * np.cos(t), 10 * np.sin(t)])), n
    if fdp.ConsumeBool():
        return Path2D(sequence(fdp, n, 2)), n
    return Path2D(x=sequence(fdp, n, 0), y=sequence(fdp, fdp.ConsumeIntInRange(n, n + 1), 0)), n


def argument(fdp, good, n):
    """The registry's argument, or a hostile one in its place."""
    kind = fdp.ConsumeIntInRange(0, 4)
    if kind == 0:
        return good
    if kind == 1:
        return number(fdp)
    if kind == 2:
        return sequence(fdp, fdp.ConsumeIntInRange(0, 4), 2 if fdp.ConsumeBool() else 0)
    if kind == 3:
        return sequence(fdp, n, 0)
    return array(fdp, fdp.ConsumeIntInRange(0, 4), fdp.ConsumeIntInRange(0, 2))


def state(path):
    return path.__reduce__()[1][1]


def unchanged(before, after):
    # Caches may fill: a None in the earlier state may have become bytes.
    return all(b is None or b == a for b, a in zip(before, after))


def call_one(fdp):
    try:
        path, n = make_path(fdp)
    except (*DOCUMENTED, Hostile):
        return
    entry = fdp.PickValueInList(REGISTRY)
    args = [argument(fdp, a, n) for a in entry.args(n)]
    if fdp.ConsumeIntInRange(0, 7) == 0:
        args.append(number(fdp))  # one argument too many
    before = state(path)
    try:
        if entry.kind == PROPERTY:
            entry.call(path)
        else:
            entry.call(path, *args)
    except (*DOCUMENTED, Hostile):
        assert unchanged(before, state(path)), f"{entry.name} failed and changed its path"
        return
    if entry.kind != MUTATOR:
        assert unchanged(before, state(path)), f"{entry.name} changed its path"


# --- decoders ------------------------------------------------------------

CACHES = ["path_length_per_point", "orientation", "unit_tangent_vector", "curvature"]


def blob(fdp, n):
    """Bytes for a buffer of n doubles, sometimes a few bytes off."""
    size = 8 * n + (fdp.ConsumeIntInRange(-9, 9) if fdp.ConsumeIntInRange(0, 5) == 0 else 0)
    return fdp.ConsumeBytes(max(size, 0)).ljust(max(size, 0), b"\0")


def restore_state(fdp):
    """A path's state with points, caches and series made of fuzzed bytes:
    refused, or a path holding those points and series, with the caches the
    points give."""
    n = fdp.ConsumeIntInRange(0, 12)
    points = blob(fdp, 2 * n)
    caches = [blob(fdp, n * (2 if name == "unit_tangent_vector" else 1)) if fdp.ConsumeBool() else None
              for name in CACHES]
    series = tuple(blob(fdp, n) for _ in range(fdp.ConsumeIntInRange(0, 2)))
    try:
        path = trajex._restore("Path2D", (1, points, *caches, series))
    except (TypeError, ValueError):
        return
    assert path.points_np.astype("<f8").tobytes() == points
    fresh = Path2D(path.points_np)
    for name, cache in zip(CACHES, caches):
        if cache is not None:
            assert getattr(path, name + "_np").tobytes() == getattr(fresh, name + "_np").tobytes(), name


def arrow_column(fdp, pa):
    """A linestring column or a near miss, and the paths it holds when it is
    one (None: it must be refused)."""
    k = fdp.ConsumeIntInRange(0, 5)
    paths = [[[fdp.ConsumeRegularFloat(), fdp.ConsumeRegularFloat()] for _ in range(fdp.ConsumeIntInRange(0, 4))]
             for _ in range(k)]
    kind = fdp.ConsumeIntInRange(0, 7)
    expected = paths
    fields = [("x", "y"), ("y", "x"), ("x", "z"), ("a", "b"), ("x", "y", "z")][fdp.ConsumeIntInRange(0, 4)]
    if kind <= 1:
        inner = pa.list_(pa.float64(), 2)
        rows = paths
    elif kind <= 3:
        inner = pa.struct([(f, pa.float64()) for f in fields])
        rows = [[dict(zip(fields, (*p, 0.0))) if len(fields) == 3 else {fields[0]: p[fields[0] != "x"],
                                                                         fields[1]: p[fields[1] != "x"]}
                 for p in path] for path in paths]
        if fields not in (("x", "y"), ("y", "x")):
            expected = None
    elif kind == 4:
        inner, rows, expected = pa.list_(pa.float64(), 3), [[[*p, 0.0] for p in path] for path in paths], None
    elif kind == 5:
        inner, rows, expected = pa.float64(), [[p[0] for p in path] for path in paths], None
    elif kind == 6:
        return pa.array([str(p) for p in paths], pa.string()), None
    else:
        inner, rows, expected = pa.list_(pa.int64(), 2), [[[1, 2] for _ in path] for path in paths], None
    column = pa.array(rows, type=(pa.large_list if kind % 2 else pa.list_)(inner))
    null = bool(k) and fdp.ConsumeIntInRange(0, 5) == 0  # path 0 is null
    if null:
        mask = pa.array([i == 0 for i in range(k)])
        column = type(column).from_arrays(column.offsets, column.values, mask=mask)
    if k and fdp.ConsumeBool():
        start = fdp.ConsumeIntInRange(0, k)
        length = fdp.ConsumeIntInRange(0, k - start)
        column = column.slice(start, length)
        expected = expected[start:start + length] if expected is not None else None
        null = null and start == 0 and length > 0  # a slice may leave the null out
    if null:
        expected = None
    extension = fdp.ConsumeIntInRange(0, 7)
    if extension:
        name = ["geoarrow.linestring", "geoarrow.multipoint", "geoarrow.polygon", "geoarrow.wkb", "arrow.opaque",
                "geoarrow.", "geoarrow.point"][extension - 1]
        if name.startswith("geoarrow.") and name != "geoarrow.linestring":
            expected = None
        field = pa.field("geometry", column.type, metadata={"ARROW:extension:name": name})
        array = column

        class Column:
            def __arrow_c_array__(self, requested_schema=None):
                return field.__arrow_c_schema__(), array.__arrow_c_array__()[1]

        return Column(), expected
    if fdp.ConsumeBool():
        cut = fdp.ConsumeIntInRange(0, len(column))
        return pa.chunked_array([column[:cut], column[cut:]], type=column.type), expected
    return column, expected


def from_arrow(fdp):
    try:
        import pyarrow as pa
    except ImportError:
        return
    column, expected = arrow_column(fdp, pa)
    try:
        got = Path2DArray.from_arrow(column)
    except (TypeError, ValueError):
        assert expected is None, "a linestring column is refused"
        return
    assert expected is not None, "a column that is not linestrings is accepted"
    want = np.array([p for path in expected for p in path], dtype=float).reshape(-1, 2)
    assert got.points_np.reshape(-1, 2).tobytes() == want.tobytes()
    assert np.diff(got.offsets_np).tolist() == [len(p) for p in expected]


def from_ragged(fdp):
    n = fdp.ConsumeIntInRange(0, 6)
    coords = np.array([fdp.ConsumeRegularFloat() for _ in range(2 * n)]).reshape(n, 2)
    count = fdp.ConsumeIntInRange(0, 5)
    values = [fdp.ConsumeIntInRange(-3, n + 2) if fdp.ConsumeIntInRange(0, 7) else fdp.PickValueInList(
        [2**63 - 1, 2**64 - 1, -(2**63), 2**31]) for _ in range(count)]
    dtype = fdp.PickValueInList(["i8", "i4", "u8", "u4", "f8", "O"])
    try:
        offsets = np.array(values).astype(dtype)
    except (OverflowError, ValueError, TypeError):
        offsets = values
    if fdp.ConsumeIntInRange(0, 7) == 0 and count % 2 == 0:
        offsets = np.reshape(offsets, (2, -1))
    try:
        got = Path2DArray.from_ragged(coords, offsets, workers=fdp.PickValueInList([None, 1, 2, 0, -1]))
    except (TypeError, ValueError):
        return
    assert got.points_np.reshape(-1, 2).tobytes() == coords.tobytes()
    assert got.offsets_np.tolist() == [int(v) for v in np.ravel(offsets)]


def from_shapely(fdp):
    try:
        import shapely
    except ImportError:
        return
    rows, clean = [], True
    for _ in range(fdp.ConsumeIntInRange(0, 4)):
        kind = fdp.ConsumeIntInRange(0, 5)
        if kind <= 2:
            rows.append(shapely.LineString([[i, fdp.ConsumeRegularFloat()] for i in range(2 + kind)]))
        else:
            clean = False
            rows.append([None, shapely.LineString([[0, 0, 1], [1, 1, 1]]), shapely.Point(0, 0)][kind - 3])
    try:
        got = Path2DArray.from_shapely(np.array(rows, dtype=object))
    except (TypeError, ValueError):
        assert not clean or not rows, "clean linestrings are refused"
        return
    assert clean and len(got) == len(rows)


DECODERS = [restore_state, from_arrow, from_ragged, from_shapely]


def test_one_input(data):
    fdp = atheris.FuzzedDataProvider(data)
    if fdp.ConsumeIntInRange(0, 7) == 7:
        fdp.PickValueInList(DECODERS)(fdp)
    else:
        call_one(fdp)


def main():
    # Casts of odd dtypes warn on every input; they are expected here.
    warnings.simplefilter("ignore")
    atheris.Setup(sys.argv, test_one_input)
    atheris.Fuzz()


if __name__ == "__main__":
    main()
