"""
Which elastic band for noisy GPS
================================

Monza resampled every 2.5 m with 0.4 m of noise per axis, smoothed at
``max_deviation`` 1 m. Orthogonal bounds (the default) move each point only
along its normal, so the noise *along* the track stays: the spacing keeps
jumping and the pointwise curvature stays noisy. Square bounds let points slide
along the track too and take the noise out in both directions.

The energy printed is the sum of squared second differences,
:math:`\\sum_i \\lVert p_{i-1} - 2 p_i + p_{i+1} \\rVert^2`, which the elastic
band minimises.
"""

import matplotlib.pyplot as plt
import numpy as np
from tracks import recording
from trajex import ElasticBandMethod, Path2D


def energy(path: Path2D) -> float:
    return float(np.sum(np.diff(path.points_np, n=2, axis=0) ** 2))


noisy = Path2D(recording("Monza", spacing=2.5, noise=0.4))
bands = {
    "orthogonal, 1 m": noisy.smoothed_path_elastic_band(1.0, ElasticBandMethod.OrthogonalBounds),
    "orthogonal, 5 m": noisy.smoothed_path_elastic_band(5.0, ElasticBandMethod.OrthogonalBounds),
    "square, 1 m": noisy.smoothed_path_elastic_band(1.0, ElasticBandMethod.SquareBounds),
}
print(f"{'path':<18}{'energy':>10}{'median |curvature| 1/m':>26}")
for name, path in [("noisy", noisy), *bands.items()]:
    print(f"{name:<18}{energy(path):>10.1f}{np.median(np.abs(path.curvature_np)):>26.4f}")

fig, (ax_zoom, ax_curvature) = plt.subplots(1, 2, figsize=(11, 4.6))
centre = noisy.points_np[600]
ax_zoom.plot(*noisy.points_np.T, ".", ms=5, color="0.5", label="noisy (0.4 m)")
for (name, path), colour in zip(bands.items(), ["tab:orange", "tab:green", "tab:blue"]):
    ax_zoom.plot(*path.points_np.T, ".-", ms=3, lw=1, color=colour, label=name)
    ax_curvature.plot(path.path_length_per_point_np, path.curvature_np, lw=0.7, color=colour, label=name)
ax_zoom.set(xlim=(centre[0] - 20, centre[0] + 20), ylim=(centre[1] - 20, centre[1] + 20), aspect="equal",
            xlabel="x (m)", ylabel="y (m)", title="40 m x 40 m of the lap")
ax_zoom.legend(fontsize=8)
ax_curvature.set(xlim=(1000, 2000), ylim=(-0.15, 0.15), xlabel="path length s (m)",
                 ylabel="pointwise curvature (1/m)", title="curvature between 1,000 and 2,000 m")
ax_curvature.legend(fontsize=8)
fig.tight_layout()
plt.show()
