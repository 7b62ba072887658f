"""Every benchmark in this folder in one process, printed as one table.

Imports each script beside this one, calls its measure(), and prints job, size,
trajex time, peer, peer time and the ratio peer / trajex (above 1: trajex is
faster), then the machine and the date. A script whose peer is not installed is
skipped with a note; one that fails (a check that both sides agree, say) is
reported and makes the exit status 1.

    PYTHONPATH=build python benchmarks/run_all.py [--markdown] [--quick]
"""

from __future__ import annotations

import argparse
import datetime
import importlib.metadata
import importlib.util
import os
import platform
import sys
import traceback
import warnings
from pathlib import Path
from types import ModuleType

HERE = Path(__file__).resolve().parent
if str(HERE) not in sys.path:
    sys.path.insert(0, str(HERE))

from _common import PeerMissing, Row, format_table  # noqa: E402

PEERS = ("numpy", "scipy", "shapely", "clarabel")
# The order a reader meets the capabilities in; other scripts follow by name.
ORDER = ("construct", "first_reads", "resample", "project", "frenet", "smooth", "circles", "point_order")


def scripts() -> list[Path]:
    me = Path(__file__).resolve()
    found = [p for p in HERE.glob("*.py") if not p.stem.startswith("_") and p != me]
    rank = {stem: i for i, stem in enumerate(ORDER)}
    return sorted(found, key=lambda p: (rank.get(p.stem, len(ORDER)), p.stem))


def load(script: Path) -> ModuleType:
    # A private name, so that a script never shadows (or is shadowed by) an
    # installed package of the same name.
    spec = importlib.util.spec_from_file_location(f"_bench_{script.stem}", script)
    assert spec is not None and spec.loader is not None
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def cpu_model() -> str:
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or platform.machine() or "unknown CPU"


def version(package: str) -> str:
    try:
        return importlib.metadata.version(package)
    except importlib.metadata.PackageNotFoundError:
        return "not installed"


def machine() -> str:
    versions = ", ".join(f"{name} {version(name)}" for name in PEERS)
    return (f"{cpu_model()}, {os.cpu_count()} cores, {platform.system()} {platform.release()}; "
            f"Python {platform.python_version()}, {versions}")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--markdown", action="store_true", help="print the table as Markdown")
    parser.add_argument("--quick", action="store_true", help="fewer repeats")
    args = parser.parse_args()

    rows: list[Row] = []
    notes: list[str] = []
    failed = False
    for script in scripts():
        print(f"running {script.name} ...", file=sys.stderr, flush=True)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            try:
                module = load(script)
                # Scripts that print figures of their own (compare_builds, band_robustness) time nothing here.
                if hasattr(module, "measure"):
                    rows += module.measure(quick=args.quick)
            except (PeerMissing, ModuleNotFoundError) as error:
                if isinstance(error, PeerMissing):
                    notes.append(f"{script.name} skipped: {error}")
                elif error.name in PEERS:
                    notes.append(f"{script.name} skipped: {error.name} is not installed "
                                 "(pip install '.[benchmark]')")
                else:
                    raise
            except Exception as error:
                failed = True
                traceback.print_exc()
                notes.append(f"{script.name} FAILED: {type(error).__name__}: {error}")
        notes += [f"{script.name}: {w.message}" for w in caught]

    repeats = "a few" if args.quick else "several"
    footer = [
        f"Median of {repeats} runs each, every peer timed in the same process as trajex; "
        "ratio = peer time / trajex time (above 1: trajex is faster).",
        f"Machine: {machine()}.",
        f"Date: {datetime.date.today().isoformat()}.",
    ]
    if args.markdown:
        print(format_table(rows, markdown=True))
        print()
        print("\n\n".join(footer))
        for note in notes:
            print(f"\n> {note}")
    else:
        print(format_table(rows))
        print()
        print("\n".join(footer))
        for note in notes:
            print(f"note: {note}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
