"""
The Frenet grid of a track, with points and their (s, d)
========================================================

``points_from_frenet_np`` draws the grid of a stretch of Hockenheim's centre
line: lines of constant offset *d* (positive on the left of the direction of
travel) and lines of constant path length *s* every 50 m.
``frenet_coordinates_np`` gives a batch of points their (s, d); each point is
labelled with it.
"""

import matplotlib.pyplot as plt
import numpy as np
from tracks import centre_line
from trajex import Path2D

track = Path2D(centre_line("Hockenheim"))
s_range = np.linspace(1800.0, 2400.0, 241)
fig, ax = plt.subplots(figsize=(8, 7))
for d in np.arange(-30.0, 31.0, 10.0):
    line = track.points_from_frenet_np(np.column_stack([s_range, np.full_like(s_range, d)]))
    ax.plot(*line.T, lw=2 if d == 0 else 0.6, color="k" if d == 0 else "tab:blue")
for s in np.arange(1800.0, 2401.0, 50.0):
    rung = track.points_from_frenet_np([[s, -30.0], [s, 30.0]])
    ax.plot(*rung.T, lw=0.6, color="tab:orange")

rng = np.random.default_rng(1)
inside = track.points_from_frenet_np(np.column_stack([rng.uniform(1850, 2350, 8), rng.uniform(-25, 25, 8)]))
points = inside + rng.normal(scale=2.0, size=inside.shape)
sd = track.frenet_coordinates_np(points)
ax.plot(*points.T, "o", color="tab:red")
# Labels stand on the side of their point that faces the middle, so none runs
# past the edge of the figure.
middle = points[:, 0].mean()
for point, (s, d) in zip(points, sd):
    left = point[0] > middle
    ax.annotate(f"({s:.0f}, {d:+.1f})", point, textcoords="offset points", xytext=(-5 if left else 5, 4),
                ha="right" if left else "left", fontsize=8)
ax.set(aspect="equal", xlabel="x (m)", ylabel="y (m)",
       title="Hockenheim, s from 1,800 to 2,400 m: d every 10 m, s every 50 m")
plt.show()
print(np.round(sd, 2))
