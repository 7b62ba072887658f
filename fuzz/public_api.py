"""Fuzzing the Python surface with atheris: every callable of the registry
(tests/registry.py), on paths and with arguments built from the fuzzer's bytes
(nested sequences, NumPy arrays of odd dtypes, shapes and strides (negative
and Fortran-ordered too), and objects
whose __float__, __index__, __len__ or __getitem__ misbehave).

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
    from registry import MUTATOR, PROPERTY, REGISTRY
    from trajex import Path2D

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


def test_one_input(data):
    fdp = atheris.FuzzedDataProvider(data)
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


def main():
    # Casts of odd dtypes warn on every input; they are expected here.
    warnings.simplefilter("ignore")
    atheris.Setup(sys.argv, test_one_input)
    atheris.Fuzz()


if __name__ == "__main__":
    main()
