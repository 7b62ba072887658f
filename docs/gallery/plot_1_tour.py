"""
The tour: a recorded lap, repaired, resampled, smoothed and measured
=====================================================================

Monza's centre line, recorded every 2 m with 0.3 m of GPS noise and eight pairs
of points out of order, goes through the whole pipeline: the point order is
repaired, the lap resampled every metre with a cubic spline, smoothed by an
elastic band, and its curvature measured by circle fits.
"""

import matplotlib.pyplot as plt
import numpy as np
from tracks import recording
from trajex import ElasticBandMethod, InterpolationMethod, Path2D, ResamplingMethod

recorded = Path2D(recording("Monza", swaps=8))
repaired = recorded.repair_corrupted_point_order()
resampled = repaired.resampled_path(ResamplingMethod.by_sampling_distance(1.0), InterpolationMethod.Cubic)
smooth = resampled.smoothed_path_elastic_band(1.0, ElasticBandMethod.SquareBounds)
curvature = np.asarray(smooth.compute_circle_fit_curvature(0.1))
print(f"{len(recorded.x)} recorded points, {len(recorded.x) - len(repaired.x)} removed by the repair, "
      f"{len(smooth.x)} after resampling, {smooth.length:.0f} m")

fig, (ax_track, ax_curvature) = plt.subplots(1, 2, figsize=(11, 4.6), width_ratios=[1, 1.4])
ax_track.plot(*recorded.points_np.T, ".", ms=2, color="0.6", label="recorded")
ax_track.plot(*smooth.points_np.T, lw=1.2, color="tab:blue", label="repaired, resampled, smoothed")
ax_track.set(aspect="equal", xlabel="x (m)", ylabel="y (m)", title="Monza: recorded and smoothed")
ax_track.legend(loc="lower left", fontsize=8)
s = smooth.path_length_per_point_np
ax_curvature.plot(s, np.abs(smooth.curvature_np), lw=0.5, color="0.6", label="pointwise |curvature|")
ax_curvature.plot(s, curvature, lw=1.4, color="tab:red", label="circle-fit curvature")
ax_curvature.set(ylim=(0, 0.04), xlabel="path length s (m)", ylabel="curvature (1/m)",
                 title="curvature along the smoothed lap")
ax_curvature.legend(fontsize=8)
fig.tight_layout()
plt.show()
