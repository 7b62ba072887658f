"""The development guide's source layout names every file under src/ and no other,
and each folder includes only from itself and the folders the layout lists before it."""

import pathlib
import re

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
GUIDE = ROOT / "docs" / "guide" / "development.rst"
SRC = ROOT / "src"

# Run from a copy of tests/ alone (the package tests do), there is no tree to check.
pytestmark = pytest.mark.skipif(not (SRC.is_dir() and GUIDE.is_file()), reason="no source tree here")

# The file that puts the module together includes from every folder.
ASSEMBLER = "src/python/module.cpp"


def layout_block():
    """The lines of the code block under "Source layout"."""
    text = GUIDE.read_text(encoding="utf-8")
    section = text[text.index("Source layout\n"):]
    block = section[section.index(".. code-block:: text\n"):].split("\n", 2)[2]
    lines = []
    for line in block.splitlines():
        if line and not line.startswith(" "):
            break
        lines.append(line)
    return lines


def layout():
    """The folders under src/ in the order listed, and {folder: [entries]}."""
    folders, entries, folder = [], {}, None
    for line in layout_block():
        if not line.strip():
            continue
        first = line.split()[0]
        if line.startswith("   ") and not line.startswith("    "):
            folder = first if first.startswith("src/") else None
            if folder:
                assert folder.endswith("/") and folder not in entries, f"{folder} listed twice"
                folders.append(folder)
                entries[folder] = []
        elif folder and line.startswith("     ") and not line.startswith("      "):
            entries[folder].append(first)
    return folders, entries


def listed_files():
    """Every file the layout names, as a path from the root; fails on an entry
    that names nothing."""
    folders, entries = layout()
    named = []
    for folder in folders:
        for entry in entries[folder]:
            if entry.endswith(".*"):
                found = sorted(p for p in (ROOT / folder).glob(entry) if p.is_file())
                assert found, f"the layout names {folder}{entry}, which matches no file"
                named += [p.relative_to(ROOT).as_posix() for p in found]
            else:
                assert (ROOT / folder / entry).is_file(), f"the layout names {folder}{entry}, which does not exist"
                named.append(folder + entry)
    return named


def tree_files():
    return sorted(p.relative_to(ROOT).as_posix() for p in SRC.rglob("*")
                  if p.is_file() and "__pycache__" not in p.parts)


def test_layout_parses():
    folders, entries = layout()
    assert folders[0] == "src/core/" and "src/python/" in folders
    assert all(entries[f] for f in folders), "a folder listed without its files"


def test_every_file_is_listed_once():
    named = listed_files()
    assert len(named) == len(set(named)), sorted(n for n in named if named.count(n) > 1)
    missing = sorted(set(tree_files()) - set(named))
    assert not missing, f"files under src/ that the layout in {GUIDE.name} does not name: {missing}"


def test_every_listed_folder_exists():
    folders, _ = layout()
    on_disk = {p.relative_to(ROOT).as_posix() + "/" for p in SRC.rglob("*") if p.is_dir() and p.name != "__pycache__"}
    assert set(folders) == on_disk


INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def test_folders_include_only_earlier_layers():
    folders, _ = layout()
    rank = {f: i for i, f in enumerate(folders)}
    wrong = []
    for path in tree_files():
        if path == ASSEMBLER or not path.endswith((".h", ".cpp")):
            continue
        own = rank[path.rsplit("/", 1)[0] + "/"]
        for included in INCLUDE.findall((ROOT / path).read_text(encoding="utf-8")):
            target = "src/" + included
            assert (ROOT / target).is_file(), f"{path} includes {included}, which is not under src/"
            if rank[target.rsplit("/", 1)[0] + "/"] > own:
                wrong.append(f"{path} includes {included}")
    assert not wrong, wrong
