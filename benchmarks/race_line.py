"""The race line and its speed profile against TUM's trajectory_planning_helpers.

For each race track: the centre line closed into a lap and resampled every
--spacing metres by trajex, the widths interpolated along it, margin 1 m (the
peer's vehicle width 2 m). trajex's minimum_curvature_path against the peer's
spline set-up (calc_splines) and opt_min_curv on the same reference line; then
both lines judged the peer's way:

  inside     trajex's line within the corridor less the margin
  curvature  summed squared curvature of each line, both evaluated as the peer
             evaluates its own (closed cubic splines through the points,
             calc_head_curv_an at each point); ratio trajex / peer, goal <= 1
  lap        lap time of each line under the peer's own speed profile
             (calc_vel_profile, calc_t_profile) with the same g-g limits;
             ratio trajex / peer, goal <= 1.001
  speeds     trajex's speed_profile_np on trajex's line, given the same
             curvature and limits, against calc_vel_profile point by point:
             largest relative difference (goal <= 0.5 %), and the mean one
  times      line: peer (splines + opt_min_curv) / trajex, goal >= 1000;
             speed profile: peer / trajex, goal >= 1000

--max-curvature K bounds both lines' curvature by K (trajex's max_curvature,
the peer's kappa_bound; without it the peer gets 10, no bound) and prints
per track, for both lines, whether it is inside the corridor, its largest
|curvature| three-point (what trajex bounds) and by the peer's splines (what
the peer bounds), and its summed squared curvature the peer's way. trajex
gives no line when the corridor leaves none within K.

Where the speeds differ by more than a fraction of a percent, the peer's
profile is the odd one out, as measured: on a closed lap it can end at top
speed and start the next lap far slower (Brands Hatch: 80 to 69 m/s over
1.5 m), and its braking step into a point uses the curvature of the point
after it (Shanghai: braking from 11.9 to 10.5 m/s takes it one point early).
trajex's step uses the segment it drives and brakes across the seam.

The peer runs for minutes per track (dense QP); --tracks limits the tracks.
Run with OMP_NUM_THREADS=1 so that the peer's linear algebra uses one core as
trajex does. The peer comes from PyPI with `pip install trajectory_planning_helpers
--no-deps` and its imports' own packages (quadprog 0.1.14 for its pinned
0.1.7, which does not build on current Pythons); see the benchmark extra.

    OMP_NUM_THREADS=1 python benchmarks/race_line.py --tracks Spielberg --spacing 5
"""

from __future__ import annotations

import argparse
import os
import time

import numpy as np
from _common import TRACKS, check, median_seconds, require
from trajex import Path2D, ResamplingMethod

MARGIN = 1.0
# The g-g limits both sides use: no drag, one friction ellipse at every speed.
LATERAL, LONGITUDINAL, TOP_SPEED, EXPONENT = 12.0, 10.0, 80.0, 2.0
NAMES = sorted(p.stem for p in TRACKS.glob("*.csv"))


def reference(name: str, spacing: float):
    """The lap every `spacing` metres (not repeating its first point) and the
    widths right and left of it, linear along the centre line."""
    data = np.loadtxt(TRACKS / f"{name}.csv", delimiter=",", comments="#")
    closed = np.vstack([data, data[:1]])
    lap = Path2D(closed[:, :2])
    even = lap.resampled_path(ResamplingMethod.by_sampling_distance(spacing)).points_np
    if np.hypot(*(even[-1] - even[0])) < 0.5 * spacing:
        even = even[:-1]
    s_source = lap.path_length_per_point_np
    s_even = Path2D(even).path_length_per_point_np
    right = np.interp(s_even, s_source, closed[:, 2])
    left = np.interp(s_even, s_source, closed[:, 3])
    return even, right, left


def peer_curvature(tph, xy: np.ndarray) -> np.ndarray:
    coeffs_x, coeffs_y, _, _ = tph.calc_splines.calc_splines(path=np.vstack([xy, xy[:1]]))
    _, kappa = tph.calc_head_curv_an.calc_head_curv_an(coeffs_x, coeffs_y, np.arange(len(xy)), np.zeros(len(xy)))
    return kappa


def chords(xy: np.ndarray) -> np.ndarray:
    return np.hypot(*np.diff(np.vstack([xy, xy[:1]]), axis=0).T)


def peer_speeds(tph, kappa: np.ndarray, lengths: np.ndarray) -> np.ndarray:
    ggv = np.array([[0.0, LONGITUDINAL, LATERAL], [TOP_SPEED + 10.0, LONGITUDINAL, LATERAL]])
    machines = np.array([[0.0, 100.0], [TOP_SPEED + 10.0, 100.0]])  # never the binding limit
    return tph.calc_vel_profile.calc_vel_profile(
        ax_max_machines=machines, kappa=kappa, el_lengths=lengths, closed=True, drag_coeff=0.0, m_veh=1.0,
        ggv=ggv, v_max=TOP_SPEED, dyn_model_exp=EXPONENT)


def peer_lap_time(tph, xy: np.ndarray) -> float:
    kappa, lengths = peer_curvature(tph, xy), chords(xy)
    v = peer_speeds(tph, kappa, lengths)
    return float(tph.calc_t_profile.calc_t_profile(np.append(v, v[0]), lengths, 0.0)[-1])


def menger(xy: np.ndarray) -> np.ndarray:
    """The three-point curvature of a lap at each point, as trajex bounds it."""
    a, c = np.roll(xy, 1, axis=0), np.roll(xy, -1, axis=0)
    u, w = xy - a, c - xy
    return 2.0 * (u[:, 0] * w[:, 1] - u[:, 1] * w[:, 0]) / (np.hypot(*u.T) * np.hypot(*w.T) * np.hypot(*(u + w).T))


def run_track(tph, name: str, spacing: float, peer_line: bool = True, max_curvature: float | None = None) -> dict:
    xy, right, left = reference(name, spacing)
    path = Path2D(xy)

    def ours():
        return path.minimum_curvature_path(left, right, MARGIN, closed=True, max_curvature=max_curvature)

    (t_line,) = median_seconds([ours], 5)
    if ours() is None:
        return dict(track=name, points=len(xy), t_line=t_line)
    line = ours().points_np

    theirs, t_peer_line = None, float("nan")
    if peer_line:
        start = time.perf_counter()
        _, _, matrix, normals = tph.calc_splines.calc_splines(path=np.vstack([xy, xy[:1]]))
        normals = normals / np.hypot(*normals.T)[:, None]
        alpha, _ = tph.opt_min_curv.opt_min_curv(
            reftrack=np.column_stack([xy, right, left]), normvectors=normals, A=matrix,
            kappa_bound=10.0 if max_curvature is None else max_curvature, w_veh=2 * MARGIN, closed=True)
        t_peer_line = time.perf_counter() - start
        theirs = xy + alpha[:, None] * normals

    # Inside: the offset along trajex's own normals (across each point's chord).
    chord = np.roll(xy, -1, axis=0) - np.roll(xy, 1, axis=0)
    normal = np.column_stack([-chord[:, 1], chord[:, 0]]) / np.hypot(*chord.T)[:, None]
    offset = np.einsum("ij,ij->i", line - xy, normal)
    inside = bool(np.all(offset <= left - MARGIN + 1e-9) and np.all(offset >= -right + MARGIN - 1e-9))
    bounded = {}
    if max_curvature is not None:
        bounded = dict(ours_k3=np.abs(menger(line)).max(), ours_ks=np.abs(peer_curvature(tph, line)).max(),
                       ours_sum=np.sum(peer_curvature(tph, line) ** 2))
        if peer_line:
            # The peer moves along its own normals; its offset, signed as trajex's.
            side = np.sign(np.einsum("ij,ij->i", normals, normal))
            peer_offset = alpha * side
            bounded.update(
                peer_inside=bool(np.all(peer_offset <= left - MARGIN + 1e-6)
                                 and np.all(peer_offset >= -right + MARGIN - 1e-6)),
                peer_k3=np.abs(menger(theirs)).max(), peer_ks=np.abs(peer_curvature(tph, theirs)).max(),
                peer_sum=np.sum(peer_curvature(tph, theirs) ** 2))

    kappa_ours = peer_curvature(tph, line)
    lengths = chords(line)
    v_peer = peer_speeds(tph, kappa_ours, lengths)
    line_path = Path2D(line)

    def our_speeds():
        return line_path.speed_profile_np(LATERAL, LONGITUDINAL, LONGITUDINAL, TOP_SPEED, closed=True,
                                          curvature=kappa_ours, exponent=EXPONENT)

    # Batches of about 50 ms each: a call of trajex's takes microseconds.
    t_speed, t_peer_speed = median_seconds([our_speeds, lambda: peer_speeds(tph, kappa_ours, lengths)], 5,
                                           batch_seconds=0.05)
    v_ours = our_speeds()
    check(len(v_ours) == len(v_peer))
    relative = np.abs(v_ours / v_peer - 1.0)
    lap_ours = float(line_path.travel_times_np(v_ours, closed=True)[-1])
    return dict(
        track=name, points=len(xy), inside=inside,
        curvature=float(np.sum(kappa_ours**2) / np.sum(peer_curvature(tph, theirs) ** 2)) if peer_line else None,
        lap=peer_lap_time(tph, line) / peer_lap_time(tph, theirs) if peer_line else None,
        speed_max=float(relative.max()), speed_mean=float(relative.mean()),
        lap_trajex_profile=lap_ours / peer_lap_time(tph, line),
        line_ratio=t_peer_line / t_line, t_line=t_line, t_peer_line=t_peer_line,
        speed_ratio=t_peer_speed / t_speed, t_speed=t_speed, t_peer_speed=t_peer_speed, **bounded,
    )


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tracks", nargs="*", default=NAMES, help="track names (default: all 25)")
    parser.add_argument("--spacing", type=float, default=3.0, help="metres between reference points")
    parser.add_argument("--no-peer-line", action="store_true",
                        help="skip the peer's line (minutes per track): speed profiles and trajex's line only")
    parser.add_argument("--max-curvature", type=float, default=None, metavar="K",
                        help="bound both lines' |curvature| by K (1/m)")
    args = parser.parse_args()
    tph = require("trajectory_planning_helpers")
    if os.environ.get("OMP_NUM_THREADS") != "1":
        print("note: OMP_NUM_THREADS is not 1; the peer's linear algebra may use several cores")
    print(f"spacing {args.spacing} m, margin {MARGIN} m, lateral {LATERAL}, longitudinal {LONGITUDINAL} m/s^2, "
          f"top speed {TOP_SPEED} m/s, ellipse exponent {EXPONENT}; load {os.getloadavg()[0]:.2f}")
    header = ("track", "points", "inside", "curv ratio", "lap ratio", "v max dev", "v mean dev",
              "lap (own v)", "line x", "trajex line", "peer line", "speeds x", "trajex v", "peer v")
    print("  ".join(f"{h:>11}" for h in header))
    bounds = []
    for name in args.tracks:
        r = run_track(tph, name, args.spacing, not args.no_peer_line, args.max_curvature)
        if "inside" not in r:
            print(f"{name:>11}  {r['points']:>11}  trajex: no line within {args.max_curvature} "
                  f"({1e3 * r['t_line']:.1f} ms)", flush=True)
            continue
        if args.max_curvature is not None:
            bounds.append(r)
        cells = (r["track"], r["points"], r["inside"], "-" if r["curvature"] is None else f"{r['curvature']:.4f}",
                 "-" if r["lap"] is None else f"{r['lap']:.5f}",
                 f"{100 * r['speed_max']:.2f} %", f"{100 * r['speed_mean']:.3f} %",
                 f"{r['lap_trajex_profile']:.5f}", f"{r['line_ratio']:,.0f}", f"{1e3 * r['t_line']:.1f} ms",
                 f"{r['t_peer_line']:.1f} s", f"{r['speed_ratio']:,.0f}", f"{1e6 * r['t_speed']:.1f} us",
                 f"{1e3 * r['t_peer_speed']:.2f} ms")
        print("  ".join(f"{str(c):>11}" for c in cells), flush=True)
    print("curv ratio, lap ratio: trajex's line / the peer's, both judged by the peer (goals <= 1, <= 1.001);")
    print("v dev: trajex's speeds against calc_vel_profile on the same line and curvature (goal <= 0.5 %);")
    print("lap (own v): lap time with trajex's speeds and travel times / with the peer's;")
    print("line x, speeds x: peer time / trajex time (goals >= 1000)")
    if bounds:
        print(f"\nbound {args.max_curvature} 1/m: max |k| three-point / by the peer's splines, "
              "sum k^2 the peer's way")
        header = ("track", "inside", "trajex k3", "trajex ks", "trajex sum", "peer in", "peer k3", "peer ks",
                  "peer sum")
        print("  ".join(f"{h:>11}" for h in header))
        for r in bounds:
            peer = ("-",) * 4
            if "peer_sum" in r:
                peer = (r["peer_inside"], f"{r['peer_k3']:.5f}", f"{r['peer_ks']:.5f}", f"{r['peer_sum']:.6f}")
            cells = (r["track"], r["inside"], f"{r['ours_k3']:.5f}", f"{r['ours_ks']:.5f}", f"{r['ours_sum']:.6f}",
                     *peer)
            print("  ".join(f"{str(c):>11}" for c in cells))


if __name__ == "__main__":
    main()
