"""The CPython versions that CI tests are listed in .ci/pythons alone; what
else names them must agree with it: the wheels that pyproject.toml's
cibuildwheel section builds, requires-python, and the "CPython 3.X to 3.Y" of
the README and the install page."""

import pathlib
import re
import tomllib

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
PYTHONS = ROOT / ".ci" / "pythons"

# Run from a copy of tests/ alone (the package tests do), there is no tree to check.
pytestmark = pytest.mark.skipif(not PYTHONS.is_file(), reason="no source tree here")


def listed():
    lines = [line.split() for line in PYTHONS.read_text().splitlines() if line.strip() and line[0] != "#"]
    assert all(len(fields) == 2 and fields[1] in ("host", "debian") for fields in lines), lines
    versions = [fields[0] for fields in lines]
    assert versions == sorted(versions, key=lambda v: tuple(map(int, v.split(".")))), "oldest first"
    return versions


def tag(version):
    return "cp" + version.replace(".", "")


def test_cibuildwheel_builds_the_listed_versions():
    versions = listed()
    project = tomllib.loads((ROOT / "pyproject.toml").read_text())
    wheels = project["tool"]["cibuildwheel"]
    assert wheels["build"] == [f"{tag(v)}-*" for v in versions]
    # Only free-threaded builds of listed versions are skipped.
    assert set(wheels["skip"]) <= {f"{tag(v)}t-*" for v in versions}
    assert project["project"]["requires-python"] == f">={versions[0]}"


@pytest.mark.parametrize("page", ["README.md", "docs/install.rst"])
def test_docs_name_the_listed_range(page):
    versions = listed()
    ranges = re.findall(r"CPython (3\.\d+) to (3\.\d+)", (ROOT / page).read_text())
    assert ranges, f"{page} names no range of CPython versions"
    assert set(ranges) == {(versions[0], versions[-1])}
