"""
Circle segments over a track, and circle-fit against pointwise curvature
========================================================================

Suzuka's centre line, every 2 m with 0.05 m of noise, split into arcs that fit
a circle within ``max_rmse`` 0.1 m; each arc is coloured by its curvature.
Below, the curvature that each point inherits from its arc against the
pointwise curvature of the noisy points.
"""

import matplotlib.pyplot as plt
import numpy as np
from matplotlib.collections import LineCollection
from tracks import recording
from trajex import Path2D

path = Path2D(recording("Suzuka", spacing=2.0, noise=0.05))
segments = path.find_circle_segments(0, len(path.x), max_rmse=0.1)
points = path.points_np
print(f"{len(points)} points in {len(segments)} circle segments")

fig, (ax_track, ax_curvature) = plt.subplots(2, 1, figsize=(9, 10), height_ratios=[1.3, 1])
lines = LineCollection([points[start:end] for start, end, _ in segments], array=[k for _, _, k in segments],
                       cmap="viridis", linewidths=3, norm=plt.Normalize(0, 0.02))
ax_track.add_collection(lines)
ax_track.plot(*points[[start for start, _, _ in segments]].T, "k|", ms=6, label="segment starts")
ax_track.autoscale()
ax_track.set(aspect="equal", xlabel="x (m)", ylabel="y (m)", title="Suzuka in circle segments (max_rmse 0.1 m)")
ax_track.legend(fontsize=8)
fig.colorbar(lines, ax=ax_track, label="segment curvature (1/m)")

s = path.path_length_per_point_np
ax_curvature.plot(s, np.abs(path.curvature_np), lw=0.5, color="0.6", label="pointwise |curvature|")
ax_curvature.plot(s, path.compute_circle_fit_curvature(0.1), lw=1.5, color="tab:red",
                  label="compute_circle_fit_curvature(0.1)")
ax_curvature.set(ylim=(0, 0.06), xlabel="path length s (m)", ylabel="curvature (1/m)",
                 title="circle-fit against pointwise curvature")
ax_curvature.legend(fontsize=8)
fig.tight_layout()
plt.show()
