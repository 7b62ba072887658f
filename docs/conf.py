"""Sphinx configuration of trajex's documentation.

The API pages are generated from the built module itself (every class in
`trajex.__all__` and the classes they carry as attributes), read by autodoc;
the types of the properties, which have no docstrings, come from the stubs.
A build in which a public callable has no entry fails.
"""

from __future__ import annotations

import ast
import doctest
import re
import sys
from pathlib import Path

import trajex
from docutils import nodes
from sphinx.errors import ExtensionError

HERE = Path(__file__).resolve().parent
STUBS = HERE.parent / "stubs" / "trajex-stubs" / "__init__.pyi"
API = HERE / "api"  # generated at every build

project = "trajex"
author = "the trajex developers"
copyright = "trajex developers, MIT licence"
release = version = "0.1.0"

sys.path.insert(0, str(HERE / "_ext"))
extensions = [
    "sphinx.ext.autodoc",
    "sphinx.ext.doctest",
    "sphinx_gallery.gen_gallery",
    "matplotlib.sphinxext.plot_directive",
    "sphinx_copybutton",
    "mathml",
]
# The copy button takes the code without prompts and output: it runs when pasted
# into a plain Python prompt.
copybutton_prompt_text = r">>> |\.\.\. |\.\.\.$"
copybutton_prompt_is_regexp = True
# Math as MathML written into the pages: no MathJax to fetch from a CDN.
html_math_renderer = "mathml"
exclude_patterns = ["_build", "gallery/GALLERY_HEADER.rst", "**/sg_execution_times.rst", "sg_execution_times.rst"]
html_theme = "pydata_sphinx_theme"
html_title = "trajex"
html_theme_options = {
    "navigation_with_keys": False,
    "show_toc_level": 2,
    "footer_start": ["copyright"],
    "footer_end": [],
}
# Pages without subpages would show an empty "Section Navigation".
html_sidebars = {"index": [], "install": [], "recipes": []}
html_show_sourcelink = False

# Everything builds offline: the only outside links are the plain URLs below.
nitpicky = True
autodoc_default_options = {"undoc-members": True}
autodoc_member_order = "alphabetical"
add_module_names = False

# The guide's examples run as doctests; their messages are compared in full.
# No global set-up: each block shows its own imports, so it runs when pasted.
doctest_default_flags = doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE | doctest.DONT_ACCEPT_TRUE_FOR_1
doctest_test_doctest_blocks = "default"

# Figures drawn in the guide's pages (.. plot::): the picture only.
plot_include_source = False
plot_html_show_source_link = False
plot_html_show_formats = False
plot_formats = [("png", 100)]

sphinx_gallery_conf = {
    "examples_dirs": "gallery",
    "gallery_dirs": "auto_gallery",
    "filename_pattern": r"/plot_",
    "ignore_pattern": r"__init__\.py|tracks\.py",  # the scripts' helper, not an example
    "within_subsection_order": "FileNameSortKey",
    "download_all_examples": False,
    "remove_config_comments": True,
    "matplotlib_animations": False,
    "image_scrapers": ("matplotlib",),
    "show_memory": False,
    "plot_gallery": "True",
}

# --- Names the docstrings use that are no Python target here ----------------

# Outside types, linked by URL rather than through an inventory fetched at build time.
EXTERNAL = {
    "numpy.ndarray": "https://numpy.org/doc/stable/reference/generated/numpy.ndarray.html",
    "Option": "https://docs.python.org/3/library/typing.html#typing.Optional",
}
# The docstrings' older names of the option classes.
ALIASES = {"ResamplingType": "InterpolationMethod", "ElasticBandType": "ElasticBandMethod"}


def resolve_names(app, env, node, contnode):
    if node.get("refdomain") != "py":
        return None
    target = node["reftarget"]
    if target in EXTERNAL:
        return nodes.reference("", "", contnode, refuri=EXTERNAL[target], internal=False)
    if target in ALIASES:
        domain = env.get_domain("py")
        return domain.resolve_xref(env, node["refdoc"], app.builder, node["reftype"],
                                   "trajex." + ALIASES[target], node, contnode)
    return None


# --- Rendering of the module's docstrings --------------------------------------

SIGNATURE_LINE = re.compile(r"^\w+\(.*\)$")
REFERENCE_LINE = re.compile(r"^\[\d+\] ")


def render_docstring(app, what, name, obj, options, lines):
    """Drops the docstring's leading call line (autodoc shows the signature; one
    docstring names another method there) and keeps numbered references on
    lines of their own. The texts themselves are left as they are."""
    if lines and SIGNATURE_LINE.match(lines[0]):
        del lines[0]
        while lines and not lines[0].strip():
            del lines[0]
    for i, line in enumerate(lines):
        if REFERENCE_LINE.match(line):
            lines[i] = "| " + line


def docstring_defaults() -> dict[str, str]:
    """{parameter: default} as the call lines of Path2D's docstrings write them,
    for the defaults that the text signatures show as "...". The array's methods
    take the same parameters, so one table serves both classes."""
    defaults = {}
    for attr, value in vars(trajex.Path2D).items():
        doc = getattr(value, "__doc__", None) or ""
        call = doc.splitlines()[0] if doc else ""
        if not SIGNATURE_LINE.match(call):
            continue
        for name, default in re.findall(r"(\w+)=([\w.]+)", call):
            if f"{name}=..." in (getattr(value, "__text_signature__", None) or ""):
                defaults[name] = default
    return defaults


DEFAULTS = docstring_defaults()
ELLIPSIS_DEFAULT = re.compile(r"(\w+)=Ellipsis")


def show_real_defaults(app, what, name, obj, options, signature, return_annotation):
    """Shows the real default (InterpolationMethod.Linear) where the text
    signature has "...", which autodoc prints as Ellipsis; the text signatures
    themselves stay as the module has them."""
    if not signature or "Ellipsis" not in signature:
        return None
    defaults = DEFAULTS
    unknown = [n for n in ELLIPSIS_DEFAULT.findall(signature) if n not in defaults]
    if unknown:
        raise ExtensionError(f"{name}: no docstring gives the default of {', '.join(unknown)}")
    return ELLIPSIS_DEFAULT.sub(lambda m: f"{m[1]}={defaults[m[1]]}", signature), return_annotation


# --- The API pages ----------------------------------------------------------------


def public_classes() -> list[tuple[str, type, str, str]]:
    """(name, class, owner, attribute) of every public class: the module's
    (without owner), then the classes that they carry as attributes (the
    variants of ResamplingMethod)."""
    found = [(name, getattr(trajex, name), "", "") for name in trajex.__all__]
    for owner, cls, _, _ in list(found):
        found += [(value.__name__, value, owner, attr) for attr, value in vars(cls).items()
                  if isinstance(value, type) and not attr.startswith("_")]
    return found


def stub_property_types() -> dict[str, dict[str, str]]:
    """{class: {property: type}} as the stubs annotate them; private aliases
    are spelled out as what they stand for."""
    tree = ast.parse(STUBS.read_text())
    aliases = {node.targets[0].id: ast.unparse(node.value) for node in tree.body
               if isinstance(node, ast.Assign) and isinstance(node.targets[0], ast.Name)}
    shown = {name: "numpy.ndarray" if "NDArray" in text else text for name, text in aliases.items()}
    stub_names = {"_ByNumberPoints": "ResamplingMethod_ByNumberPoints",
                  "_BySamplingDistance": "ResamplingMethod_BySamplingDistance"}
    types: dict[str, dict[str, str]] = {}
    for cls in tree.body:
        if not isinstance(cls, ast.ClassDef):
            continue
        for item in cls.body:
            if isinstance(item, ast.FunctionDef) and any(
                    isinstance(d, ast.Name) and d.id == "property" for d in item.decorator_list):
                text = ast.unparse(item.returns)
                types.setdefault(stub_names.get(cls.name, cls.name), {})[item.name] = shown.get(text, text)
    return types


def is_property(value: object) -> bool:
    return type(value).__name__ == "getset_descriptor"


def class_page(name: str, cls: type, property_types: dict[str, str], owner: str = "", attr: str = "") -> str:
    members = sorted(attr for attr, value in vars(cls).items()
                     if not attr.startswith("_") and not is_property(value))
    properties = sorted(attr for attr, value in vars(cls).items() if is_property(value))
    lines = [name, "=" * len(name), "", ".. currentmodule:: trajex", ""]
    if owner:
        lines += [f"The class ``{owner}.{attr}``, a subclass of :class:`{owner}`; `trajex` does not export it",
                  "under this name.", ""]
    lines += [f".. autoclass:: {name}"]
    if members:
        lines.append(f"   :members: {', '.join(members)}")
    lines.append("")
    for prop in properties:
        lines += [f"   .. py:property:: {prop}"]
        if prop in property_types:
            lines += [f"      :type: {property_types[prop]}"]
        fresh = any(kind in property_types.get(prop, "") for kind in ("list", "ndarray"))
        lines += ["", "      Read-only; every read returns a fresh copy." if fresh else "      Read-only.", ""]
    return "\n".join(lines) + "\n"


def write_api_pages(app) -> None:
    """One page per public class under api/, and an index of them; a file is
    rewritten only when its text changes, so rebuilds stay incremental."""
    API.mkdir(exist_ok=True)
    types = stub_property_types()
    pages = {}
    for name, cls, owner, attr in public_classes():
        # The variant classes are reached as ResamplingMethod.ByNumberPoints etc.;
        # autodoc imports them by their own names.
        if not hasattr(trajex, name):
            setattr(trajex, name, cls)
        pages[name] = class_page(name, cls, types.get(name, {}), owner, attr)
    index = ["API reference", "=============", "",
             "Every class of the module, with its methods and properties, read from the built",
             "extension: signatures and docstrings are the module's own.", "",
             ".. toctree::", "   :maxdepth: 2", ""] + [f"   {name}" for name in pages]
    pages["index"] = "\n".join(index) + "\n"
    for name, text in pages.items():
        path = API / f"{name}.rst"
        if not path.exists() or path.read_text() != text:
            path.write_text(text)
    for stale in API.glob("*.rst"):
        if stale.stem not in pages:
            stale.unlink()


def check_every_callable_documented(app, env) -> None:
    """Fails the build when a public class, method, property or option value has no entry."""
    documented = set(env.get_domain("py").objects)
    missing = []
    for name, cls, _, _ in public_classes():
        wanted = [f"trajex.{name}"] + [f"trajex.{name}.{attr}" for attr in vars(cls) if not attr.startswith("_")]
        missing += [target for target in wanted if target not in documented]
    if missing:
        raise ExtensionError("no API entry for: " + ", ".join(missing))


def setup(app):
    app.connect("builder-inited", write_api_pages)
    app.connect("autodoc-process-signature", show_real_defaults)
    app.connect("autodoc-process-docstring", render_docstring)
    app.connect("missing-reference", resolve_names)
    app.connect("env-check-consistency", check_every_callable_documented)
