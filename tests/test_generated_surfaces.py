"""The type stubs and the README's API table are what tools/surfaces.py makes of
the module; the generator stops on tables that disagree with the module; every
docstring's :param entries name the parameters of its text signature."""

import ast
import importlib.util
import pathlib
import re
import subprocess
import sys
import types

import pytest
import trajex

ROOT = pathlib.Path(__file__).resolve().parent.parent
TOOL = ROOT / "tools" / "surfaces.py"

# Run from a copy of tests/ alone (the package tests do), there is nothing to regenerate.
in_source_tree = pytest.mark.skipif(not TOOL.is_file(), reason="no source tree here")


@in_source_tree
def test_committed_files_are_what_the_module_generates():
    proc = subprocess.run([sys.executable, str(TOOL), "--check"], capture_output=True, text=True, timeout=300)
    assert proc.returncode == 0, proc.stdout + proc.stderr


@pytest.fixture
def surfaces():
    """A fresh copy of the generator, whose tables a test may change."""
    spec = importlib.util.spec_from_file_location("surfaces", TOOL)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


@in_source_tree
def test_check_shows_the_drift_and_writing_repairs_it(surfaces, tmp_path, capsys):
    stub = tmp_path / "stubs" / "trajex-stubs" / "__init__.pyi"
    stub.parent.mkdir(parents=True)
    stub.write_text(surfaces.STUB.read_text().replace("max_rmse: float = 0.15)", "max_rmse: float = 0.25)", 1))
    readme = tmp_path / "README.md"
    readme.write_text(surfaces.README.read_text().replace("radians (cached)", "degrees (cached)"))
    surfaces.ROOT, surfaces.STUB, surfaces.README = tmp_path, stub, readme
    drifted = stub.read_text(), readme.read_text()

    assert surfaces.main(["--check"]) == 1
    diff = capsys.readouterr().out
    assert "-    def compute_circle_fit_curvature(self, max_rmse: float = 0.25)" in diff
    assert "+    def compute_circle_fit_curvature(self, max_rmse: float = 0.15)" in diff
    assert "-| `.orientation`, `_np` | property | direction at each point, degrees (cached) |" in diff
    assert (stub.read_text(), readme.read_text()) == drifted  # a check writes nothing

    assert surfaces.main([]) == 0
    assert surfaces.main(["--check"]) == 0


def drop(table, key):
    del table[key]


# Each change to the generator's tables, and the member its refusal must name.
DISAGREEMENTS = {
    "parameter without a type": (lambda s: drop(s.PARAMETERS, "epsilon"),
                                 "Path2D.resampled_path: parameter epsilon has no type"),
    "type of no parameter": (lambda s: s.PARAMETERS.update(tolerance="float"),
                             "PARAMETERS['tolerance']: no parameter"),
    "method without a return type": (lambda s: drop(s.RESULTS["Path2D"], "sub_path"),
                                     "Path2D.sub_path: no type"),
    "return type of no method": (lambda s: s.RESULTS["Path2D"].update(simplified="Path2D"),
                                 "Path2D.simplified: in RESULTS, but the module has no such"),
    "Path2D type without an array rule": (lambda s: s.RESULTS["Path2D"].update(smoothed_path_chaikin="list[Path2D]"),
                                          "Path2DArray.smoothed_path_chaikin: no rule in ARRAY_RULES"),
    "slot without a stub line": (lambda s: drop(s.HAND_WRITTEN["Path2DArray"], "__len__"),
                                 "Path2DArray.__len__: no stub line"),
    "method without a README text": (lambda s: s.README_ROWS.remove(next(r for r in s.README_ROWS
                                                                          if r[0] == (".sub_path",))),
                                     "Path2D.sub_path: no 'What it does' text"),
    "README text of no method": (lambda s: s.README_ROWS.append(((".simplified",), "a simpler path")),
                                 "Path2D.simplified: in README_ROWS, but the module has no such member"),
}


@in_source_tree
@pytest.mark.parametrize("change, named", DISAGREEMENTS.values(), ids=DISAGREEMENTS)
def test_tables_that_disagree_with_the_module_are_refused_by_name(surfaces, change, named):
    change(surfaces)
    with pytest.raises(surfaces.SurfaceError) as refused:
        surfaces.generated()
    assert named in str(refused.value)


# --- docstrings ---------------------------------------------------------------

# Docstrings that stay as they are although their entries name other
# parameters (every docstring is fixed byte for byte), with the names they give.
PARAMETER_ENTRIES_KEPT = {
    # Names the resampling method number_points, as the docstring always has.
    "Path2D.resampled_path": ["number_points", "resampling_type", "epsilon"],
}
# Path2DArray describes its methods in prose, by Path2D's names; its
# docstrings are held to their parameters only where they have entries.
PROSE = {trajex.Path2DArray}


def documented():
    """(name, callable) for every docstring the module writes, with a text signature."""
    for name in trajex.__all__:
        cls = getattr(trajex, name)
        for owner in [cls] + [v for v in vars(cls).values() if isinstance(v, type) and issubclass(v, cls)]:
            if owner.__doc__ and owner.__text_signature__:
                yield owner.__qualname__, owner, owner
            for attr, value in vars(owner).items():
                if isinstance(value, (staticmethod, types.MethodDescriptorType)):
                    member = getattr(owner, attr)
                    if member.__doc__ and member.__text_signature__:
                        yield f"{owner.__qualname__}.{attr}", member, owner


DOCUMENTED = list(documented())


def test_documented_callables_are_found():
    names = {name for name, _, _ in DOCUMENTED}
    assert {"Path2D", "Path2D.sub_path", "ResamplingMethod.by_sampling_distance", "Path2DArray",
            "Path2DArray.from_ragged"} <= names
    assert set(PARAMETER_ENTRIES_KEPT) <= names


def parameter_names(text_signature):
    """The names in a text signature, without its bound first one ($self)."""
    args = ast.parse(f"def f{text_signature.replace('$', '')}: pass").body[0].args
    names = [a.arg for a in args.posonlyargs + args.args + args.kwonlyargs]
    return names[1:] if text_signature.startswith("($") else names


@pytest.mark.parametrize("name, member, owner", DOCUMENTED, ids=[name for name, _, _ in DOCUMENTED])
def test_param_entries_name_the_parameters(name, member, owner):
    parameters = parameter_names(member.__text_signature__)
    entries = re.findall(r"^:param (\w+):", member.__doc__, re.MULTILINE)
    typed = re.findall(r"^:type (\w+):", member.__doc__, re.MULTILINE)
    if owner in PROSE and not entries:
        return
    expected = PARAMETER_ENTRIES_KEPT.get(name, parameters)
    assert entries == expected, f"{name}: :param entries {entries}, parameters {parameters}"
    assert typed in ([], expected), f"{name}: :type entries {typed}, parameters {parameters}"
