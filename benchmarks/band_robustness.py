"""How often the elastic band leaves a feasible problem unsolved, against Clarabel.

Every problem with a maximum deviation d >= 0 is feasible (the source points
meet every bound), so each None from trajex is a failure of its solver. The
problems, drawn in turn from these families with a seed per problem:

- utm: GPS-like trips in UTM metres (heading walks at 1 Hz and 5-15 m/s, 1.5 m
  of noise, offsets near (500,000, 5,000,000), 50-300 fixes) resampled every
  metre with cubic interpolation;
- track: one of the 25 race tracks, whole or a stretch of it, with a little noise;
- duplicates: a noisy walk in which some points repeat exactly or within 1e-9;
- collinear: straight runs of evenly or unevenly spaced points, joined at corners;
- zigzag: points alternating across a line;
- hairpin: out and back along a tight turn, sometimes exactly retracing.

Sizes run from 3 points to 10^5 (log-uniform, long paths rarer), d from 1e-6
to 1e4 times the mean segment length (log-uniform; half the trips take 0.5, 1
or 2 m instead, where they are hardest to solve), both bound types, and every
path but the trips is shifted by an offset of up to 1e7 in each coordinate.
Problem k is the same on every run.

Clarabel, with the settings the band's tolerances come from (LOOSE in
tests/support/band_reference.py), solves a fixed random sample of one problem in
--clarabel-every and every problem that trajex leaves unsolved. It is handed the path
moved so that its first point is the origin: the same problem, whose
equality rows no longer carry the offset (with UTM coordinates as they are,
Clarabel's feasibility tolerance, relative to them, lets it stop early or not
at all). The script prints, per family and in total: the problems, those
trajex leaves unsolved, those Clarabel leaves unsolved in its sample, those
trajex leaves unsolved where Clarabel solves, and where both solve the
objective gap (F_trajex - F_clarabel) / max(1, F_clarabel), F being the sum of
squared second differences reckoned from the offsets of the points from their
source positions so that large coordinates lose no digits. A positive gap
means that trajex bends more. Clarabel's loose tolerances let it stop short of
the optimum, and its points may leave their bounds by its feasibility
tolerance: a gap above 1e-4 is checked again against Clarabel run to its own
default tolerances (1e-8). It is a figure, not a test.

    nice python benchmarks/band_robustness.py [--problems N] [--clarabel-every K] [--seed S]
"""

from __future__ import annotations

import argparse
import sys
import time
from collections import defaultdict
from pathlib import Path

import numpy as np
from _common import TRACKS, require
from trajex import ElasticBandMethod, InterpolationMethod, Path2D, ResamplingMethod

TESTS = Path(__file__).resolve().parent.parent / "tests"
TOLERANCE = 1e-4  # Clarabel's gap and feasibility tolerances in the band's settings
METHODS = [("square", ElasticBandMethod.SquareBounds), ("orthogonal", ElasticBandMethod.OrthogonalBounds)]
TRACK_NAMES = sorted(p.stem for p in TRACKS.glob("*.csv"))


def band_reference():
    require("clarabel")
    if str(TESTS) not in sys.path:
        sys.path.insert(0, str(TESTS))
    from support import band_reference

    return band_reference


# ---------------------------------------------------------------- problems

def size(rng: np.random.Generator, low: int = 3) -> int:
    """Log-uniform from low to 2,000 points; one path in 50 up to 10^5."""
    top = 100_000 if rng.random() < 0.02 else 2_000
    return int(np.exp(rng.uniform(np.log(low), np.log(top))))


def utm(rng):
    fixes = int(rng.integers(50, 301))
    heading = rng.uniform(0, 2 * np.pi) + np.cumsum(rng.normal(0, 0.15, fixes))
    speed = np.clip(rng.uniform(5, 15) + np.cumsum(rng.normal(0, 0.3, fixes)), 5, 15)
    xy = np.cumsum(speed[:, None] * np.column_stack([np.cos(heading), np.sin(heading)]), axis=0)
    xy += rng.normal(0, 1.5, xy.shape) + [500_000 + rng.uniform(-5e4, 5e4), 5_000_000 + rng.uniform(-5e4, 5e4)]
    every_metre = ResamplingMethod.by_sampling_distance(1.0)
    return Path2D(xy).resampled_path(every_metre, InterpolationMethod.Cubic).points_np


_tracks: dict[str, np.ndarray] = {}


def track(rng):
    name = TRACK_NAMES[int(rng.integers(len(TRACK_NAMES)))]
    if name not in _tracks:
        _tracks[name] = np.loadtxt(TRACKS / f"{name}.csv", delimiter=",", comments="#", usecols=(0, 1))
    xy = _tracks[name]
    if rng.random() < 0.5:
        n = min(size(rng), len(xy))
        start = int(rng.integers(0, len(xy) - n + 1))
        xy = xy[start:start + n]
    return xy + rng.normal(0, rng.choice([0.0, 0.05, 0.5]), xy.shape)


def duplicates(rng):
    n = size(rng, 4)
    xy = np.cumsum(rng.normal(size=(n, 2)), axis=0)
    at = rng.choice(n - 1, size=max(1, n // 10), replace=False)
    xy[at + 1] = xy[at] + rng.choice([0.0, 1e-9], size=(len(at), 1)) * rng.normal(size=(len(at), 2))
    return xy


def collinear(rng):
    n = size(rng, 3)
    corners = np.cumsum(rng.normal(scale=50, size=(int(rng.integers(2, 6)), 2)), axis=0)
    along = np.sort(rng.uniform(0, len(corners) - 1, n)) if rng.random() < 0.5 else np.linspace(0, len(corners) - 1, n)
    return np.column_stack([np.interp(along, np.arange(len(corners)), corners[:, k]) for k in (0, 1)])


def zigzag(rng):
    n = size(rng, 3)
    xy = np.column_stack([np.arange(n) * rng.uniform(0.1, 10), rng.uniform(0.01, 10) * (-1.0) ** np.arange(n)])
    angle = rng.uniform(0, 2 * np.pi)
    return xy @ np.array([[np.cos(angle), np.sin(angle)], [-np.sin(angle), np.cos(angle)]])


def hairpin(rng):
    n = size(rng, 5)
    half = n // 2
    radius = rng.uniform(0.0, 5.0)
    leg = np.linspace(-100.0, 0.0, half)
    turn = np.linspace(-np.pi / 2, np.pi / 2, n - 2 * half + 2)[1:-1]
    out = np.column_stack([leg, np.full(half, -radius)])
    back = np.column_stack([leg[::-1], np.full(half, radius)])
    arc = np.column_stack([radius * np.cos(turn), radius * np.sin(turn)])
    return np.vstack([out, arc, back]) + rng.normal(0, rng.choice([0.0, 0.1]), (n, 2))


FAMILIES = {"utm": utm, "track": track, "duplicates": duplicates, "collinear": collinear,
            "zigzag": zigzag, "hairpin": hairpin}


def problem(seed: int, k: int):
    """Problem k: (family, points, d, bound type name, bound type)."""
    rng = np.random.default_rng([seed, k])
    family = list(FAMILIES)[k % len(FAMILIES)]
    xy = np.asarray(FAMILIES[family](rng), dtype=float)
    if family != "utm":
        xy = xy + 10.0 ** rng.uniform(0, 7, 2) * rng.choice([-1.0, 1.0], 2) * (rng.random() < 0.7)
    segment = np.hypot(*np.diff(xy, axis=0).T).mean() if len(xy) > 1 else 1.0
    d = 10.0 ** rng.uniform(-6, 4) * (segment if segment > 0 else 1.0)
    if family == "utm" and rng.random() < 0.5:
        d = float(rng.choice([0.5, 1.0, 2.0]))
    name, method = METHODS[(k // len(FAMILIES)) % 2]
    return family, xy, d, name, method


# ---------------------------------------------------------------- measuring

def bending_from(source: np.ndarray, points: np.ndarray) -> float:
    """Sum of squared second differences of points, through their offsets."""
    second = np.diff(points - source, 2, axis=0) + np.diff(source, 2, axis=0)
    return float((second ** 2).sum())


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--problems", type=int, default=10_000, help="problems to solve (default 10,000)")
    parser.add_argument("--clarabel-every", type=int, default=10,
                        help="Clarabel solves a random one in K problems and every trajex failure (default 10; 1: all)")
    parser.add_argument("--seed", type=int, default=0)
    args = parser.parse_args()
    ref = band_reference()

    # Clarabel's own default tolerances, to judge the gaps above TOLERANCE.
    close = dict(ref.LOOSE, tol_gap_abs=1e-8, tol_gap_rel=1e-8, tol_feas=1e-8,
                 iterative_refinement_reltol=1e-13, iterative_refinement_abstol=1e-12)

    def clarabel(xy, d, name, options=ref.LOOSE):
        moved = xy - xy[0]
        if len(xy) <= 2:
            return moved
        return ref.clarabel_solve(ref.conic_problem(moved, d, name == "orthogonal"), len(xy), options)

    def gap(xy, ours, theirs):
        f_theirs = bending_from(xy - xy[0], theirs)
        return (bending_from(xy, ours) - f_theirs) / max(1.0, f_theirs)

    counts = defaultdict(lambda: defaultdict(int))
    gaps = defaultdict(list)
    rechecked = []  # (problem, gap against loose Clarabel, against close Clarabel or None)
    failures = []
    start = time.perf_counter()
    for k in range(args.problems):
        family, xy, d, name, method = problem(args.seed, k)
        ours = Path2D(xy).smoothed_path_elastic_band(d, method)
        c = counts[family]
        c["problems"] += 1
        c["trajex unsolved"] += ours is None
        # A draw of its own per problem: k itself sets the family and bound type.
        sampled = np.random.default_rng([args.seed, k, 1]).random() * args.clarabel_every < 1.0
        if ours is not None and not sampled:
            continue
        theirs = clarabel(xy, d, name)
        if sampled:
            c["clarabel sample"] += 1
            c["clarabel unsolved"] += theirs is None
        if ours is None:
            failures.append((k, family, len(xy), d, name, theirs is not None))
            c["trajex unsolved, clarabel solved"] += theirs is not None
        elif theirs is not None:
            g = gap(xy, ours.points_np, theirs)
            gaps[family].append(g)
            if g > TOLERANCE:
                closer = clarabel(xy, d, name, close)
                rechecked.append((k, g, None if closer is None else gap(xy, ours.points_np, closer)))
    seconds = time.perf_counter() - start

    columns = ["problems", "trajex unsolved", "clarabel sample", "clarabel unsolved",
               "trajex unsolved, clarabel solved"]
    print(f"{args.problems:,} problems (seed {args.seed}), Clarabel on a random one in {args.clarabel_every} "
          f"and on every trajex failure, {seconds:.0f} s")
    widths = [max(10, len(c) + 2) for c in columns]
    print(f"{'family':12s}" + "".join(f"{c:>{w}s}" for c, w in zip(columns, widths))
          + f"{'largest gap':>13s}{'smallest gap':>14s}{'gaps > 1e-4':>13s}")
    total = defaultdict(int)
    for family in [*FAMILIES, "all"]:
        if family == "all":
            row, g = total, np.array([x for v in gaps.values() for x in v] or [0.0])
        else:
            row, g = counts[family], np.array(gaps[family] or [0.0])
            for c in columns:
                total[c] += row[c]
        print(f"{family:12s}" + "".join(f"{row[c]:>{w},}" for c, w in zip(columns, widths))
              + f"{g.max():>13.1e}{g.min():>14.1e}{int((g > TOLERANCE).sum()):>13,}")
    print(f"objective gap where both solve ({sum(map(len, gaps.values())):,} problems): median {np.median(g):.1e}, "
          f"largest {g.max():.1e}, smallest {g.min():.1e} (positive: trajex bends more)")
    for k, loose, close_gap in rechecked:
        against = "Clarabel at 1e-8 unsolved" if close_gap is None else f"{close_gap:.1e} against Clarabel at 1e-8"
        print(f"  gap above {TOLERANCE:g}: problem {k}, {loose:.1e}; {against}")
    for k, family, n, d, name, solved in failures:
        print(f"  unsolved by trajex: problem {k} ({family}, {n} points, d = {d:.3g}, {name})"
              f"{'' if solved else ', Clarabel unsolved too'}")

if __name__ == "__main__":
    main()
