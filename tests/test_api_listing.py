"""The README's API table lists every callable of the module, with its signature
(the stubs are held to the module by test_typing)."""

import pathlib
import re

import pytest
from trajex import ElasticBandMethod, InterpolationMethod, Path2D, ResamplingMethod

ROOT = pathlib.Path(__file__).resolve().parent.parent
README = ROOT / "README.md"


def signature(callable_):
    """The signature as the docstring's first line spells it, defaults included."""
    first = callable_.__doc__.split("\n", 1)[0]
    return first[first.index("("):]


def public(owner):
    return {n: v for n, v in vars(owner).items() if not n.startswith("_")}


def api_rows():
    """The API table of the README: {name: second cell}, names spelled out."""
    text = README.read_text(encoding="utf-8")
    table = text[text.index("## API"):].split("\n## ", 1)[0]
    rows = {}
    for line in table.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if not line.startswith("| `") or len(cells) < 3:
            continue
        previous = None
        for name in re.findall(r"`([^`]+)`", cells[0]):
            name = previous + name if name.startswith("_") else name.lstrip(".")
            assert name not in rows, f"{name} is listed twice"
            rows[name] = cells[1]
            previous = name
    return rows


@pytest.mark.skipif(not README.exists(), reason="the README is in the source tree only")
def test_readme_lists_every_callable_with_its_signature():
    rows = api_rows()
    expected = {"Path2D": f"`Path2D{signature(Path2D)}`"}
    for name, member in public(Path2D).items():
        expected[name] = "property" if hasattr(member, "__set__") else f"`{signature(member)}`"
    for name, member in public(ResamplingMethod).items():
        if isinstance(member, staticmethod):
            expected[f"ResamplingMethod.{name}"] = f"`{signature(getattr(ResamplingMethod, name))}`"
    for enum in (InterpolationMethod, ElasticBandMethod):
        members = [n for n, v in public(enum).items() if isinstance(v, enum)]
        expected[enum.__name__] = ", ".join(f"`.{n}`" for n in members)
    assert rows == expected
