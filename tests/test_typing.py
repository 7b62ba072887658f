"""The installed type stubs match the module, and typed code using them passes mypy --strict."""

import pathlib
import subprocess
import sys

import pytest
import trajex

STUBS = pathlib.Path(trajex.__file__).parent / "trajex-stubs"
USAGE = pathlib.Path(__file__).parent / "typing" / "usage.py"

pytestmark = pytest.mark.skipif(
    not (STUBS / "__init__.pyi").exists(), reason="stubs are installed by pip install, not in a build tree"
)


def run_mypy(*args: str, cwd: pathlib.Path) -> subprocess.CompletedProcess[str]:
    return subprocess.run(
        [sys.executable, "-m", *args], cwd=cwd, capture_output=True, text=True, timeout=600
    )


def test_stubs_match_the_module(tmp_path):
    proc = run_mypy("mypy.stubtest", "trajex", cwd=tmp_path)
    assert proc.returncode == 0, proc.stdout + proc.stderr


def test_typed_usage_passes_strict_mypy(tmp_path):
    proc = run_mypy(
        "mypy", "--strict", "--cache-dir", str(tmp_path / "cache"), str(USAGE), cwd=tmp_path
    )
    assert proc.returncode == 0, proc.stdout + proc.stderr
