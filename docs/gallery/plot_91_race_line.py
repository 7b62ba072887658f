"""
The race line and its lap time
==============================

Monza's centre line as a lap, a point every 3 m, and the corridor its track
widths give. ``minimum_curvature_path`` moves each point along its normal, at
least 1 m from either edge (half a car 2 m wide), so that the line bends as
little as it can: the summed squared curvature is least (given
``max_curvature``, its curvature also stays within that bound at every point,
or the result is ``None`` when the corridor leaves no such line). ``speed_profile_np``
then gives the fastest speed at each point with 12 m/s² of lateral and
10 m/s² of longitudinal grip on one friction ellipse, at most 80 m/s, and
``travel_times_np`` the time at each point, the lap time last.

The line is coloured by its speed; the centre line's lap is the grey one.
"""

import matplotlib.pyplot as plt
import numpy as np
from matplotlib.collections import LineCollection
from tracks import TRACKS
from trajex import Path2D, ResamplingMethod

data = np.loadtxt(TRACKS / "Monza.csv", delimiter=",", comments="#")
data = np.vstack([data, data[:1]])  # closed: back to the start
lap = Path2D(data[:, :2]).resampled_path(ResamplingMethod.by_sampling_distance(3.0))
along, source = lap.path_length_per_point_np, Path2D(data[:, :2]).path_length_per_point_np
right, left = np.interp(along, source, data[:, 2]), np.interp(along, source, data[:, 3])

line = lap.minimum_curvature_path(left, right, 1.0, closed=True)
limits = dict(max_lateral_acceleration=12.0, max_acceleration=10.0, max_deceleration=10.0, max_speed=80.0)
times = {}
speeds = {}
for name, path in (("centre line", lap), ("race line", line)):
    speeds[name] = path.speed_profile_np(**limits, closed=True)
    times[name] = path.travel_times_np(speeds[name], closed=True)[-1]
    print(f"{name}: lap {times[name]:.2f} s, summed squared curvature "
          f"{np.sum(path.curvature_np ** 2):.3f} 1/m²")

# The corridor's edges, along the normals the line moves on.
xy = lap.points_np
chord = np.roll(xy, -1, axis=0) - np.roll(xy, 1, axis=0)
normal = np.column_stack([-chord[:, 1], chord[:, 0]]) / np.hypot(*chord.T)[:, None]

fig, (ax_lap, ax_zoom) = plt.subplots(1, 2, figsize=(12, 5.6), gridspec_kw={"width_ratios": [1.25, 1]})
for ax in (ax_lap, ax_zoom):
    for edge in (xy + left[:, None] * normal, xy - right[:, None] * normal):
        ax.plot(*np.vstack([edge, edge[:1]]).T, lw=0.8, color="0.3")
    ax.plot(*xy.T, "--", lw=0.7, color="0.6", label=f"centre line, lap {times['centre line']:.2f} s")
    points = np.vstack([line.points_np, line.points_np[:1]])
    segments = LineCollection(np.stack([points[:-1], points[1:]], axis=1), cmap="plasma", lw=2.2)
    segments.set_array(3.6 * speeds["race line"])
    ax.add_collection(segments)
    ax.set_aspect("equal")
ax_lap.plot([], [], color="tab:orange", lw=2.2, label=f"race line, lap {times['race line']:.2f} s")
ax_lap.legend(loc="lower left", fontsize=8)
ax_lap.set(xlabel="x (m)", ylabel="y (m)", title="Monza: corridor, centre line and race line")
# The first chicane, where the line cuts across the corridor.
corner = xy[int(np.argmax(np.abs(lap.curvature_np[:400])))]
ax_zoom.set(xlim=(corner[0] - 60, corner[0] + 60), ylim=(corner[1] - 60, corner[1] + 60),
            xlabel="x (m)", title="the first chicane, 120 m x 120 m")
fig.colorbar(segments, ax=ax_zoom, label="speed on the race line (km/h)")
fig.tight_layout()
plt.show()
