"""A tour of trajex on a real race track.

The Monza centre line is turned into what a GPS logger would record (0.3 m of
noise, a few points out of order, a speed series), and then cleaned, resampled,
smoothed, measured, put in Frenet coordinates and cut with trajex; last, the
race line through the track's corridor and the lap time on it. Prints a
summary and writes tour.png.

    pip install ".[examples]" && python examples/tour.py
"""

from __future__ import annotations

import time
from pathlib import Path

import numpy as np
from scipy.spatial import cKDTree
from trajex import ElasticBandMethod, InterpolationMethod, Path2D, ResamplingMethod

TRACK = Path(__file__).resolve().parent / "data" / "racetracks" / "Monza.csv"
OUTPUT = Path("tour.png")
rng = np.random.default_rng(7)


def deviation_from(reference: np.ndarray):  # type: ignore[no-untyped-def]
    """Distance to the reference line, measured against its vertices 5 cm apart."""
    dense = Path2D(reference).resampled_path(ResamplingMethod.by_sampling_distance(0.05)).points_np
    tree = cKDTree(dense)
    return lambda points: tree.query(points)[0]


class Steps:
    """Times each step and prints one line for it."""

    def __init__(self, reference: np.ndarray, speed_handle: int) -> None:
        self.deviation = deviation_from(reference)
        self.speed = speed_handle
        print(f"{'step':<34}{'points':>8}{'length m':>11}{'time ms':>10}{'max dev m':>11}  speed km/h")

    def run(self, name: str, make):  # type: ignore[no-untyped-def]
        start = time.perf_counter()
        result = make()
        ms = (time.perf_counter() - start) * 1e3
        if isinstance(result, Path2D):
            self.show(name, result, ms)
        return result

    def show(self, name: str, path: Path2D, ms: float) -> None:
        dev = self.deviation(path.points_np).max()
        speed = path.associated_value_np(self.speed)
        carried = "dropped" if speed is None else f"{speed.min():5.1f} .. {speed.max():5.1f}"
        print(f"{name:<34}{len(path.x):>8}{path.length:>11.1f}{ms:>10.2f}{dev:>11.2f}  {carried}")


def lap_with_widths(spacing: float) -> tuple[Path2D, np.ndarray, np.ndarray]:
    """The centre line as a lap, a point every `spacing` metres, and the
    widths to its left and right there."""
    data = np.loadtxt(TRACK, delimiter=",", comments="#")
    data = np.vstack([data, data[:1]])  # closed: back to the start
    lap = Path2D(data[:, :2]).resampled_path(ResamplingMethod.by_sampling_distance(spacing))
    source = Path2D(data[:, :2]).path_length_per_point_np
    along = lap.path_length_per_point_np
    return lap, np.interp(along, source, data[:, 3]), np.interp(along, source, data[:, 2])


def main() -> None:
    track = np.loadtxt(TRACK, delimiter=",", comments="#")[:, :2]
    centre = Path2D(track).resampled_path(ResamplingMethod.by_sampling_distance(2.0))
    clean = centre.points_np

    # What a logger records: noise, a few swapped neighbours, and a speed
    # series that slows down where the track bends.
    noisy = clean + rng.normal(scale=0.3, size=clean.shape)
    for i in rng.choice(np.arange(50, len(noisy) - 50), size=6, replace=False):
        noisy[[i, i + 1]] = noisy[[i + 1, i]]
    curvature = np.abs(np.asarray(centre.compute_circle_fit_curvature(0.5)))
    speed = np.minimum(320.0, 3.6 * np.sqrt(12.0 / np.maximum(curvature, 1e-9)))
    speed = np.convolve(np.pad(speed, 25, mode="edge"), np.ones(51) / 51, mode="valid")

    recorded = Path2D(noisy)
    handle = recorded.add_associated_values(speed)
    print(f"Monza centre line: {len(track)} points, {Path2D(track).length:.0f} m; "
          f"recorded track: {len(noisy)} points with 0.3 m noise and 6 swapped pairs\n")

    steps = Steps(clean, handle)
    steps.show("recorded", recorded, 0.0)
    suspicious = steps.run("detect point order", lambda: recorded.detect_corrupted_point_order())
    repaired = steps.run("repair point order", lambda: recorded.repair_corrupted_point_order())
    resampled = steps.run(
        "resample 1 m, cubic",
        lambda: repaired.resampled_path(
            ResamplingMethod.by_sampling_distance(1.0), InterpolationMethod.Cubic
        ),
    )
    band_orth = steps.run(
        "elastic band 1 m, orthogonal",
        lambda: resampled.smoothed_path_elastic_band(1.0, ElasticBandMethod.OrthogonalBounds),
    )
    band_square = steps.run(
        "elastic band 1 m, square",
        lambda: resampled.smoothed_path_elastic_band(1.0, ElasticBandMethod.SquareBounds),
    )
    chaikin = steps.run("chaikin, 3 iterations", lambda: resampled.smoothed_path_chaikin(3))
    assert band_orth is not None and band_square is not None

    # Orthogonal bounds keep each point's place along the track, so the noise in
    # the spacing stays and shows in the pointwise curvature; square bounds let
    # points slide along the track too. Curvature is read on the square band.
    start = time.perf_counter()
    pointwise = band_square.curvature_np
    circle_fit = np.asarray(band_square.compute_circle_fit_curvature(0.1))
    segments = band_square.find_circle_segments(0, len(band_square.x), 0.1)
    ms = (time.perf_counter() - start) * 1e3
    print(f"\nsuspicious points found: {suspicious}")
    print(f"pointwise curvature, std: orthogonal band {np.std(band_orth.curvature_np):.4f} 1/m, "
          f"square band {np.std(pointwise):.4f} 1/m")
    print(f"circle fit on the square band: {len(segments)} segments ({ms:.1f} ms)")
    s = band_square.path_length_per_point_np
    corners = [g for g in segments if g[2] > 1 / 500]  # arcs tighter than 500 m
    corners.sort(key=lambda g: s[g[1] - 1] - s[g[0]], reverse=True)
    print("main corners (arcs of radius below 500 m, longest first):")
    for first, end, k in corners[:6]:
        length = s[end - 1] - s[first]
        print(f"  {s[first]:7.0f} m .. {s[end - 1]:7.0f} m   {length:4.0f} m long, radius {1 / k:6.1f} m")

    query = clean[len(clean) // 3] + np.array([2.0, -1.5])
    index = band_square.index_from_point(query)
    along = band_square.path_length_from_point(query)
    print(f"\nquery point {np.round(query, 1).tolist()}: segment {index}, {along:.1f} m along the track")
    # Every recorded point in Frenet coordinates along the smoothed line: s along
    # it, d beside it (positive on the left), and back.
    start = time.perf_counter()
    sd = band_square.frenet_coordinates_np(noisy)
    back = band_square.points_from_frenet_np(sd)
    ms = (time.perf_counter() - start) * 1e3
    print(f"Frenet (s, d) of all {len(noisy)} recorded points and back: {ms:.2f} ms; s from {sd[0, 0]:.1f} "
          f"to {sd[-1, 0]:.1f} m, median |d| {np.median(np.abs(sd[:, 1])):.2f} m, "
          f"{np.mean(sd[:, 1] > 0):.0%} on the left; back within {np.median(np.abs(back - noisy)):.0e} m (median)")

    def cut(path: Path2D, first: float, last: float) -> Path2D | None:
        lengths = path.path_length_per_point_np
        points = path.points_np
        return path.sub_path(points[np.searchsorted(lengths, first)], points[np.searchsorted(lengths, last)])

    sector = steps.run("sub_path 1000..1800 m, band", lambda: cut(band_square, 1000.0, 1800.0))
    sector_speed = steps.run("sub_path 1000..1800 m, resampled", lambda: cut(resampled, 1000.0, 1800.0))
    assert sector is not None and sector_speed is not None

    # The fastest way round: the line of least curvature through the corridor
    # the track's widths give (1 m from either edge, a car 2 m wide), and the
    # lap time on each line with 12 m/s^2 of lateral and 10 m/s^2 of
    # longitudinal grip, at most 80 m/s.
    lap, left, right = lap_with_widths(3.0)
    line = steps.run("race line, 1 m margin", lambda: lap.minimum_curvature_path(left, right, 1.0, closed=True))
    assert line is not None
    print()
    for name, path in (("centre line", lap), ("race line", line)):
        start = time.perf_counter()
        speeds = path.speed_profile_np(12.0, 10.0, 10.0, 80.0, closed=True)
        lap_time = path.travel_times_np(speeds, closed=True)[-1]
        ms = (time.perf_counter() - start) * 1e3
        print(f"lap time on the {name}: {lap_time:6.2f} s, {3.6 * speeds.min():3.0f} .. {3.6 * speeds.max():3.0f} "
              f"km/h (speed profile and times {ms:.2f} ms)")

    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("\nmatplotlib is not installed: pip install \".[examples]\" to get tour.png")
        return

    fig, (ax_track, ax_zoom, ax_curv) = plt.subplots(
        1, 3, figsize=(17, 5.5), gridspec_kw={"width_ratios": [1.1, 1, 1.6]}
    )
    for ax in (ax_track, ax_zoom):
        ax.plot(noisy[:, 0], noisy[:, 1], ".", ms=3, color="0.5", label="recorded (noisy)")
        ax.plot(*band_orth.points_np.T, "-", lw=1.0, color="tab:blue", label="elastic band, orthogonal")
        ax.plot(*band_square.points_np.T, "-", lw=1.0, color="tab:purple", label="elastic band, square")
        ax.plot(*chaikin.points_np.T, "-", lw=0.8, color="tab:orange", label="chaikin")
        ax.set_aspect("equal")
    ax_track.plot(*sector.points_np.T, "-", lw=3, alpha=0.5, color="tab:green", label="sub_path sector")
    ax_track.plot(*query, "r*", ms=10, label="query point")
    ax_track.set_title("Monza: recorded vs smoothed")
    # Below the axes: inside, it covers the bottom of the track.
    ax_track.legend(loc="upper center", bbox_to_anchor=(0.5, -0.08), ncol=2, fontsize=7)
    centre_zoom = band_square.points_np[int(np.argmax(circle_fit))]  # the tightest corner
    ax_zoom.set_xlim(centre_zoom[0] - 30, centre_zoom[0] + 30)
    ax_zoom.set_ylim(centre_zoom[1] - 30, centre_zoom[1] + 30)
    ax_zoom.set_title("the tightest corner, 60 m x 60 m")
    ax_curv.plot(s, pointwise, lw=0.6, color="0.5", label="pointwise curvature")
    ax_curv.plot(s, np.sign(pointwise) * circle_fit, lw=1.4, color="tab:red",
                 label="circle-fit curvature (signed for display)")
    ax_curv.set_ylim(-0.05, 0.05)
    ax_curv.set_xlabel("path length (m)")
    ax_curv.set_ylabel("curvature (1/m)")
    ax_curv.set_title("curvature along the square-bounded band")
    ax_curv.legend(fontsize=7)
    fig.tight_layout()
    fig.savefig(OUTPUT, dpi=110)
    print(f"\nwrote {OUTPUT.resolve()}")


if __name__ == "__main__":
    main()
