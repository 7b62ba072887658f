"""The module object, its classes and how they behave as Python types."""

import ctypes
import importlib.machinery
import importlib.metadata
import importlib.util
import pathlib
import pickle
import shutil
import subprocess
import sys
import textwrap
import weakref

import pytest
import trajex
from trajex import ElasticBandMethod, InterpolationMethod, Path2D, Path2DArray, ResamplingMethod

PUBLIC = ["Path2D", "ResamplingMethod", "InterpolationMethod", "ElasticBandMethod", "Path2DArray"]
ALL_CLASSES = [
    Path2D,
    ResamplingMethod,
    ResamplingMethod.ByNumberPoints,
    ResamplingMethod.BySamplingDistance,
    InterpolationMethod,
    ElasticBandMethod,
]


def run_python(code):
    """Run `code` in a fresh interpreter that imports the module under test."""
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        timeout=120,
    )


def test_module_attributes():
    assert trajex.__name__ == "trajex"
    assert trajex.__doc__ == "Useful tools for working with paths"
    assert trajex.__all__ == PUBLIC
    # No module-level functions, no exception classes, no variant classes.
    assert sorted(n for n in dir(trajex) if not n.startswith("_")) == sorted(PUBLIC)
    assert [getattr(trajex, n) for n in PUBLIC] == [
        Path2D,
        ResamplingMethod,
        InterpolationMethod,
        ElasticBandMethod,
        Path2DArray,
    ]


@pytest.mark.parametrize("cls", ALL_CLASSES + [Path2DArray], ids=lambda c: c.__name__)
def test_classes_pickle_by_name(cls):
    assert cls.__module__ == "trajex"
    assert "." not in cls.__name__
    # The variant classes are found through ResamplingMethod, their only home.
    home = ResamplingMethod if cls.__base__ is ResamplingMethod else trajex
    assert cls.__qualname__ == (cls.__name__ if home is trajex else f"ResamplingMethod.{cls.__name__.split('_')[1]}")
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        assert pickle.loads(pickle.dumps(cls, protocol)) is cls


def test_variant_classes():
    assert ResamplingMethod.ByNumberPoints.__name__ == "ResamplingMethod_ByNumberPoints"
    assert ResamplingMethod.BySamplingDistance.__name__ == "ResamplingMethod_BySamplingDistance"
    for variant in (ResamplingMethod.ByNumberPoints, ResamplingMethod.BySamplingDistance):
        assert variant.__bases__ == (ResamplingMethod,)


@pytest.mark.parametrize(
    "cls",
    [
        Path2D,
        ResamplingMethod.ByNumberPoints,
        ResamplingMethod.BySamplingDistance,
        InterpolationMethod,
        ElasticBandMethod,
    ],
    ids=lambda c: c.__name__,
)
def test_final_classes_refuse_subclassing(cls):
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_resampling_method_may_be_subclassed():
    sub = type("Sub", (ResamplingMethod,), {})
    assert issubclass(sub, ResamplingMethod)


@pytest.mark.parametrize("cls", [ResamplingMethod, InterpolationMethod, ElasticBandMethod])
def test_classes_without_constructor(cls):
    with pytest.raises(TypeError) as err:
        cls()
    assert str(err.value) == f"No constructor defined for {cls.__name__}"


@pytest.mark.parametrize(
    "obj",
    [
        Path2D([[0, 0], [1, 1]]),
        ResamplingMethod.by_number_points(3),
        ResamplingMethod.by_sampling_distance(0.5),
        InterpolationMethod.Cubic,
        ElasticBandMethod.SquareBounds,
    ],
    ids=lambda o: type(o).__name__,
)
def test_instances_have_no_dict_and_no_weakref(obj):
    with pytest.raises(AttributeError):
        obj.undeclared = 1
    assert not hasattr(obj, "__dict__")
    with pytest.raises(TypeError):
        weakref.ref(obj)


@pytest.mark.parametrize(
    "obj, name",
    [
        (Path2D([[0, 0]]), "points"),
        (Path2D([[0, 0]]), "curvature"),
        (ResamplingMethod.by_number_points(3), "number_points"),
        (ResamplingMethod.by_sampling_distance(0.5), "drop_last"),
    ],
)
def test_properties_are_read_only(obj, name):
    before = getattr(obj, name)
    with pytest.raises(AttributeError):
        setattr(obj, name, before)
    with pytest.raises(AttributeError):
        delattr(obj, name)


def test_init_function_returns_the_same_module():
    init = ctypes.PyDLL(trajex.__file__).PyInit_trajex
    init.restype = ctypes.py_object
    assert init() is trajex
    assert init() is trajex


def test_loading_the_extension_file_again_gives_the_same_module():
    loader = importlib.machinery.ExtensionFileLoader("trajex", trajex.__file__)
    found = importlib.util.spec_from_file_location("trajex", trajex.__file__, loader=loader)
    again = importlib.util.module_from_spec(found)
    assert again is trajex
    assert again.Path2D is Path2D
    assert trajex.__all__ == PUBLIC  # classes were not added a second time


def test_the_installed_package_is_complete():
    # Whatever installed the module (a wheel, the sdist, the source tree) put
    # the stubs and the licence beside it, and every file it lists is there.
    # The distribution is found by the module file it installed: its name
    # (pyproject.toml) is not the module's.
    module = pathlib.Path(trajex.__file__)
    owners = [d for d in importlib.metadata.distributions()
              if module.name in {str(f) for f in d.files or []}
              and pathlib.Path(d.locate_file(module.name)).resolve() == module.resolve()]
    if not owners:
        pytest.skip("the module under test is not an installed package's")
    dist = owners[0]
    files = {str(f): f for f in dist.files}
    assert "trajex-stubs/__init__.pyi" in files
    licences = [name for name in files if ".dist-info/" in name and "LICENSE" in name]
    assert licences and "MIT License" in files[licences[0]].read_text()
    assert dist.metadata["License"] == "MIT"
    missing = [name for name, f in files.items() if not pathlib.Path(dist.locate_file(f)).exists()]
    assert missing == []


def is_elf(filename):
    with open(filename, "rb") as f:
        return f.read(4) == b"\x7fELF"


@pytest.mark.skipif(not is_elf(trajex.__file__), reason="the module is no ELF file")
@pytest.mark.skipif(shutil.which("nm") is None, reason="needs nm")
def test_only_the_init_function_is_exported():
    out = subprocess.run(
        ["nm", "-D", "--defined-only", trajex.__file__], capture_output=True, text=True, check=True
    ).stdout
    symbols = [line.split()[-1] for line in out.splitlines() if line.strip()]
    assert symbols == ["PyInit_trajex"]


def test_import_does_not_need_numpy_and_array_access_recovers():
    # NumPy is blocked while the module is imported and used; only the first
    # array creation notices, and a later one retries once NumPy is back.
    proc = run_python(
        """
        import sys
        sys.modules["numpy"] = None
        import trajex
        p = trajex.Path2D([[0, 0], [3, 4]])
        assert p.points == [[0.0, 0.0], [3.0, 4.0]] and p.length == 5.0 and repr(p)
        p.add_associated_values([1.0, 2.0])
        caught = []
        for attempt in range(2):
            try:
                p.points_np
            except Exception:
                raise SystemExit("caught by except Exception")
            except BaseException as e:
                caught.append(e)
            sys.stderr.write("--marker--\\n")
            sys.stderr.flush()
        err = type(caught[0])
        print(err.__name__, err.__module__, err.__bases__ == (BaseException,),
              type(caught[1]) is err, hasattr(trajex, err.__name__), "numpy" in str(caught[0]))
        del sys.modules["numpy"]
        print(p.points_np.tolist(), p.curvature_np.shape)
        """
    )
    assert proc.returncode == 0, proc.stderr
    first, second = proc.stdout.splitlines()
    assert first == "InternalError trajex True True False True"
    assert second == "[[0.0, 0.0], [3.0, 4.0]] (2,)"
    chunks = proc.stderr.split("--marker--\n")
    first_diag, second_diag = chunks[0].splitlines(), chunks[1].splitlines()
    assert second_diag, "a diagnostic is written for every internal error"
    # The backtrace hint follows the first diagnostic only.
    assert len(first_diag) == len(second_diag) + 1
    assert chunks[2] == ""


@pytest.mark.skipif(
    importlib.util.find_spec("_testcapi") is None, reason="needs CPython's _testcapi"
)
def test_second_interpreter_is_refused():
    proc = run_python(
        """
        import _testcapi
        import trajex
        _testcapi.run_in_subinterp(
            "try:\\n"
            "    import trajex\\n"
            "    print('imported')\\n"
            "except ImportError:\\n"
            "    print('ImportError')\\n"
        )
        print(trajex.Path2D([[1, 2]]).points)
        """
    )
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.splitlines() == ["ImportError", "[[1.0, 2.0]]"]
