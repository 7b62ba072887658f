"""
Resampling by count and by distance, linear against cubic
=========================================================

A coarse centre line (a point every 40 m) through Monza's first chicane,
resampled to 30 points and every 5 m. Linear interpolation stays on the
coarse polyline; the Catmull-Rom cubic passes through the same points and
rounds the corners between them.
"""

import matplotlib.pyplot as plt
from tracks import centre_line
from trajex import InterpolationMethod, Path2D, ResamplingMethod

track = Path2D(centre_line("Monza"))
coarse = track.resampled_path(ResamplingMethod.by_sampling_distance(40.0))
chicane = coarse.sub_path(coarse.points[20], coarse.points[30])

methods = [("by_number_points(30)", ResamplingMethod.by_number_points(30)),
           ("by_sampling_distance(5.0)", ResamplingMethod.by_sampling_distance(5.0))]
fig, axes = plt.subplots(1, 2, figsize=(11, 4.8))
for ax, (title, method) in zip(axes, methods):
    ax.plot(*chicane.points_np.T, "ko", ms=6, mfc="none", label="coarse points (40 m)")
    for kind, colour in [(InterpolationMethod.Linear, "tab:orange"), (InterpolationMethod.Cubic, "tab:blue")]:
        resampled = chicane.resampled_path(method, kind)
        ax.plot(*resampled.points_np.T, ".-", ms=4, lw=0.8, color=colour,
                label=f"{kind}: {len(resampled.x)} points")
    ax.plot(*track.sub_path(chicane.points[0], chicane.points[-1]).points_np.T, lw=3, alpha=0.2,
            color="k", label="true centre line")
    ax.set(aspect="equal", xlabel="x (m)", ylabel="y (m)", title=title)
    ax.legend(fontsize=8)
fig.tight_layout()
plt.show()
