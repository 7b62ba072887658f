"""The type stubs match the module (the installed ones, or in a build tree the
source copy), and typed code using them passes mypy --strict."""

import os
import pathlib
import subprocess
import sys

import pytest
import trajex

STUBS = pathlib.Path(trajex.__file__).parent / "trajex-stubs"
SOURCE_STUB = pathlib.Path(__file__).resolve().parent.parent / "stubs" / "trajex-stubs" / "__init__.pyi"
USAGE = pathlib.Path(__file__).parent / "typing" / "usage.py"
INSTALLED = (STUBS / "__init__.pyi").exists()

pytestmark = pytest.mark.skipif(
    not INSTALLED and not SOURCE_STUB.exists(), reason="neither installed nor source stubs are here"
)


def run_mypy(*args: str, cwd: pathlib.Path) -> subprocess.CompletedProcess[str]:
    env = dict(os.environ)
    if not INSTALLED:  # a build tree: the source stubs as a stub file on mypy's path
        (cwd / "stubs").mkdir(exist_ok=True)
        (cwd / "stubs" / "trajex.pyi").write_text(SOURCE_STUB.read_text(encoding="utf-8"), encoding="utf-8")
        env["MYPYPATH"] = str(cwd / "stubs")
    return subprocess.run(
        [sys.executable, "-m", *args], cwd=cwd, env=env, capture_output=True, text=True, timeout=600
    )


def test_stubs_match_the_module(tmp_path):
    proc = run_mypy("mypy.stubtest", "trajex", cwd=tmp_path)
    assert proc.returncode == 0, proc.stdout + proc.stderr


def test_typed_usage_passes_strict_mypy(tmp_path):
    proc = run_mypy(
        "mypy", "--strict", "--cache-dir", str(tmp_path / "cache"), str(USAGE), cwd=tmp_path
    )
    assert proc.returncode == 0, proc.stdout + proc.stderr
